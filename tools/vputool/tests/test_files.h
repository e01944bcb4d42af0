#pragma once
// A scratch folder per test and small file helpers.
#include <cstdint>
#include <string>
#include <vector>

namespace vputool {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

void PutFile(const std::string& path, const std::string& text);
void PutFile(const std::string& path, const std::vector<uint8_t>& data);
std::vector<uint8_t> GetFile(const std::string& path);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed);
// Bytes that look like machine code of a program: repeated instruction-like groups with
// embedded 32-bit addresses, so that a rebuilt version shifts and changes many of them.
std::vector<uint8_t> ProgramLikeBytes(size_t size, uint32_t seed, uint32_t addressShift);

}  // namespace vputool
