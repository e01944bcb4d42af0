"""A downloads folder where a web page has dropped files named like the system libraries
a Windows program commonly pulls in, with Wine told to prefer such files from the
program's folder (as Windows does for libraries that are not its known ones): the setup
run from there installs and loads none of them. A program that loads a library by bare
name from that folder shows that the planted files would be picked up."""
import subprocess
import tempfile

from conftest import WIN_BIN, command_line
from test_sfx_setup import PRODUCT, assert_installed, make_setup, setup_folders_left
import result_codes as rc

PLANTED = ["version", "uxtheme", "dwmapi", "cryptbase", "propsys", "profapi", "userenv", "wininet", "crypt32",
           "comctl32", "secur32", "iphlpapi", "dnsapi", "winhttp", "winmm", "msimg32", "riched20", "riched32",
           "cryptsp", "sspicli", "apphelp", "netapi32", "mpr", "wtsapi32", "oleacc", "rsaenh", "bcrypt", "ncrypt",
           "shfolder", "urlmon", "msasn1", "wldp", "samcli", "netutils", "srvcli", "wkscli", "winsta"]


def run_from(wine, folder, exe, *args, timeout=300):
    """Runs a program with folder as the current folder, the planted names preferred from
    the program's folder, and the marker folder named; returns (exit code, output)."""
    env = dict(wine.env, RUNEXIT_CMDLINE=command_line(exe, *args), PLANT_MARKER_DIR="C:\\markers")
    env["WINEDLLOVERRIDES"] += ";" + ",".join(PLANTED) + "=n,b"
    with tempfile.TemporaryFile("w+") as out:
        subprocess.run(["wine", str(WIN_BIN / "runexit.exe")], env=env, cwd=folder, stdout=out,
                       stderr=subprocess.DEVNULL, timeout=timeout)
        out.seek(0)
        text = out.read()
    code = int(text.split("exit=0x")[1][:8], 16) if "exit=0x" in text else None
    return code, text


def test_setup_loads_no_library_planted_beside_it(wine, nginx, release):
    tree = release(program_versions=(1,))
    downloads = wine.path("C:\\Downloads")
    make_setup(tree, "web", downloads / "setup.exe")
    for name in PLANTED:
        (downloads / (name + ".dll")).write_bytes((WIN_BIN / "plant_marker.dll").read_bytes())
    (downloads / "load_by_name.exe").write_bytes((WIN_BIN / "load_by_name.exe").read_bytes())
    markers = wine.path("C:\\markers")
    markers.mkdir()

    # The control: a bare-name load from that folder takes the planted file.
    code, out = run_from(wine, downloads, "C:\\Downloads\\load_by_name.exe", "version.dll", timeout=120)
    assert "version.dll loaded" in out, out
    assert sorted(p.name for p in markers.iterdir()) == ["version.dll.loaded"]
    for p in markers.iterdir():
        p.unlink()

    code, out = run_from(wine, downloads, "C:\\Downloads\\setup.exe", "/verysilent")
    assert code == rc.kSomethingDone, (hex(code) if code is not None else out)
    assert_installed(wine, PRODUCT)
    assert sorted(p.name for p in markers.iterdir()) == []
    assert setup_folders_left(wine) == []
