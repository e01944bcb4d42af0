#pragma once
// The root of trust: a small signed file ("root-N.vpu") that names which keys may sign
// what. Root 1 is built in and holds the product's DSA key as both its root key and its
// release key, so a maker who never rotates sees no change. Root N+1 is taken only when
// it is exactly version N+1 and signed by a threshold of root N's root keys and a
// threshold of its own; the newest root must not have expired.
//
// Body, little-endian, before the signature blocks:
//   "VPUROOT1", u32 version, u64 expiry (seconds since 1970 UTC, 0 never),
//   u8 root threshold, u8 release threshold,
//   u8 count + keys (root), u8 count + keys (release), u8 count (0 or 1) + key (timestamp)
//   key: u8 algorithm, u16 length, key bytes (Ed25519: 32 bytes; DSA: u16 length + bytes
//        of each of p, q, g, y)
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vpu/modern_signature.h"
#include "vpu/signature.h"

namespace vpu {

struct TrustKey {
    uint8_t algorithm = 0;
    std::vector<uint8_t> bytes;
    KeyId Id() const { return KeyIdOf(algorithm, bytes); }
};

struct TrustRoot {
    uint32_t version = 0;
    uint64_t expires = 0;  // 0: never
    uint8_t rootThreshold = 1, releaseThreshold = 1;
    std::vector<TrustKey> rootKeys, releaseKeys, timestampKeys;
};

const size_t kRootSizeLimit = 64 * 1024;  // a root with 32 keys of each kind is below 8 KB
const size_t kRootKeysLimit = 32;
const int kRootStepsPerRun = 16;

TrustKey DsaTrustKey(const DsaPublicKey& key);
bool DsaKeyOf(const TrustKey& key, DsaPublicKey& out);

// "root-N.vpu": the name root N is published under beside the product definition and kept
// under in the setup folder.
std::string RootFileName(uint32_t version);

// Root 1: the built-in DSA key as the one root and release key, never expiring.
TrustRoot BuiltInRoot();
TrustRoot RootOfDsaKey(const DsaPublicKey& key);

// The body bytes; ParseRootBody takes them from the start of a file and refuses a root
// that could never be taken (thresholds of 0 or above the key count, a key twice, too
// many keys, version 0). signedLength receives the body's length.
std::vector<uint8_t> FormatRootBody(const TrustRoot& root);
bool ParseRootBody(const uint8_t* data, size_t length, TrustRoot& root, size_t& bodyLength);

// How many distinct keys of keys signed data[0, ...) for the role: the DSA block at the end
// (a DSA key of the list) and every Ed25519 signature of the modern block, each key id
// once, unknown algorithms skipped. signedLength receives the length of the part the
// signatures cover (the modern block's signed part when there is one, else the DSA one).
int CountSigners(const uint8_t* data, size_t length, uint8_t role, const std::vector<TrustKey>& keys);

// Why a root was not taken.
enum RootRefusal {
    RootTaken = 0,
    RootTooLarge,
    RootMalformed,
    RootWrongVersion,    // not exactly the previous version + 1
    RootPreviousKeys,    // too few of the previous root's root keys signed it
    RootOwnKeys,         // too few of its own root keys signed it
};
const char* RootRefusalText(int refusal);

// Checks a root file as the successor of previous.
int CheckNextRoot(const TrustRoot& previous, const uint8_t* data, size_t length, TrustRoot& next);

// The newest root is fresh until its expiry.
bool RootFresh(const TrustRoot& root, uint64_t now);

// A release file passes when a threshold of the root's release keys signed it for the role.
bool ReleaseSigned(const TrustRoot& root, const uint8_t* data, size_t length, uint8_t role);

// VerifyFile's check under a root: kind Signed or Any, the expected payload (when given)
// compared with the DSA block's payload, or without one with the first 40 bytes of the
// first modern signature, then ReleaseSigned. Text blocks pass through their DSA key only.
bool VerifyUnderRoot(const TrustRoot& root, const uint8_t* data, size_t length, const uint8_t* expected, int kind,
                     uint8_t role);
// The payload a definition names a file by (see VerifyUnderRoot); false when it has none.
bool FilePayload(const uint8_t* data, size_t length, uint8_t payload[kSignaturePayloadLength]);
// The end of the outermost signature block (what a text reader keeps).
size_t SignedFileEnd(const uint8_t* data, size_t length);

// For the log line of a refused file: which keys signed it (their ids in hexadecimal and
// algorithms) and which release keys the root takes.
std::string RefusalText(const TrustRoot& root, const uint8_t* data, size_t length);
std::string FileRefusalText(const TrustRoot& root, const std::string& path);
std::string KeyIdText(const KeyId& id);

enum WalkStop {
    WalkUpToDate = 0,  // the next version is not there
    WalkRefused,       // the next version was served and refused
    WalkStepLimit,     // stopped after the most steps a run takes
};

struct RootWalk {
    TrustRoot newest;
    std::vector<std::vector<uint8_t>> taken;  // the files taken, oldest first, to be stored
    int stop = WalkUpToDate;
    int refusal = RootTaken;
    uint32_t refusedVersion = 0;
};

// Fetches root versions one by one from start: fetch(version, bytes) gives the file of that
// version or false when it is not there. Never goes back: the walk only ever moves to
// start.version + 1, + 2, ...
RootWalk WalkRoots(const TrustRoot& start, const std::function<bool(uint32_t, std::vector<uint8_t>&)>& fetch,
                   int maxSteps = kRootStepsPerRun);

// The timestamp file: "VPUSTMP1", u64 expiry, 16-byte MD5 of the current definition file,
// then the modern block (role timestamp) signed by the root's timestamp key.
std::vector<uint8_t> FormatTimestampBody(uint64_t expires, const Md5Digest& definition);
bool CheckTimestamp(const TrustRoot& root, const uint8_t* data, size_t length, const Md5Digest& definition,
                    uint64_t now);

// The roots kept in a folder (root-2.vpu, root-3.vpu, ...) walked from the built-in root,
// without a step limit: the newest one reached.
TrustRoot KeptRoot(const std::string& folder);

// The process-wide root that VerifyFile with the built-in key checks against; root 1 until
// the program sets the newest root it has taken.
const TrustRoot& ActiveRoot();
void SetActiveRoot(const TrustRoot& root);
// Whether the active root still takes the built-in DSA key alone (root 1 and any root
// naming it as its one release key): then the checks are exactly the DSA ones.
bool ActiveRootIsDsaOnly();

}  // namespace vpu
