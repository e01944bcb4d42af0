#pragma once
// What a published installer was built with, read from its program image: the public key
// compiled into it and its file table of the program package. A release signed with another
// key, or a program package that does not hold the table's files, is refused before it is
// published, because the installer would refuse it on every machine ("This setup program is
// damaged", or a failed extraction).
#include <cstdint>
#include <string>
#include <vector>

#include "vpu/signature.h"

namespace vputool {

// One entry of the installer's file table: where the file lies in the program package's
// content, and its MD5.
struct InstallerFile {
    std::string name;
    uint32_t offset = 0, size = 0;
    uint8_t md5[16] = {};
};

// True for a 32-bit Windows program or library ("MZ", then a PE32 header).
bool IsPe32Image(const std::vector<uint8_t>& image);
// True when the image holds the key's y (the public value, as the build compiles it in: 128
// bytes, big-endian). Only the key's owner can sign files that this y checks.
bool ImageCarriesKey(const std::vector<uint8_t>& image, const vpu::DsaPublicKey& key);
// The installer's file table, found by its shape: records whose folder is a path macro
// ("%ROPATH%\"), whose name is a file name, the first at offset 0 and each following the one
// before. Empty when the image holds no such table.
std::vector<InstallerFile> ReadInstallerFileTable(const std::vector<uint8_t>& image);

// Prints why and returns false when the program (a PE32 image) was not built with the key.
// what names the program in the message. Images that are no Windows program pass: they are
// stand-ins, and the installer could not run them anyway.
bool CheckProgramKey(const std::vector<uint8_t>& image, const std::string& what, const vpu::DsaPublicKey& key);
// Prints the files that content lacks and returns false when the installer's file table
// names a file that content does not hold at its place with its MD5.
bool CheckProgramPackage(const std::vector<uint8_t>& installer, const std::string& installerWhat,
                         const std::vector<uint8_t>& content, const std::string& contentWhat);

}  // namespace vputool
