#pragma once
// A published server tree read back as the base of the next release: its definitions, and
// its files, each checked against the maker's key before anything of it is published again.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tools/vputool/definitions.h"
#include "tools/vputool/dsa_signer.h"
#include "vpu/signature.h"
#include "vpu/text_case.h"

namespace vputool {

struct PublishedFile {
    std::vector<uint8_t> data;
    int64_t time = 0;       // modification time
    std::string stamp;      // the ".stamp" beside it, empty when there is none
    vpu::SignatureBlock block;
};

struct PublishedPart {
    PartRecord record;       // from the product definition
    PublishedFile file;      // the part file
    std::vector<uint8_t> content;
    std::vector<PackageRecord> packages;
};

class PreviousTree {
public:
    // Reads servers.def, prod-<product>.vpu and the part files it names; every one must pass
    // the signed check with every key of signer (the part files also their size and
    // signature as listed): a tree signed with other keys than given is not built upon, a
    // change of keys is published as a whole new tree (vputool tree).
    bool Load(const std::string& dir, const std::string& product, const DsaSigner& signer);

    const std::string& Dir() const { return dir_; }
    const PublishedFile& Servers() const { return servers_; }
    const PublishedFile& Product() const { return product_; }
    const std::vector<uint8_t>& ProductContent() const { return productContent_; }
    const std::vector<PublishedPart>& Parts() const { return parts_; }
    // The package record of that name in any part (case-insensitive), or null.
    const PackageRecord* FindPackage(const std::string& name) const;

    // A package file of the tree, checked (signed, with the expected payload when given).
    // exists tells a missing file (false result, no message) from a bad one (message printed).
    bool ReadPackageFile(const std::string& name, const uint8_t* expected, PublishedFile& out, bool& exists) const;

    // Names of every file this tree's definitions account for, with the stamps.
    std::set<std::string> Names() const;

private:
    bool ReadChecked(const std::string& name, const uint8_t* expected, PublishedFile& out) const;

    std::string dir_, productName_;
    const DsaSigner* signer_ = nullptr;
    PublishedFile servers_, product_;
    std::vector<uint8_t> productContent_;
    std::vector<PublishedPart> parts_;
};

// Lower-case file names of the tree: "name-ver.vpu", "name-new-old.vpu", "part-name-ver.vpu".
std::string FullFileName(const std::string& package, uint32_t version);
std::string DiffFileName(const std::string& package, uint32_t newVersion, uint32_t oldVersion);
std::string PartFileName(const std::string& part, uint32_t version);
using vpu::Lower;

}  // namespace vputool
