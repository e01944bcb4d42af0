/*
 * Joins input files into one block of package content and records where each file lies and what
 * its MD5 is. Both entry points clear the content and then feed one file after another to a shared
 * helper, which takes the current length as the file's offset. The list variant also compares each
 * result with the figures on its line and stops at the first difference. After a failure the
 * content may hold the files read so far, so callers must drop it.
 */
#include "tools/vputool/content_list.h"

#include <sstream>

#include "tools/vputool/args.h"
#include "tools/vputool/file_util.h"
#include "vpu/md5.h"

namespace vputool {

namespace {

bool Append(const std::string& path, std::vector<uint8_t>& content, ContentPiece& piece)
{
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file))
        return false;
    piece.path = path;
    // Must be taken before the insert below, while the length of content is still the place where
    // this file will start.
    piece.offset = content.size();
    piece.size = file.size();
    piece.md5 = vpu::Md5Hex(vpu::Md5Block(file.data(), file.size()));
    content.insert(content.end(), file.begin(), file.end());
    return true;
}

}  // namespace

bool ContentFromFiles(const std::vector<std::string>& paths, std::vector<uint8_t>& content,
                      std::vector<ContentPiece>* pieces)
{
    content.clear();
    for (const std::string& p : paths) {
        ContentPiece piece;
        if (!Append(p, content, piece))
            return false;
        // pieces is appended to and not cleared, unlike content, so the caller should pass an
        // empty vector.
        if (pieces)
            pieces->push_back(piece);
    }
    return true;
}

bool ContentFromList(const std::string& listPath, std::vector<uint8_t>& content, std::vector<ContentPiece>* pieces)
{
    std::vector<uint8_t> data;
    if (!ReadWholeFile(listPath, data))
        return false;
    content.clear();
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        std::istringstream words(line);
        std::string offset, size, md5, name, path;
        // A line without any word is skipped, though number has already counted it, so error
        // messages give the true line.
        if (!(words >> offset))
            continue;
        std::string where = listPath + ":" + std::to_string(number) + ": ";
        uint32_t off, len;
        // Words are split at white space, so a path containing a space would be cut short. NAME
        // must be present but is not used.
        if (!(words >> size >> md5 >> name >> path) || !ParseU32(offset, off) || !ParseU32(size, len))
            return Fail(where + "expected OFFSET SIZE MD5 NAME PATH");
        ContentPiece piece;
        if (!Append(path, content, piece))
            return false;
        // Offsets must follow on without gaps: files of 16 and 32 bytes need the offsets 0 and 16.
        // The MD5 is compared as text, so the list must write it in lower case.
        if (piece.offset != off || piece.size != len || piece.md5 != md5)
            return Fail(where + path + " no longer matches the file table (offset, size or MD5 changed)");
        if (pieces)
            pieces->push_back(piece);
    }
    return true;
}

}  // namespace vputool
