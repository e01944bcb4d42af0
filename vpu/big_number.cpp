#include "vpu/big_number.h"

namespace vpu {

namespace {

void Trim(BigNumber& a)
{
    while (!a.empty() && a.back() == 0)
        a.pop_back();
}

size_t BitLength(const BigNumber& a)
{
    if (a.empty())
        return 0;
    size_t bits = 32 * (a.size() - 1);
    for (uint32_t top = a.back(); top; top >>= 1)
        bits++;
    return bits;
}

bool Bit(const BigNumber& a, size_t i) { return i / 32 < a.size() && (a[i / 32] >> (i % 32) & 1); }

// a >= b over n limbs each.
bool AtLeast(const uint32_t* a, const uint32_t* b, size_t n)
{
    for (size_t i = n; i-- > 0;)
        if (a[i] != b[i])
            return a[i] > b[i];
    return true;
}

// a -= b over n limbs; returns the borrow.
uint32_t SubtractInPlace(uint32_t* a, const uint32_t* b, size_t n)
{
    uint32_t borrow = 0;
    for (size_t i = 0; i < n; i++) {
        const uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        a[i] = (uint32_t)d;
        borrow = (uint32_t)(d >> 63);
    }
    return borrow;
}

}  // namespace

BigNumber BigFromBytes(const uint8_t* bytes, size_t length)
{
    BigNumber a((length + 3) / 4, 0);
    for (size_t i = 0; i < length; i++)
        a[i / 4] |= (uint32_t)bytes[length - 1 - i] << (8 * (i % 4));
    Trim(a);
    return a;
}

BigNumber BigFromWord(uint32_t value) { return value ? BigNumber(1, value) : BigNumber(); }

int BigCompare(const BigNumber& a, const BigNumber& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

BigNumber BigSubtract(const BigNumber& a, const BigNumber& b)
{
    BigNumber r = a;
    BigNumber padded = b;
    padded.resize(r.size(), 0);
    SubtractInPlace(r.data(), padded.data(), r.size());
    Trim(r);
    return r;
}

BigNumber BigMod(const BigNumber& a, const BigNumber& m)
{
    if (BigCompare(a, m) < 0)
        return a;
    // Shift and subtract, one bit of a at a time: r stays below m, so 2r + 1 below 2m.
    const size_t n = m.size();
    BigNumber r(n + 1, 0), mm = m;
    mm.push_back(0);
    for (size_t i = BitLength(a); i-- > 0;) {
        uint32_t carry = Bit(a, i) ? 1 : 0;
        for (size_t j = 0; j <= n; j++) {
            const uint32_t next = r[j] >> 31;
            r[j] = r[j] << 1 | carry;
            carry = next;
        }
        if (AtLeast(r.data(), mm.data(), n + 1))
            SubtractInPlace(r.data(), mm.data(), n + 1);
    }
    Trim(r);
    return r;
}

bool OddModulus::Set(const BigNumber& m)
{
    if (m.empty() || m.size() > kMaxLimbs || (m[0] & 1) == 0 || (m.size() == 1 && m[0] < 3))
        return false;
    modulus_ = m;
    n_ = m.size();
    m_ = m;
    // Newton's iteration doubles the correct low bits of the inverse each step (1 -> 32).
    uint32_t x = 1;
    for (int i = 0; i < 5; i++)
        x *= 2 - m[0] * x;
    inverse_ = (uint32_t)(0 - x);
    // R^2 mod m, R = 2^(32 n): the highest power of two below m, doubled up to 2^(64 n)
    // and reduced at each step.
    const size_t top = BitLength(m) - 1;
    Limbs r(n_ + 1, 0);
    r[top / 32] = 1u << (top % 32);
    Limbs mm = m_;
    mm.push_back(0);
    for (size_t i = top; i < 64 * n_; i++) {
        uint32_t carry = 0;
        for (size_t j = 0; j <= n_; j++) {
            const uint32_t next = r[j] >> 31;
            r[j] = r[j] << 1 | carry;
            carry = next;
        }
        if (AtLeast(r.data(), mm.data(), n_ + 1))
            SubtractInPlace(r.data(), mm.data(), n_ + 1);
    }
    r.resize(n_);
    r2_ = r;
    one_ = Enter(BigFromWord(1));
    return true;
}

// out = a b R^-1 mod m (word-by-word Montgomery reduction, both operands below m).
void OddModulus::MontMultiply(const Limbs& a, const Limbs& b, Limbs& out) const
{
    const size_t n = n_;
    uint32_t t[kMaxLimbs + 2] = {};
    for (size_t i = 0; i < n; i++) {
        uint64_t carry = 0;
        for (size_t j = 0; j < n; j++) {
            const uint64_t s = (uint64_t)a[j] * b[i] + t[j] + carry;
            t[j] = (uint32_t)s;
            carry = s >> 32;
        }
        uint64_t s = (uint64_t)t[n] + carry;
        t[n] = (uint32_t)s;
        t[n + 1] = (uint32_t)(s >> 32);
        const uint32_t u = t[0] * inverse_;
        carry = ((uint64_t)u * m_[0] + t[0]) >> 32;
        for (size_t j = 1; j < n; j++) {
            const uint64_t v = (uint64_t)u * m_[j] + t[j] + carry;
            t[j - 1] = (uint32_t)v;
            carry = v >> 32;
        }
        s = (uint64_t)t[n] + carry;
        t[n - 1] = (uint32_t)s;
        t[n] = t[n + 1] + (uint32_t)(s >> 32);
    }
    // t < 2m: one subtraction at most.
    if (t[n] != 0 || AtLeast(t, m_.data(), n))
        SubtractInPlace(t, m_.data(), n);
    out.assign(t, t + n);
}

OddModulus::Limbs OddModulus::Enter(const BigNumber& a) const
{
    Limbs x = BigMod(a, modulus_);
    x.resize(n_, 0);
    Limbs out;
    MontMultiply(x, r2_, out);
    return out;
}

BigNumber OddModulus::Leave(const Limbs& a) const
{
    Limbs unit(n_, 0);
    unit[0] = 1;
    Limbs out;
    MontMultiply(a, unit, out);
    Trim(out);
    return out;
}

BigNumber OddModulus::Multiply(const BigNumber& a, const BigNumber& b) const
{
    Limbs out;
    MontMultiply(Enter(a), Enter(b), out);
    return Leave(out);
}

BigNumber OddModulus::Power(const BigNumber& base, const BigNumber& exponent) const
{
    return PowerPair(base, exponent, BigFromWord(1), BigNumber());
}

BigNumber OddModulus::PowerPair(const BigNumber& a, const BigNumber& e, const BigNumber& b,
                                const BigNumber& f) const
{
    const Limbs x = Enter(a), y = Enter(b);
    Limbs xy;
    MontMultiply(x, y, xy);
    Limbs acc = one_, tmp;
    const size_t bits = BitLength(e) > BitLength(f) ? BitLength(e) : BitLength(f);
    for (size_t i = bits; i-- > 0;) {
        MontMultiply(acc, acc, tmp);
        acc.swap(tmp);
        const bool be = Bit(e, i), bf = Bit(f, i);
        if (be || bf) {
            MontMultiply(acc, be && bf ? xy : be ? x : y, tmp);
            acc.swap(tmp);
        }
    }
    return Leave(acc);
}

}  // namespace vpu
