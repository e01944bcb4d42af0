#pragma once
// A slow, thorough deflate encoder for what the maker publishes once and users fetch many
// times (difference scripts): the output is an ordinary zlib stream that zlib's uncompress
// reads, usually a few percent smaller than compress2 at level 9.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vputool {

// data as one zlib stream (header, deflate blocks, Adler-32) in out. With byteBits, also
// what each input byte cost in bits (a match's bits shared out over the bytes it covers).
// Inputs beyond 256 MiB are left to zlib's level 9. Empty out means zlib failed there.
void DeflateThoroughly(const uint8_t* data, size_t size, std::vector<uint8_t>& out,
                       std::vector<float>* byteBits = nullptr);

}  // namespace vputool
