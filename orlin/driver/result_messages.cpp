#include <windows.h>

#include "orlin/driver/result_messages.h"

#include <cstdio>
#include <vector>

#include "orlin/config/setup_context.h"
#include "orlin/config/message_macros.h"
#include "orlin/res/resource.h"
#include "orlin/ui/messages.h"
#include "orlin/ui/ui_state.h"

namespace orlin {

static const size_t kTextBuffer = 32768;

static std::string SystemMessage(vpu::Result code, uint16_t language)
{
    // The system takes at most 32,767 characters here.
    std::vector<char> buf(kTextBuffer - 1);
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, nullptr, code, language, buf.data(), (DWORD)buf.size(), nullptr);
    if (n == 0)
        n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buf.data(),
                           (DWORD)buf.size(), nullptr);
    if (n == 0 || n >= buf.size())
        return std::string();
    while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n'))
        n--;
    return std::string(buf.data(), n);
}

// The message with its message macros still in it (the system's texts have none).
static std::string RawResultMessage(SetupContext& ctx, vpu::Result code, uint16_t language, bool* own)
{
    *own = false;
    std::string text = ctx.String(IDS_MSG_UNKNOWN, language);
    if (code <= vpu::kSomethingDone || code >= 0x40000000) {
        std::string sys = SystemMessage(code, language);
        return sys.empty() ? text : sys;
    }
    uint32_t n = code - vpu::kSomethingDone;
    if (n >= kOwnCodeCount)
        return text;
    std::string message = ctx.String(IDS_MSG_BASE + n, language);
    if (message.empty())
        return text;
    *own = true;
    return message;
}

std::string ResultMessage(SetupContext& ctx, vpu::Result code, uint16_t language)
{
    bool own;
    std::string text = RawResultMessage(ctx, code, language, &own);
    return own ? ExpandMessageMacros(ctx, text) : text;
}

std::string ResultHints(SetupContext& ctx, vpu::Result code, uint16_t language)
{
    if (code <= vpu::kSomethingDone || code >= 0x40000000)
        return std::string();
    uint32_t n = code - vpu::kSomethingDone;
    if (n >= kOwnCodeCount)
        return std::string();
    return ctx.String(IDS_HINT_BASE + n, language);
}

std::string ResultErrorCaption(SetupContext& ctx, vpu::Result code)
{
    std::string caption = ctx.String(IDS_ERROR);
    if (code != 0) {
        char buf[16];
        snprintf(buf, sizeof buf, " (%08lX)", (unsigned long)code);
        caption += buf;
    }
    if (caption.size() > 99)
        caption.resize(99);
    return caption;
}

int ShowResultError(SetupContext& ctx, vpu::Result code, bool always)
{
    if (code == vpu::kErrCancelled)
        return 0;
    if (!always && !vpu::IsError(code))
        return 0;
    std::string caption = ResultErrorCaption(ctx, code);
    ctx.Log().AddFormat(vpu::LogMinimal, vpu::LogGeneral, "Err:%s", ResultMessage(ctx, code, 0x0409).c_str());
    // The error dialog: the message in bold, the hints as its detail. It replaces the
    // macros of both, once.
    bool own;
    std::string text = RawResultMessage(ctx, code, 0, &own);
    std::string hints = ResultHints(ctx, code);
    int answer = ShowMessage(ctx, text, caption, MB_OK | MB_ICONERROR, 1, hints.empty() ? nullptr : &hints);
    if (answer != 0)
        Ui().errorShown = code;
    return answer;
}

bool UnreportedError(vpu::Result result, bool outcomeShown, vpu::Result errorShown)
{
    return vpu::IsError(result) && result != vpu::kErrCancelled && !outcomeShown && errorShown != result;
}

}  // namespace orlin
