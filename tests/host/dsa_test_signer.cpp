// Test-time DSA signing with libgcrypt.
#include "dsa_test_signer.h"

#include <gcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace testing_support {

namespace {

struct Signer {
    gcry_sexp_t secret = nullptr;
    vpu::DsaPublicKey pub;

    Signer()
    {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        // A q below 0xF0 00.. leaves room above it in 20 bytes: for some signatures s + q
        // fits too, which the tests of the range check need (one key in eight is made again).
        do {
            if (secret)
                gcry_sexp_release(secret);
            gcry_sexp_t parms = nullptr, key = nullptr;
            if (gcry_sexp_build(&parms, nullptr, "(genkey (dsa (nbits 4:1024) (qbits 3:160)))") ||
                gcry_pk_genkey(&key, parms))
                abort();
            gcry_sexp_release(parms);
            secret = gcry_sexp_find_token(key, "private-key", 0);
            gcry_sexp_t pk = gcry_sexp_find_token(key, "public-key", 0);
            Part(pk, "p", pub.p, 128);
            Part(pk, "q", pub.q, 20);
            Part(pk, "g", pub.g, 128);
            Part(pk, "y", pub.y, 128);
            gcry_sexp_release(pk);
            gcry_sexp_release(key);
        } while (pub.q[0] >= 0xF0);
    }

    static std::string Bytes(gcry_mpi_t m, size_t width)
    {
        unsigned char buf[256];
        size_t n = 0;
        gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m);
        return std::string(width > n ? width - n : 0, '\0') + std::string((char*)buf, n);
    }

    static void Part(gcry_sexp_t key, const char* name, std::vector<uint8_t>& out, size_t width)
    {
        gcry_sexp_t t = gcry_sexp_find_token(key, name, 0);
        gcry_mpi_t m = gcry_sexp_nth_mpi(t, 1, GCRYMPI_FMT_USG);
        std::string b = Bytes(m, width);
        out.assign(b.begin(), b.end());
        gcry_mpi_release(m);
        gcry_sexp_release(t);
    }

    std::string Sign(const vpu::Md5Digest& d)
    {
        gcry_mpi_t h = nullptr;
        gcry_mpi_scan(&h, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr);
        gcry_sexp_t data = nullptr, sig = nullptr;
        if (gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %m))", h) || gcry_pk_sign(&sig, data, secret))
            abort();
        std::string out;
        for (const char* name : {"r", "s"}) {
            gcry_sexp_t t = gcry_sexp_find_token(sig, name, 0);
            gcry_mpi_t m = gcry_sexp_nth_mpi(t, 1, GCRYMPI_FMT_USG);
            out += Bytes(m, 20);
            gcry_mpi_release(m);
            gcry_sexp_release(t);
        }
        gcry_sexp_release(sig);
        gcry_sexp_release(data);
        gcry_mpi_release(h);
        return out;
    }
};

Signer& TheSigner()
{
    static Signer s;
    return s;
}

}  // namespace

const vpu::DsaPublicKey& TestKey()
{
    return TheSigner().pub;
}

std::string SignDigest(const vpu::Md5Digest& digest)
{
    return TheSigner().Sign(digest);
}

bool SignFileBinary(const std::string& path)
{
    std::string sig = SignDigest(vpu::Md5FileRange(path, 0, 0));
    return vpu::AppendBinarySignature(path, (const uint8_t*)sig.data());
}

std::string TempPath(const std::string& name)
{
    const char* dir = getenv("TMPDIR");
#ifdef _WIN32
    if (!dir)
        dir = getenv("TEMP");
    std::string base = dir ? dir : ".";
    return base + "\\vpu_" + std::to_string((long)getpid()) + "_" + name;
#else
    std::string base = dir ? dir : "/tmp";
    return base + "/vpu_" + std::to_string((long)getpid()) + "_" + name;
#endif
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

bool FileExists(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f)
        fclose(f);
    return f != nullptr;
}

}  // namespace testing_support
