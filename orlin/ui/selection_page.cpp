#include <windows.h>

#include <ctime>
#include <vector>

#include "orlin/config/installer_build.h"
#include "orlin/config/operations.h"
#include "orlin/config/setup_context.h"
#include "orlin/config/number_format.h"
#include "orlin/res/resource.h"
#include "orlin/ui/page_frame.h"
#include "orlin/ui/ui_state.h"
#include "orlin/ui/wizard_pages.h"
#include "vpu/text_replace.h"


namespace orlin {

namespace {

struct Choice {
    std::string title, description;
    int64_t size;  // bytes shown in KB; negative: a string ID in the low 31 bits; 0 nothing
    int icon;
    uint32_t operation;
};

std::string UpdateDescription(SetupContext& ctx, const WizardFacts& facts)
{
    std::string unknown = ctx.String(IDS_UNKNOWN_VERSION);
    std::string installed, latest;
    bool latestKnown = false;
    std::vector<PartUpdateLine> parts = facts.parts ? facts.parts() : std::vector<PartUpdateLine>();
    char line[400];
    for (const PartUpdateLine& p : parts) {
        _snprintf(line, sizeof(line), " - %s: %s\r\n", p.name.c_str(), p.installedText.c_str());
        line[sizeof(line) - 1] = 0;
        installed += line;
        if (p.latest >= 0) {
            latestKnown = true;
            _snprintf(line, sizeof(line), " - %s: %s\r\n", p.name.c_str(), p.latestText.c_str());
        } else {
            _snprintf(line, sizeof(line), " - %s: %s\r\n", p.name.c_str(), unknown.c_str());
        }
        line[sizeof(line) - 1] = 0;
        latest += line;
    }
    std::string date = unknown;
    int64_t when = facts.definitionTime ? facts.definitionTime() : 0;
    if (latestKnown && when != 0 && when != -1) {
        time_t t = (time_t)when;
        if (struct tm* local = localtime(&t)) {
            char buf[64];
            strftime(buf, sizeof(buf), "%b %d, %Y", local);
            date = buf;
        }
    }
    std::string format = ctx.String(IDS_CHOICE_UPDATE_TEXT);
    return vpu::FillStringArguments(format, {installed, latest, date});
}

class SelectionPage : public Page {
public:
    SelectionPage(SetupContext& ctx, const WizardFacts& facts) : Page(ctx), facts_(facts) {}
    ~SelectionPage() override
    {
        if (bold_) DeleteObject(bold_);
        for (HICON icon : icons_) DestroyIcon(icon);
    }

protected:
    bool OnInit() override
    {
        Page::OnInit();
        // From its package the installer first asks the server what is new, so that the
        // update entry's text shows the latest builds it found.
        if (ctx_.installSource == SourceSfx && facts_.checkForUpdate) facts_.checkForUpdate();
        uint32_t bits = ctx_.maintenanceChoices;
        if (!(bits & (kChoiceChange | kChoiceUninstall | kChoiceUpdate | kChoiceRepair))) bits = kChoiceUninstall;
        if (bits & kChoiceChange)
            Add(IDS_CHOICE_CHANGE, ctx_.String(IDS_CHOICE_CHANGE_TEXT), 0, IDI_CHANGE, OpChange);
        if (bits & kChoiceUninstall)
            Add(IDS_CHOICE_UNINSTALL, ctx_.String(IDS_CHOICE_UNINSTALL_TEXT), 0, IDI_UNINSTALL, OpUninstall);
        if (bits & kChoiceUpdate)
            Add(IDS_CHOICE_UPDATE, UpdateDescription(ctx_, facts_), (int64_t)(int32_t)(0x80000000u | IDS_UPDATE_COMPONENTS), IDI_UPDATE,
                OpUpdate);
        if (bits & kChoiceRepair)
            Add(IDS_CHOICE_REPAIR, ctx_.String(IDS_CHOICE_REPAIR_TEXT), 0, IDI_REPAIR, OpRepair);

        HWND list = GetDlgItem(h_, IDC_SELECTION_LIST);
        LOGFONTA lf;
        GetObjectA((HFONT)SendMessageA(list, WM_GETFONT, 0, 0), sizeof(lf), &lf);
        lf.lfWeight = FW_BOLD;
        bold_ = CreateFontIndirectA(&lf);
        HDC dc = GetDC(list);
        HGDIOBJ old = SelectObject(dc, bold_);
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        SendMessageA(list, LB_SETITEMHEIGHT, 0, 2 * tm.tmHeight + 48);
        for (size_t i = 0; i < choices_.size(); i++) SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)i);

        int selected = 0;
        int wanted = Ui().rememberedChoice;
        // An installed build below this one (-1, none known, too) is offered the update.
        if (wanted < 0) wanted = ctx_.oldVersion == kInstallerBuild ? (int)OpChange
                                 : ctx_.oldVersion < kInstallerBuild ? (int)OpUpdate : -1;
        for (size_t i = 0; i < choices_.size(); i++)
            if ((int)choices_[i].operation == wanted) selected = (int)i;
        SendMessageA(list, LB_SETCURSEL, selected, 0);

