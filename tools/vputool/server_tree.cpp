#include "tools/vputool/server_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/vputool/content_list.h"
#include "tools/vputool/definitions.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/installer_match.h"
#include "tools/vputool/installer_rules.h"
#include "tools/vputool/package_maker.h"
#include "tools/vputool/previous_tree.h"
#include "tools/vputool/server_definitions.h"
#include "vpu/difference_package.h"
#include "vpu/difference_script.h"
#include "vpu/full_package.h"
#include "vpu/memory_stream.h"
#include "vpu/product_code.h"
#include "vpu/root_of_trust.h"

namespace vputool {

namespace {

struct TreeVersion {
    uint32_t version;
    std::vector<std::string> inputs;
    std::string list;  // a file-table listing instead of inputs
    const Statement* at;
};

struct TreePackage {
    std::string name;
    bool allFulls = true;
    std::vector<TreeVersion> versions;
    const Statement* at;
};

struct TreePart {
    std::string type, name;
    uint32_t version;
    std::vector<TreePackage> packages;
};

// Where a file comes in the order of writing (see TreeWriter::Flush); the same order is the
// one in which to copy a tree to a mirror.
int WriteRank(const std::string& name)
{
    if (name.compare(0, 5, "part-") == 0)
        return 1;
    if (name.compare(0, 5, "prod-") == 0)
        return 2;
    if (name == "servers.def")
        return 3;
    return 0;
}

// Collects the tree's files and writes them only once all of them were made, so a bad
// input leaves the folder as it was.
class TreeWriter {
public:
    explicit TreeWriter(const std::string& dir) : dir_(dir) {}

    // stamp: the text of the ".stamp" beside the file, empty for none. A kept file is the
    // previous tree's, bytes, time and stamp alike.
    void Put(const std::string& name, const std::vector<uint8_t>& data, int64_t time, const std::string& stamp,
             bool kept)
    {
        files_.push_back({name, data, time, stamp, kept});
    }

