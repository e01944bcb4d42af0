// The library's DSA check against libgcrypt's: both get the same digest, key and
// signature and must give the same verdict. The domain (p, q, g) is the built-in key's;
// the private value x comes from the input, so every input has its own key y = g^x.
// Input, zero-filled where short:
//   [0]        bit 0 set: the signature is taken from the input, else made here from k
//   [1, 21)    x (reduced into 1..q-1)
//   [21, 41)   k (reduced into 1..q-1) of a signature made here
//   [41, 57)   the 16-byte digest
//   [57, 97)   r then s, 20 bytes each, when taken from the input
//   [97, ...)  pairs of bytes, each a bit to flip in digest || signature (448 bits)
#include <gcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vpu/md5.h"
#include "vpu/signature.h"

namespace {

struct Mpi {
    gcry_mpi_t m;
    Mpi() : m(gcry_mpi_new(0)) {}
    explicit Mpi(const uint8_t* bytes, size_t length) : m(nullptr)
    {
        if (gcry_mpi_scan(&m, GCRYMPI_FMT_USG, bytes, length, nullptr))
            abort();
    }
    ~Mpi() { gcry_mpi_release(m); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
};

// Big-endian, left-padded with zeros to width bytes.
void Store(gcry_mpi_t m, uint8_t* out, size_t width)
{
    uint8_t buf[256];
    size_t n = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m) || n > width)
        abort();
    memset(out, 0, width - n);
    memcpy(out + width - n, buf, n);
}

// A value from input bytes reduced into 1..q-1.
void FromInput(const uint8_t* bytes, gcry_mpi_t q, gcry_mpi_t out)
{
    Mpi raw(bytes, 20), qMinusOne;
    gcry_mpi_sub_ui(qMinusOne.m, q, 1);
    gcry_mpi_mod(out, raw.m, qMinusOne.m);
    gcry_mpi_add_ui(out, out, 1);
}

bool LibgcryptVerdict(const vpu::DsaPublicKey& key, const uint8_t* y, const uint8_t* digest, const uint8_t* sig)
{
    Mpi p(key.p.data(), key.p.size()), q(key.q.data(), key.q.size()), g(key.g.data(), key.g.size()), yy(y, 128);
    Mpi h(digest, 16), r(sig, 20), s(sig + 20, 20);
    gcry_sexp_t pub = nullptr, data = nullptr, value = nullptr;
    if (gcry_sexp_build(&pub, nullptr, "(public-key (dsa (p %m) (q %m) (g %m) (y %m)))", p.m, q.m, g.m, yy.m) ||
        gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %m))", h.m) ||
        gcry_sexp_build(&value, nullptr, "(sig-val (dsa (r %m) (s %m)))", r.m, s.m))
        abort();
    gcry_error_t e = gcry_pk_verify(value, data, pub);
    gcry_sexp_release(pub);
    gcry_sexp_release(data);
    gcry_sexp_release(value);
    if (e && gcry_err_code(e) != GPG_ERR_BAD_SIGNATURE) {
        fprintf(stderr, "libgcrypt could not check: %s\n", gcry_strerror(e));
        abort();
    }
    return e == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t in[97] = {};
    memcpy(in, data, size < sizeof in ? size : sizeof in);
    const vpu::DsaPublicKey& domain = vpu::BuiltInPublicKey();
    if (domain.p.size() != 128 || domain.q.size() != 20 || domain.g.size() != 128)
        abort();
    Mpi p(domain.p.data(), 128), q(domain.q.data(), 20), g(domain.g.data(), 128);

    Mpi x, y;
    FromInput(in + 1, q.m, x.m);
    gcry_mpi_powm(y.m, g.m, x.m, p.m);
    vpu::DsaPublicKey key = domain;
    key.y.assign(128, 0);
    Store(y.m, key.y.data(), 128);

    // digest || r || s
    uint8_t message[56];
    memcpy(message, in + 41, 16);
    if (in[0] & 1) {
        memcpy(message + 16, in + 57, 40);
    } else {
        // r = (g^k mod p) mod q, s = k^-1 (h + x r) mod q.
        Mpi k, gk, r, kInverse, xr, sum, s, h(message, 16);
        FromInput(in + 21, q.m, k.m);
        gcry_mpi_powm(gk.m, g.m, k.m, p.m);
        gcry_mpi_mod(r.m, gk.m, q.m);
        gcry_mpi_invm(kInverse.m, k.m, q.m);
        gcry_mpi_mulm(xr.m, x.m, r.m, q.m);
        gcry_mpi_addm(sum.m, h.m, xr.m, q.m);
        gcry_mpi_mulm(s.m, kInverse.m, sum.m, q.m);
        Store(r.m, message + 16, 20);
        Store(s.m, message + 36, 20);
    }
    const bool made = !(in[0] & 1);
    bool flipped = false;
    for (size_t i = sizeof in; i + 1 < size; i += 2) {
        flipped = true;
        unsigned bit = (unsigned)(data[i] | data[i + 1] << 8) % (8 * sizeof message);
        message[bit / 8] ^= (uint8_t)(1u << (bit % 8));
    }

    vpu::Md5Digest digest;
    memcpy(digest.data(), message, 16);
    const bool ours = vpu::DsaVerifyDigest(digest, message + 16, 40, key);
    const bool theirs = LibgcryptVerdict(domain, key.y.data(), message, message + 16);
    if (ours != theirs) {
        fprintf(stderr, "verdicts differ: vpu %d, libgcrypt %d\n", ours, theirs);
        abort();
    }
    // A signature made here and left whole is valid, or the comparison proves nothing.
    static const uint8_t zero[20] = {};
    if (made && !flipped && memcmp(message + 16, zero, 20) != 0 && memcmp(message + 36, zero, 20) != 0 && !ours) {
        fprintf(stderr, "a signature made here does not verify\n");
        abort();
    }
    return 0;
}
