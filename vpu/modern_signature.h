#pragma once
// The signature block that holds one or more modern signatures (Ed25519 over SHA-512), each
// with a key id and an algorithm. It sits just before the DSA block, so that a client that
// knows only DSA still finds that block at the end and checks it over everything before
// it, this block included; a file signed with modern keys alone ends with this block.
//
// Layout, little-endian:
//   body:    u8 format (1), u8 role, u8 count,
//            count times: u8 algorithm, 8-byte key id, u16 length, signature bytes
//   trailer: u32 body length, "QDXSignM"
// The signed part is everything before the body. Each signature covers
//   "VPU-SIG1" || role || SHA-512(signed part)
// so that a signature made for one role (a package) does not pass as another (a definition).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vpu {

// What a signed file is for; part of what each modern signature covers.
enum SignatureRole : uint8_t {
    RoleAny = 0,  // a check that takes the role the block names (the download layer)
    RolePackage = 1,
    RoleDefinition = 2,  // the product definition and part files
    RoleList = 3,        // server lists, permanent-patch notes
    RoleInstaller = 4,   // the installer, the setup program, the setup-interface library
    RoleRoot = 5,
    RoleTimestamp = 6,
};

enum SignatureAlgorithm : uint8_t { AlgorithmDsaMd5 = 1, AlgorithmEd25519 = 2 };

const size_t kKeyIdLength = 8;
const size_t kModernBodyLimit = 8192;
typedef std::array<uint8_t, kKeyIdLength> KeyId;

struct ModernSignature {
    uint8_t algorithm = 0;
    KeyId keyId = {};
    std::vector<uint8_t> signature;
};

struct ModernBlock {
    uint8_t role = 0;
    std::vector<ModernSignature> signatures;  // unknown algorithms included, skipped by the checks
    size_t signedLength = 0;                  // where the body starts
    size_t end = 0;                           // just after the trailer
};

// Looks for the block ending at end (the start of the DSA block, or the file's length).
bool FindModernBlock(const uint8_t* data, size_t end, ModernBlock& block);

// The bytes a modern signature covers.
std::vector<uint8_t> ModernSignedMessage(uint8_t role, const uint8_t* part, size_t length);

// Ed25519 (RFC 8032) check of a 64-byte signature with a 32-byte public key.
bool Ed25519Verify(const uint8_t* publicKey, size_t keyLength, const uint8_t* message, size_t messageLength,
                   const uint8_t* signature, size_t signatureLength);

// SHA-512 of data.
std::array<uint8_t, 64> Sha512(const uint8_t* data, size_t length);

// The id a key is named by: the first 8 bytes of SHA-512 over its algorithm and key bytes.
KeyId KeyIdOf(uint8_t algorithm, const std::vector<uint8_t>& keyBytes);

// Block bytes for the signing side; false when it would not fit the size bound.
bool FormatModernBlock(uint8_t role, const std::vector<ModernSignature>& signatures, std::vector<uint8_t>& out);

}  // namespace vpu