    // Writes every file with its time, in the order that keeps the tree whole for a client
    // reading it meanwhile: packages, then part files, then the product definition and the
    // server list that name them, then the stamps by which clients notice the change; files
    // the new tree no longer holds go last. In place (dir is the previous tree) kept files
    // are already there.
    bool Flush(bool inPlace, const std::set<std::string>& previousNames)
    {
        if (!MakeFolders(dir_))
            return false;
        std::set<std::string> names;
        for (const File& f : files_) {
            names.insert(f.name);
            if (!f.stamp.empty())
                names.insert(f.name + ".stamp");
            printf("%-44s %8zu bytes%s%s\n", f.name.c_str(), f.data.size(), f.stamp.empty() ? "" : " (+ stamp)",
                   f.kept ? " kept" : "");
        }
        std::vector<const File*> order;
        for (const File& f : files_)
            order.push_back(&f);
        std::stable_sort(order.begin(), order.end(),
                         [](const File* a, const File* b) { return WriteRank(a->name) < WriteRank(b->name); });
        for (const File* f : order) {
            if (inPlace && f->kept)
                continue;
            if (!WriteFileAtomic(JoinPath(dir_, f->name), f->data, f->time))
                return false;
        }
        for (const File* f : order) {
            if ((inPlace && f->kept) || f->stamp.empty())
                continue;
            if (!WriteFileAtomic(JoinPath(dir_, f->name + ".stamp"), f->stamp))
                return false;
        }
        if (!inPlace)
            return true;
        for (const std::string& name : previousNames) {
            std::string path = JoinPath(dir_, name);
            struct stat st;
            if (names.count(name) || lstat(path.c_str(), &st) != 0)
                continue;
            if (unlink(path.c_str()) != 0)
                return Fail("cannot remove " + path + ": " + ErrnoText());
            printf("%-44s removed\n", name.c_str());
        }
        return true;
    }

private:
    struct File {
        std::string name;
        std::vector<uint8_t> data;
        int64_t time;
        std::string stamp;
        bool kept;
    };
    std::string dir_;
    std::vector<File> files_;
};

bool ReadTree(const Description& desc, std::string& product, uint32_t& time, ServerDefinitions& servers,
              std::vector<uint32_t>& forbidden, std::vector<TreePart>& parts)
{
    for (const Statement& s : desc.Statements()) {
        const std::string& k = s.words[0];
        bool handled;
        if (!ReadServerStatement(desc, s, servers, &handled))
            return false;
        if (handled)
            continue;
        if (k == "product") {
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}) || !CheckInstallerName(desc, s, "product", s.words[1]))
                return false;
            product = s.words[1];
        } else if (k == "time") {
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}) || !desc.Number(s, 1, time))
                return false;
        } else if (k == "forbid") {
            if (!desc.NumberList(s, forbidden))
                return false;
        } else if (k == "part") {
            if (!desc.Arity(s, 3, 3) || !desc.Opts(s, {}) || !CheckPartStatement(desc, s))
                return false;
            TreePart p;
            p.type = s.words[1];
            p.name = s.words[2];
            if (!desc.Number(s, 3, p.version))
                return false;
            // The installer has one slot a part type; a second part of a type would hide the first.
            for (const TreePart& other : parts)
                if (strcasecmp(other.type.c_str(), p.type.c_str()) == 0)
                    return desc.Error(s, "a second " + p.type + " part (the installer takes one part a type)");
            parts.push_back(p);
        } else if (k == "package") {
            if (parts.empty())
                return desc.Error(s, "'package' belongs to a part: put a 'part' line first");
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {"fulls"}) || !CheckPackageStatement(desc, s))
                return false;
            for (const TreePart& p : parts)
                for (const TreePackage& other : p.packages)
                    if (strcasecmp(other.name.c_str(), s.words[1].c_str()) == 0)
                        return desc.Error(s, "package " + s.words[1] + " is given twice");
            TreePackage pkg;
            pkg.name = s.words[1];
            pkg.at = &s;
            std::string fulls = s.opts.count("fulls") ? s.opts.at("fulls") : "all";
            if (fulls != "all" && fulls != "newest")
                return desc.Error(s, "fulls= takes all or newest");
            pkg.allFulls = fulls == "all";
            parts.back().packages.push_back(pkg);
        } else if (k == "version") {
            if (parts.empty() || parts.back().packages.empty())
                return desc.Error(s, "'version' belongs to a package: put a 'package' line first");
            bool listed = s.opts.count("list") > 0;
            if (!desc.Arity(s, listed ? 1 : 2, listed ? 1 : 1000) || !desc.Opts(s, {"list"}))
                return false;
            TreeVersion v;
            v.at = &s;
            if (!desc.Number(s, 1, v.version))
                return false;
            if (listed)
                v.list = desc.PathOf(s.opts.at("list"));
            for (size_t i = 2; i < s.words.size(); i++)
                v.inputs.push_back(desc.PathOf(s.words[i]));
            TreePackage& pkg = parts.back().packages.back();
            // The installer writes a setup package's content out as one program file.
            if (IsSingleFilePackage(InstallerPackageIndex(pkg.name)) && (listed || v.inputs.size() != 1))
                return desc.Error(s, "package " + pkg.name + " carries one file: give one INPUT");
            for (const TreeVersion& other : pkg.versions)
                if (other.version == v.version)
                    return desc.Error(s, "version " + s.words[1] + " is given twice");
            pkg.versions.push_back(v);
        } else {
            return desc.Error(s, "unknown statement '" + k +
                                     "' (product, time, maintenance, server, forbid, part, package, version)");
        }
    }
    for (const TreePart& p : parts)
        for (const TreePackage& pkg : p.packages)
            if (pkg.versions.empty())
                return Fail("package " + pkg.name + " has no 'version' line");
    for (int i = 0; i < kInstallerPackageCount; i++) {
        bool found = false;
        for (const TreePart& p : parts)
            for (const TreePackage& pkg : p.packages)
                found = found || InstallerPackageIndex(pkg.name) == i;
        if (!found)
            return Fail(std::string("no package ") + InstallerPackageName(i) +
                        ": the installer refuses a tree without it");
    }
    return true;
}

