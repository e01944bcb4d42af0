/*
 * Reads a Windows program image as plain bytes to learn which public key and which packed files it
 * was built with, and reports a release that disagrees with them. The image's section list is
 * loaded first, because the table's records hold virtual addresses that must become file offsets
 * before their text can be read. The table search then looks for a plausible first record and
 * follows the records behind it. The two Check functions at the end turn the results into a pass
 * or a message.
 */
#include "tools/vputool/installer_match.h"

#include <algorithm>
#include <cstring>

#include "tools/vputool/file_util.h"
#include "vpu/md5.h"

namespace vputool {

namespace {

// Little-endian, with no bounds check of its own: the caller makes sure that at + 3 lies inside d.
// The bytes 78 56 34 12 give 0x12345678.
uint32_t U32(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | (uint32_t)d[at + 1] << 8 | (uint32_t)d[at + 2] << 16 | (uint32_t)d[at + 3] << 24;
}
uint16_t U16(const std::vector<uint8_t>& d, size_t at) { return (uint16_t)(d[at] | d[at + 1] << 8); }

struct Section {
    uint32_t va, size, raw, rawSize;
};

// The image's sections and base, so that an address the program holds can be read in the file.
struct PeLayout {
    uint32_t imageBase = 0;
    std::vector<Section> sections;

    bool Load(const std::vector<uint8_t>& d)
    {
        if (d.size() < 0x40 || d[0] != 'M' || d[1] != 'Z')
            return false;
        size_t pe = U32(d, 0x3C);
        // The first comparison keeps the subtraction from wrapping. 24 bytes are the signature and
        // file header and 96 the fixed part of the optional header, so the reads up to opt + 28
        // stay inside d.
        if (pe > d.size() || d.size() - pe < 24 + 96 || memcmp(&d[pe], "PE\0\0", 4) != 0)
            return false;
        size_t count = U16(d, pe + 6), optSize = U16(d, pe + 20), opt = pe + 24;
        if (U16(d, opt) != 0x10B)  // PE32
            return false;
        imageBase = U32(d, opt + 28);
        size_t sec = opt + optSize;
        for (size_t i = 0; i < count; i++, sec += 40) {
            if (sec + 40 > d.size())
                return false;
            // The order follows Section's members: address, size in memory, file offset, size in
            // the file.
            sections.push_back({U32(d, sec + 12), U32(d, sec + 8), U32(d, sec + 20), U32(d, sec + 16)});
        }
        return true;
    }

    // The file offset of a virtual address, or SIZE_MAX outside the sections' file data.
    size_t FileOffset(uint32_t va, size_t fileSize) const
    {
        if (va < imageBase)
            return SIZE_MAX;
        uint32_t rva = va - imageBase;
        // Only bytes present in the file count: size 0x1200 with rawSize 0x1000 maps 0x1000 bytes,
        // and size 0 falls back to rawSize. With imageBase 0x400000 and a section at va 0x3000,
        // raw 0x1800, address 0x403010 gives offset 0x1810.
        for (const Section& s : sections)
            if (rva >= s.va && rva - s.va < std::min(s.size ? s.size : s.rawSize, s.rawSize)) {
                size_t at = (size_t)s.raw + (rva - s.va);
                return at < fileSize ? at : SIZE_MAX;
            }
        return SIZE_MAX;
    }

