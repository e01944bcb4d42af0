#pragma once
// Hexadecimal digits as the signature blocks, push requests and selections write them.

namespace vpu {

// The value of one hexadecimal digit of either case, -1 for any other character.
inline int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace vpu
