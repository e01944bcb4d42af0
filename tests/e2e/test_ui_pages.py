"""The installer's pages under Wine, driven by control ID by the page test program
(ui_pages.exe). Wine's null graphics driver creates real windows without a display, so
these run headless; the screenshots run under Xvfb."""
import re
import shutil

import pytest

from bmp_to_png import bmp_to_png
from conftest import write_server_list
from ui_display import ARTIFACTS, needs_display, show_on, xvfb  # noqa: F401 (fixture)

CANCELLED = 1223


@pytest.fixture
def ui(wine):
    wine.reg_add("HKCU\\Software\\Wine\\Drivers", "Graphics", "null")
    return wine


def pages(wine, *args, timeout=90):
    code, out = wine.run(wine.exe_path("ui_pages.exe"), *args, timeout=timeout)
    values = {}
    for line in out.splitlines():
        if "=" in line:
            key, _, value = line.partition("=")
            values.setdefault(key.strip(), value.strip())
    return code, out, values


def test_progress_events_bars_bytes_speed_and_cancel(ui):
    code, out, v = pages(ui, "progress")
    assert code == 0, out
    expected = {
        "open": "1",
        "bar1.total0.visible": "0",               # a total of 0 makes event 1 do nothing
        "bar1": "25 visible=1",
        "bar1.small": "25",                       # below 1 % of the total: not drawn
        "bar1.back": "10",                        # a move backwards always counts
        "line1": "Downloading file: a.vpu",
        "bytes": "0 out of 1,000,000 bytes complete.",
        "bar2.small": "0",
        "bar2": "50 bytes=500,000 out of 1,000,000 bytes complete.",
        "bar2.end": "100 bytes=1,000,000 out of 1,000,000 bytes complete.",  # the last bytes always draw
        "percent": "42 bytes=4,242 out of 1,000,000 bytes complete.",
        "bar2.hidden": "1",
        "after.one.end": "1",                     # two starts need two ends
        "report.after.cancel": "-1 result=1223",
        "closed": "1",
        "quiet": "0",
    }
    for key, value in expected.items():
        assert v.get(key) == value, (key, out)
    # At least the second the program waited has passed; a busy machine may show more.
    assert re.match(r"Time: current: 00:00:(0[1-9]|[1-5][0-9]), estimated remaining: ", v["time"]), out
    assert v["speed"].startswith("Speed: ") and v["speed"].endswith(" KB/s"), out
    assert v["question"].startswith("Setup did not finish."), out


def test_wizard_sequence_and_back_on_the_licence_page(ui):
    code, out, v = pages(ui, "wizard", "C:")
    assert code == 0, out
    assert v["welcome.heading"] == "Corvane Setup"
    assert (v["readme.back"], v["licence.next"], v["licence.next.agreed"]) == ("0", "0", "1")
    assert v["back.to"] == "readme" and v["licence.agree.kept"] == "1"
    assert v["dest.back"] == "0" and v["dest.label"] == "&Enter the destination directory"
    assert v["result"] == "0x00000000"
    # Two characters: the default folder, without a question.
    assert v["folder"] == "C:\\Program Files\\Tessel Software\\Corvane PDA Edition"


DEFAULT = "C:\\Program Files\\Tessel Software\\Corvane PDA Edition"


@pytest.mark.parametrize("typed, answer, message, folder", [
    ("c:\\PROGRAM FILES", "no", None, DEFAULT),
    ("C:\\WINDOWS\\system32\\x", "no", "You cannot install to this folder. Please choose another folder.", None),
    ("C:\\empty", "no", None, "C:\\empty"),
    ("C:\\full", "yes", "Selected folder is not empty.", "C:\\full"),
    ("C:\\full", "no", "Selected folder is not empty.", DEFAULT),
    ("Q:\\nowhere", "no", "Invalid folder", None),
])
def test_destination_checks(ui, typed, answer, message, folder):
    ui.path("C:\\empty").mkdir()
    ui.path("C:\\full").mkdir()
    ui.path("C:\\full\\a.txt").write_text("x")
    code, out, v = pages(ui, "dest", typed, answer)
    assert code == 0, out
    if message is None:
        assert "message" not in v, out
        assert v["folder"] == folder, out
    else:
        assert v["msgbox"].startswith(message), out
        if answer == "yes":
            assert v["folder"] == folder, out  # Yes accepts the folder
        elif folder is not None:
            assert v["field"] == folder, out  # No puts the default folder into the field


