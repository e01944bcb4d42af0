#pragma once
// DSA keys through OpenSSL, signatures through libgcrypt with deterministic nonces: the maker's
// side of the file signatures. The installer checks them with its own arithmetic.
#include <cstdint>
#include <memory>
#include <string>

#include "vpu/md5.h"
#include "vpu/signature.h"

namespace vputool {

// Writes a new key pair: 1024-bit p, 160-bit q; PKCS#8 private key (mode 0600) and
// SubjectPublicKeyInfo public key, both PEM.
bool GenerateKeyPair(const std::string& privatePath, const std::string& publicPath);

class DsaSigner {
public:
    DsaSigner();
    ~DsaSigner();
    DsaSigner(const DsaSigner&) = delete;
    DsaSigner& operator=(const DsaSigner&) = delete;

    // Loads a PEM private key; refuses anything but DSA with 1024-bit p and 160-bit q.
    bool Load(const std::string& privatePath);
    // r (20 bytes) then s (20 bytes), big-endian, over the 16 digest bytes; the same digest
    // always gives the same signature.
    bool Sign(const vpu::Md5Digest& digest, uint8_t payload[40]) const;
    // The public half, as the library checks it.
    const vpu::DsaPublicKey& PublicKey() const { return public_; }

private:
    void* key_ = nullptr;     // EVP_PKEY
    void* secret_ = nullptr;  // gcry_sexp_t of the private key
    vpu::DsaPublicKey public_;
};

}  // namespace vputool
