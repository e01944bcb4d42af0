#pragma once
// A program folder of the tray updater in a temporary folder: "Setup\Vantry.dll" (the
// setup library's double), "Data\", and a private copy of the Install Aide stand-in
// with its "Instaide.ini", loaded and bound by ordinal as the program binds it.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pellow/handheld.h"

namespace pellow_test {

inline std::string WinPath(const char* unixPath)
{
    std::string p = std::string("Z:") + unixPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

class Sandbox {
public:
    Sandbox()
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        static int serial = 0;
        root = std::string(temp) + "pellow_test_" + std::to_string(GetCurrentProcessId()) + "_" +
               std::to_string(++serial) + "\\";
        CreateDirectoryA(root.c_str(), nullptr);
        CreateDirectoryA((root + "Setup").c_str(), nullptr);
        CreateDirectoryA((root + "Data").c_str(), nullptr);
        CopyFileA(WinPath(VANTRY_DOUBLE).c_str(), library().c_str(), FALSE);
        CopyFileA(WinPath(INSTAIDE_DLL).c_str(), (root + "Instaide.dll").c_str(), FALSE);
        WriteFileText(handheld(), "new handheld program");
    }
    ~Sandbox()
    {
        if (aideModule_) FreeLibrary(aideModule_);
        RemoveTree(root.substr(0, root.size() - 1));
    }

    std::string settings() const { return root + "Data\\config.ini"; }
    std::string library() const { return root + "Setup\\Vantry.dll"; }
    std::string handheld() const { return root + "Data\\corvane.prc"; }

    void Answer(const char* key, const std::string& value)
    {
        WritePrivateProfileStringA("Answers", key, value.c_str(), (root + "Setup\\vantry_double.ini").c_str());
    }
    std::vector<std::string> Calls() const { return Lines(ReadFileText(root + "Setup\\vantry_calls.log")); }

    // Users of the Install Aide stand-in, in its order.
    void Users(const std::vector<std::string>& names)
    {
        std::string ini = root + "Instaide.ini";
        WritePrivateProfileStringA("Users", "Count", std::to_string(names.size()).c_str(), ini.c_str());
        for (size_t i = 0; i < names.size(); ++i)
            WritePrivateProfileStringA("Users", ("User" + std::to_string(i)).c_str(), names[i].c_str(), ini.c_str());
    }
    std::vector<std::string> Queued() const { return Lines(ReadFileText(root + "Palm\\queue.log")); }
    std::string QueuedFile(const std::string& user) const
    {
        return ReadFileText(root + "Palm\\" + user + "\\Install\\corvane.prc");
    }

    const pellow::InstallAide& Aide()
    {
        if (!aideModule_) {
            aideModule_ = LoadLibraryA((root + "Instaide.dll").c_str());
            aide_.userCount = (int(WINAPI*)())(void*)GetProcAddress(aideModule_, MAKEINTRESOURCEA(101));
            aide_.userName = (int(WINAPI*)(int, char*, int*))(void*)GetProcAddress(aideModule_, MAKEINTRESOURCEA(102));
            aide_.queueFile = (int(WINAPI*)(const char*, const char*))(void*)GetProcAddress(aideModule_, MAKEINTRESOURCEA(103));
            aide_.prepareQueue =
                (int(WINAPI*)(const char*, const char*))(void*)GetProcAddress(aideModule_, MAKEINTRESOURCEA(106));
        }
        return aide_;
    }

    std::string root;

private:
    static void RemoveTree(const std::string& path)
    {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::string name = fd.cFileName;
                if (name == "." || name == "..") continue;
                std::string child = path + "\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(child);
                else
                    DeleteFileA(child.c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(path.c_str());
    }

    HMODULE aideModule_ = nullptr;
    pellow::InstallAide aide_ = {};
};

}  // namespace pellow_test