def test_cancel_no_keeps_the_page_yes_cancels(ui):
    code, out, v = pages(ui, "cancel")
    assert code == 0, out
    assert v["question"].startswith("Update did not finish."), out
    assert v["still.open"] == "1" and v["result"] == str(CANCELLED), out


def test_log_viewer_filters_and_copy(ui):
    code, out, v = pages(ui, "logview")
    assert code == 0, out
    assert v["all general"] == "1 file=1 internet=1 debug=1", out
    assert v["nogeneral general"] == "0 file=0 internet=1 debug=1", out  # internet always shows
    assert v["minimal general"] == "0 file=0 internet=1 debug=0", out
    assert v["clip.text"] == "1 clip.rtf=1", out


MESSAGES = {"passed": "Proxy server settings are correct.",
            "failed": "Cannot connect to server using these settings. "
                      "Please change the proxy server settings and try to test again."}


@pytest.mark.parametrize("password, verdict", [("proxy-secret", "passed"), ("wrong", "failed")])
def test_proxy_page_connection_test(ui, nginx, tinyproxy, password, verdict):
    (nginx.root / "conn").mkdir(exist_ok=True)
    served = nginx.root / "conn" / "servers.def"
    write_server_list(served, [{"url": nginx.url("conn"), "name": "one"}])
    shutil.copy(served, ui.path("C:\\servers.def"))
    code, out, v = pages(ui, "proxy", "127.0.0.1", str(tinyproxy.port), tinyproxy.user, password,
                         "C:\\servers.def", timeout=120)
    assert code == 0, out
    assert v["next"] == "OK", out
    assert v["socks.user.enabled"] == "0 none=1", out
    assert v["basic.user.enabled"] == "1", out
    assert v["test"] == verdict + " " + MESSAGES[verdict], out
    # Cancel of the proxy dialog operation: no question, and the main client keeps its
    # direct connection.
    assert v["answer"] == "2 main.mode=0", out


@needs_display
@pytest.mark.parametrize("lang", ["en", "cs"])
def test_gallery_screenshots(wine, xvfb, lang):
    """Every page and dialog once, as a user sees it. The Czech pages run as on a Czech
    Windows (ANSI code page 1250) that reports Windows 2000, so that the progress page
    draws its own bars; the English ones use the system's bars."""
    show_on(wine, xvfb)
    if lang == "cs":
        wine.env["LC_ALL"] = "cs_CZ.UTF-8"
        wine.reg_add("HKCU\\Software\\Wine", "Version", "win2k")
    shots = wine.path("C:\\shots")
    shots.mkdir()
    code, out, values = pages(wine, "/lang", lang, "/shots", "C:\\shots", "gallery", timeout=180)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    for bmp in shots.glob("*.bmp"):
        bmp_to_png(bmp, ARTIFACTS / (bmp.stem + ".png"))
    assert code == 0, out
    # The side picture control takes the size of the wide (70 x 340) or the narrow
    # (56 x 300) bitmap plus 4 pixels, on every page that has it.
    sides = {k: x for k, x in values.items() if k.endswith(".side")}
    assert len(sides) == 9 and set(sides.values()) <= {"74x344", "60x304"}, sides
    names = sorted(p.stem for p in shots.glob("*.bmp"))
    suffix = "_cs" if lang == "cs" else ""
    assert names == sorted(n + suffix for n in ("welcome", "readme", "licence", "destination", "information",
                                                "selection", "finished", "proxy", "summary", "error", "logview",
                                                "progress")), names
