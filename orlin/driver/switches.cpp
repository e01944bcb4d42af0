#include <windows.h>

#include "orlin/driver/switches.h"

#include "orlin/config/file_name_part.h"
#include "orlin/config/setup_context.h"
#include "orlin/config/operations.h"
#include "orlin/packages/part_manager.h"
#include "orlin/packages/part_types.h"
#include "orlin/res/resource.h"
#include "vpu/cmdline.h"

namespace orlin {

// The first pass's switches with a value; one of them reaches the second pass only as
// the last argument, where it has no effect.
static bool IsFirstPassValueSwitch(const std::string& sw)
{
    return sw == "/sfxstorage" || sw == "/srcpath" || sw == "/hwnd" || sw == "/checkpushreq" || sw == "/oem" ||
           sw == "/oembundle" || sw == "/adminsrc";
}

// "/updatevps", "/updatenpd", "/updatenews": that one part only.
static void SelectOnlyPart(PartManager* parts, PartType part)
{
    if (!parts) return;
    parts->partSelection.ClearAll();
    parts->partSelection.Set((uint32_t)part);
}

std::vector<std::string> FirstSwitchPass(SetupContext& ctx, PartManager* parts, const std::vector<std::string>& args)
{
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); i++) {
        std::string sw;
        if (!vpu::ReadSwitch(args[i], &sw)) {
            rest.push_back(args[i]);
            continue;
        }
        bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();

        // Switches with a value: without one they have no effect and stay in the list.
        if (IsFirstPassValueSwitch(sw)) {
            if (!hasValue) {
                rest.push_back(args[i]);
                continue;
            }
            i++;
            if (sw == "/sfxstorage") {
                ctx.stagingFolder = ctx.ExpandPath(value);
                ctx.setupStorage = ctx.stagingFolder;
                ctx.PreferInternet();
            } else if (sw == "/srcpath") {
                ctx.sourcePath = value;
            } else if (sw == "/hwnd") {
                ctx.parentWindow = vpu::ReadDecimalLow32(value);
            } else if (sw == "/checkpushreq") {
                ctx.pushRequest = value;
                ctx.SetOperation(OpCheckPushRequest);
                ctx.uiMode = UiVerySilent;
                ctx.noLog = true;
            } else if (sw == "/oem") {
                // The id becomes part of file names, of the product key and of command lines.
                if (AcceptOemId(ctx.Log(), "FirstSwitchPass", value))
                    ctx.oemId = value;
            } else if (sw == "/adminsrc") {
                // The folder of the administrator's file an older build read before it
                // handed this installation over.
                ctx.adminSourceFolder = value;
            } else {
                ctx.oemBundle = value;
            }
            continue;
        }

        if (sw == "/sfx") {
            ctx.SetSource(SourceSfx);
        } else if (sw == "/forceinstall") {
            ctx.SetOperation(OpInstall);
        } else if (sw == "/checkupdate") {
            ctx.PreferInternet();
            ctx.SetOperation(OpCheckUpdate);
        } else if (sw == "/setproxy") {
            ctx.SetOperation(OpProxyDialog);
            ctx.noLog = true;
        } else if (sw == "/setqdxpxy") {
            ctx.SetOperation(OpQdxProxyDialog);
            ctx.noLog = true;
        } else if (sw == "/getvpus") {
            ctx.SetOperation(OpGetPackageList);
            ctx.noLog = true;
        } else if (sw == "/stopstat") {
            ctx.SetOperation(OpStopStatistics);
            ctx.noLog = true;
        } else if (sw == "/showsummary") {
            ctx.SetOperation(OpShowSummary);
            ctx.noLog = true;
        } else if (sw == "/update") {
            ctx.PreferInternet();
            ctx.SetOperation(OpUpdate);
        } else if (sw == "/updatevantry") {
            ctx.SetOperation(OpUpdateVantry);
            ctx.noLog = true;
        } else if (sw == "/updatevps") {
            SelectOnlyPart(parts, PartVps);
        } else if (sw == "/updatenpd") {
            SelectOnlyPart(parts, PartNpd);
        } else if (sw == "/updatenews") {
            SelectOnlyPart(parts, PartNews);
        } else if (sw == "/downloadpkgs") {
            ctx.SetSource(SourceInet);
            ctx.SetOperation(OpGetPackages);
        } else if (sw == "/repair") {
            ctx.SetSource(SourceSfx);
            ctx.SetOperation(OpRepair);
        } else if (sw == "/refresh") {
            ctx.SetOperation(OpInstallPackages);
        } else if (sw == "/change") {
            ctx.confirmQuit = false;
            ctx.SetOperation(OpChange);
        } else if (sw == "/v" || sw == "/version") {
            ctx.SetOperation(OpShowVersion);
            ctx.noLog = true;
        } else if (sw == "/tray") {
            ctx.tray = true;
        } else if (sw == "/uninstall") {
            ctx.SetOperation(OpUninstall);
        } else if (sw == "/installnpd") {
            ctx.SetOperation(OpInstallNpd);
        } else {
            rest.push_back(args[i]);
        }
    }
    return rest;
}

