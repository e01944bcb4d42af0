#include "tools/vputool/previous_tree.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <sys/stat.h>

#include "tools/vputool/file_util.h"
#include "tools/vputool/installer_rules.h"
#include "tools/vputool/package_maker.h"

namespace vputool {

namespace {

std::string Hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return buf;
}

// Whether there is anything at the name, a link included (which reading then refuses).
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A stamp is the decimal seconds of its file's version, with an optional line end.
bool IsStampText(const std::string& text)
{
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        digits++;
    std::string rest = text.substr(digits);
    return digits > 0 && digits <= 10 && strtoull(text.c_str(), nullptr, 10) <= 0xFFFFFFFFull &&
           (rest.empty() || rest == "\n" || rest == "\r\n");
}

}  // namespace

std::string FullFileName(const std::string& package, uint32_t version)
{
    return Lower(package + "-" + Hex(version) + ".vpu");
}

std::string DiffFileName(const std::string& package, uint32_t newVersion, uint32_t oldVersion)
{
    return Lower(package + "-" + Hex(newVersion) + "-" + Hex(oldVersion) + ".vpu");
}

std::string PartFileName(const std::string& part, uint32_t version)
{
    return Lower("part-" + part + "-" + Hex(version) + ".vpu");
}

bool PreviousTree::ReadChecked(const std::string& name, const uint8_t* expected, PublishedFile& out) const
{
    // Read once, without following links, and checked in memory: what is checked is what
    // is published again.
    std::string path = JoinPath(dir_, name);
    bool exists;
    if (!ReadTreeFile(path, out.data, &out.time, exists))
        return exists ? false : Fail("cannot open " + path + ": no such file");
    // Every given key must have signed it, as the files written now will be.
    vpu::TrustRoot keys;
    keys.releaseKeys = signer_->TrustKeys();
    keys.releaseThreshold = (uint8_t)keys.releaseKeys.size();
    if (!vpu::VerifyUnderRoot(keys, out.data.data(), out.data.size(), expected, vpu::SignatureSigned, vpu::RoleAny))
        return Fail(path + " does not pass the signed check with " +
                    (keys.releaseKeys.size() > 1 ? "every one of these keys" : "this key") +
                    (expected ? " and the signature its definition names" : "") +
                    " (a change of keys is published as a new tree with vputool tree)");
    if (!FindBlock(out.data, out.block)) {
        // Signed with modern keys alone: the modern block's signed part stands for the block.
        vpu::ModernBlock modern;
        if (!vpu::FindModernBlock(out.data.data(), out.data.size(), modern))
            return false;
        out.block = vpu::SignatureBlock();
        out.block.type = vpu::BinarySigned;
        vpu::FilePayload(out.data.data(), out.data.size(), out.block.payload);
        out.block.payloadLength = 40;
        out.block.signedLength = (int64_t)modern.signedLength;
    }
    out.stamp.clear();
    std::vector<uint8_t> stamp;
    if (!ReadTreeFile(path + ".stamp", stamp, nullptr, exists))
        return !exists;
    out.stamp.assign(stamp.begin(), stamp.end());
    if (!IsStampText(out.stamp))
        return Fail(path + ".stamp holds no number of seconds");
    return true;
}

bool PreviousTree::Load(const std::string& dir, const std::string& product, const DsaSigner& signer)
{
    dir_ = dir;
    signer_ = &signer;
    productName_ = Lower("prod-" + product + ".vpu");
    parts_.clear();
    if (!IsInstallerName(product))
        return Fail("the installer refuses the product name '" + product + "'");
    if (!Exists(JoinPath(dir, productName_)))
        return Fail(dir + " is not a published tree: it holds no " + productName_);
    if (!ReadChecked("servers.def", nullptr, servers_) || !ReadChecked(productName_, nullptr, product_))
        return false;
    ProductRecord record;
    if (!ReadPackageContent(product_.data, productContent_) || !ParseProductContent(productContent_, record))
        return Fail(JoinPath(dir, productName_) + " is not a readable product definition");
    for (const PartRecord& p : record.parts) {
        if (!IsInstallerName(p.name))
            return Fail(JoinPath(dir, productName_) + " names a part the installer refuses: '" + p.name + "'");
        PublishedPart part;
        part.record = p;
        std::string name = PartFileName(p.name, p.version);
        if (!ReadChecked(name, p.fileSignature, part.file))
            return false;
        if (part.file.data.size() != p.fileLength)
            return Fail(JoinPath(dir, name) + " is not the size its product definition names");
        if (!ReadPackageContent(part.file.data, part.content) || !ParsePartContent(part.content, part.packages))
            return Fail(JoinPath(dir, name) + " is not a readable part file");
        for (const PackageRecord& pkg : part.packages)
            if (!IsInstallerName(pkg.name))
                return Fail(JoinPath(dir, name) + " names a package the installer refuses: '" + pkg.name + "'");
        parts_.push_back(part);
    }
    return true;
}

const PackageRecord* PreviousTree::FindPackage(const std::string& name) const
{
    for (const PublishedPart& part : parts_)
        for (const PackageRecord& p : part.packages)
            if (strcasecmp(p.name.c_str(), name.c_str()) == 0)
                return &p;
    return nullptr;
}

bool PreviousTree::ReadPackageFile(const std::string& name, const uint8_t* expected, PublishedFile& out,
                                   bool& exists) const
{
    exists = Exists(JoinPath(dir_, name));
    return exists && ReadChecked(name, expected, out);
}

std::set<std::string> PreviousTree::Names() const
{
    std::set<std::string> names = {"servers.def", "servers.def.stamp", productName_, productName_ + ".stamp"};
    for (const PublishedPart& part : parts_) {
        names.insert(PartFileName(part.record.name, part.record.version));
        for (const PackageRecord& p : part.packages)
            for (size_t i = 0; i < p.versions.size(); i++) {
                names.insert(FullFileName(p.name, p.versions[i].version));
                if (i > 0)
                    names.insert(DiffFileName(p.name, p.versions[i - 1].version, p.versions[i].version));
            }
    }
    return names;
}

}  // namespace vputool
