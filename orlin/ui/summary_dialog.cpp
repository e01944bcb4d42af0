#include <windows.h>

#include "orlin/ui/summary_dialog.h"

#include <vector>

#include "orlin/config/setup_context.h"
#include "orlin/res/resource.h"
#include "orlin/ui/page_frame.h"
#include "win32/file.h"

namespace orlin {

namespace {

class SummaryDialog : public Page {
public:
    SummaryDialog(SetupContext& ctx, const std::string& text) : Page(ctx), text_(text) {}

protected:
    bool OnInit() override
    {
        Page::OnInit();
        SetDlgItemTextW(h_, IDC_HEADING, Widen(ctx_.String(IDS_HEADING_SUMMARY)).c_str());
        SetDlgItemTextW(h_, IDC_SUMMARY_TEXT, Widen(text_).c_str());
        // The focus goes to Close: given to the text, the dialog would select all of it.
        SetFocus(GetDlgItem(h_, IDC_CLOSE));
        return false;
    }
    void Cancel(int) override { End(IDC_CLOSE); }

private:
    std::string text_;
};

// The file's text with bare line feeds made CR LF for the edit control; empty when the
// file is missing. At most 1 MiB is read.
std::string ReadSummaryText(const std::string& path)
{
    win32::File file;
    if (!file.OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE)) return std::string();
    std::vector<char> buf(1 << 20);
    DWORD got = 0;
    if (!file.Read(buf.data(), (DWORD)buf.size(), got)) got = 0;
    std::string out;
    for (DWORD i = 0; i < got; i++) {
        if (buf[i] == '\n' && (i == 0 || buf[i - 1] != '\r')) out += '\r';
        out += buf[i];
    }
    return out;
}

}  // namespace

void ShowSummary(SetupContext& ctx)
{
    std::string text = ReadSummaryText(ctx.ExpandPath("%SETUPPATH%", "summary.txt"));
    SummaryDialog dialog(ctx, text);
    RunDialog(ctx, IDD_SUMMARY, dialog, GetActiveWindow());
}

}  // namespace orlin
