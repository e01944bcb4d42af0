#include "tools/vputool/dsa_signer.h"

#include <cstdio>
#include <sys/stat.h>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "tools/vputool/file_util.h"

namespace vputool {

namespace {

std::string OpensslError()
{
    unsigned long e = ERR_get_error();
    if (e == 0)
        return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof(buf));
    return buf;
}

struct PkeyCtx {
    EVP_PKEY_CTX* p;
    explicit PkeyCtx(EVP_PKEY_CTX* c) : p(c) {}
    ~PkeyCtx() { EVP_PKEY_CTX_free(p); }
};

bool WritePem(const std::string& path, EVP_PKEY* key, bool isPrivate)
{
    std::string tmp = path + ".tmp-vputool";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f)
        return Fail("cannot create " + tmp + ": " + ErrnoText());
    if (isPrivate)
        fchmod(fileno(f), 0600);
    int ok = isPrivate ? PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_PUBKEY(f, key);
    ok = (fclose(f) == 0) && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        remove(tmp.c_str());
        return Fail("cannot write " + path);
    }
    return true;
}

bool BnParam(EVP_PKEY* key, const char* name, std::vector<uint8_t>& out, int* bits)
{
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
    PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
    EVP_PKEY* params = nullptr;
    if (!pctx.p || EVP_PKEY_paramgen_init(pctx.p) <= 0 || EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.p, 1024) <= 0 ||
        EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx.p, 160) <= 0 || EVP_PKEY_paramgen(pctx.p, &params) <= 0)
        return Fail("cannot make DSA parameters: " + OpensslError());
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, params, nullptr));
    EVP_PKEY* key = nullptr;
    bool ok = kctx.p && EVP_PKEY_keygen_init(kctx.p) > 0 && EVP_PKEY_keygen(kctx.p, &key) > 0;
    EVP_PKEY_free(params);
    if (!ok)
        return Fail("cannot make a DSA key: " + OpensslError());
    ok = WritePem(privatePath, key, true) && WritePem(publicPath, key, false);
    EVP_PKEY_free(key);
    return ok;
}

DsaSigner::DsaSigner() {}

DsaSigner::~DsaSigner()
{
    EVP_PKEY_free((EVP_PKEY*)key_);
}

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
    if (!EVP_PKEY_is_a(key, "DSA") || !BnParam(key, OSSL_PKEY_PARAM_FFC_P, pub.p, &pbits) ||
        !BnParam(key, OSSL_PKEY_PARAM_FFC_Q, pub.q, &qbits) || !BnParam(key, OSSL_PKEY_PARAM_FFC_G, pub.g, nullptr) ||
        !BnParam(key, OSSL_PKEY_PARAM_PUB_KEY, pub.y, nullptr) || pbits != 1024 || qbits != 160) {
        EVP_PKEY_free(key);
        return Fail(privatePath + " is not a DSA key with a 1024-bit p and a 160-bit q");
    }
    EVP_PKEY_free((EVP_PKEY*)key_);
    key_ = key;
    public_ = pub;
    return true;
}

bool DsaSigner::Sign(const vpu::Md5Digest& digest, uint8_t payload[40]) const
{
    if (!key_)
        return Fail("no signing key loaded");
    PkeyCtx ctx(EVP_PKEY_CTX_new((EVP_PKEY*)key_, nullptr));
    size_t derLength = 0;
    if (!ctx.p || EVP_PKEY_sign_init(ctx.p) <= 0 ||
        EVP_PKEY_sign(ctx.p, nullptr, &derLength, digest.data(), digest.size()) <= 0)
        return Fail("cannot sign: " + OpensslError());
    std::vector<uint8_t> der(derLength);
    if (EVP_PKEY_sign(ctx.p, der.data(), &derLength, digest.data(), digest.size()) <= 0)
        return Fail("cannot sign: " + OpensslError());
    const unsigned char* p = der.data();
    DSA_SIG* sig = d2i_DSA_SIG(nullptr, &p, (long)derLength);
    if (!sig)
        return Fail("cannot read the signature: " + OpensslError());
    const BIGNUM *r = nullptr, *s = nullptr;
    DSA_SIG_get0(sig, &r, &s);
    bool ok = BN_bn2binpad(r, payload, 20) == 20 && BN_bn2binpad(s, payload + 20, 20) == 20;
    DSA_SIG_free(sig);
    if (!ok)
        return Fail("signature values do not fit in 20 bytes");
    return true;
}

}  // namespace vputool
