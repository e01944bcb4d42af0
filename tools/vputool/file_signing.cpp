/*
 * Appends a signature or digest block to content, in memory or in a file. The binary kind signs
 * the bytes exactly as they are; the two text kinds share the byte check, the closing line end and
 * the text digest, and differ only in whether that digest is signed or written out itself.
 * SignFile writes only after the block was added, so a refused file keeps its content.
 */
#include "tools/vputool/file_signing.h"

#include <cstdio>

#include "tools/vputool/file_util.h"
#include "vpu/signature.h"

namespace vputool {

// The names are matched exactly, case included; an unknown one leaves kind unchanged.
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

// On failure no block is added, but a text may already have gained its closing line end.
bool AppendSignature(std::vector<uint8_t>& data, SignKind kind, const DsaSigner* signer)
{
    std::string block;
    if (kind == SignBinary) {
        uint8_t payload[40];
        // Sign prints its own message when it fails, so only a missing signer is reported here.
        if (!signer || !signer->Sign(vpu::Md5Block(data.data(), data.size()), payload))
            return signer ? false : Fail("binary signing needs a key");
        block = vpu::FormatBinarySignedBlock(payload);
    } else {
        // The text digest leaves out control bytes and bytes above 0x7F, so a text holding
        // them would be signed without them being protected; the installer refuses the
        // control bytes, and the others could be changed unseen.
        for (size_t i = 0; i < data.size(); i++) {
            bool control = data[i] < 0x20 && data[i] != '\t' && data[i] != '\r' && data[i] != '\n';
            if (control || data[i] > 0x7F) {
                char where[96];
                snprintf(where, sizeof where, "byte 0x%02X at offset %zu", data[i], i);
                return Fail(std::string("a text to sign holds only bytes 0x20-0x7F, tab, CR and LF, not ") + where);
            }
        }
        // Done before the digest is taken, so the digest is computed over the text as it will
        // stand ahead of the block. "abc" becomes "abc" CR LF; a text ending in a bare LF, or an
        // empty one, is left alone.
        if (!data.empty() && data.back() != '\n') {
            data.push_back('\r');
            data.push_back('\n');
        }
        vpu::Md5Digest digest = vpu::TextDigestOf(data.data(), data.size());
        if (kind == SignText) {
            uint8_t payload[40];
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

bool SignFile(const std::string& path, SignKind kind, const DsaSigner* signer)
{
    std::vector<uint8_t> data;
    return ReadWholeFile(path, data) && AppendSignature(data, kind, signer) && WriteFileAtomic(path, data);
}

}  // namespace vputool
