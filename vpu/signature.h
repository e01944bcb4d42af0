#pragma once
// Signature blocks at the end of signed files and their check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/byte_stream.h"
#include "vpu/md5.h"

namespace vpu {

enum SignatureBlockType { TextSigned = 0, BinarySigned = 1, TextDigest = 2 };

// What a caller demands of a file.
enum SignatureKind { SignatureNone = 0, SignatureAny = 1, SignatureSigned = 2, SignatureDigest = 3 };

const size_t kSignaturePayloadLength = 40;  // r then s, 20 bytes each, big-endian
const size_t kDigestPayloadLength = 16;

struct SignatureBlock {
    int type = BinarySigned;
    uint8_t payload[kSignaturePayloadLength] = {};  // 16 bytes used for TextDigest
    uint32_t payloadLength = 0;
    int64_t signedLength = 0;  // offset where the block starts
};

// A DSA public key as unsigned big-endian byte strings.
struct DsaPublicKey {
    std::vector<uint8_t> p, q, g, y;
};

// The key compiled into the library (the build setting VPU_PUBLIC_KEY).
const DsaPublicKey& BuiltInPublicKey();
// Reads a DSA public key from PEM text ("-----BEGIN PUBLIC KEY-----", SubjectPublicKeyInfo).
bool ParseDsaPublicKeyPem(const std::string& pem, DsaPublicKey& key);
bool LoadDsaPublicKeyPem(const std::string& path, DsaPublicKey& key);

// Looks for BinarySigned, then TextSigned, then TextDigest at the end of the stream.
bool FindSignatureBlock(ByteStream& stream, SignatureBlock& block);

// Checks a file. expected (when not null) must match the found payload: 16 bytes for
// SignatureDigest, 40 otherwise. SignatureNone accepts without opening the file.
bool VerifyFile(const std::string& path, const uint8_t* expected, int kind);
bool VerifyFile(const std::string& path, const uint8_t* expected, int kind, const DsaPublicKey& key);

// DSA check with the 16-byte MD5 digest in place of the hash.
bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length);
bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length, const DsaPublicKey& key);

// MD5 of text with every byte below 0x20 or above 0x7F left out.
Md5Digest TextDigestOf(const uint8_t* data, size_t length);

// Appends the 40-byte payload and "QDXSignd" to the file.
bool AppendBinarySignature(const std::string& path, const uint8_t* payload);

// Block bytes, for the signing side.
std::string FormatBinarySignedBlock(const uint8_t* payload);  // 48 bytes
std::string FormatTextSignedBlock(const uint8_t* payload);    // 96 bytes
std::string FormatTextDigestBlock(const Md5Digest& digest);   // 48 bytes

}  // namespace vpu
