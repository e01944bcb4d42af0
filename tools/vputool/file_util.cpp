#include "tools/vputool/file_util.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace vputool {

bool Fail(const std::string& message)
{
    fprintf(stderr, "vputool: %s\n", message.c_str());
    return false;
}

std::string ErrnoText()
{
    return strerror(errno);
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data)
{
    data.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return Fail("cannot open " + path + ": " + ErrnoText());
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return Fail(path + " is not a regular file");
    }
    data.resize((size_t)st.st_size);
    size_t got = data.empty() ? 0 : fread(data.data(), 1, data.size(), f);
    bool ok = got == data.size() && !ferror(f);
    fclose(f);
    if (!ok)
        return Fail("cannot read " + path);
    return true;
}

bool WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size)
{
    std::string tmp = path + ".tmp-vputool";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f)
        return Fail("cannot create " + tmp + ": " + ErrnoText());
    bool ok = (size == 0 || fwrite(data, 1, size, f) == size) && fflush(f) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok) {
        unlink(tmp.c_str());
        return Fail("cannot write " + tmp);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        std::string why = ErrnoText();
        unlink(tmp.c_str());
        return Fail("cannot replace " + path + ": " + why);
    }
    return true;
}

bool SetFileTime(const std::string& path, int64_t seconds)
{
    struct utimbuf t;
    t.actime = (time_t)seconds;
    t.modtime = (time_t)seconds;
    if (utime(path.c_str(), &t) != 0)
        return Fail("cannot set the time of " + path + ": " + ErrnoText());
    return true;
}

bool FileTime(const std::string& path, int64_t& seconds)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return Fail("cannot examine " + path + ": " + ErrnoText());
    seconds = (int64_t)st.st_mtime;
    return true;
}

bool MakeFolders(const std::string& path)
{
    std::string part;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && part != "/") {
                struct stat st;
                if (stat(part.c_str(), &st) != 0 && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                    return Fail("cannot create folder " + part + ": " + ErrnoText());
            }
        }
        if (i < path.size())
            part += path[i];
    }
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || (!name.empty() && name[0] == '/'))
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vputool
