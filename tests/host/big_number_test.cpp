// The library's own MD5 and modular arithmetic against libgcrypt's, and DSA checks of
// signatures libgcrypt made.
#include <gtest/gtest.h>
#include <gcrypt.h>

#include <random>

#include "dsa_test_signer.h"
#include "vpu/big_number.h"
#include "vpu/md5.h"
#include "vpu/signature.h"

using namespace vpu;

namespace {

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> b(n);
    for (auto& x : b)
        x = (uint8_t)rng();
    return b;
}

// Both views of one number: ours and a libgcrypt one.
struct Pair {
    BigNumber big;
    gcry_mpi_t mpi = nullptr;
    explicit Pair(const std::vector<uint8_t>& bytes) : big(BigFromBytes(bytes.data(), bytes.size()))
    {
        gcry_mpi_scan(&mpi, GCRYMPI_FMT_USG, bytes.data(), bytes.size(), nullptr);
    }
    ~Pair() { gcry_mpi_release(mpi); }
};

std::vector<uint8_t> BytesOf(const BigNumber& a)
{
    std::vector<uint8_t> out;
    for (size_t i = a.size() * 4; i-- > 0;)
        out.push_back((uint8_t)(a[i / 4] >> (8 * (i % 4))));
    while (!out.empty() && out[0] == 0)
        out.erase(out.begin());
    return out;
}

std::vector<uint8_t> BytesOf(gcry_mpi_t m)
{
    unsigned char buf[1024];
    size_t n = 0;
    gcry_mpi_print(GCRYMPI_FMT_USG, buf, sizeof buf, &n, m);
    std::vector<uint8_t> out(buf, buf + n);
    while (!out.empty() && out[0] == 0)
        out.erase(out.begin());
    return out;
}

}  // namespace

TEST(Md5, MatchesLibgcryptOverEveryBlockBoundary)
{
    testing_support::TestKey();  // libgcrypt set up
    std::mt19937 rng(7);
    const std::vector<uint8_t> data = RandomBytes(rng, 1000);
    for (size_t n : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 999, 1000}) {
        uint8_t want[16];
        gcry_md_hash_buffer(GCRY_MD_MD5, want, data.data(), n);
        const Md5Digest whole = Md5Block(data.data(), n);
        EXPECT_EQ(0, memcmp(want, whole.data(), 16)) << n;
        // The same bytes in uneven pieces.
        Md5 md;
        for (size_t at = 0; at < n;) {
            const size_t piece = std::min<size_t>(n - at, 1 + rng() % 70);
            md.Update(data.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(whole, md.Final()) << n;
    }
}

TEST(BigNumber, ModularArithmeticMatchesLibgcrypt)
{
    testing_support::TestKey();
    std::mt19937 rng(11);
    for (int round = 0; round < 60; round++) {
        // Moduli of 1 to 40 limbs, odd; operands shorter, as long or longer than the modulus.
        std::vector<uint8_t> mb = RandomBytes(rng, 1 + rng() % 160);
        mb.back() |= 1;
        mb[0] |= round % 3 == 0 ? 0x80 : 0;
        Pair m(mb), a(RandomBytes(rng, 1 + rng() % 200)), b(RandomBytes(rng, 1 + rng() % 160)),
            e(RandomBytes(rng, 1 + rng() % 24)), f(RandomBytes(rng, 1 + rng() % 24));
        OddModulus mod;
        if (!mod.Set(m.big))
            continue;  // a one-byte modulus of 1
        gcry_mpi_t want = gcry_mpi_new(0), t = gcry_mpi_new(0);
        gcry_mpi_mod(want, a.mpi, m.mpi);
        EXPECT_EQ(BytesOf(want), BytesOf(BigMod(a.big, m.big))) << round;
        gcry_mpi_mulm(want, a.mpi, b.mpi, m.mpi);
        EXPECT_EQ(BytesOf(want), BytesOf(mod.Multiply(a.big, b.big))) << round;
        gcry_mpi_powm(want, a.mpi, e.mpi, m.mpi);
        EXPECT_EQ(BytesOf(want), BytesOf(mod.Power(a.big, e.big))) << round;
        gcry_mpi_powm(t, b.mpi, f.mpi, m.mpi);
        gcry_mpi_mulm(want, want, t, m.mpi);
        EXPECT_EQ(BytesOf(want), BytesOf(mod.PowerPair(a.big, e.big, b.big, f.big))) << round;
        gcry_mpi_release(want);
        gcry_mpi_release(t);
    }
    // Zero exponents and zero bases.
    OddModulus mod;
    ASSERT_TRUE(mod.Set(BigFromWord(101)));
    EXPECT_EQ(BigFromWord(1), mod.Power(BigFromWord(5), BigNumber()));
    EXPECT_EQ(BigNumber(), mod.Power(BigNumber(), BigFromWord(3)));
    EXPECT_EQ(BigNumber(), mod.Multiply(BigFromWord(202), BigFromWord(7)));
    for (uint32_t bad : {0u, 1u, 2u, 100u})
        EXPECT_FALSE(OddModulus().Set(BigFromWord(bad))) << bad;
}

TEST(DsaVerifyDigest, AcceptsLibgcryptSignaturesAndNothingNear)
{
    std::mt19937 rng(3);
    const DsaPublicKey& key = testing_support::TestKey();
    for (int i = 0; i < 20; i++) {
        Md5Digest d;
        for (auto& x : d)
            x = (uint8_t)rng();
        const std::string sig = testing_support::SignDigest(d);
        const uint8_t* payload = (const uint8_t*)sig.data();
        ASSERT_TRUE(DsaVerifyDigest(d, payload, sig.size(), key)) << i;
        std::string bad = sig;
        bad[rng() % bad.size()] ^= (char)(1 << (rng() % 8));
        EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)bad.data(), bad.size(), key)) << i;
        Md5Digest other = d;
        other[rng() % 16] ^= 0x10;
        EXPECT_FALSE(DsaVerifyDigest(other, payload, sig.size(), key)) << i;
    }
    // A key whose p is even or whose q is not prime checks nothing.
    Md5Digest d{};
    const std::string sig = testing_support::SignDigest(d);
    DsaPublicKey evenP = key;
    evenP.p.back() &= 0xFE;
    EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)sig.data(), sig.size(), evenP));
    DsaPublicKey oddQ = key;
    oddQ.q.back() ^= 0x02;
    EXPECT_FALSE(DsaVerifyDigest(d, (const uint8_t*)sig.data(), sig.size(), oddQ));
}
