/*
 * Makes DSA key pairs and turns 16-byte digests into 40-byte signature payloads. OpenSSL generates
 * the keys and handles the PEM files; libgcrypt signs. Load bridges the two: it takes the key's
 * numbers out of the OpenSSL object as big-endian bytes, rebuilds them as a libgcrypt expression
 * and keeps both forms, which the signer owns until it is destroyed or loads another key. Sign
 * works from the libgcrypt form alone and fails until a Load has succeeded.
 */
#include "tools/vputool/dsa_signer.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gcrypt.h>

#include "tools/vputool/file_util.h"

namespace vputool {

namespace {

// Takes the oldest entry off OpenSSL's error queue, so a second call reports the next entry, not
// the same one again.
std::string OpensslError()
{
    unsigned long e = ERR_get_error();
    if (e == 0)
        return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    return buf;
}

// Frees the context on every way out of the scope. Freeing null does nothing, so a failed creation
// can be wrapped first and tested afterwards.
struct PkeyCtx {
    EVP_PKEY_CTX* p;
    explicit PkeyCtx(EVP_PKEY_CTX* c) : p(c) {}
    ~PkeyCtx() { EVP_PKEY_CTX_free(p); }
};

// The PEM text of the private (PKCS#8) or public (SubjectPublicKeyInfo) half.
bool PemText(EVP_PKEY* key, bool isPrivate, std::string& text)
{
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio)
        return false;
    // No cipher is given, so the private PEM is written unencrypted; the 0600 mode passed by
    // GenerateKeyPair is what limits its readers.
    int ok = isPrivate ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
    char* p = nullptr;
    // p points into the BIO's own memory, so the text is copied out before BIO_free.
    long n = BIO_get_mem_data(bio, &p);
    if (ok && n > 0)
        text.assign(p, (size_t)n);
    BIO_free(bio);
    return ok && n > 0;
}

// Gives the number as big-endian bytes without leading zeros, so a 1024-bit p takes 128 bytes.
// bits may be null when the exact bit length is of no interest.
bool BnParam(EVP_PKEY* key, const char* name, std::vector<uint8_t>& out, int* bits)
{
    // Starting from null makes OpenSSL allocate the number, which this function then frees.
    BIGNUM* bn = nullptr;
    if (!EVP_PKEY_get_bn_param(key, name, &bn))
        return false;
    if (bits)
        *bits = BN_num_bits(bn);
    out.resize(BN_num_bytes(bn));
    BN_bn2bin(bn, out.data());
    BN_free(bn);
    return true;
}

}  // namespace

bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath)
{
    // DSA keys are made in two steps: first the shared parameters p, q and g, then a key pair
    // built on them through a second context.
    PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    if (!pctx.p || EVP_PKEY_paramgen_init(pctx.p) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.p, 1024) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.p, 160) <= 0 || EVP_PKEY_paramgen(pctx.p, &params) <= 0)
        return Fail("cannot make DSA parameters: " + OpensslError());
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
    EVP_PKEY* key = nullptr;
    bool ok = kctx.p && EVP_PKEY_keygen_init(kctx.p) > 0 && EVP_PKEY_keygen(kctx.p, &key) > 0;
    // The parameters are released before ok is tested, so both the failing and the normal path
    // have dropped them.
    EVP_PKEY_free(params);
    if (!ok)
        return Fail("cannot make a DSA key: " + OpensslError());
    // Both halves are staged before either replaces anything, so a failure loses no key.
    std::string privateText, publicText;
    StagedFile privateFile, publicFile;
    ok = PemText(key, true, privateText) && PemText(key, false, publicText);
    if (!ok)
        Fail("cannot write the key as PEM: " + OpensslError());
    ok = ok && privateFile.Write(privatePath, (const uint8_t*)privateText.data(), privateText.size(), -1, 0600) &&
         publicFile.Write(publicPath, (const uint8_t*)publicText.data(), publicText.size()) && privateFile.Commit() &&
         publicFile.Commit();
    // Reached on success and failure alike, so the private text is wiped either way. If PemText
    // failed, the string is empty and nothing is written.
    OPENSSL_cleanse(&privateText[0], privateText.size());
    EVP_PKEY_free(key);
    return ok;
}

DsaSigner::DsaSigner() {}

DsaSigner::~DsaSigner()
{
    EVP_PKEY_free((EVP_PKEY*)key_);
    gcry_sexp_release((gcry_sexp_t)secret_);
}

