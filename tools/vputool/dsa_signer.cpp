/*
 * Makes DSA and Ed25519 key pairs, loads private keys into a signer and signs data with them.
 * OpenSSL generates, reads and writes the keys and makes the Ed25519 signatures; the DSA numbers
 * are handed on to libgcrypt, which makes the DSA signatures. Load sorts a key by its type into
 * the single DSA slot or the Ed25519 list, so it must succeed before Sign, SignModern or TrustKeys
 * have anything to work with. Errors are reported where they occur through Fail, whose false
 * result is passed up to the caller.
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

// Checks the libgcrypt version once and finishes its set-up (no secure memory: the tool
// runs as the maker, on the maker's machine).
void InitGcrypt()
{
    // The static's initialiser runs once however often Load gets here. The order matters:
    // libgcrypt wants the version check first, and secure memory can be turned off only before
    // initialisation is declared finished.
    static const bool done = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)done;
}

std::string OpensslError()
{
    // Takes the oldest entry off OpenSSL's error queue, so a second call reports the next one, or
    // the fallback text when the queue is empty.
    unsigned long e = ERR_get_error();
    if (e == 0)
        return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    return buf;
}

// Frees the context on every return path. EVP_PKEY_CTX_free accepts null, so the result of a
// failed creation can be wrapped first and tested afterwards.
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
    // The null cipher writes the private key as unencrypted PKCS#8, with no passphrase.
    int ok = isPrivate ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio, key);
    char* p = nullptr;
    // p points into the BIO's own buffer, so the text has to be copied out before BIO_free.
    long n = BIO_get_mem_data(bio, &p);
    if (ok && n > 0)
        text.assign(p, (size_t)n);
    BIO_free(bio);
    return ok && n > 0;
}

// Reads one number of the key as big-endian bytes without leading zeros: a 160-bit q gives 20
// bytes, but a y whose top byte happens to be zero gives one byte less than p. The exact bit
// length goes to bits when asked for.
bool BnParam(EVP_PKEY* key, const char* name, std::vector<uint8_t>& out, int* bits)
{
    // A null bn makes OpenSSL allocate the number, which this function then has to free.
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

// Writes key's private half (mode 0600) and public half as PEM and frees key. Both halves
// are staged before either replaces anything, so a failure loses no key.
bool WriteKeyPair(EVP_PKEY* key, const std::string& privatePath, const std::string& publicPath)
{
    std::string privateText, publicText;
    StagedFile privateFile, publicFile;
    bool ok = PemText(key, true, privateText) && PemText(key, false, publicText);
    if (!ok)
        Fail("cannot write the key as PEM: " + OpensslError());
    // The && chain keeps the order: both temporary files are written before the first Commit, and
    // nothing is written when the PEM text could not be made.
    ok = ok && privateFile.Write(privatePath, (const uint8_t*)privateText.data(), privateText.size(), -1, 0600) &&
         publicFile.Write(publicPath, (const uint8_t*)publicText.data(), publicText.size()) && privateFile.Commit() &&
         publicFile.Commit();
    // Reached on success and failure alike, so the private text is wiped either way.
    OPENSSL_cleanse(&privateText[0], privateText.size());
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath)
{
    // DSA takes two stages: p, q and g are generated first, then a key from them. The sizes are
    // the ones Load insists on.
    PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    if (!pctx.p || EVP_PKEY_paramgen_init(pctx.p) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.p, 1024) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.p, 160) <= 0 || EVP_PKEY_paramgen(pctx.p, &params) <= 0)
        return Fail("cannot make DSA parameters: " + OpensslError());
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
    EVP_PKEY* key = nullptr;
    bool ok = kctx.p && EVP_PKEY_keygen_init(kctx.p) > 0 && EVP_PKEY_keygen(kctx.p, &key) > 0;
    // The context holds its own reference to the parameters, so they can be released while kctx
    // still exists.
    EVP_PKEY_free(params);
    if (!ok)
        return Fail("cannot make a DSA key: " + OpensslError());
    return WriteKeyPair(key, privatePath, publicPath);
}

bool GenerateEd25519KeyPair(const std::string& privatePath, const std::string& publicPath)
{
    // Ed25519 has no parameters to generate, so one context goes straight to the key.
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_name(nullptr, "ED25519", nullptr));
    EVP_PKEY* key = nullptr;
    if (!kctx.p || EVP_PKEY_keygen_init(kctx.p) <= 0 || EVP_PKEY_keygen(kctx.p, &key) <= 0)
        return Fail("cannot make an Ed25519 key: " + OpensslError());
    return WriteKeyPair(key, privatePath, publicPath);
}

namespace {

bool Ed25519PublicBytes(EVP_PKEY* key, vpu::TrustKey& out)
{
    // On entry n is the room in the buffer, on return the length written; anything but 32 counts
    // as failure.
    size_t n = 32;
    out.algorithm = vpu::AlgorithmEd25519;
    out.bytes.assign(32, 0);
    return EVP_PKEY_get_raw_public_key(key, out.bytes.data(), &n) == 1 && n == 32;
}

}  // namespace

bool LoadTrustKeyPem(const std::string& path, vpu::TrustKey& key)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return Fail("cannot open key " + path + ": " + ErrnoText());
    EVP_PKEY* pkey = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!pkey)
        return Fail(path + " holds no PEM public key: " + OpensslError());
    // Stays false for any other key type, so those fall through to the message at the end.
    bool ok = false;
    if (EVP_PKEY_is_a(pkey, "ED25519")) {
        ok = Ed25519PublicBytes(pkey, key);
    } else if (EVP_PKEY_is_a(pkey, "DSA")) {
        // OpenSSL's parse only told the type here; the DSA numbers come from the library's own
        // reader, which opens the path again.
        vpu::DsaPublicKey dsa;
        ok = vpu::LoadDsaPublicKeyPem(path, dsa);
        if (ok)
            key = vpu::DsaTrustKey(dsa);
    }
    EVP_PKEY_free(pkey);
    return ok ? true : Fail(path + " is neither an Ed25519 nor a DSA public key");
}

DsaSigner::DsaSigner() {}

DsaSigner::~DsaSigner()
{
    // The header holds these as void*, so the casts restore the real types. Both release functions
    // accept null, which covers a signer without a DSA key.
    EVP_PKEY_free((EVP_PKEY*)key_);
    gcry_sexp_release((gcry_sexp_t)secret_);
    for (Modern& m : modern_)
        EVP_PKEY_free((EVP_PKEY*)m.key);
}

bool DsaSigner::LoadAll(const std::vector<std::string>& privatePaths)
{
    if (privatePaths.empty())
        return Fail("no signing key given");
    for (const std::string& path : privatePaths)
        if (!Load(path))
            return false;
    return true;
}

bool DsaSigner::SignModern(uint8_t role, const uint8_t* data, size_t length, std::vector<uint8_t>& block) const
{
    block.clear();
    // Having no Ed25519 key is a success with an empty block, so the caller can append the result
    // unconditionally.
    if (modern_.empty())
        return true;
    // Built once, since every key signs the same message.
    std::vector<uint8_t> message = vpu::ModernSignedMessage(role, data, length);
    std::vector<vpu::ModernSignature> sigs;
    for (const Modern& m : modern_) {
        vpu::ModernSignature sig;
        sig.algorithm = vpu::AlgorithmEd25519;
        sig.keyId = m.pub.Id();
        sig.signature.assign(64, 0);
        size_t n = 64;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // No digest is named because Ed25519 does its own hashing, and it takes the whole message
        // in a single EVP_DigestSign call.
        bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, (EVP_PKEY*)m.key) == 1 &&
                  EVP_DigestSign(ctx, sig.signature.data(), &n, message.data(), message.size()) == 1 && n == 64;
        EVP_MD_CTX_free(ctx);
        if (!ok)
            return Fail("cannot sign with Ed25519: " + OpensslError());
        sigs.push_back(sig);
    }
    return vpu::FormatModernBlock(role, sigs, block) ? true : Fail("too many signatures for one block");
}

std::vector<vpu::TrustKey> DsaSigner::TrustKeys() const
{
    std::vector<vpu::TrustKey> keys;
    // public_ holds a key only once a DSA key has been loaded.
    if (HasDsa())
        keys.push_back(vpu::DsaTrustKey(public_));
    for (const Modern& m : modern_)
        keys.push_back(m.pub);
    return keys;
}

bool DsaSigner::SignedByOne(const uint8_t* data, size_t length, uint8_t role) const
{
    return vpu::CountSigners(data, length, role, TrustKeys()) >= 1;
}

bool DsaSigner::Load(const std::string& privatePath)
{
    FILE* f = fopen(privatePath.c_str(), "rb");
    if (!f)
        return Fail("cannot open key " + privatePath + ": " + ErrnoText());
    // From here key belongs to this function: each path below either frees it or stores it in
    // modern_ or key_, whose entries the destructor frees.
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    fclose(f);
    if (!key)
        return Fail(privatePath + " holds no PEM private key: " + OpensslError());
    if (EVP_PKEY_is_a(key, "ED25519")) {
        Modern m = {key, vpu::TrustKey()};
        if (!Ed25519PublicBytes(key, m.pub)) {
            EVP_PKEY_free(key);
            return Fail(privatePath + " holds no usable Ed25519 key");
        }
        for (const Modern& other : modern_)
            if (other.pub.bytes == m.pub.bytes) {
                EVP_PKEY_free(key);
                return true;  // the same key given twice signs once
            }
        modern_.push_back(m);
        return true;
    }
    // Ed25519 keys have returned above, so a set secret_ means the DSA slot is already taken.
    if (secret_) {
        EVP_PKEY_free(key);
        return Fail(privatePath + ": only one DSA key signs a file");
    }
    int pbits = 0, qbits = 0;
    vpu::DsaPublicKey pub;
    // The type is tested first, so the DSA numbers are asked only of a DSA key. The 160-bit q
    // matters to Sign: r and s are smaller than q and so fit its 20-byte fields.
    if (!EVP_PKEY_is_a(key, "DSA") || !BnParam(key, OSSL_PKEY_PARAM_FFC_P, pub.p, &pbits) ||
        !BnParam(key, OSSL_PKEY_PARAM_FFC_Q, pub.q, &qbits) || !BnParam(key, OSSL_PKEY_PARAM_FFC_G, pub.g, nullptr) ||
        !BnParam(key, OSSL_PKEY_PARAM_PUB_KEY, pub.y, nullptr) || pbits != 1024 || qbits != 160) {
        EVP_PKEY_free(key);
        return Fail(privatePath + " is neither an Ed25519 key nor a DSA key with a 1024-bit p and a 160-bit q");
    }
    // The signing itself is libgcrypt's, whose DSA takes its nonce from the key and the digest
    // (RFC 6979): the same file signs to the same bytes, and no random source can leak the key.
    std::vector<uint8_t> x;
    gcry_sexp_t secret = nullptr;
    InitGcrypt();
    // Each %b consumes a length as int and a pointer, hence the casts. gcry_pk_testkey then checks
    // that the private and public numbers belong together.
    bool ok = BnParam(key, OSSL_PKEY_PARAM_PRIV_KEY, x, nullptr) &&
              gcry_sexp_build(&secret, nullptr, "(private-key (dsa (p %b) (q %b) (g %b) (y %b) (x %b)))",
                              (int)pub.p.size(), pub.p.data(), (int)pub.q.size(), pub.q.data(), (int)pub.g.size(),
                              pub.g.data(), (int)pub.y.size(), pub.y.data(), (int)x.size(), x.data()) == 0 &&
              gcry_pk_testkey(secret) == 0;
    // Wiped before ok is looked at, so neither outcome leaves x behind; the S-expression has its
    // own copy.
    OPENSSL_cleanse(x.data(), x.size());
    if (!ok) {
        gcry_sexp_release(secret);
        EVP_PKEY_free(key);
        return Fail(privatePath + " holds no usable DSA private key");
    }
    // Reached only after every check has passed, so a refused key leaves the signer as it was.
    // key_, secret_ and public_ change together and describe the same key.
    EVP_PKEY_free((EVP_PKEY*)key_);
    gcry_sexp_release((gcry_sexp_t)secret_);
    key_ = key;
    secret_ = secret;
    public_ = pub;
    return true;
}

bool DsaSigner::Sign(const vpu::Md5Digest& digest, uint8_t payload[40]) const
{
    if (!secret_)
        return Fail("no DSA signing key given (--key with a DSA key)");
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
    // r goes to payload[0..19] and s to payload[20..39]. A failure on s leaves r already written,
    // so payload counts only when the result is true.
    for (int i = 0; i < 2 && ok; i++) {
        gcry_sexp_t item = gcry_sexp_find_token(sig, names[i], 0);
        gcry_mpi_t v = item ? gcry_sexp_nth_mpi(item, 1, GCRYMPI_FMT_USG) : nullptr;
        size_t n = 0;
        // Larger than the 20 bytes allowed, so a slightly longer value still prints and is then
        // turned down by the test on n.
        unsigned char buf[32];
        ok = v && gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, v) == 0 && n <= 20;
        if (ok) {
            // The number prints without leading zeros, so it is right-aligned in its field: an s
            // of 19 bytes puts a zero in payload[20] and its bytes in payload[21..39].
            memset(payload + 20 * i, 0, 20 - n);
            memcpy(payload + 20 * i + 20 - n, buf, n);
        }
        // Both calls accept null, so this also cleans up after a token or number that was not
        // found.
        gcry_mpi_release(v);
        gcry_sexp_release(item);
    }
    gcry_sexp_release(sig);
    if (!ok)
        return Fail("signature values do not fit in 20 bytes");
    return true;
}

}  // namespace vputool
