#pragma once
// A throwaway DSA key made at test time (1024-bit p, 160-bit q, q below 0xF0 00..) that
// signs MD5 digests the way the maker does, so that tests can sign what they build.
#include <cstdint>
#include <string>

#include "vpu/md5.h"
#include "vpu/signature.h"

namespace testing_support {

const vpu::DsaPublicKey& TestKey();
// 40-byte payload (r, s) over the digest.
std::string SignDigest(const vpu::Md5Digest& digest);
// Appends a BinarySigned block over the whole file as it stands.
bool SignFileBinary(const std::string& path);

std::string TempPath(const std::string& name);
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

}  // namespace testing_support
