#pragma once
// Package content from input files: laid end to end, or as a file list written by the
// build's file-table generator ("OFFSET SIZE MD5 NAME PATH" a line), whose figures are
// checked against the files so that the package matches the table compiled into the installer.
#include <cstdint>
#include <string>
#include <vector>

namespace vputool {

struct ContentPiece {
    std::string path;
    size_t offset, size;
    std::string md5;  // lower-case hex
};

bool ContentFromFiles(const std::vector<std::string>& paths, std::vector<uint8_t>& content,
                      std::vector<ContentPiece>* pieces = nullptr);
bool ContentFromList(const std::string& listPath, std::vector<uint8_t>& content,
                     std::vector<ContentPiece>* pieces = nullptr);

}  // namespace vputool
