#pragma once
// DSA keys through OpenSSL, signatures through libgcrypt with deterministic nonces: the maker's
// side of the file signatures. The installer checks them with its own arithmetic.
#include <cstdint>
#include <memory>
#include <string>

#include <vector>

#include "vpu/md5.h"
#include "vpu/root_of_trust.h"
#include "vpu/signature.h"

namespace vputool {

// Writes a new key pair: 1024-bit p, 160-bit q; PKCS#8 private key (mode 0600) and
// SubjectPublicKeyInfo public key, both PEM.
bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath);
// The same for Ed25519, in the PEM forms OpenSSL writes (openssl genpkey -algorithm ed25519).
bool GenerateEd25519KeyPair(const std::string& privatePath, const std::string& publicPath);
// Reads a public key PEM (DSA or Ed25519) as a root names it.
bool LoadTrustKeyPem(const std::string& path, vpu::TrustKey& key);

// The maker's signing keys: at most one DSA key and any number of Ed25519 keys. A file
// signed by both kinds carries the modern block (Ed25519) and after it the DSA block.
class DsaSigner {
public:
    DsaSigner();
    ~DsaSigner();
    DsaSigner(const DsaSigner&) = delete;
    DsaSigner& operator=(const DsaSigner&) = delete;

    // Loads a PEM private key: a DSA key with 1024-bit p and 160-bit q becomes the DSA key
    // (one only), an Ed25519 key is added to the modern keys; anything else is refused.
    bool Load(const std::string& privatePath);
    // Each --key of a command: an Ed25519 and a DSA key together sign a bridge release.
    bool LoadAll(const std::vector<std::string>& privatePaths);
    bool HasDsa() const { return secret_ != nullptr; }
    bool HasModern() const { return !modern_.empty(); }
    // The modern block over data for the role: one Ed25519 signature per key (empty when
    // there is no Ed25519 key).
    bool SignModern(uint8_t role, const uint8_t* data, size_t length, std::vector<uint8_t>& block) const;
    // Every public key, as a root names it (DSA first).
    std::vector<vpu::TrustKey> TrustKeys() const;
    // data carries a signature of at least one of these keys for the role.
    bool SignedByOne(const uint8_t* data, size_t length, uint8_t role) const;
    // r (20 bytes) then s (20 bytes), big-endian, over the 16 digest bytes; the same digest
    // always gives the same signature.
    bool Sign(const vpu::Md5Digest& digest, uint8_t payload[40]) const;
    // The public half, as the library checks it.
    const vpu::DsaPublicKey& PublicKey() const { return public_; }

private:
    void* key_ = nullptr;     // EVP_PKEY
    void* secret_ = nullptr;  // gcry_sexp_t of the private key
    vpu::DsaPublicKey public_;
    struct Modern {
        void* key;  // EVP_PKEY
        vpu::TrustKey pub;
    };
    std::vector<Modern> modern_;
};

}  // namespace vputool