void SecondSwitchPass(SetupContext& ctx, const std::vector<std::string>& args)
{
    for (size_t i = 0; i < args.size(); i++) {
        std::string sw;
        if (!vpu::ReadSwitch(args[i], &sw))
            continue;
        bool hasValue = i + 1 < args.size();
        if (!hasValue && IsFirstPassValueSwitch(sw))
            continue;
        if (sw == "/lang" || sw == "/destpath" || sw == "/savelog" || sw == "/updsvcuser" || sw == "/updsvcpwd") {
            if (!hasValue)
                continue;
            const std::string& value = args[++i];
            if (sw == "/lang") {
                ctx.language = vpu::LanguageFromCode(value);
                ctx.NormaliseLanguage();
            } else if (sw == "/destpath") {
                ctx.installFolder = value;
            } else if (sw == "/savelog") {
                ctx.saveLogPath = value;
            } else if (sw == "/updsvcuser") {
                ctx.updSvcUser = value;
            } else {
                ctx.updSvcPassword = value;
            }
        } else if (sw == "/uninstwiz") {
            ctx.maintenanceChoices = kChoiceUninstall | kChoiceUpdate | kChoiceRepair | kChoiceChange;
            ctx.windowTitle = ctx.String(IDS_UNINSTALL_TITLE);
        } else if (sw == "/gui") {
            ctx.uiMode = UiGui;
        } else if (sw == "/progress") {
            if (ctx.uiMode == UiSilent)
                ctx.uiMode = UiProgress;
        } else if (sw == "/silent") {
            if (ctx.uiMode != UiVerySilent)
                ctx.uiMode = UiSilent;
            ctx.rebootAllowed = false;
        } else if (sw == "/verysilent") {
            ctx.uiMode = UiVerySilent;
            ctx.rebootAllowed = false;
        } else if (sw == "/overwrite") {
            ctx.overwrite = true;
        } else if (sw == "/noreboot") {
            ctx.rebootAllowed = false;
        } else if (sw == "/nolog") {
            ctx.noLog = true;
        } else if (sw == "/fromservice") {
            ctx.fromServiceCopy = true;
        } else {
            // Shown as written, only a leading "-" turned into "/".
            const std::string asRead = "/" + args[i].substr(1);
            ctx.Log().AddFormat(vpu::LogVerbose, vpu::LogGeneral, "Ignoring cmdline switch: %s", asRead.c_str());
        }
    }
}

std::string CommandLineForLog(const std::string& commandLine)
{
    std::vector<std::string> args = vpu::SplitCommandLine(commandLine);
    bool masked = false;
    for (size_t i = 0; i + 1 < args.size(); i++) {
        std::string sw;
        if (vpu::ReadSwitch(args[i], &sw) && sw == "/updsvcpwd") {
            args[++i] = "***";
            masked = true;
        }
    }
    if (!masked)
        return commandLine;
    std::string out;
    for (const std::string& a : args) {
        if (!out.empty())
            out += ' ';
        bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
        out += quote ? "\"" + a + "\"" : a;
    }
    return out;
}

}  // namespace orlin
