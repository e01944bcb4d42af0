#pragma once
// Standard Base64 (RFC 4648, with "=" padding), as used for Basic credentials.
#include <cstddef>
#include <string>

namespace vpu {

std::string Base64Encode(const void* data, size_t length);
std::string Base64Encode(const std::string& text);
// Strict decoding: only the standard alphabet, length a multiple of 4, padding only at
// the end. Returns false (out untouched) on any other input.
bool Base64Decode(const std::string& text, std::string& out);

}  // namespace vpu
