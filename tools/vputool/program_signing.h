#pragma once
// Signing of Windows programs: our binary signature block and, when a code-signing
// certificate is given, an Authenticode signature made by osslsigncode after it. The
// installer's check finds the block just before the certificate table and hashes the
// header too, so the block is made over the header as it reads once the certificate table
// is in place (its directory entry set, the header checksum left 0 as the linker wrote it).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/vputool/dsa_signer.h"

namespace vputool {

struct CodeSigning {
    std::string cert, key;  // PEM certificate and its private key
    std::string description = "Corvane PDA Edition";
    std::string tool = "osslsigncode";
    // The signing time written into the signature (seconds since 1970), so that the same
    // input signs to the same bytes; -1 leaves it to osslsigncode (the present time). No
    // time-stamp authority is asked.
    int64_t time = -1;
};

// True when data is a PE32 image whose header holds a certificate table entry; offset is
// the file offset of that entry's value (size at offset + 4).
bool PeCertificateEntry(const std::vector<uint8_t>& data, size_t& entry, size_t& checksum);

// Signs the image in memory. Refuses an image that is not a PE32 program or already
// carries a certificate table.
bool SignProgram(std::vector<uint8_t>& image, const DsaSigner& signer, const CodeSigning* codeSigning);

}  // namespace vputool
