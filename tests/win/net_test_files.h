#pragma once
// A scratch folder and small helpers for the download layer's unit tests.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fs_test_files.h"
#include "vpu/md5.h"
#include "vpu/setup_log.h"
#include "vpu/signature.h"

// The file-system tests' scratch folder; a missing file reads as empty here, and files
// are read whole (the downloads can be large).
class NetScratch : public FsScratch {
public:
    NetScratch() : FsScratch("nettest") {}
    static std::string Read(const std::string& path) { return ReadWholeFile(path); }
};

// Text with a digest block at its end (the check that needs no key).
inline std::string WithDigestBlock(const std::string& text)
{
    std::string t = text + "\r\n";
    return t + vpu::FormatTextDigestBlock(vpu::TextDigestOf((const uint8_t*)t.data(), t.size()));
}



