"""The start-of-run lines for the system the prefix reports (Wine's "Version" setting)."""
import pytest

from conftest import read_log_lines
import result_codes as rc

WINE_KEY = r"HKCU\Software\Wine"
OPTIONS_KEY = r"HKLM\System\CurrentControlSet\Control\ProductOptions"
CSD_KEY = r"HKLM\System\CurrentControlSet\Control\Windows"


def _sysinfo(wine):
    """The start-of-run lines of a real installer run (on a machine without the product)."""
    log = "C:\\probe.log"
    code, _ = wine.orlin("/uninstall", "/verysilent", "/savelog", log)
    assert code == rc.kNotSupported
    return read_log_lines(wine.path(log))


def _sp(wine):
    v = wine.reg_query(CSD_KEY, "CSDVersion")
    n = int(v, 16) if v else 0
    return "sp %d.%d" % (n >> 8 & 0xFF, n & 0xFF)


def _following(lines, first, *prefixes):
    at = lines.index(first)
    for p in prefixes:
        nxt = next(i for i, line in enumerate(lines) if line.startswith(p))
        assert nxt > at, (p, lines)
        at = nxt


@pytest.mark.parametrize("version,server,expected", [
    ("winxp", False, "Operating system: WindowsXP ver 5.1, build 2600, {sp} [Service Pack 3]"),
    ("win2003", False, "Operating system: Windows2003 ver 5.2, build 3790, {sp} [Service Pack 2]"),
    ("win2003", True, "Operating system: Windows2003 ver 5.2, build 3790, {sp} [Service Pack 2] SERVER"),
])
def test_nt_systems(wine, version, server, expected):
    wine.reg_add(WINE_KEY, "Version", version)
    if server:
        wine.reg_add(OPTIONS_KEY, "ProductType", "ServerNT")
    lines = _sysinfo(wine)
    line = expected.format(sp=_sp(wine))
    assert line in lines, lines
    if version == "winxp" and wine.reg_query(CSD_KEY, "CSDVersion") == "0x100":  # as a fresh prefix holds
        assert "Operating system: WindowsXP ver 5.1, build 2600, sp 1.0 [Service Pack 3]" in lines
    _following(lines, line, "Computer WinName: ", "Windows Net User: ")


def test_windows_98(wine):
    wine.reg_add(WINE_KEY, "Version", "win98")
    lines = _sysinfo(wine)
    os_lines = [line for line in lines if line.startswith("Operating system: ")]
    assert len(os_lines) == 1, lines
    assert os_lines[0].startswith("Operating system: Windows98 ver 4.10, build 2222")
    assert " sp " not in os_lines[0] and "SERVER" not in os_lines[0]
    _following(lines, os_lines[0], "Computer WinName: ", "Windows Net User: ")