// The newest version a description gives of a package, or null.
const TreeVersion* NewestDescribed(const std::vector<TreePart>& parts, int packageIndex)
{
    const TreeVersion* newest = nullptr;
    for (const TreePart& p : parts)
        for (const TreePackage& pkg : p.packages)
            if (InstallerPackageIndex(pkg.name) == packageIndex)
                for (const TreeVersion& v : pkg.versions)
                    if (!newest || v.version > newest->version)
                        newest = &v;
    return newest;
}

// The installer a release publishes checks its files with the key compiled into it and
// extracts the program package by its own file table: a tree that it would refuse on every
// machine is refused here.
// key: the release's DSA key; null for a release signed by newer keys alone, which the
// installer's built-in key trusts only through the roots the tree carries (checked there).
bool CheckInstallerOfTree(const std::vector<TreePart>& parts, const vpu::DsaPublicKey* key, bool checkTable)
{
    int orlin = -1, program = -1;
    for (int i = 0; i < kInstallerPackageCount; i++) {
        if (strcasecmp(InstallerPackageName(i), "orlin") == 0)
            orlin = i;
        else if (!IsSingleFilePackage(i))
            program = i;
    }
    const TreeVersion* installerVersion = NewestDescribed(parts, orlin);
    if (!installerVersion)
        return true;
    std::vector<uint8_t> installer;
    if (!ReadWholeFile(installerVersion->inputs[0], installer) ||
        (key && !CheckProgramKey(installer, installerVersion->inputs[0], *key)))
        return false;
    const TreeVersion* programVersion = NewestDescribed(parts, program);
    if (!programVersion || !checkTable)
        return true;
    std::vector<uint8_t> content;
    if (!(programVersion->list.empty() ? ContentFromFiles(programVersion->inputs, content)
                                       : ContentFromList(programVersion->list, content)))
        return false;
    return CheckProgramPackage(installer, installerVersion->inputs[0], content,
                               "version " + std::to_string(programVersion->version) + " of the program package");
}

// One version of a package as it will be published.
struct VersionState {
    uint32_t version = 0;
    const TreeVersion* described = nullptr;
    int published = -1;  // index in the previous tree's version list
    std::vector<uint8_t> full;
    bool haveFull = false;
    bool fullKept = false;  // full is the previous tree's file
    int64_t fullTime = 0;
    // The content is the one published before (carried over, or described alike).
    bool sameAsPublished = false;
    // Described again, but the previous tree holds nothing that tells its published content
    // (the oldest version, without its full package): the difference from it is checked instead.
    bool unverified = false;
};

struct PackageContext {
    const Description& desc;
    const DsaSigner& signer;
    const PreviousTree* previous;
    uint32_t keep;
    uint32_t time;

    std::string PreviousDir() const { return previous ? previous->Dir() : std::string("the previous tree"); }
};

bool ReadDifferenceHeader(const std::vector<uint8_t>& data, vpu::DifferenceHeader& header,
                          std::vector<uint8_t>* script = nullptr)
{
    std::vector<uint8_t> unused;
    vpu::MemoryStream stream(data.data(), (uint32_t)data.size());
    return vpu::ReadDifferencePackage(stream, header, script ? *script : unused);
}