    // The NUL-terminated text at a virtual address, if it is one of printable bytes.
    bool Text(const std::vector<uint8_t>& d, uint32_t va, std::string& out) const
    {
        size_t at = FileOffset(va, d.size());
        if (at == SIZE_MAX)
            return false;
        out.clear();
        // 259 characters pass and one more fails. After a failure out may hold the part read so
        // far.
        for (; at < d.size() && d[at] != 0; at++) {
            if (d[at] < 0x20 || d[at] >= 0x7F || out.size() >= 259)
                return false;
            out += (char)d[at];
        }
        return at < d.size() && !out.empty();
    }
};

const size_t kRecordSize = 48;  // two addresses, offset, size, version (2), time, MD5, flags

bool IsPathMacro(const std::string& s)
{
    if (s.size() < 4 || s[0] != '%' || s[s.size() - 1] != '\\' || s[s.size() - 2] != '%')
        return false;
    // For "%ROPATH%\", 9 characters, i runs from 1 to 6, just the letters between the percent
    // signs.
    for (size_t i = 1; i + 2 < s.size(); i++)
        if (!(s[i] >= 'A' && s[i] <= 'Z'))
            return false;
    return true;
}

bool ReadRecord(const std::vector<uint8_t>& d, const PeLayout& pe, size_t at, InstallerFile& f)
{
    if (at + kRecordSize > d.size())
        return false;
    std::string folder;
    if (!pe.Text(d, U32(d, at), folder) || !IsPathMacro(folder) || !pe.Text(d, U32(d, at + 4), f.name) ||
        f.name.find_first_of("\\/:") != std::string::npos)
        return false;
    f.offset = U32(d, at + 8);
    f.size = U32(d, at + 12);
    // The MD5 starts at 28 = 4 + 4 + 4 + 4 + 8 + 4, behind the time.
    memcpy(f.md5, &d[at + 28], 16);
    return true;
}

}  // namespace

bool IsPe32Image(const std::vector<uint8_t>& image)
{
    PeLayout pe;
    return pe.Load(image);
}

bool ImageCarriesKey(const std::vector<uint8_t>& image, const vpu::DsaPublicKey& key)
{
    // The number is brought to exactly 128 bytes before the search: a 129-byte y with a leading
    // zero loses it, a 127-byte y gains one.
    std::vector<uint8_t> y = key.y;
    while (!y.empty() && y[0] == 0)
        y.erase(y.begin());
    if (y.empty() || y.size() > 128)
        return false;
    y.insert(y.begin(), 128 - y.size(), 0);
    return std::search(image.begin(), image.end(), y.begin(), y.end()) != image.end();
}

std::vector<InstallerFile> ReadInstallerFileTable(const std::vector<uint8_t>& image)
{
    PeLayout pe;
    if (!pe.Load(image))
        return {};
    for (size_t at = 0; at + kRecordSize <= image.size(); at += 4) {
        InstallerFile first;
        // The offset is tested first because it costs one read, while ReadRecord has to resolve
        // two addresses.
        if (U32(image, at + 8) != 0 || !ReadRecord(image, pe, at, first))
            continue;
        std::vector<InstallerFile> table{first};
        // The table has no count, so it ends at the first record that is unreadable or leaves a
        // gap. Sizes 100 and 50 require the offsets 0, 100 and 150.
        for (size_t next = at + kRecordSize;; next += kRecordSize) {
            InstallerFile f;
            const InstallerFile& prev = table.back();
            if (!ReadRecord(image, pe, next, f) || f.offset != prev.offset + prev.size)
                break;
            table.push_back(f);
        }
        return table;
    }
    return {};
}

bool CheckProgramKey(const std::vector<uint8_t>& image, const std::string& what, const vpu::DsaPublicKey& key)
{
    if (!IsPe32Image(image) || ImageCarriesKey(image, key))
        return true;
    return Fail(what + " was built with another public key than the one of the signing key: it would "
                       "refuse every file signed with it (build the programs with that key: make all KEYS=FOLDER, "
                       "the folder holding private.pem and public.pem)");
}

bool CheckProgramPackage(const std::vector<uint8_t>& installer, const std::string& installerWhat,
                         const std::vector<uint8_t>& content, const std::string& contentWhat)
{
    std::string missing;
    for (const InstallerFile& f : ReadInstallerFileTable(installer)) {
        vpu::Md5Digest md5;
        memcpy(md5.data(), f.md5, 16);
        // The offset is compared first so that the subtraction cannot wrap. In 1000 bytes of
        // content, a file at 900 may have 100 bytes but not 101, and the MD5 is taken only once
        // the range fits.
        bool held = f.offset <= content.size() && content.size() - f.offset >= f.size &&
                    memcmp(vpu::Md5Block(content.data() + f.offset, f.size).data(), f.md5, 16) == 0;
        if (!held)
            missing += "\n  " + f.name + " (offset " + std::to_string(f.offset) + ", " + std::to_string(f.size) +
                       " bytes, MD5 " + vpu::Md5Hex(md5) + ")";
    }
    if (missing.empty())
        return true;
    return Fail(contentWhat + " does not hold every file of the file table compiled into " + installerWhat +
                ", which would refuse to install it; it lacks:" + missing +
                "\n(give the build's listing: version N list=build/win32/generated/av_pda_palm.files)");
}

}  // namespace vputool
