#include "tools/vputool/program_signing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "vpu/little_endian.h"
#include "vpu/memory_stream.h"
#include "vpu/signature.h"

extern char** environ;

namespace vputool {

namespace {

uint32_t At32(const std::vector<uint8_t>& d, size_t at) { return vpu::GetU32LE(d.data() + at); }

// Runs the tool with these arguments (no shell), its output to /dev/null; true on exit 0.
bool RunTool(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return Fail("cannot start " + argv[0] + ": " + strerror(rc));
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(argv[0] + " failed");
    return true;
}

// A private folder for the tool's intermediate files, removed with what it holds.
class TempFolder {
public:
    bool Make()
    {
        const char* base = getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/vputool-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back(0);
        if (!mkdtemp(buf.data()))
            return Fail("cannot make a temporary folder: " + ErrnoText());
        path_ = buf.data();
        return true;
    }
    std::string File(const char* name) const { return path_ + "/" + name; }
    ~TempFolder()
    {
        if (path_.empty())
            return;
        unlink(File("in.exe").c_str());
        unlink(File("out.exe").c_str());
        rmdir(path_.c_str());
    }

private:
    std::string path_;
};

bool Authenticode(const CodeSigning& cs, const TempFolder& temp, const std::vector<uint8_t>& in,
                  std::vector<uint8_t>& out)
{
    const std::string inPath = temp.File("in.exe"), outPath = temp.File("out.exe");
    unlink(outPath.c_str());
    std::vector<std::string> argv = {cs.tool, "sign", "-certs", cs.cert, "-key", cs.key, "-n", cs.description, "-h",
                                     "sha256"};
    if (cs.time >= 0)
        argv.insert(argv.end(), {"-time", std::to_string((long long)cs.time)});
    argv.insert(argv.end(), {"-in", inPath, "-out", outPath});
    return WriteFileAtomic(inPath, in) && RunTool(argv) &&
           ReadWholeFile(outPath, out);
}

}  // namespace

bool PeCertificateEntry(const std::vector<uint8_t>& d, size_t& entry, size_t& checksum)
{
    if (d.size() < 64 || !((d[0] == 'M' && d[1] == 'Z') || (d[0] == 'Z' && d[1] == 'M')))
        return false;
    const size_t e = At32(d, 60);
    if (e > d.size() || d.size() - e < 160 || memcmp(&d[e], "PE\0\0", 4) != 0)
        return false;
    // PE32 optional header (magic 0x10B) with at least five data directory entries.
    if (vpu::GetU16LE(&d[e + 20]) < 96 || vpu::GetU16LE(&d[e + 24]) != 0x10B || At32(d, e + 116) < 5)
        return false;
    entry = e + 152;
    checksum = e + 88;
    return true;
}

bool SignProgram(std::vector<uint8_t>& image, const DsaSigner& signer, const CodeSigning* cs)
{
    size_t entry, checksum;
    if (!PeCertificateEntry(image, entry, checksum))
        return Fail("not a 32-bit Windows program");
    if (At32(image, entry) != 0 || At32(image, entry + 4) != 0)
        return Fail("the program carries a certificate table already; sign the unsigned program");
    if (!cs)
        return AppendSignature(image, SignBinary, &signer, vpu::RoleInstaller);
    if (signer.HasModern())
        return Fail("--cert goes with a DSA key alone for now: the Ed25519 block is not yet placed before the "
                    "certificate table");

    TempFolder temp;
    if (!temp.Make())
        return false;
    const size_t signedLength = image.size();
    // A first signature over a block of zeros tells where the table lands and how long it is;
    // its length does not depend on the bytes signed.
    std::vector<uint8_t> trial = image, out;
    trial.resize(signedLength + 40, 0);
    trial.insert(trial.end(), "QDXSignd", "QDXSignd" + 8);
    if (!Authenticode(*cs, temp, trial, out))
        return false;
    for (int attempt = 0; attempt < 3; attempt++) {
        size_t e2, c2;
        if (!PeCertificateEntry(out, e2, c2) || e2 != entry)
            return Fail("osslsigncode wrote an unexpected header");
        const uint32_t table = At32(out, entry), tableSize = At32(out, entry + 4);
        if (table < signedLength + 48 || table - (signedLength + 48) > 7)
            return Fail("osslsigncode did not put the certificate table right after the signature block");
        std::vector<uint8_t> header(image);
        vpu::PutU32LE(&header[entry], table);
        vpu::PutU32LE(&header[entry + 4], tableSize);
        vpu::PutU32LE(&header[checksum], 0);
        uint8_t payload[40];
        if (!signer.Sign(vpu::Md5Block(header.data(), header.size()), payload))
            return false;
        const std::string block = vpu::FormatBinarySignedBlock(payload);
        std::vector<uint8_t> withBlock(image);
        withBlock.insert(withBlock.end(), block.begin(), block.end());
        if (!Authenticode(*cs, temp, withBlock, out))
            return false;
        if (out.size() < checksum + 4)
            return Fail("osslsigncode wrote a short file");
        vpu::PutU32LE(&out[checksum], 0);
        if (At32(out, entry) != table || At32(out, entry + 4) != tableSize)
            continue;  // the table moved after all: sign over the new entry
        // The installer's own check over the finished file.
        vpu::MemoryStream stream(out.data(), (uint32_t)out.size());
        vpu::SignatureBlock found;
        if (!vpu::FindSignatureBlock(stream, found) || found.type != vpu::BinarySigned ||
            found.signedLength != (int64_t)signedLength ||
            !vpu::DsaVerifyDigest(vpu::Md5Block(out.data(), signedLength), found.payload, 40, signer.PublicKey()))
            return Fail("the signed program does not pass the signed check");
        image.swap(out);
        return true;
    }
    return Fail("the certificate table does not settle at one size");
}

}  // namespace vputool
