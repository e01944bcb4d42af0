#include "tools/vputool/server_tree.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tools/vputool/content_list.h"
#include "tools/vputool/definitions.h"
#include "tools/vputool/file_signing.h"
#include "tools/vputool/file_util.h"
#include "tools/vputool/package_maker.h"
#include "tools/vputool/server_definitions.h"

namespace vputool {

namespace {

struct TreeVersion {
    uint32_t version;
    std::vector<std::string> inputs;
    std::string list;  // a file-table listing instead of inputs
};

struct TreePackage {
    std::string name;
    bool allFulls = true;
    std::vector<TreeVersion> versions;
};

struct TreePart {
    std::string type, name;
    uint32_t version;
    std::vector<TreePackage> packages;
};

std::string Lower(std::string s)
{
    for (char& c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return buf;
}

// Collects the tree's files and writes them only once all of them were made, so a bad
// input leaves the folder as it was.
class TreeWriter {
public:
    TreeWriter(const std::string& dir, uint32_t time) : dir_(dir), time_(time) {}

    bool Put(const std::string& name, const std::vector<uint8_t>& data, bool stamp)
    {
        files_.push_back({name, data, stamp});
        return true;
    }

    // Every file gets the tree's time; stamped files a stamp beside them.
    bool Flush()
    {
        if (!MakeFolders(dir_))
            return false;
        for (const File& f : files_) {
            std::string path = JoinPath(dir_, f.name);
            if (!WriteFileAtomic(path, f.data) || !SetFileTime(path, time_))
                return false;
            if (f.stamp && !WriteFileAtomic(path + ".stamp", std::to_string(time_) + "\n"))
                return false;
            printf("%-44s %8zu bytes%s\n", f.name.c_str(), f.data.size(), f.stamp ? " (+ stamp)" : "");
        }
        return true;
    }

private:
    struct File {
        std::string name;
        std::vector<uint8_t> data;
        bool stamp;
    };
    std::string dir_;
    uint32_t time_;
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
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}))
                return false;
            product = s.words[1];
        } else if (k == "time") {
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {}) || !desc.Number(s, 1, time))
                return false;
        } else if (k == "forbid") {
            if (!desc.NumberList(s, forbidden))
                return false;
        } else if (k == "part") {
            if (!desc.Arity(s, 3, 3) || !desc.Opts(s, {}))
                return false;
            TreePart p;
            p.type = s.words[1];
            p.name = s.words[2];
            if (!desc.Number(s, 3, p.version))
                return false;
            parts.push_back(p);
        } else if (k == "package") {
            if (parts.empty())
                return desc.Error(s, "'package' belongs to a part: put a 'part' line first");
            if (!desc.Arity(s, 1, 1) || !desc.Opts(s, {"fulls"}))
                return false;
            TreePackage pkg;
            pkg.name = s.words[1];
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
            if (!desc.Number(s, 1, v.version))
                return false;
            if (listed)
                v.list = desc.PathOf(s.opts.at("list"));
            for (size_t i = 2; i < s.words.size(); i++)
                v.inputs.push_back(desc.PathOf(s.words[i]));
            auto& versions = parts.back().packages.back().versions;
            for (const TreeVersion& other : versions)
                if (other.version == v.version)
                    return desc.Error(s, "version " + s.words[1] + " is given twice");
            versions.push_back(v);
        } else {
            return desc.Error(s, "unknown statement '" + k +
                                     "' (product, time, maintenance, server, forbid, part, package, version)");
        }
    }
    for (const TreePart& p : parts)
        for (const TreePackage& pkg : p.packages)
            if (pkg.versions.empty())
                return Fail("package " + pkg.name + " has no 'version' line");
    return true;
}

bool WritePackage(TreeWriter& out, const TreePackage& pkgIn, const DsaSigner& signer, PackageRecord& record)
{
    TreePackage pkg = pkgIn;
    std::sort(pkg.versions.begin(), pkg.versions.end(),
              [](const TreeVersion& a, const TreeVersion& b) { return a.version > b.version; });
    std::string base = Lower(pkg.name);
    record.name = pkg.name;
    std::vector<std::vector<uint8_t>> packages(pkg.versions.size());
    for (size_t i = 0; i < pkg.versions.size(); i++) {
        std::vector<uint8_t> content;
        const TreeVersion& v = pkg.versions[i];
        if (!(v.list.empty() ? ContentFromFiles(v.inputs, content) : ContentFromList(v.list, content)))
            return false;
        if (!MakeFullPackage(content, &signer, packages[i]))
            return false;
        if ((i == 0 || pkg.allFulls) &&
            !out.Put(base + "-" + Hex(pkg.versions[i].version) + ".vpu", packages[i], false))
            return false;
    }
    vpu::SignatureBlock block;
    if (!FindBlock(packages[0], block))
        return Fail("internal error: no block on a signed package");
    memcpy(record.signature, block.payload, 40);
    record.versions.push_back({pkg.versions[0].version, (uint32_t)packages[0].size()});
    // Each older version gets the difference that leads from it to the next newer one.
    for (size_t i = 1; i < pkg.versions.size(); i++) {
        std::vector<uint8_t> diff;
        if (!MakeDifferencePackage(packages[i], packages[i - 1], signer, diff))
            return false;
        if (!out.Put(base + "-" + Hex(pkg.versions[i - 1].version) + "-" + Hex(pkg.versions[i].version) + ".vpu",
                     diff, false))
            return false;
        record.versions.push_back({pkg.versions[i].version, (uint32_t)diff.size()});
    }
    return true;
}

}  // namespace

bool WriteServerTree(const Description& desc, const std::string& outDir, const DsaSigner& signer)
{
    std::string product = "av_pda_palm";
    uint32_t time = (uint32_t)::time(nullptr);
    ServerDefinitions servers;
    ProductRecord definition;
    std::vector<TreePart> parts;
    if (!ReadTree(desc, product, time, servers, definition.forbidden, parts))
        return false;
    TreeWriter out(outDir, time);

    std::string text = FormatServerDefinitions(servers);
    std::vector<uint8_t> serversFile(text.begin(), text.end());
    if (!AppendSignature(serversFile, SignText, &signer) || !out.Put("servers.def", serversFile, true))
        return false;

    for (const TreePart& part : parts) {
        std::vector<PackageRecord> records;
        for (const TreePackage& pkg : part.packages) {
            records.push_back(PackageRecord());
            if (!WritePackage(out, pkg, signer, records.back()))
                return false;
        }
        std::vector<uint8_t> partFile;
        std::string partName = Lower("part-" + part.name + "-" + Hex(part.version) + ".vpu");
        if (!MakeFullPackage(BuildPartContent(records), &signer, partFile) || !out.Put(partName, partFile, false))
            return false;
        PartRecord rec;
        rec.type = part.type;
        rec.name = part.name;
        rec.version = part.version;
        rec.fileLength = (uint32_t)partFile.size();
        rec.fileTime = time;
        vpu::SignatureBlock block;
        if (!FindBlock(partFile, block))
            return Fail("internal error: no block on a signed part file");
        memcpy(rec.fileSignature, block.payload, 40);
        definition.parts.push_back(rec);
    }

    std::vector<uint8_t> productFile;
    return MakeFullPackage(BuildProductContent(definition), &signer, productFile) &&
           out.Put(Lower("prod-" + product + ".vpu"), productFile, true) && out.Flush();
}

}  // namespace vputool
