#pragma once
// Unsigned big integers for checking signatures: little-endian 32-bit limbs, no leading
// zero limbs (zero is empty). Nothing here is secret, so nothing needs constant time.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vpu {

typedef std::vector<uint32_t> BigNumber;

// The number whose big-endian bytes these are.
BigNumber BigFromBytes(const uint8_t* bytes, size_t length);
BigNumber BigFromWord(uint32_t value);
// -1, 0 or 1.
int BigCompare(const BigNumber& a, const BigNumber& b);
// a - b for a >= b.
BigNumber BigSubtract(const BigNumber& a, const BigNumber& b);
// a mod m; m must not be zero.
BigNumber BigMod(const BigNumber& a, const BigNumber& m);

// Arithmetic modulo an odd number of at least 3 (Montgomery multiplication inside).
// Operands are reduced modulo it first, so any size is accepted.
class OddModulus {
public:
    static const size_t kMaxLimbs = 128;  // moduli up to 4096 bits
    // False (and nothing set) for an even modulus, one below 3 or one above 4096 bits.
    bool Set(const BigNumber& m);
    BigNumber Multiply(const BigNumber& a, const BigNumber& b) const;
    BigNumber Power(const BigNumber& base, const BigNumber& exponent) const;
    // a^e * b^f at once (one squaring per exponent bit for both).
    BigNumber PowerPair(const BigNumber& a, const BigNumber& e, const BigNumber& b, const BigNumber& f) const;

private:
    typedef std::vector<uint32_t> Limbs;  // exactly n_ limbs, below m_
    Limbs Enter(const BigNumber& a) const;
    BigNumber Leave(const Limbs& a) const;
    void MontMultiply(const Limbs& a, const Limbs& b, Limbs& out) const;

    BigNumber modulus_;
    Limbs m_, r2_, one_;
    size_t n_ = 0;
    uint32_t inverse_ = 0;  // -m^-1 mod 2^32
};

}  // namespace vpu
