/*
 * Reads, replaces and dates files and takes paths apart for the rest of the tool. Replacing has
 * two stages: Write fills a temporary file and Commit renames it over the target, while the
 * destructor removes one that was never committed. A caller can thus stage several files and
 * commit them once all are written; WriteFileAtomic does both stages for one file. Errors are
 * printed through Fail, whose false result callers return directly.
 */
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

// Describes the last failed system call, so it must be called before another call can change
// errno.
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
    // The open file is examined, not the path, so the file checked is the one read. A folder can
    // be opened for reading on Linux and is turned away here.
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

// A missing file is the only failure without a message; every other one sets exists to true and
// prints its reason.
bool ReadTreeFile(const std::string& path, std::vector<uint8_t>& data, int64_t* time, bool& exists)
{
    data.clear();
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link. O_NONBLOCK
    // keeps open from waiting on a pipe with no writer, which the type test below then refuses.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    exists = fd >= 0 || errno != ENOENT;
    if (fd < 0)
        return exists ? Fail(errno == ELOOP ? path + " is a link, not a regular file"
                                            : "cannot open " + path + ": " + ErrnoText())
                      : false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok) {
        close(fd);
        return Fail(path + " is not a regular file");
    }
    data.resize((size_t)st.st_size);
    size_t got = 0;
    // read may deliver less than asked, so it is repeated until the size is reached. A file that
    // shrank meanwhile ends the loop early and fails the count below.
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (got != data.size())
        return Fail("cannot read " + path);
    if (time)
        *time = (int64_t)st.st_mtime;
    return true;
}

StagedFile::~StagedFile()
{
    // Commit clears tmp_ after the rename, so a committed file is not touched here.
    if (!tmp_.empty())
        unlink(tmp_.c_str());
}

bool StagedFile::Write(const std::string& path, const uint8_t* data, size_t size, int64_t time, int mode)
{
    static unsigned counter = 0;
    int fd = -1;
    std::string tmp;
    // The process number and the counter make a fresh name for each attempt. O_EXCL refuses a name
    // that already exists, and only that error leads to another try, up to 100 in all.
    for (int attempt = 0; fd < 0 && attempt < 100; attempt++) {
        char suffix[48];
        snprintf(suffix, sizeof suffix, ".tmp-vputool-%ld-%u", (long)getpid(), counter++);
        tmp = path + suffix;
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Fail("cannot create " + tmp + ": " + ErrnoText());
    // Recorded only once the file was created here, so the destructor cannot remove a file made by
    // someone else; from now on it cleans up after any failure below.
    tmp_ = tmp;
    path_ = path;
    bool ok = true;
    for (size_t done = 0; ok && done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, otherwise the loop could run forever.
        ok = n > 0;
        done += ok ? (size_t)n : 0;
    }
    // The time is set after the last write, since writing would move it again.
    if (ok && time >= 0) {
        struct timespec t[2];
        t[0].tv_sec = t[1].tv_sec = (time_t)time;
        t[0].tv_nsec = t[1].tv_nsec = 0;
        ok = futimens(fd, t) == 0;
    }
    // close stands first so that it runs even when ok is already false; its own failure can be the
    // first sign of a lost write.
    ok = close(fd) == 0 && ok;
    if (!ok)
        return Fail("cannot write " + tmp + ": " + ErrnoText());
    return true;
}

bool StagedFile::Commit()
{
    if (tmp_.empty())
        return Fail("internal error: nothing staged for " + path_);
    // Both names are in the same folder, so the rename swaps the file in one step. If it fails,
    // tmp_ stays set and the destructor removes the temporary file.
    if (rename(tmp_.c_str(), path_.c_str()) != 0)
        return Fail("cannot replace " + path_ + ": " + ErrnoText());
    tmp_.clear();
    return true;
}

bool WriteFileAtomic(const std::string& path, const uint8_t* data, size_t size, int64_t time)
{
    StagedFile f;
    return f.Write(path, data, size, time) && f.Commit();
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

// Creates each missing level from the top: "a/b/c" tries "a", "a/b" and "a/b/c", the last when i
// reaches the end of the path.
bool MakeFolders(const std::string& path)
{
    std::string part;
    for (size_t i = 0; i <= path.size(); i++) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && part != "/") {
                struct stat st;
                // EEXIST is accepted because another process may create the folder between the
                // stat and the mkdir.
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

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives an empty folder, which JoinPath answers
// with the name alone.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace vputool
