"""The settings store of an installed product and the admin.ini beside a self-extracting
package, run through the config probe the way the installer's entry point runs them."""
import base64

import pytest

from conftest import read_log_lines
from product import plant_installation, product_key

PASSWORD = "s3cret-Proxy"

SETUP_INI = (
    "[DownloadSettings]\r\nSpeed=7\r\n"
    "[Common]\r\nGUID=0a1b2c3d-0000-1111-2222-333344445555\r\nNetAcc=2\r\nNetIP=127.0.0.1\r\nNetPort=3128\r\n"
    "NetUser=alice\r\nNetPwd=b?" + base64.b64encode(PASSWORD.encode()).decode() + "\r\n"
    "LocalOnly=kept\r\n"
    "[Groups]\r\nGroup1=Av_Pda_Palm\r\n"
    "[Parts]\r\npart.program=prg_av-3\r\n"
    "[Maker]\r\nNote=untouched\r\nOther=1\r\n"
)


def _probe(wine, *args):
    log = "C:\\probe.log"
    code, _ = wine.run(wine.exe_path("config_probe.exe"), *args[:1], log, *args[1:])
    assert code == 0
    state = dict(line.split("=", 1) for line in wine.path(log + ".state").read_text().splitlines())
    return read_log_lines(wine.path(log)), wine.path(log).read_bytes(), state


def _install(wine, oem=None):
    plant_installation(wine, key=product_key(oem=oem))
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    (setup / "setup.ini").write_bytes(SETUP_INI.encode())
    return setup / "setup.ini"


@pytest.mark.parametrize("oem", [None, "Acme"])
def test_installed_product_is_found_read_and_saved(wine, oem):
    ini = _install(wine, oem)
    lines, raw_log, state = _probe(wine, "settings", *([oem] if oem else []))
    assert "Old version: 3 (3)" in lines
    assert state["installed"] == "1"
    assert state["installFolder"] == "C:\\Corvane"
    assert (state["proxyMode"], state["proxyHost"], state["proxyPort"], state["proxyUser"]) == ("2", "127.0.0.1", "3128", "alice")
    assert state["proxyPasswordLength"] == str(len(PASSWORD))

    text = ini.read_bytes().decode("latin-1")
    for kept in ("[Maker]", "Note=untouched", "Other=1", "LocalOnly=kept", "GUID=0a1b2c3d-0000-1111-2222-333344445555"):
        assert kept in text, text
    assert "Group1=av_pda_palm" in text and "part.program=prg_av-3" in text
    assert PASSWORD not in text and base64.b64encode(PASSWORD.encode()).decode() not in text
    assert "NetPwd=dp?" in text
    assert PASSWORD.encode() not in raw_log

    # The protected form reads back on the next run.
    _, _, again = _probe(wine, "settings", *([oem] if oem else []))
    assert again["proxyPasswordLength"] == str(len(PASSWORD))
    assert wine.reg_query(product_key(oem=oem), "Label") == "Aug2004"


def test_other_oem_is_not_installed(wine):
    _install(wine)
    lines, _, state = _probe(wine, "settings", "Acme")
    assert "Old version: ffffffff (-1)" in lines
    assert state["installed"] == "0"


@pytest.mark.parametrize("admin,ui,allowed,ask,delay", [
    ("", "2", "0", "1", "0"),
    ("[Admin]\r\nSilentInstallation=1\r\nVerySilentInstallation=1\r\n", "3", "0", "1", "0"),
    ("[Admin]\r\nReboot=30\r\n", "2", "1", "0", "30"),
])
def test_admin_ini_beside_self_extracting_package(wine, admin, ui, allowed, ask, delay):
    wine.exe_path("config_probe.exe")
    wine.path("C:\\orlin-bin\\admin.ini").write_bytes(admin.encode())
    _, _, state = _probe(wine, "sfx")
    assert (state["uiMode"], state["rebootAllowed"], state["askBeforeReboot"], state["rebootDelay"]) == (ui, allowed, ask, delay)


def test_without_admin_ini_nothing_changes(wine):
    _, _, state = _probe(wine, "sfx")
    assert (state["uiMode"], state["rebootAllowed"], state["askBeforeReboot"]) == ("0", "1", "1")