// Whether a published difference turns the described content of its old version into the
// content of its new one.
bool DifferenceLeadsFrom(const std::vector<uint8_t>& diff, const VersionState& older, const VersionState& newer)
{
    vpu::DifferenceHeader header;
    std::vector<uint8_t> script, from, to;
    if (!ReadDifferenceHeader(diff, header, &script) || !ReadPackageContent(older.full, from) ||
        !ReadPackageContent(newer.full, to) || to.size() != header.newContentLength)
        return false;
    std::vector<uint8_t> rebuilt(to.size());
    static const uint8_t kNothing = 0;
    return vpu::ApplyDifferenceScript(from.empty() ? &kNothing : from.data(), (uint32_t)from.size(),
                                      rebuilt.empty() ? nullptr : rebuilt.data(), (uint32_t)rebuilt.size(),
                                      script.data(), (uint32_t)script.size(), nullptr) &&
           rebuilt == to;
}

// A described version that was published without its full package in the previous tree:
// when the difference leading to it carries the signature of exactly this content, the full
// package is the one published, byte for byte.
bool ReproducePublishedFull(const PackageContext& ctx, const PackageRecord& prev, VersionState& v,
                            const std::vector<uint8_t>& content)
{
    size_t i = (size_t)v.published;
    if (i + 1 >= prev.versions.size())
        return false;
    PublishedFile f;
    bool exists;
    vpu::DifferenceHeader header;
    if (!ctx.previous->ReadPackageFile(DiffFileName(prev.name, v.version, prev.versions[i + 1].version), nullptr,
                                       f, exists) ||
        !ReadDifferenceHeader(f.data, header))
        return false;
    std::vector<uint8_t> unsigned_;
    if (ctx.signer.HasModern() || !vpu::BuildFullPackage(content.data(), content.size(), unsigned_) ||
        !vpu::DsaVerifyDigest(vpu::Md5Block(unsigned_.data(), unsigned_.size()), header.newSignature, 40,
                              ctx.signer.PublicKey()))
        return false;
    std::string block = vpu::FormatBinarySignedBlock(header.newSignature);
    v.full = unsigned_;
    v.full.insert(v.full.end(), block.begin(), block.end());
    v.haveFull = true;
    return true;
}

bool LoadVersion(const PackageContext& ctx, const TreePackage& pkg, const PackageRecord* prev, VersionState& v)
{
    std::vector<uint8_t> published;
    if (v.published >= 0) {
        PublishedFile f;
        bool exists;
        std::string name = FullFileName(prev->name, v.version);
        const uint8_t* expected = v.published == 0 ? prev->signature : nullptr;
        if (ctx.previous->ReadPackageFile(name, expected, f, exists)) {
            if (!ReadPackageContent(f.data, published))
                return Fail(JoinPath(ctx.previous->Dir(), name) + " is not a readable full package");
            v.full = f.data;
            v.haveFull = v.fullKept = true;
            v.fullTime = f.time;
        } else if (exists) {
            return false;
        } else if (v.published == 0) {
            return Fail(ctx.previous->Dir() + " lacks " + name + ", the newest full package its part file names");
        }
        v.sameAsPublished = true;
    }
    if (!v.described)
        return true;
    const TreeVersion& d = *v.described;
    std::vector<uint8_t> content;
    if (!(d.list.empty() ? ContentFromFiles(d.inputs, content) : ContentFromList(d.list, content)))
        return false;
    if (v.fullKept) {
        if (content != published)
            return ctx.desc.Error(*d.at, "version " + d.at->words[1] + " of package " + pkg.name +
                                             " differs from the one published in " + ctx.previous->Dir() +
                                             ": publish the change as a new version");
        return true;
    }
    if (v.published >= 0 && ReproducePublishedFull(ctx, *prev, v, content))
        return true;
    v.unverified = v.published >= 0 && (size_t)v.published + 1 == prev->versions.size();
    v.sameAsPublished = false;
    v.haveFull = MakeFullPackage(content, &ctx.signer, v.full);
    return v.haveFull;
}

