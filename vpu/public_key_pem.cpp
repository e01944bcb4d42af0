// Reading a DSA public key from PEM text (SubjectPublicKeyInfo in base64 DER).
#include <cstdio>
#include <cstring>

#include "vpu/signature.h"
#include "vpu/base64.h"

namespace vpu {

namespace {

// The Base64 body of a PEM block, line breaks and blanks removed.
bool PemBodyDecode(const std::string& text, std::vector<uint8_t>& out)
{
    std::string body, bytes;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t')
            body += c;
    if (!Base64Decode(body, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// One DER element inside [p, end).
struct Der {
    const uint8_t* p;
    const uint8_t* end;
    bool Next(uint8_t tag, const uint8_t*& value, size_t& length)
    {
        if (end - p < 2 || p[0] != tag)
            return false;
        size_t n = p[1];
        const uint8_t* q = p + 2;
        if (n & 0x80) {
            int count = n & 0x7F;
            if (count == 0 || count > 4 || end - q < count)
                return false;
            n = 0;
            for (int i = 0; i < count; i++)
                n = (n << 8) | *q++;
        }
        if ((size_t)(end - q) < n)
            return false;
        value = q;
        length = n;
        p = q + n;
        return true;
    }
    bool Integer(std::vector<uint8_t>& out)
    {
        const uint8_t* v;
        size_t n;
        if (!Next(0x02, v, n) || n == 0)
            return false;
        while (n > 1 && *v == 0) {
            v++;
            n--;
        }
        out.assign(v, v + n);
        return true;
    }
};

}  // namespace

bool ParseDsaPublicKeyPem(const std::string& pem, DsaPublicKey& key)
{
    static const char begin[] = "-----BEGIN PUBLIC KEY-----";
    static const char end[] = "-----END PUBLIC KEY-----";
    size_t b = pem.find(begin);
    if (b == std::string::npos)
        return false;
    b += sizeof begin - 1;
    size_t e = pem.find(end, b);
    if (e == std::string::npos)
        return false;
    std::vector<uint8_t> der;
    if (!PemBodyDecode(pem.substr(b, e - b), der))
        return false;
    static const uint8_t dsaOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
    Der top{der.data(), der.data() + der.size()};
    const uint8_t* v;
    size_t n;
    if (!top.Next(0x30, v, n))
        return false;
    Der spki{v, v + n};
    if (!spki.Next(0x30, v, n))
        return false;
    Der algo{v, v + n};
    if (!algo.Next(0x06, v, n) || n != sizeof dsaOid || memcmp(v, dsaOid, n) != 0)
        return false;
    if (!algo.Next(0x30, v, n))
        return false;
    Der params{v, v + n};
    DsaPublicKey k;
    if (!params.Integer(k.p) || !params.Integer(k.q) || !params.Integer(k.g))
        return false;
    if (!spki.Next(0x03, v, n) || n < 1 || v[0] != 0)
        return false;
    Der bits{v + 1, v + n};
    if (!bits.Integer(k.y))
        return false;
    key = k;
    return true;
}

bool LoadDsaPublicKeyPem(const std::string& path, DsaPublicKey& key)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536)
        text.append(buf, n);
    fclose(f);
    return ParseDsaPublicKeyPem(text, key);
}

}  // namespace vpu
