#pragma once
// The payload of a self-extracting setup: the files it carries, laid end to end after the
// program image, a directory of them and a trailer; the maker's binary signature block
// follows and covers everything before it (program image included).
//
//   [program image][file data ...][directory][trailer 24 bytes][signature block]
//   directory entry: u32 name length, name, u32 offset, u32 stored, u32 size, u32 time
//                    (offsets from the start of the file)
//   trailer:         u32 payload start, u32 directory offset, u32 file count, u32 kind,
//                    "CVSETUP2"
// A file's stored bytes are one zlib stream of its size bytes, or, where that would not be
// smaller, the file itself (stored equal to size).
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/root_of_trust.h"
#include "vpu/signature.h"

namespace vpu {

enum SetupKind { SetupWeb = 1, SetupOffline = 2 };

const uint32_t kSetupMaxFiles = 64;
const uint32_t kSetupMaxNameLength = 64;
// What all the files of one setup may come to unpacked: the stub holds them in memory
// before it writes any.
const uint32_t kSetupMaxUnpacked = 0x10000000;

struct SetupFile {
    std::string name;
    uint32_t offset = 0;
    uint32_t stored = 0;  // bytes in the image
    uint32_t size = 0;    // bytes unpacked
    uint32_t time = 0;    // seconds since 1970
};

struct SetupPayload {
    int kind = SetupWeb;
    std::vector<SetupFile> files;
};

const uint32_t kSetupTrailerLength = 24;
extern const char kSetupTrailerMagic[8];  // "CVSETUP2"

// A name a setup may carry: 1 to 64 letters, digits, '.', '_' or '-', not "." or "..".
bool IsSetupFileName(const std::string& name);

// Whether the first count files hold name (case ignored).
bool HasSetupFileName(const std::vector<SetupFile>& files, size_t count, const std::string& name);

// Payload bytes for a program image of imageLength bytes; data[i] is the content of
// files[i] (whose offset, stored and size are filled in), compressed at zlib's level 9.
// False for a bad name, a duplicate name (case ignored), too many files, more than
// kSetupMaxUnpacked in all or a kind other than web or offline.
bool BuildSetupPayload(uint32_t imageLength, int kind, std::vector<SetupFile>& files,
                       const std::vector<std::vector<uint8_t>>& data, std::vector<uint8_t>& out);

// Reads the payload of the first signedLength bytes of a setup image; every offset, size
// and name is checked against those bounds.
bool ParseSetupPayload(const uint8_t* image, size_t signedLength, SetupPayload& payload);

// The content of one file of a parsed payload. False, with out empty, when the stored
// bytes do not unpack to exactly its size (a damaged stream, one too short or too long).
bool UnpackSetupFile(const uint8_t* image, const SetupFile& file, std::vector<uint8_t>& out);

// The index of the installer's package among the files ("orlin-" hex version ".vpu", as
// the server tree names it), or -1 when there is none or more than one.
int FindInstallerPackage(const SetupPayload& payload);

// The installer program out of its unpacked full package. unpacked is what the payload's
// files come to; with the program's declared length it must stay within kSetupMaxUnpacked.
// False, with program empty, for a damaged package or one that does not fit.
bool UnpackSetupInstaller(const std::vector<uint8_t>& package, uint64_t unpacked, std::vector<uint8_t>& program);

// The whole check of a setup image in memory: a binary signature block (at the end or
// before a certificate table) over the image, valid under key, and a sound payload
// within the signed part.
bool CheckSetupImage(const uint8_t* image, size_t length, const DsaPublicKey& key, SetupPayload& payload);

// The same under the roots of trust: the roots the payload carries (root-N.vpu) are walked
// from start, and the image must be signed for the installer's role by a threshold of the
// newest root's release keys. Under root 1 this is exactly the check above. newest (when
// given) receives the root reached.
bool CheckSetupImageUnderRoots(const uint8_t* image, size_t length, const TrustRoot& start, SetupPayload& payload,
                               TrustRoot* newest = nullptr);

}  // namespace vpu