bool WritePackage(TreeWriter& out, const PackageContext& ctx, const TreePackage& pkg, PackageRecord& record)
{
    const PackageRecord* prev = ctx.previous ? ctx.previous->FindPackage(pkg.name) : nullptr;
    std::vector<VersionState> versions;
    for (const TreeVersion& d : pkg.versions) {
        versions.push_back(VersionState());
        versions.back().version = d.version;
        versions.back().described = &d;
    }
    for (size_t i = 0; prev && i < prev->versions.size(); i++) {
        auto it = std::find_if(versions.begin(), versions.end(),
                               [&](const VersionState& v) { return v.version == prev->versions[i].version; });
        if (it == versions.end()) {
            versions.push_back(VersionState());
            it = versions.end() - 1;
            it->version = prev->versions[i].version;
        }
        it->published = (int)i;
    }
    std::sort(versions.begin(), versions.end(),
              [](const VersionState& a, const VersionState& b) { return a.version > b.version; });
    if (ctx.keep && versions.size() > ctx.keep)
        versions.resize(ctx.keep);
    for (VersionState& v : versions)
        if (!LoadVersion(ctx, pkg, prev, v))
            return false;

    record.name = pkg.name;
    for (size_t i = 0; i < versions.size(); i++) {
        const VersionState& v = versions[i];
        if (i > 0 && !pkg.allFulls)
            continue;
        if (!v.haveFull)
            return ctx.desc.Error(*pkg.at, "the full package of version " + std::to_string(v.version) + " of " +
                                               pkg.name + " is neither described nor in " + ctx.PreviousDir());
        out.Put(FullFileName(pkg.name, v.version), v.full, v.fullKept ? v.fullTime : ctx.time, "", v.fullKept);
    }
    if (!vpu::FilePayload(versions[0].full.data(), versions[0].full.size(), record.signature))
        return Fail("internal error: no block on a signed package");
    record.versions.push_back({versions[0].version, (uint32_t)versions[0].full.size()});

    // Each older version gets the difference that leads from it to the next newer one; the
    // installer walks them from the oldest full package it holds up to the newest.
    // A difference package carries only the DSA block of the full package it rebuilds: a
    // release signed with modern keys publishes full packages only.
    for (size_t i = 1; i < versions.size() && !ctx.signer.HasModern(); i++) {
        const VersionState &newer = versions[i - 1], &older = versions[i];
        vpu::SignatureBlock block;
        std::string name = DiffFileName(pkg.name, newer.version, older.version);
        bool keepable = newer.sameAsPublished && (older.sameAsPublished || older.unverified) &&
                        newer.published >= 0 && older.published == newer.published + 1;
        if (keepable) {
            PublishedFile f;
            bool exists;
            if (ctx.previous->ReadPackageFile(name, nullptr, f, exists)) {
                vpu::DifferenceHeader header;
                std::string path = JoinPath(ctx.previous->Dir(), name);
                if (f.data.size() != prev->versions[older.published].size || !ReadDifferenceHeader(f.data, header))
                    return Fail(path + " is not the difference package its part file names");
                if (newer.haveFull && (!FindBlock(newer.full, block) || memcmp(header.newSignature, block.payload, 40)))
                    return Fail(path + " does not lead to the full package of version " +
                                std::to_string(newer.version));
                if (!older.unverified || (newer.haveFull && DifferenceLeadsFrom(f.data, older, newer))) {
                    out.Put(name, f.data, f.time, "", true);
                    record.versions.push_back({older.version, (uint32_t)f.data.size()});
                    continue;
                }
            } else if (exists) {
                return false;
            }
        }
        if (!older.haveFull || !newer.haveFull)
            return ctx.desc.Error(*pkg.at, "cannot make " + name + ": the full package of version " +
                                               std::to_string(older.haveFull ? newer.version : older.version) +
                                                " is neither described nor in " + ctx.PreviousDir());
        std::vector<uint8_t> diff;
        if (!MakeDifferencePackage(older.full, newer.full, ctx.signer, diff))
            return false;
        out.Put(name, diff, ctx.time, "", false);
        record.versions.push_back({older.version, (uint32_t)diff.size()});
    }
    return true;
}

