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

// What a caller demands of a file. SignatureBinary takes only a BinarySigned block, whose
// signature covers every byte, line ends included: the kind for texts that choose servers
// or declare files current, where a line end moved by someone on the path would change
// what is read and the text digest cannot see it.
enum SignatureKind {
    SignatureNone = 0,
    SignatureAny = 1,
    SignatureSigned = 2,
    SignatureDigest = 3,
    SignatureBinary = 4
};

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
// The same for a file: -1 when it cannot be read or carries no block, else its block type
// (for the log line that says why a file was refused).
int FileSignatureBlockType(const std::string& path);
// Why a file with this block type (-1: none) fails a demand of this kind, for log lines.
const char* SignatureRefusalText(int blockType, int kind);

// Checks a file. expected (when not null) must match the found payload: 16 bytes for
// SignatureDigest, 40 otherwise. SignatureNone accepts without opening the file. A text
// block fails unless its signed part is read as it was signed (FirstUnsignedTextByte).
// The overloads without a key check against the active root of trust (root_of_trust.h):
// under root 1 exactly the DSA check with the built-in key; role (a SignatureRole) is what
// the file is for, RoleAny when the caller takes any release role.
bool VerifyFile(const std::string& path, const uint8_t* expected, int kind);
bool VerifyFile(const std::string& path, const uint8_t* expected, int kind, uint8_t role);
bool VerifyFile(const std::string& path, const uint8_t* expected, int kind, const DsaPublicKey& key);

// Text files are used only as far as their check reaches. For a buffer holding a whole
// file: checks it as VerifyFile does and gives the length to keep, the end of its block
// plus the one line end (CR LF, LF or CR) that follows a text block; what lies after that
// is not covered and must be dropped. A text whose signed part is not read as it was
// signed does not pass (FirstUnsignedTextByte). SignatureNone keeps the whole buffer.
bool VerifiedTextLength(const uint8_t* data, size_t length, const uint8_t* expected, int kind,
                        const DsaPublicKey& key, size_t& keep);
bool VerifiedTextLength(const uint8_t* data, size_t length, const uint8_t* expected, int kind, size_t& keep);

// Reads a file, checks it and gives its text cut at the length to keep; false (text
// empty) when it cannot be read or does not pass.
bool ReadVerifiedText(const std::string& path, const uint8_t* expected, int kind, const DsaPublicKey& key,
                      std::string& text);
bool ReadVerifiedText(const std::string& path, const uint8_t* expected, int kind, std::string& text);

// DSA check with the 16-byte MD5 digest in place of the hash.
bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length);
bool DsaVerifyDigest(const Md5Digest& digest, const uint8_t* payload, size_t length, const DsaPublicKey& key);

// MD5 of text with every byte below 0x20 or above 0x7F left out.

// The text digest leaves out tab, CR and LF, so a text passes it only when inserting them
// cannot change what is read: bytes 0x20-0x7F, tab, CR and LF only, every line a group
// header "[name]", a "key=value" line with a key, a comment (";") or blank, a tab
// only at a line's ends or beside the "=", a CR only as part of a line end. Gives the
// offset of the first byte or line that breaks this; length when the text holds.
size_t FirstUnsignedTextByte(const uint8_t* data, size_t length);
Md5Digest TextDigestOf(const uint8_t* data, size_t length);

// Appends the 40-byte payload and "QDXSignd" to the file.
bool AppendBinarySignature(const std::string& path, const uint8_t* payload);

// Block bytes, for the signing side.
std::string FormatBinarySignedBlock(const uint8_t* payload);  // 48 bytes
std::string FormatTextSignedBlock(const uint8_t* payload);    // 96 bytes
std::string FormatTextDigestBlock(const Md5Digest& digest);   // 48 bytes

}  // namespace vpu
