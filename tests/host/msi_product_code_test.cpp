/*
 * Checks the packing of a braced product code into 32 hex digits, and that malformed codes are
 * refused.
 */
#include <gtest/gtest.h>

#include "vpu/msi_product_code.h"

TEST(MsiProductCode, PacksTheFormTheInstallerServiceFilesProductsUnder)
{
    // In the second row 6a3f0b8e is reversed to E8B0F3A6 and 2c41 to 14C2, while from 9e15 on the
    // digits swap in pairs, giving E951.
    struct { const char* code; const char* packed; } cases[] = {
        // A code whose registration is widely documented.
        {"{90120000-0030-0000-0000-0000000FF1CE}", "00002109030000000000000000F01FEC"},
        {"{6a3f0b8e-2c41-4d7a-9e15-0b7c3d2a9f41}", "E8B0F3A614C2A7D4E951B0C7D3A2F914"},
        // Anything but the braced form packs to nothing.
        {"6A3F0B8E-2C41-4D7A-9E15-0B7C3D2A9F41", ""}, {"{6A3F0B8E-2C41-4D7A-9E15-0B7C3D2A9F4}", ""},
        {"{6A3F0B8E+2C41-4D7A-9E15-0B7C3D2A9F41}", ""}, {"{6A3F0B8E-2C41-4D7A-9E15-0B7C3D2A9F4G}", ""},
        {"{6A3F0B8E-2C41-4D7A-9E15-0B7C3D2A9F41} ", ""}, {"", ""},
    };
    for (const auto& c : cases) {
        // The old text shows that a refusal empties the output.
        std::string packed = "stale";
        EXPECT_EQ(*c.packed != 0, vpu::PackMsiProductCode(c.code, packed)) << c.code;
        EXPECT_EQ(c.packed, packed) << c.code;
    }
}