// A stamped file that changed needs a stamp later than the previous one: clients that
// compare the two would take their copy as current, and refuse an older one as a replay.
// Two releases published within one second, or a clock set back, still get rising stamps.
uint32_t StampTime(const std::string& name, const PublishedFile* previous, uint32_t time)
{
    if (!previous || previous->stamp.empty())
        return time;
    const long long last = strtoll(previous->stamp.c_str(), nullptr, 10);
    if (last >= (long long)time && last < 0xFFFFFFFFll) {
        printf("%s: stamped %lld, one second after the previous stamp, so that clients fetch it\n", name.c_str(),
               last + 1);
        return (uint32_t)(last + 1);
    }
    return time;
}

// The roots of trust of the tree: the previous tree's root-2.vpu, root-3.vpu, ... carried
// over, then the given ones; the chain must be one clients take from the built-in root, and
// the signing keys must satisfy its newest root.
bool PutRoots(TreeWriter& out, const std::vector<std::string>& given, const std::string& fromDir, uint32_t time,
              const DsaSigner& signer)
{
    std::map<uint32_t, std::vector<uint8_t>> chain;
    std::map<uint32_t, int64_t> keptTimes;
    for (uint32_t v = 2; !fromDir.empty(); v++) {
        std::string path = JoinPath(fromDir, vpu::RootFileName(v));
        bool exists;
        int64_t t;
        if (!ReadTreeFile(path, chain[v], &t, exists)) {
            chain.erase(v);
            if (exists)
                return false;
            break;
        }
        keptTimes[v] = t;
    }
    for (const std::string& path : given) {
        std::vector<uint8_t> data;
        vpu::TrustRoot r;
        size_t bodyLength;
        if (!ReadWholeFile(path, data))
            return false;
        if (!vpu::ParseRootBody(data.data(), data.size(), r, bodyLength))
            return Fail(path + " is not a well-formed root");
        auto it = chain.find(r.version);
        if (it != chain.end() && it->second != data)
            return Fail(path + " is root " + std::to_string(r.version) + ", which the tree already holds otherwise");
        chain[r.version] = data;
    }
    vpu::TrustRoot newest = vpu::BuiltInRoot();
    for (const auto& entry : chain) {
        vpu::TrustRoot next;
        int refusal = vpu::CheckNextRoot(newest, entry.second.data(), entry.second.size(), next);
        if (refusal != vpu::RootTaken)
            return Fail(vpu::RootFileName(entry.first) + " is refused after root " + std::to_string(newest.version) +
                        ": " + vpu::RootRefusalText(refusal));
        newest = next;
        bool kept = keptTimes.count(entry.first) != 0;
        out.Put(vpu::RootFileName(entry.first), entry.second, kept ? keptTimes[entry.first] : time, "", kept);
    }
    // Without roots the tree is for root 1 of whatever DSA key its clients' build compiles in.
    if (chain.empty())
        return signer.HasDsa() ? true
                               : Fail("clients that know only root 1 take the DSA key alone: publish the root "
                                      "that names these keys (--root)");
    int signers = 0;
    for (const vpu::TrustKey& k : signer.TrustKeys())
        for (const vpu::TrustKey& r : newest.releaseKeys)
            signers += k.algorithm == r.algorithm && k.bytes == r.bytes;
    if (signers < newest.releaseThreshold)
        return Fail("clients that take root " + std::to_string(newest.version) + " need " +
                    std::to_string(newest.releaseThreshold) + " of its release keys; --key gives " +
                    std::to_string(signers));
    return true;
}

void PutKept(TreeWriter& out, const std::string& name, const PublishedFile& f, bool stamped)
{
    out.Put(name, f.data, f.time, stamped ? (f.stamp.empty() ? std::to_string(f.time) + "\n" : f.stamp) : "", true);
}

}  // namespace

