#include <windows.h>

#include "orlin/config/number_format.h"

#include <cstdio>
#include <cstdlib>

namespace orlin {

std::string FormatUserNumber(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 9)
        decimals = 9;
    char plain[64];
    snprintf(plain, sizeof plain, "%.*f", decimals, value);

    // The user's separators and grouping, with our own number of decimals.
    char dec[8] = ".", thou[8] = ",", grouping[16] = "3;0", lzero[4] = "1", neg[4] = "1";
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, dec, sizeof dec);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thou, sizeof thou);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SGROUPING, grouping, sizeof grouping);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ILZERO, lzero, sizeof lzero);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_INEGNUMBER, neg, sizeof neg);
    NUMBERFMTA fmt;
    fmt.NumDigits = (UINT)decimals;
    fmt.LeadingZero = (UINT)atoi(lzero);
    // "3;0" means groups of three; "3;2;0" is written 32 in the format record.
    UINT g = 0;
    for (const char* p = grouping; *p; p++)
        if (*p >= '1' && *p <= '9')
            g = g * 10 + (UINT)(*p - '0');
    fmt.Grouping = g;
    fmt.lpDecimalSep = dec;
    fmt.lpThousandSep = thou;
    fmt.NegativeOrder = (UINT)atoi(neg);
    char out[128];
    if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, plain, &fmt, out, sizeof out) > 0)
        return out;
    return plain;
}

}  // namespace orlin
