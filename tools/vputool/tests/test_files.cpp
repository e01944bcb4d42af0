#include "tools/vputool/tests/test_files.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace vputool {

ScratchDir::ScratchDir()
{
    char tmpl[] = "/tmp/vputool-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void PutFile(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

void PutFile(const std::string& path, const std::string& text)
{
    PutFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> GetFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.insert(data.end(), buf, buf + n);
    fclose(f);
    return data;
}

std::vector<uint8_t> NoiseBytes(size_t size, uint32_t seed)
{
    std::vector<uint8_t> out(size);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (uint8_t)(x >> 8);
    }
    return out;
}

std::vector<uint8_t> ProgramLikeBytes(size_t size, uint32_t seed, uint32_t addressShift)
{
    std::vector<uint8_t> ops = NoiseBytes(64, seed);
    std::vector<uint8_t> out;
    uint32_t x = seed + 7;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        size_t n = 2 + (x >> 16) % 6;
        size_t at = (x >> 8) % (ops.size() - n);
        out.insert(out.end(), ops.begin() + at, ops.begin() + at + n);
        uint32_t address = 0x401000 + ((x >> 4) % 0x8000) * 4 + addressShift;
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(address >> (8 * i)));
    }
    out.resize(size);
    return out;
}

}  // namespace vputool