bool WriteServerTree(const Description& desc, const std::string& outDir, const DsaSigner& signer,
                     const TreeOptions& options)
{
    std::string product = vpu::kProductCode;
    uint32_t time = (uint32_t)::time(nullptr);
    ServerDefinitions servers;
    ProductRecord definition;
    std::vector<TreePart> parts;
    if (!ReadTree(desc, product, time, servers, definition.forbidden, parts) ||
        !CheckInstallerOfTree(parts, signer.HasDsa() ? &signer.PublicKey() : nullptr, options.checkProgramPackage))
        return false;
    PreviousTree previous;
    if (!options.from.empty() && !previous.Load(options.from, product, signer))
        return false;
    const PreviousTree* prev = options.from.empty() ? nullptr : &previous;
    TreeWriter out(outDir);
    PackageContext ctx = {desc, signer, prev, options.keep, time};
    if (!PutRoots(out, options.roots, options.from, time, signer))
        return false;

    std::string text = FormatServerDefinitions(servers);
    std::vector<uint8_t> serversFile(text.begin(), text.end());
    const SignKind serversKind = options.textSignedServers ? SignText : SignBinary;
    const int serversBlock = options.textSignedServers ? vpu::TextSigned : vpu::BinarySigned;
    if (prev && prev->Servers().block.type == serversBlock &&
        (size_t)prev->Servers().block.signedLength == serversFile.size() &&
        memcmp(prev->Servers().data.data(), serversFile.data(), serversFile.size()) == 0) {
        PutKept(out, "servers.def", prev->Servers(), true);
    } else {
        uint32_t t = StampTime("servers.def", prev ? &prev->Servers() : nullptr, time);
        if (!AppendSignature(serversFile, serversKind, &signer, vpu::RoleList))
            return false;
        out.Put("servers.def", serversFile, t, std::to_string(t) + "\n", false);
    }

    for (const TreePart& part : parts) {
        std::vector<PackageRecord> records;
        for (const TreePackage& pkg : part.packages) {
            records.push_back(PackageRecord());
            if (!WritePackage(out, ctx, pkg, records.back()))
                return false;
        }
        std::vector<uint8_t> content = BuildPartContent(records);
        std::string partName = PartFileName(part.name, part.version);
        const PublishedPart* same = nullptr;
        for (size_t i = 0; prev && i < prev->Parts().size(); i++) {
            const PublishedPart& p = prev->Parts()[i];
            if (PartFileName(p.record.name, p.record.version) == partName && p.content == content)
                same = &p;
        }
        PartRecord rec;
        if (same) {
            rec = same->record;
            PutKept(out, partName, same->file, false);
        } else {
            std::vector<uint8_t> partFile;
            if (!MakeFullPackage(content, &signer, partFile, vpu::RoleDefinition))
                return false;
            rec.name = part.name;
            rec.version = part.version;
            rec.fileLength = (uint32_t)partFile.size();
            rec.fileTime = time;
            if (!vpu::FilePayload(partFile.data(), partFile.size(), rec.fileSignature))
                return Fail("internal error: no block on a signed part file");
            out.Put(partName, partFile, time, "", false);
        }
        rec.type = part.type;
        definition.parts.push_back(rec);
    }

    std::string productName = Lower("prod-" + product + ".vpu");
    std::vector<uint8_t> productContent = BuildProductContent(definition);
    if (prev && productContent == prev->ProductContent()) {
        PutKept(out, productName, prev->Product(), true);
    } else {
        std::vector<uint8_t> productFile;
        uint32_t t = StampTime(productName, prev ? &prev->Product() : nullptr, time);
        if (!MakeFullPackage(productContent, &signer, productFile, vpu::RoleDefinition))
            return false;
        out.Put(productName, productFile, t, std::to_string(t) + "\n", false);
    }

    bool inPlace = false;
    if (prev) {
        char* a = realpath(outDir.c_str(), nullptr);
        char* b = realpath(options.from.c_str(), nullptr);
        inPlace = a && b && strcmp(a, b) == 0;
        free(a);
        free(b);
    }
    return out.Flush(inPlace, inPlace ? prev->Names() : std::set<std::string>());
}

}  // namespace vputool
