// Server definitions: loading with the signature check and the last known good copy,
// choosing, invalidating and building addresses.
#include <windows.h>

#include "orlin/net/server_list.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orlin/fs/file_util.h"
#include "vpu/product_files.h"
#include "vpu/server_definition.h"
#include "vpu/signature.h"
#include "vpu/url.h"

namespace orlin {

namespace {

struct KindName {
    const char* name;
    int kind;
};

// Searched in this order.
const KindName kKindNames[] = {{"mirror", KindMirror}, {"main", KindMain}, {"sfx", KindSfx}};

int KindByName(const std::string& name)
{
    for (const KindName& k : kKindNames)
        if (lstrcmpiA(k.name, name.c_str()) == 0)
            return k.kind;
    return KindNone;
}

// The program's generator. The C runtime keeps rand()'s state per thread, so each
// thread that chooses seeds its own once, from the millisecond tick count; the thread
// id is mixed in so that two threads starting in the same millisecond differ.
int DefaultRandom()
{
    static thread_local bool seeded = false;
    if (!seeded) {
        srand((unsigned)GetTickCount() + (unsigned)GetCurrentThreadId() * 0x9E3779B1u);
        seeded = true;
    }
    return rand() & 0x7FFF;
}

std::string ProfileText(const std::string& path, const char* group, const char* key)
{
    char buffer[260] = "";
    GetPrivateProfileStringA(group, key, "", buffer, sizeof buffer, path.c_str());
    return buffer;
}

// The system's reading of one profile file.
class SystemProfile : public vpu::ProfileSource {
public:
    explicit SystemProfile(const std::string& path) : path_(path) {}
    std::string Text(const char* group, const char* key) override { return ProfileText(path_, group, key); }
    int Int(const char* group, const char* key, int fallback) override
    {
        return (int)GetPrivateProfileIntA(group, key, fallback, path_.c_str());
    }
    std::vector<std::string> GroupNames() override
    {
        // The list is cut short (size - 2 returned) when the buffer is too small.
        std::vector<char> buffer(4096);
        DWORD n;
        while ((n = GetPrivateProfileSectionNamesA(buffer.data(), (DWORD)buffer.size(), path_.c_str())) ==
                   buffer.size() - 2 &&
               buffer.size() < (1u << 24))
            buffer.resize(buffer.size() * 2);
        std::vector<std::string> names;
        for (DWORD i = 0; i < n && buffer[i];) {
            std::string name(&buffer[i]);
            i += (DWORD)name.size() + 1;
            names.push_back(name);
        }
        return names;
    }

private:
    std::string path_;
};

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

const char* DefinitionKindName(int kind)
{
    for (const KindName& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    return "???";
}

ServerList::ServerList() : ServerList(nullptr) {}

ServerList::ServerList(vpu::SetupLog* log) : log_(log), random_(DefaultRandom)
{
    priorities_.push_back(KindMain);
}

void ServerList::Log(int level, const char* format, ...)
{
    if (!log_)
        return;
    va_list ap;
    va_start(ap, format);
    log_->AddFormatV(level, vpu::LogGeneral, format, ap);
    va_end(ap);
}

void ServerList::SetPriorities(const std::string& order)
{
    prioritiesText_ = order;
    priorities_.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = order.find(',', start);
        int kind = KindByName(order.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (kind != KindNone)
            priorities_.push_back(kind);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (priorities_.empty())
        priorities_.push_back(KindMain);
}

void ServerList::SetDefinitionFile(int kind, const std::string& path)
{
    Kind(kind).definitionFile = path;
}

void ServerList::AddServer(int kind, const ServerEntry& entry)
{
    Kind(kind).servers[entry.name] = entry;
}

void ServerList::AddMirrorPseudoDefinition()
{
    ServerEntry e;
    e.url = firstMirror_;
    e.name = "temp_mirror";
    AddServer(KindMirror, e);
    Log(vpu::LogMinimal, "Mirror server pseudo definition loaded as '%s'.", vpu::LoggedUrl(firstMirror_).c_str());
}

int ServerList::ReadDefinition(int kind, const std::string& path, const std::string& productCode)
{
    KindRecord& k = Kind(kind);
    SystemProfile profile(path);
    vpu::ServerDefinition definition;
    vpu::ReadServerDefinition(profile, productCode, definition);
    int maintenance = definition.maintenance;
    k.maintenance = maintenance != 0;
    std::vector<std::string> urls;
    for (const vpu::ServerRecord& r : definition.servers) {
        ServerEntry e;
        e.url = r.url;
        e.name = r.name;
        e.stats = r.stats;
        e.available = r.available;
        urls.push_back(e.url);
        AddServer(kind, e);
    }
    if (kind == KindMirror) {
        bool found = !urls.empty();
        if (found && !firstMirror_.empty()) {
            found = false;
            for (const std::string& u : urls)
                if (u == firstMirror_)
                    found = true;
        }
        if (!found) {
            k.servers.clear();
            AddMirrorPseudoDefinition();
        }
    }
    return maintenance;
}

std::string ServerList::CheckedCopy(int kind, const std::string& path, int signatureKind)
{
    // What follows the signature block is not covered by the check, and the digest of a
    // text cannot see control bytes: only the covered part is read.
    std::string text;
    if (!vpu::ReadVerifiedText(path, nullptr, signatureKind, text))
        return std::string();
    // A binary block is no line of the list: the reader gets the signed lines only.
    static const char kBinaryMarker[] = "QDXSignd";
    if (text.size() >= 48 && text.compare(text.size() - 8, 8, kBinaryMarker) == 0)
        text.resize(text.size() - 48);
    std::string copy = TempFilePath(tempFolder_, (std::string("servers-") + DefinitionKindName(kind) + ".chk").c_str());
    uint32_t e = WriteWholeFile(copy, text);
    if (e) {
        Log(vpu::LogMinimal, "Server definition file for '%s' could not be copied to %s (error 0x%08X).",
            DefinitionKindName(kind), copy.c_str(), e);
        return std::string();
    }
    return copy;
}

void ServerList::Load(const std::string& productCode)
{
    for (int kind : priorities_) {
        KindRecord& k = Kind(kind);
        if (k.definitionFile.empty())
            continue;
        const std::string path = k.definitionFile;
        std::string readPath;
        bool checked = kind == KindMain || kind == KindMirror;
        if (kind == KindMain) {
            // Signed over every byte: a line end moved on the way would change which
            // servers are read, and a text digest cannot see line ends.
            readPath = CheckedCopy(kind, path, vpu::SignatureBinary);
            // Never left half written: a failed copy keeps the older good copy.
            if (!readPath.empty())
                CopyFileIntoPlace(path, path + vpu::kLastGoodSuffix);
        } else if (kind == KindMirror) {
            readPath = CheckedCopy(kind, path, vpu::SignatureDigest);
            if (readPath.empty() && !firstMirror_.empty()) {
                AddMirrorPseudoDefinition();
                continue;
            }
        } else {
            readPath = path;
        }
        if (readPath.empty()) {
            if (FileExists(path)) {
                Log(vpu::LogMinimal, "Server definition file for '%s' (%s) is invalid.", DefinitionKindName(kind),
                    path.c_str());
                Log(vpu::LogMinimal, "Server definition file for '%s' refused: %s", DefinitionKindName(kind),
                    vpu::SignatureRefusalText(vpu::FileSignatureBlockType(path),
                                              kind == KindMain ? vpu::SignatureBinary : vpu::SignatureDigest));
            }
            if (kind == KindMain) {
                std::string lkg = path + vpu::kLastGoodSuffix;
                readPath = CheckedCopy(kind, lkg, vpu::SignatureBinary);
                if (!readPath.empty())
                    Log(vpu::LogVerbose, "Server definition file for '%s' read from LKG copy (%s).",
                        DefinitionKindName(kind), lkg.c_str());
            }
            // A kind with no usable list has no servers to count: no "loaded" line for it;
            // its "is invalid" line above says why.
            if (readPath.empty())
                continue;
        }
        int maintenance = ReadDefinition(kind, readPath, productCode);
        if (checked) {
            // Out of the system's profile cache before it goes, so that the next copy of the
            // same name is read afresh.
            WritePrivateProfileStringA(nullptr, nullptr, nullptr, readPath.c_str());
            DeleteFileA(readPath.c_str());
        }
        Log(vpu::LogNormal, "Server definition(s) loaded for '%s': %d (maintenance:%d)", DefinitionKindName(kind),
            (int)Kind(kind).servers.size(), maintenance);
    }
}

bool ServerList::SelectCurrent(int kind, bool ignoreMaintenance)
{
    KindRecord& k = Kind(kind);
    const char* name = DefinitionKindName(kind);
    if (k.maintenance && !ignoreMaintenance) {
        Log(vpu::LogMinimal, "SelectCurrent: we're in maintenance mode for '%s'", name);
        lastError_ = vpu::kServersInMaintenance;
        return false;
    }
    if (k.servers.empty()) {
        if (lastError_ != vpu::kServersInMaintenance)
            lastError_ = vpu::kNoServer;
        return false;
    }
    std::vector<const std::string*> names;
    for (const auto& s : k.servers)
        if (s.second.available)
            names.push_back(&s.first);
    if (names.empty()) {
        Log(vpu::LogMinimal, "SelectCurrent: unable to find any suitable server in '%s'", name);
        if (lastError_ != vpu::kServersInMaintenance)
            lastError_ = vpu::kNoServer;
        return false;
    }
    int r = random_ ? random_() : 0;
    if (r < 0)
        r = -r;
    currentKind_ = kind;
    currentName_ = *names[(size_t)r % names.size()];
    lastError_ = 0;
    Log(vpu::LogNormal, "SelectCurrent: selected server '%s' from '%s'", currentName_.c_str(), name);
    return true;
}

bool ServerList::SelectByPriority(bool ignoreMaintenance)
{
    for (int kind : priorities_)
        if (SelectCurrent(kind, ignoreMaintenance))
            return true;
    return false;
}

void ServerList::InvalidateCurrent()
{
    if (!HasCurrent())
        return;
    auto& servers = Kind(currentKind_).servers;
    auto it = servers.find(currentName_);
    if (it == servers.end())
        return;
    it->second.available = false;
    Log(vpu::LogNormal, "InvalidateCurrent: invalidated server '%s' from '%s'", currentName_.c_str(),
        DefinitionKindName(currentKind_));
}

ServerEntry ServerList::CurrentServer() const
{
    if (HasCurrent()) {
        auto k = kinds_.find(currentKind_);
        if (k != kinds_.end()) {
            auto it = k->second.servers.find(currentName_);
            if (it != k->second.servers.end())
                return it->second;
        }
    }
    return ServerEntry();
}

std::string ServerList::BuildUrl(const std::string& remotePath) const
{
    if (!HasCurrent())
        return std::string();
    return vpu::JoinUrl(CurrentServer().url, remotePath);
}

// A kind named twice in the priorities holds its servers once: they are counted once.
int ServerList::ServerCount() const
{
    int n = 0;
    std::vector<int> counted;
    for (int kind : priorities_) {
        bool seen = false;
        for (int c : counted)
            seen = seen || c == kind;
        if (seen)
            continue;
        counted.push_back(kind);
        auto k = kinds_.find(kind);
        if (k != kinds_.end())
            n += (int)k->second.servers.size();
    }
    return n;
}

const std::map<std::string, ServerEntry>* ServerList::Servers(int kind) const
{
    auto k = kinds_.find(kind);
    return k == kinds_.end() ? nullptr : &k->second.servers;
}

bool ServerList::InMaintenance(int kind) const
{
    auto k = kinds_.find(kind);
    return k != kinds_.end() && k->second.maintenance;
}

}  // namespace orlin
