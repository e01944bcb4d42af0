#include "tools/vputool/definitions.h"

#include <cstring>

#include "tools/vputool/file_util.h"
#include "tools/vputool/installer_rules.h"
#include "tools/vputool/package_maker.h"
#include "vpu/chunk_sequence.h"
#include "vpu/signature.h"

namespace vputool {

namespace {

const uint32_t kTagForb = vpu::ChunkTag("FORB"), kTagPart = vpu::ChunkTag("PART"), kTagName = vpu::ChunkTag("NAME"),
               kTagType = vpu::ChunkTag("TYPE"), kTagVers = vpu::ChunkTag("VERS"), kTagFlen = vpu::ChunkTag("FLEN"),
               kTagFtim = vpu::ChunkTag("FTIM"), kTagFsig = vpu::ChunkTag("FSIG"), kTagPkg2 = vpu::ChunkTag("PKG2"),
               kTagSigf = vpu::ChunkTag("SIGF");

// Least significant byte first: 0x01020304 is stored as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

void PutExtra(std::vector<uint8_t>& out, const std::vector<RawChunk>& extra)
{
    for (const RawChunk& c : extra)
        vpu::AppendChunk(out, c.tag, c.data);
}

// "chunk TAG HEX": a chunk of any tag, for definitions with tags this installer skips.
bool ReadRawChunk(const Description& desc, const Statement& s, std::vector<RawChunk>& extra)
{
    // The tag is required and HEX optional; without HEX the chunk is added with no data.
    if (!desc.Arity(s, 1, 2) || !desc.Opts(s, {}))
        return false;
    if (s.words[1].size() != 4)
        return desc.Error(s, "a chunk tag has four letters");
    RawChunk c;
    c.tag = 0;
    // The first letter goes into the lowest byte, so NAME becomes 0x454D414E. The cast to uint8_t
    // keeps a character above 0x7F from being sign-extended over the other bytes.
    for (int i = 0; i < 4; i++)
        c.tag |= (uint32_t)(uint8_t)s.words[1][i] << (8 * i);
    if (s.words.size() > 2 && !desc.Hex(s, s.words[2], 0, c.data))
        return false;
    extra.push_back(c);
    return true;
}

}  // namespace

bool SignedFileFacts(const std::string& path, uint32_t& size, uint32_t& time, uint8_t payload[40])
{
    std::vector<uint8_t> data;
    int64_t mtime;
    if (!ReadWholeFile(path, data) || !FileTime(path, mtime))
        return false;
    if (!vpu::FilePayload(data.data(), data.size(), payload))
        return Fail(path + " carries no signature block");
    size = (uint32_t)data.size();
    time = (uint32_t)mtime;
    return true;
}

// Writes the forbidden versions first, then the parts, then the product's unknown chunks, whatever
// order they were read in. An empty forbidden list produces no chunk at all.
std::vector<uint8_t> BuildProductContent(const ProductRecord& product)
{
    std::vector<uint8_t> out;
    if (!product.forbidden.empty()) {
        std::vector<uint8_t> forb;
        for (uint32_t v : product.forbidden)
            PutU32(forb, v);
        vpu::AppendChunk(out, kTagForb, forb);
    }
    for (const PartRecord& p : product.parts) {
        std::vector<uint8_t> part;
        vpu::AppendChunkText(part, kTagName, p.name);
        vpu::AppendChunkText(part, kTagType, p.type);
        vpu::AppendChunkU32(part, kTagVers, p.version);
        vpu::AppendChunkU32(part, kTagFlen, p.fileLength);
        vpu::AppendChunkU32(part, kTagFtim, p.fileTime);
        vpu::AppendChunk(part, kTagFsig, p.fileSignature, 40);
        PutExtra(part, p.extra);
        vpu::AppendChunk(out, kTagPart, part);
    }
    PutExtra(out, product.extra);
    return out;
}

// Each package becomes a PKG2 chunk. Its VERS data is a run of 8-byte pairs, version then size, in
// the order of p.versions: a full package and two differences make 24 bytes. The full package has
// to come first, as ReadPartDescription sees to.
std::vector<uint8_t> BuildPartContent(const std::vector<PackageRecord>& packages)
{
    std::vector<uint8_t> out;
    for (const PackageRecord& p : packages) {
        std::vector<uint8_t> rec, vers;
        vpu::AppendChunkText(rec, kTagName, p.name);
        vpu::AppendChunk(rec, kTagSigf, p.signature, 40);
        for (const PackageVersion& v : p.versions) {
            PutU32(vers, v.version);
            PutU32(vers, v.size);
        }
        vpu::AppendChunk(rec, kTagVers, vers);
        PutExtra(rec, p.extra);
        vpu::AppendChunk(out, kTagPkg2, rec);
    }
    return out;
}

// Starts from an empty record. On failure product may hold the parts read before the bad one, so
// it should be used only when the result is true.
bool ParseProductContent(const std::vector<uint8_t>& content, ProductRecord& product)
{
    product = ProductRecord();
    return vpu::WalkChunks(content.data(), (uint32_t)content.size(), [&](uint32_t tag, const uint8_t* data,
                                                                        uint32_t length, vpu::MemoryStream&) {
        if (tag == kTagForb) {
            // The list is made of 4-byte numbers, so 12 bytes give three versions and 10 bytes are
            // refused. Several FORB chunks add up to one list.
            if (length % 4 != 0)
                return false;
            for (uint32_t i = 0; i < length; i += 4) {
                uint32_t v;
                vpu::ChunkU32(data + i, 4, v);
                product.forbidden.push_back(v);
            }
            return true;
        }
        // An unknown chunk is kept, not refused, so that BuildProductContent can write it out
        // again.
        if (tag != kTagPart) {
            product.extra.push_back({tag, std::vector<uint8_t>(data, data + length)});
            return true;
        }
        PartRecord p;
        // Name, type and version are required. Length, time and signature may be missing, and a
        // missing one keeps the default of PartRecord.
        bool named = false, typed = false, versioned = false;
        bool ok = vpu::WalkChunks(data, length, [&](uint32_t t, const uint8_t* d, uint32_t n, vpu::MemoryStream&) {
            if (t == kTagName) {
                p.name = vpu::ChunkText(d, n);
                named = true;
            } else if (t == kTagType) {
                p.type = vpu::ChunkText(d, n);
                typed = true;
            } else if (t == kTagVers || t == kTagFlen || t == kTagFtim) {
                if (n != 4)
                    return false;
                // The tag selects the field that receives the number; all three have the same
                // 4-byte form.
                vpu::ChunkU32(d, n, t == kTagVers ? p.version : t == kTagFlen ? p.fileLength : p.fileTime);
                versioned = versioned || t == kTagVers;
            } else if (t == kTagFsig) {
                // The field holds exactly 40 bytes, so any other length must be refused before the
                // memcpy.
                if (n != 40)
                    return false;
                memcpy(p.fileSignature, d, 40);
            } else {
                p.extra.push_back({t, std::vector<uint8_t>(d, d + n)});
            }
            return true;
        });
        if (!ok || !named || !typed || !versioned)
            return false;
        product.parts.push_back(p);
        return true;
    });
}

// Replaces whatever packages held. As in ParseProductContent, a failure can leave the records read
// up to that point.
bool ParsePartContent(const std::vector<uint8_t>& content, std::vector<PackageRecord>& packages)
{
    packages.clear();
    const uint32_t kTagPack = vpu::ChunkTag("PACK");
    return vpu::WalkChunks(content.data(), (uint32_t)content.size(), [&](uint32_t tag, const uint8_t* data,
                                                                        uint32_t length, vpu::MemoryStream&) {
        // PACK records are read in the same way as PKG2, but BuildPartContent writes PKG2 for
        // both. Other top-level chunks are skipped and not kept, so they do not survive a parse
        // followed by a build.
        if (tag != kTagPkg2 && tag != kTagPack)
            return true;
        PackageRecord p;
        bool named = false;
        bool ok = vpu::WalkChunks(data, length, [&](uint32_t t, const uint8_t* d, uint32_t n, vpu::MemoryStream&) {
            if (t == kTagName) {
                p.name = vpu::ChunkText(d, n);
                named = true;
            } else if (t == kTagSigf) {
                if (n != 40)
                    return false;
                memcpy(p.signature, d, 40);
            } else if (t == kTagVers) {
                // Each entry takes 8 bytes. With n = 16 the loop runs at i = 0 and i = 8 and reads
                // two versions; n = 12 would end in half an entry and is refused.
                if (n % 8 != 0)
                    return false;
                for (uint32_t i = 0; i < n; i += 8) {
                    PackageVersion v;
                    vpu::ChunkU32(d + i, 4, v.version);
                    vpu::ChunkU32(d + i + 4, 4, v.size);
                    p.versions.push_back(v);
                }
            } else {
                p.extra.push_back({t, std::vector<uint8_t>(d, d + n)});
            }
            return true;
        });
        // At least one version is required, so a caller may use versions[0] of any record parsed
        // here.
        if (!ok || !named || p.versions.empty())
            return false;
        packages.push_back(p);
        return true;
    });
}

// Adds to product without clearing it first, so the caller should pass a fresh record.
bool ReadProductDescription(const Description& desc, ProductRecord& product)
{
    // The part that "chunk" lines belong to, or null at product level. It points into
    // product.parts, where push_back can move the elements, so it is set again right after each
    // one.
    PartRecord* part = nullptr;
    for (const Statement& s : desc.Statements()) {
        const std::string& k = s.words[0];
        if (k == "forbid") {
            if (!desc.NumberList(s, product.forbidden))
                return false;
        } else if (k == "part") {
            // part TYPE NAME VERSION [FILE] [length=N] [time=N] [signature=HEX]
            if (!desc.Arity(s, 3, 4) || !desc.Opts(s, {"length", "time", "signature"}))
                return false;
            if (!CheckInstallerName(desc, s, "part", s.words[2]))
                return false;
            PartRecord p;
            p.type = s.words[1];
            p.name = s.words[2];
            if (!desc.Number(s, 3, p.version))
                return false;
            // words[0] is the keyword, so a fifth word means that FILE was given.
            if (s.words.size() > 4 &&
                !SignedFileFacts(desc.PathOf(s.words[4]), p.fileLength, p.fileTime, p.fileSignature))
                return desc.Error(s, "cannot take the part file's facts from " + s.words[4]);
            // Read after the file's facts, so that length= and time= on the line take precedence
            // over what FILE supplied. The signature below follows the same order.
            if (!desc.OptNumber(s, "length", p.fileLength) || !desc.OptNumber(s, "time", p.fileTime))
                return false;
            if (s.opts.count("signature")) {
                std::vector<uint8_t> sig;
                if (!desc.Hex(s, s.opts.at("signature"), 40, sig))
                    return false;
                memcpy(p.fileSignature, sig.data(), 40);
            }
            product.parts.push_back(p);
            part = &product.parts.back();
        } else if (k == "chunk") {
            // Before the first part, or after an "end", the chunk goes to the product itself. A
            // new "part" line also ends the part before it.
            if (!ReadRawChunk(desc, s, part ? part->extra : product.extra))
                return false;
        } else if (k == "end") {
            if (!desc.Arity(s, 0, 0))
                return false;
            part = nullptr;
        } else {
            return desc.Error(s, "unknown statement '" + k + "' (forbid, part, chunk, end)");
        }
    }
    return true;
}

// Adds to packages without clearing it, and the final check covers the records that were already
// there too.
bool ReadPartDescription(const Description& desc, std::vector<PackageRecord>& packages)
{
    // Points into packages and is set again after each push_back, which may have moved the
    // elements. It is null before the first "package" and after "end", where "full", "diff" and
    // "chunk" are refused.
    PackageRecord* pkg = nullptr;
    for (const Statement& s : desc.Statements()) {
        const std::string& k = s.words[0];
        if (k == "package") {
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}) || !CheckInstallerName(desc, s, "package", s.words[1]))
                return false;
            packages.push_back(PackageRecord());
            pkg = &packages.back();
            pkg->name = s.words[1];
        } else if (k == "full" || k == "diff") {
            // full VERSION FILE | full VERSION size=N signature=HEX; diff VERSION FILE | diff VERSION size=N
            if (!pkg)
                return desc.Error(s, "'" + k + "' belongs inside a package");
            if (!desc.Arity(s, 1, 2) || !desc.Opts(s, {"size", "signature"}))
                return false;
            bool full = k == "full";
            // A "full" line needs an empty version list and a "diff" line a list that has been
            // started. One comparison covers both: a second "full" gives true against false, a
            // "diff" that comes first gives false against true.
            if (full != pkg->versions.empty())
                return desc.Error(s, full ? "a package has one 'full' line, before its 'diff' lines"
                                          : "the 'diff' lines follow the package's 'full' line");
            PackageVersion v = {0, 0};
            if (!desc.Number(s, 1, v.version))
                return false;
            if (s.words.size() > 2) {
                // SignedFileFacts supplies a time as well, but package records have no place for
                // one, so it is dropped.
                uint32_t time;
                uint8_t sig[40];
                std::string path = desc.PathOf(s.words[2]);
                if (full) {
                    if (!SignedFileFacts(path, v.size, time, sig))
                        return desc.Error(s, "cannot take the package's facts from " + s.words[2]);
                    memcpy(pkg->signature, sig, 40);
                } else {
                    // Just the length of a difference package is recorded, so no signature block
                    // is looked for in it.
                    std::vector<uint8_t> data;
                    if (!ReadWholeFile(path, data))
                        return desc.Error(s, "cannot read " + s.words[2]);
                    v.size = (uint32_t)data.size();
                }
            } else if (!s.opts.count("size")) {
                return desc.Error(s, "give a FILE or size=N");
            }
            // Comes after the file, so size= replaces the measured size when both are given.
            if (!desc.OptNumber(s, "size", v.size))
                return false;
            if (s.opts.count("signature")) {
                std::vector<uint8_t> sig;
                // A record has room for one signature, that of the full package, so a "diff" line
                // must not overwrite it.
                if (!full)
                    return desc.Error(s, "only the 'full' line carries a signature");
                if (!desc.Hex(s, s.opts.at("signature"), 40, sig))
                    return false;
                memcpy(pkg->signature, sig.data(), 40);
            }
            pkg->versions.push_back(v);
        } else if (k == "chunk") {
            if (!pkg)
                return desc.Error(s, "'chunk' belongs inside a package");
            if (!ReadRawChunk(desc, s, pkg->extra))
                return false;
        } else if (k == "end") {
            if (!desc.Arity(s, 0, 0))
                return false;
            pkg = nullptr;
        } else {
            return desc.Error(s, "unknown statement '" + k + "' (package, full, diff, chunk, end)");
        }
    }
    // A "package" line with no "full" line after it passes the loop above without an error and is
    // caught here. Since "diff" needs a "full" before it, an empty list is the one case left to
    // test.
    for (const PackageRecord& p : packages)
        if (p.versions.empty()) {
            fprintf(stderr, "vputool: package %s has no 'full' line\n", p.name.c_str());
            return false;
        }
    return true;
}

}  // namespace vputool
