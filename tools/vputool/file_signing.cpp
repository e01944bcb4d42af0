/*
 * Appends a signature block to a file's bytes, in memory or on disk. The binary kind adds the
 * signer's Ed25519 block and then a DSA block; the text kinds check the text, close its last line,
 * and add its digest either signed or bare. SignFile reads, appends and writes back in that order,
 * so the file is replaced only when signing succeeded.
 */
#include "tools/vputool/file_signing.h"

#include <cstdio>

#include "tools/vputool/file_util.h"
#include "vpu/signature.h"

namespace vputool {

// An unknown word leaves kind untouched.
bool ParseSignKind(const std::string& text, SignKind& kind)
{
    if (text == "binary")
        kind = SignBinary;
    else if (text == "text")
        kind = SignText;
    else if (text == "digest")
        kind = SignDigest;
    else
        return false;
    return true;
}

bool AppendSignature(std::vector<uint8_t>& data, SignKind kind, const DsaSigner* signer, uint8_t role)
{
    std::string block;
    if (kind == SignBinary) {
        if (!signer)
            return Fail("binary signing needs a key");
        std::vector<uint8_t> modern;
        if (!signer->SignModern(role, data.data(), data.size(), modern))
            return false;
        // Goes in before the MD5 is taken, so the DSA signature covers the Ed25519 block too.
        // Without Ed25519 keys modern is empty and nothing is added.
        data.insert(data.end(), modern.begin(), modern.end());
        if (!signer->HasDsa())
            return true;
        uint8_t payload[40];
        if (!signer->Sign(vpu::Md5Block(data.data(), data.size()), payload)) {
            // Takes the Ed25519 block off again, so a failed call hands data back as it came.
            data.resize(data.size() - modern.size());
            return false;
        }
        block = vpu::FormatBinarySignedBlock(payload);
    } else {
        // The text digest leaves out tab, CR and LF and the installer refuses any text in
        // which inserting them could change what is read: refuse to sign what it would
        // refuse.
        size_t bad = vpu::FirstUnsignedTextByte(data.data(), data.size());
        // The size itself is the result when no byte is refused.
        if (bad != data.size()) {
            char where[96];
            snprintf(where, sizeof where, "offset %zu (byte 0x%02X)", bad, data[bad]);
            return Fail(std::string("a text to sign holds only [group] headers, key=value lines, comments and blank "
                                    "lines of bytes 0x20-0x7F, with tabs only around keys and values; not so at ") +
                        where);
        }
        // "a=1" becomes "a=1\r\n"; empty text and text already ending in a newline stay as they
        // are. The digest leaves out CR and LF, so this does not change it.
        if (!data.empty() && data.back() != '\n') {
            data.push_back('\r');
            data.push_back('\n');
        }
        vpu::Md5Digest digest = vpu::TextDigestOf(data.data(), data.size());
        if (kind == SignText) {
            uint8_t payload[40];
            // Sign prints its own message, so only a missing signer is reported here.
            if (!signer || !signer->Sign(digest, payload))
                return signer ? false : Fail("text signing needs a key");
            block = vpu::FormatTextSignedBlock(payload);
        } else {
            block = vpu::FormatTextDigestBlock(digest);
        }
        block += "\r\n";
    }
    data.insert(data.end(), block.begin(), block.end());
    return true;
}

bool SignFile(const std::string& path, SignKind kind, const DsaSigner* signer, uint8_t role)
{
    std::vector<uint8_t> data;
    return ReadWholeFile(path, data) && AppendSignature(data, kind, signer, role) && WriteFileAtomic(path, data);
}

}  // namespace vputool
