#pragma once
// The About box (dialog 100): the program version text and the link to the vendor's site.
#include <string>

#include "pellow/hyperlink.h"
#include "win32/dialog.h"

namespace pellow {

class AboutDialog : public win32::Dialog {
public:
    explicit AboutDialog(const std::string& versionText) : version_(versionText) {}

protected:
    bool OnInit() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM w, LPARAM l, INT_PTR& result) override;

private:
    std::string version_;
    Hyperlink link_;
};

}  // namespace pellow
