"""The registration program qdxRegSvr.exe as a deferred registration starts it: the
program's short path, then the library path in double quotes."""
import shutil

import pytest

from conftest import WIN_BIN

PROBE_KEY = r"HKCU\Software\Tessel Tests\RegProbe"
# A folder with a blank, away from the program's own folder: the library's dependency
# beside it is found only through the altered search path.
LIBRARY = "C:\\Reg Probe\\regprobe.dll"


def _place_probe(wine):
    folder = wine.path("C:\\Reg Probe")
    folder.mkdir()
    for name in ("regprobe.dll", "regprobe_dep.dll"):
        shutil.copy2(WIN_BIN / name, folder / name)


def regsvr(wine, *args):
    code, _ = wine.run(wine.exe_path("qdxRegSvr.exe"), *args)
    return code


def test_registers_and_unregisters_a_library(wine):
    _place_probe(wine)
    assert regsvr(wine, LIBRARY) == 0
    assert wine.reg_query(PROBE_KEY, "Registered") == "dependency found"
    assert regsvr(wine, "/u", LIBRARY) == 0
    assert wine.reg_query(PROBE_KEY, "Registered") is None


@pytest.mark.parametrize("args, code", [
    ((), 87),                                  # no library named
    (("/x", LIBRARY), 87),                     # unknown switch
    ((LIBRARY, LIBRARY), 87),                  # more than one library
    (("C:\\Reg Probe\\missing.dll",), 126),    # no such library
    (("C:\\orlin-bin\\Instaide.dll",), 127),   # a library without the entry point
])
def test_failures_have_their_own_exit_codes(wine, args, code):
    _place_probe(wine)
    wine.exe_path("Instaide.dll")
    assert regsvr(wine, *args) == code
    assert wine.reg_query(PROBE_KEY, "Registered") is None
    assert "ERROR:" in wine.path("C:\\orlin-bin\\qdxRegSvr.log").read_bytes().decode("latin-1")


def test_entry_point_failure_is_the_exit_code(wine):
    _place_probe(wine)
    wine.env["REGPROBE_HRESULT"] = "80070005"
    assert regsvr(wine, LIBRARY) == 0x80070005