// Everything is built in local variables and stored in the members only at the end, so a failed
// Load leaves an earlier key in use.
bool DsaSigner::Load(const std::string& privatePath)
{
    FILE* f = fopen(privatePath.c_str(), "rb");
    if (!f)
        return Fail("cannot open key " + privatePath + ": " + ErrnoText());
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!key)
        return Fail(privatePath + " holds no PEM private key: " + OpensslError());
    int pbits = 0, qbits = 0;
    vpu::DsaPublicKey pub;
    // The type test comes first, so numbers are only asked of a DSA key. The lengths are exact bit
    // counts: a p of 1023 bits is refused although it also fills 128 bytes.
    if (!EVP_PKEY_is_a(key, "DSA") || !BnParam(key, OSSL_PKEY_PARAM_FFC_P, pub.p, &pbits) ||
        !BnParam(key, OSSL_PKEY_PARAM_FFC_Q, pub.q, &qbits) || !BnParam(key, OSSL_PKEY_PARAM_FFC_G, pub.g, nullptr) ||
        !BnParam(key, OSSL_PKEY_PARAM_PUB_KEY, pub.y, nullptr) || pbits != 1024 || qbits != 160) {
        EVP_PKEY_free(key);
        return Fail(privatePath + " is not a DSA key with a 1024-bit p and a 160-bit q");
    }
    // The signing itself is libgcrypt's, whose DSA takes its nonce from the key and the digest
    // (RFC 6979): the same file signs to the same bytes, and no random source can leak the key.
    std::vector<uint8_t> x;
    gcry_sexp_t secret = nullptr;
    vpu::InitGcrypt();
    // Each %b takes an int length and then a pointer, so the arguments must stay in the order p,
    // q, g, y, x. gcry_pk_testkey then checks that the numbers belong together.
    bool ok = BnParam(key, OSSL_PKEY_PARAM_PRIV_KEY, x, nullptr) &&
              gcry_sexp_build(&secret, nullptr, "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))",
                              (int)pub.p.size(), pub.p.data(), (int)pub.q.size(), pub.q.data(), (int)pub.g.size(),
                              pub.g.data(), (int)pub.y.size(), pub.y.data(), (int)x.size(), x.data()) == 0 &&
              gcry_pk_testkey(secret) == 0;
    // The expression holds its own copy of x by now, so this one is wiped before the result is
    // even looked at.
    OPENSSL_cleanse(x.data(), x.size());
    if (!ok) {
        gcry_sexp_release(secret);
        EVP_PKEY_free(key);
        return Fail(privatePath + " holds no usable DSA private key");
    }
    // Only now, with the new key complete, is the old one let go; on a first Load both are null
    // and the calls do nothing.
    EVP_PKEY_free((EVP_PKEY*)key_);
    gcry_sexp_release((gcry_sexp_t)secret_);
    key_ = key;
    secret_ = secret;
    public_ = pub;
    return true;
}

// On failure payload may already hold r, so its content counts only when this returns true.
bool DsaSigner::Sign(const vpu::Md5Digest& digest, uint8_t payload[40]) const
{
    if (!secret_)
        return Fail("no signing key loaded");
    // The digest is MD5, so the nonce's HMAC is MD5 too, as RFC 6979 pairs them.
    gcry_sexp_t data = nullptr, sig = nullptr;
    if (gcry_sexp_build(&data, nullptr, "(data (flags rfc6979) (hash md5 %b))", (int)digest.size(), digest.data()) !=
        0)
        return Fail("cannot sign: no room for the digest");
    gcry_error_t err = gcry_pk_sign(&sig, data, (gcry_sexp_t)secret_);
    gcry_sexp_release(data);
    if (err)
        return Fail(std::string("cannot sign: ") + gcry_strerror(err));
    bool ok = true;
    const char* names[2] = {"r", "s"};
    for (int i = 0; i < 2 && ok; i++) {
        // The result is a nested list with entries such as (r value); the token search finds the
        // entry by name, and item 1 is the value after the name.
        gcry_sexp_t item = gcry_sexp_find_token(sig, names[i], 0);
        gcry_mpi_t v = item ? gcry_sexp_nth_mpi(item, 1, GCRYMPI_FMT_USG) : nullptr;
        size_t n = 0;
        unsigned char buf[32];
        // buf has room for more than 20 bytes, so the limit of 20 is tested separately, before the
        // padding below subtracts n from 20.
        ok = v && gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, v) == 0 && n <= 20;
        if (ok) {
            // libgcrypt leaves out leading zero bytes, so short values are padded on the left. An
            // s of 19 bytes puts a zero in payload[20] and its bytes in payload[21] to
            // payload[39].
            memset(payload + 20 * i, 0, 20 - n);
            memcpy(payload + 20 * i + 20 - n, buf, n);
        }
        gcry_mpi_release(v);
        gcry_sexp_release(item);
    }
    gcry_sexp_release(sig);
    if (!ok)
        return Fail("signature values do not fit in 20 bytes");
    return true;
}

}  // namespace vputool