        bool updateOffered = (bits & kChoiceUpdate) != 0;
        if (ctx_.installSource == SourceSfx || !updateOffered) Show(IDC_PROXY_SETTINGS, false);
        Selected();
        return true;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_SELECTION_LIST && code == LBN_SELCHANGE) {
            Selected();
            return true;
        }
        if (id == IDC_CHECK_UPDATES || id == IDC_PROXY_SETTINGS) {
            Remember();
            End(id);
            return true;
        }
        return Page::OnCommand(id, code, control);
    }
    bool Validate(int id) override
    {
        if (id != IDC_NEXT) return true;
        int i = Current();
        if (i < 0) return false;
        Remember();
        ctx_.operation = choices_[i].operation;
        ctx_.Log().AddFormat(vpu::LogVerbose, vpu::LogGeneral, "Operation set to %s",
                             OperationName(ctx_.operation).c_str());
        return true;
    }
    void Cancel(int id) override
    {
        if (!ConfirmCancel(ctx_)) return;
        if (id == IDCANCEL) ctx_.result = vpu::kErrCancelled;
        ctx_.operation = 0;
        End(kAnswerCancel);
    }
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override
    {
        if (message == WM_DRAWITEM && w == IDC_SELECTION_LIST) {
            Draw((const DRAWITEMSTRUCT*)l);
            result = TRUE;
            return true;
        }
        return Page::OnMessage(message, w, l, result);
    }

private:
    void Add(unsigned title, const std::string& description, int64_t size, int icon, uint32_t operation)
    {
        choices_.push_back({ctx_.String(title), description, size, icon, operation});
        icons_.push_back((HICON)LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon), IMAGE_ICON, 32, 32, 0));
    }
    int Current() const
    {
        int i = (int)SendDlgItemMessageA(h_, IDC_SELECTION_LIST, LB_GETCURSEL, 0, 0);
        return i >= 0 && i < (int)choices_.size() ? i : -1;
    }
    void Remember()
    {
        int i = Current();
        if (i >= 0) Ui().rememberedChoice = (int)choices_[i].operation;
    }
    void Selected()
    {
        int i = Current();
        SetDlgItemTextW(h_, IDC_MORE_INFO_TEXT, i >= 0 ? Widen(choices_[i].description).c_str() : L"");
        Show(IDC_CHECK_UPDATES, i >= 0 && choices_[i].operation == OpUpdate && ctx_.installSource != SourceSfx);
    }
    void Draw(const DRAWITEMSTRUCT* d)
    {
        if (d->itemID >= choices_.size()) return;
        const Choice& c = choices_[d->itemID];
        HDC dc = d->hDC;
        RECT r = d->rcItem;
        bool selected = (d->itemState & ODS_SELECTED) != 0;
        COLORREF back = RGB(255, 255, 255);
        if (selected && GetDeviceCaps(dc, BITSPIXEL) > 8) back = GetNearestColor(dc, RGB(210, 233, 248));
        HBRUSH brush = CreateSolidBrush(back);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        RECT frame = r;
        InflateRect(&frame, -4, -4);
        if (selected) FrameRect(dc, &frame, (HBRUSH)GetStockObject(GRAY_BRUSH));
        if (d->itemState & ODS_FOCUS) FrameRect(dc, &frame, (HBRUSH)GetStockObject(BLACK_BRUSH));
        int width = r.right - r.left;
        DrawIconEx(dc, r.left + (width - 32) / 2, r.top + 6, icons_[d->itemID], 32, 32, 0, nullptr, DI_NORMAL);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(dc, bold_);
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        RECT title = {r.left, r.top + 40, r.right, r.top + 40 + tm.tmHeight};
        DrawTextW(dc, Widen(c.title).c_str(), -1, &title, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, (HFONT)SendMessageA(d->hwndItem, WM_GETFONT, 0, 0));
        std::string second;
        if (c.size > 0) second = FormatUserNumber((double)(c.size / 1024), 0) + " KB";
        else if (c.size < 0) second = ctx_.String((unsigned)((uint32_t)c.size & 0x7FFFFFFF));
        RECT under = {r.left, title.bottom, r.right, title.bottom + tm.tmHeight};
        DrawTextW(dc, Widen(second).c_str(), -1, &under, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old);
    }

    const WizardFacts& facts_;
    std::vector<Choice> choices_;
    std::vector<HICON> icons_;
    HFONT bold_ = nullptr;
};

}  // namespace

INT_PTR ShowSelection(SetupContext& ctx, const WizardFacts& facts)
{
    SelectionPage page(ctx, facts);
    return ShowPage(ctx, IDD_SELECTION, page);
}

}  // namespace orlin
