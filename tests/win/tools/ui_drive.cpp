// Drives a whole run of the installer the way a user does: starts orlin.exe with the given
// arguments, finds its pages by their control IDs, clicks with BM_CLICK, types and reads
// texts, and answers its message boxes.
//
//   ui_drive [/shots DIR] [/cancel] [/folders F1;F2;...] -- ORLIN ARGS...
//     /folders   the folders typed on the destination page, one per showing of the page
//     /direct    on the proxy page: "Direct connection (no proxy)"
//     /proxycancel N  Cancel (answered Yes) on the Nth showing of the proxy page
//     /cancel    on the progress page, once a file name, a byte count and a speed are
//                shown: Cancel, answered Yes
//     /latecancel F1;F2;...  the same Cancel, its question answered Yes only once the
//                files F1, F2, ... exist (the step it meant to stop has passed its transfers)
// Prints "page=NAME" for every page in the order shown, "msgbox=CAPTION|TEXT" for every message box
// (the error dialog's detail as "msgbox.detail=TEXT"; its screenshot "boxN")
// and "NAME.KEY=VALUE" for what the pages showed. The exit code is orlin's (3 when a page
// did not come within the time limit; the run is then ended).
#include <windows.h>

#include "screen_shot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "orlin/res/resource.h"

namespace {

DWORD g_pid;
bool g_anyProcess = false;
HANDLE g_process;
std::string g_shots;

void Out(const char* format, ...)
{
    va_list a;
    va_start(a, format);
    vprintf(format, a);
    va_end(a);
    printf("\n");
    fflush(stdout);
}

std::string OneLine(std::string s)
{
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

std::string Text(HWND h)
{
    char buf[8192] = "";
    if (h) SendMessageTimeoutA(h, WM_GETTEXT, sizeof(buf), (LPARAM)buf, SMTO_ABORTIFHUNG, 2000, nullptr);
    return buf;
}

std::string Text(HWND page, int id) { return Text(GetDlgItem(page, id)); }
bool Visible(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

// BM_CLICK is sent from a thread of its own: the button's owner may open a modal box
// before it answers.
DWORD WINAPI ClickThread(void* button)
{
    SendMessageA((HWND)button, BM_CLICK, 0, 0);
    return 0;
}

void Click(HWND page, int id)
{
    HWND button = GetDlgItem(page, id);
    if (HANDLE t = CreateThread(nullptr, 0, ClickThread, button, 0, nullptr)) {
        WaitForSingleObject(t, 500);
        CloseHandle(t);
    }
}

void Type(HWND page, int id, const std::string& text)
{
    SendMessageTimeoutA(GetDlgItem(page, id), WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG, 2000, nullptr);
}

// The window as it is on the screen, as a 24-bit BMP in the shots folder.
void Shot(HWND window, const std::string& name)
{
    if (g_shots.empty()) return;
    Sleep(400);
    RECT r;
    GetWindowRect(window, &r);
    if (!SaveScreenRect(r, g_shots + "\\" + name + ".bmp")) return;
    Out("shot=%s", name.c_str());
}

struct Found {
    std::vector<HWND> dialogs;
};

BOOL CALLBACK Collect(HWND h, LPARAM l)
{
    DWORD pid;
    GetWindowThreadProcessId(h, &pid);
    if ((!g_anyProcess && pid != g_pid) || !IsWindowVisible(h)) return TRUE;
    char cls[64] = "";
    GetClassNameA(h, cls, sizeof(cls));
    if (strcmp(cls, "#32770") == 0) ((Found*)l)->dialogs.push_back(h);
    return TRUE;
}

// The visible dialogs of the installer: a message box first, since it sits on a page.
std::vector<HWND> Dialogs()
{
    Found f;
    EnumWindows(Collect, (LPARAM)&f);
    std::vector<HWND> boxes, pages;
    for (HWND h : f.dialogs) (GetDlgItem(h, IDC_HEADING) ? pages : boxes).push_back(h);
    boxes.insert(boxes.end(), pages.begin(), pages.end());
    return boxes;
}

const char* PageName(HWND h)
{
    static const struct { int control; const char* name; } kPages[] = {
        {IDC_WELCOME_TEXT1, "welcome"}, {IDC_README_TEXT, "readme"},     {IDC_LICENCE_TEXT, "licence"},
        {IDC_PROXY_TEST, "proxy"},      {IDC_DEST_FOLDER, "destination"}, {IDC_INFO_TEXT, "information"},
        {IDC_PROGRESS_LINE1, "progress"}, {IDC_FINISHED_TEXT, "finished"}, {IDC_SELECTION_LIST, "selection"}};
    for (const auto& p : kPages)
        if (GetDlgItem(h, p.control)) return p.name;
    return nullptr;
}

std::vector<std::string> Split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

std::string Quote(const std::string& a)
{
    return a.find_first_of(" \t") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    bool cancel = false, direct = false;
    int proxyCancel = 0, proxyShown = 0;
    std::vector<std::string> folders, lateFiles;
    std::string command;
    int i = 1;
    for (; i < argc; i++) {
        std::string a = argv[i];
        if (a == "/shots" && i + 1 < argc) g_shots = argv[++i];
        else if (a == "/cancel") cancel = true;
        else if (a == "/anyprocess") g_anyProcess = true;  // pages of a program the started one runs
        else if (a == "/direct") direct = true;
        else if (a == "/proxycancel" && i + 1 < argc) proxyCancel = atoi(argv[++i]);
        else if (a == "/folders" && i + 1 < argc) folders = Split(argv[++i], ';');
        else if (a == "/latecancel" && i + 1 < argc) {
            cancel = true;
            lateFiles = Split(argv[++i], ';');
        }
        else if (a == "--") { i++; break; }
        else return 87;
    }
    for (; i < argc; i++) command += (command.empty() ? "" : " ") + Quote(argv[i]);
    if (command.empty()) return 87;

    STARTUPINFOA si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        Out("start.error=%lu", (unsigned long)GetLastError());
        return 2;
    }
    g_pid = pi.dwProcessId;
    g_process = pi.hProcess;
    CloseHandle(pi.hThread);

    size_t nextFolder = 0;
    int boxes = 0;
    HWND lastPage = nullptr;
    std::string lastLine1;
    bool cancelled = false;
    DWORD idleSince = GetTickCount();
    const DWORD kIdleLimit = 90000;  // no new page, box or progress for this long: give up
    while (WaitForSingleObject(g_process, 50) == WAIT_TIMEOUT) {
        if (GetTickCount() - idleSince > kIdleLimit) {
            Out("timeout=1");
            TerminateProcess(g_process, 3);
            WaitForSingleObject(g_process, 5000);
            return 3;
        }
        std::vector<HWND> dialogs = Dialogs();
        if (dialogs.empty()) continue;
        HWND h = dialogs[0];
        Sleep(150);  // let the page finish its set-up
        if (!IsWindowVisible(h)) continue;
        const char* name = PageName(h);
        if (!name) {
            // A message box: its text is the static 0xFFFF (or the error dialog's message).
            std::string caption = Text(h);
            std::string text = GetDlgItem(h, 0xFFFF) ? Text(h, 0xFFFF) : Text(h, IDC_ERROR_MESSAGE);
            Out("msgbox=%s|%s", caption.c_str(), OneLine(text).c_str());
            if (GetDlgItem(h, IDC_ERROR_DETAIL)) Out("msgbox.detail=%s", OneLine(Text(h, IDC_ERROR_DETAIL)).c_str());
            Shot(h, "box" + std::to_string(++boxes));
            if (cancelled && GetDlgItem(h, IDYES) && !lateFiles.empty()) {
                // The question stays open while the run goes on; answered once it is past.
                for (;;) {
                    bool all = true;
                    for (const std::string& f : lateFiles)
                        all = all && GetFileAttributesA(f.c_str()) != INVALID_FILE_ATTRIBUTES;
                    if (all || WaitForSingleObject(g_process, 200) != WAIT_TIMEOUT) break;
                    idleSince = GetTickCount();
                }
                Out("latecancel.answered=1");
                lateFiles.clear();
            }
            if (GetDlgItem(h, IDYES)) Click(h, IDYES);
            else Click(h, IDOK);
            Sleep(200);
            idleSince = GetTickCount();
            continue;
        }
        std::string page = name;
        if (page == "progress") {
            if (h != lastPage) {
                Out("page=progress");
                Out("progress.heading=%s", Text(h, IDC_HEADING).c_str());
                lastPage = h;
            }
            std::string line1 = Text(h, IDC_PROGRESS_LINE1);
            if (line1 != lastLine1) {
                Out("progress.line1=%s", OneLine(line1).c_str());
                lastLine1 = line1;
                idleSince = GetTickCount();
            }
            std::string bytes = Visible(h, IDC_PROGRESS_LINE2) ? Text(h, IDC_PROGRESS_LINE2) : std::string();
            std::string speed = Visible(h, IDC_PROGRESS_SPEED) ? Text(h, IDC_PROGRESS_SPEED) : std::string();
            std::string time = Visible(h, IDC_PROGRESS_TIME) ? Text(h, IDC_PROGRESS_TIME) : std::string();
            // A transfer under way: bytes have come and at least a second has passed.
            bool moving = !bytes.empty() && bytes.compare(0, 2, "0 ") != 0 && !time.empty() &&
                          time.find("current: 00:00:00") == std::string::npos;
            if (cancel && !cancelled && line1.find(".vpu") != std::string::npos && moving &&
                speed.find("KB/s") != std::string::npos) {
                Out("progress.file=%s", OneLine(line1).c_str());
                Out("progress.bytes=%s", bytes.c_str());
                Out("progress.time=%s", time.c_str());
                Out("progress.speed=%s", speed.c_str());
                Shot(h, "progress_download");
                Click(h, IDCANCEL);
                cancelled = true;
                idleSince = GetTickCount();
            }
            Sleep(100);
            continue;
        }
        if (h == lastPage) continue;  // already handled, waiting for it to close
        lastPage = h;
        idleSince = GetTickCount();
        Out("page=%s", page.c_str());
        Out("%s.heading=%s", page.c_str(), Text(h, IDC_HEADING).c_str());
        if (page == "proxy" && ++proxyShown == proxyCancel) {
            Shot(h, "proxy_again");
            Click(h, IDCANCEL);
            continue;
        }
        if (page == "proxy" && direct) SendMessageA(GetDlgItem(h, IDC_PROXY_DIRECT), BM_CLICK, 0, 0);
        if (page == "welcome" || page == "readme" || page == "proxy") {
            Shot(h, page);
            Click(h, IDC_NEXT);
        } else if (page == "licence") {
            Out("licence.next.before=%d", Enabled(h, IDC_NEXT));
            SendMessageA(GetDlgItem(h, IDC_LICENCE_AGREE), BM_CLICK, 0, 0);
            Out("licence.next.agreed=%d", Enabled(h, IDC_NEXT));
            Shot(h, page);
            Click(h, IDC_NEXT);
        } else if (page == "destination") {
            Out("destination.field=%s", Text(h, IDC_DEST_FOLDER).c_str());
            if (nextFolder < folders.size()) Type(h, IDC_DEST_FOLDER, folders[nextFolder++]);
            Shot(h, page);
            Click(h, IDC_NEXT);
        } else if (page == "information") {
            Out("information.text=%s", OneLine(Text(h, IDC_INFO_TEXT)).c_str());
            Out("information.next=%d", Enabled(h, IDC_NEXT));
            Shot(h, page);
            Click(h, IDC_NEXT);
        } else if (page == "finished") {
            Out("finished.text=%s", OneLine(Text(h, IDC_FINISHED_TEXT)).c_str());
            Shot(h, page);
            Click(h, IDC_FINISH);
        } else if (page == "selection") {
            // The entries by the first word of their "More Info" texts; then Cancel.
            HWND list = GetDlgItem(h, IDC_SELECTION_LIST);
            std::string entries;
            const int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
            for (int i = 0; i < count; i++) {
                SendMessageA(list, LB_SETCURSEL, i, 0);
                SendMessageA(h, WM_COMMAND, MAKEWPARAM(IDC_SELECTION_LIST, LBN_SELCHANGE), (LPARAM)list);
                const std::string info = Text(h, IDC_MORE_INFO_TEXT);
                entries += (entries.empty() ? "" : ",") + info.substr(0, info.find(' '));
            }
            Out("selection.entries=%s", entries.c_str());
            Shot(h, page);
            Click(h, IDCANCEL);
        } else {
            Click(h, IDCANCEL);
        }
    }
    DWORD code = 0;
    GetExitCodeProcess(g_process, &code);
    Out("orlin.exit=0x%08lX", (unsigned long)code);
    return (int)code;
}
