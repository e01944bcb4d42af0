#pragma once
// The proxy settings page: how the installer reaches the download servers, with a test
// of the typed settings through a temporary HTTP client and server list.
#include <windows.h>

namespace orlin {

class SetupContext;
class HttpClient;

// Works on the settings of the main client; they change only on OK (Next). The answer
// of the page (5052, 2, or the quiet default 5052 outside the Gui mode).
INT_PTR ShowProxyPage(SetupContext& ctx, HttpClient& mainClient, bool inWizard);

}  // namespace orlin
