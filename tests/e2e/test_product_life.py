"""The life of a release as a user lives it, on 32-bit Windows and on 64-bit Windows 10
(where a 32-bit program lands in Program Files (x86) and its machine keys under
Wow6432Node): the web setup, an update to a new installer build through the tray
updater's library, a repair with a program file in use and the restart, then the uninstall
from the system's list of programs (Wine's own uninstaller runs the uninstall string) and
the restart; afterwards no file, folder or key of ours is left."""
import re
import shutil
import subprocess

from conftest import WIN_BIN, read_log_lines
from product import product_key, GENERATED, NEXT_GENERATED, TABLE_FILES, Holder, md5, publish_next_installer, update_now
from test_sfx_setup import make_setup
import result_codes as rc

GROUP = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane PDA Edition"
DISPLAY_NAME = "Corvane PDA Edition"


class Places:
    """The product's folders and keys in one prefix."""

    def __init__(self, wine):
        self.product = wine.product
        self.setup = wine.product + "\\Setup"
        self.key = product_key(wine.software)
        self.vendor_key = wine.software + r"\Tessel Software"
        self.uninstall = wine.software + r"\Microsoft\Windows\CurrentVersion\Uninstall" + "\\" + DISPLAY_NAME
        self.run = wine.software + r"\Microsoft\Windows\CurrentVersion\Run"


def table_files(wine, places, generated):
    folders = {"C:\\Corvane": places.product, "C:\\Corvane\\DATA": places.product + "\\DATA"}
    return ({name: md5(wine.path(folders[folder] + "\\" + name)) for name, folder in TABLE_FILES.items()},
            {name: md5(generated / "package" / name) for name in TABLE_FILES})


def listed(wine):
    p = subprocess.run(["wine", "uninstaller", "--list"], env=wine.env, capture_output=True, text=True, timeout=120)
    return DISPLAY_NAME in p.stdout


def restart(wine):
    subprocess.run(["wine", "wineboot", "-r"], env=wine.env, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=wine.env, capture_output=True, timeout=120)


def left_below(wine, winpath):
    """Every file and folder below a folder of the prefix (relative), the folder itself
    first when it is there."""
    root = wine.path(winpath)
    if not root.exists():
        return []
    return ["."] + sorted(p.relative_to(root).as_posix() for p in root.rglob("*"))


def expected_rundll32(wine):
    return "C:\\windows\\%s\\rundll32.exe" % ("syswow64" if wine.win64 else "system32")


def test_life_of_a_release(any_wine, nginx, release):
    wine = any_wine
    places = Places(wine)
    wine.env["ORLIN_RESTART_RECORD"] = "C:\\restart.txt"  # no real restart of this machine
    tree = release(program_versions=(1,))

    # The web setup, as a user downloads and runs it.
    make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=600)
    assert code == rc.kSomethingDone, hex(code)
    have, want = table_files(wine, places, GENERATED)
    assert have == want
    if wine.win64:
        assert places.product.startswith("C:\\Program Files (x86)\\")
        assert wine.native_program_files != wine.program_files
        assert not wine.path(wine.native_program_files + "\\Tessel Software").exists()
        assert not wine.key_exists(wine.native_software + r"\Tessel Software")
    assert wine.reg_query(places.key, "SetupVersion") == "0x3"
    lines = read_log_lines(wine.path(places.setup + "\\setup.log"))
    # What the install alone records of the system (the NT family, the version its log
    # names), and the data folders.
    major, minor = re.search(r"Operating system:  ver (\d+)\.(\d+)", "\n".join(lines)).groups()
    assert wine.reg_query(places.key, "OSPlatform") == "0x2"
    assert wine.reg_query(places.key, "OSVersion") == hex(int(major) << 16 | int(minor))
    assert wine.reg_query(places.key, "Corvane4DataFolder") == places.product + "\\DATA"
    assert wine.reg_query(places.key, "Corvane4SkinFolder") == places.product + "\\DATA\\Skin"
    # Every user may change the tray updater's settings (that file alone).
    assert "ShareSettingsFile: the users may modify '%s\\DATA\\config.ini'" % places.product in lines, lines[-20:]
    # The installed installer is in place from the start; no caller has to write it first.
    assert md5(wine.path(places.setup + "\\orlin.exe")) == md5(WIN_BIN / "orlin.exe")
    # Registration: the entry the list of programs shows, the log-on start, the shortcut.
    uninstall = wine.reg_query(places.uninstall, "UninstallString")
    rundll32, library = uninstall.split(" ", 1)
    assert rundll32.lower() == expected_rundll32(wine).lower(), uninstall
    assert re.match(r"^C:\\.*\\SETUP\\VANTRY\.DLL,RunSetup$", library, re.I), uninstall
    assert wine.path(rundll32).exists()
    assert listed(wine)
    assert wine.reg_query(places.run, "Corvane PDA Edition Updater").upper().endswith("PELLOW.EXE")
    assert wine.path(GROUP + "\\Corvane PDA Edition Updater.lnk").exists()

    # Release 2: a new installer build; the tray updater's run takes it over. An entry of an
    # earlier installation (the bare rundll32) gets the full path with the update.
    wine.reg_add(places.uninstall, "UninstallString", "rundll32 " + library)
    publish_next_installer(release.work, tree)
    assert update_now(wine, places.setup) == rc.kSomethingDone
    have, want = table_files(wine, places, NEXT_GENERATED)
    assert have == want
    assert wine.reg_query(places.key, "SetupVersion") == "0x4"
    assert md5(wine.path(places.setup + "\\orlin.exe")) == md5(WIN_BIN / "tests" / "orlin-next.exe")
    assert wine.reg_query(places.uninstall, "UninstallString") == uninstall

    # A repair from the release's files (as on a medium) while a program file is held open:
    # it is replaced at the restart.
    shutil.copytree(tree, wine.path("C:\\offline"))
    pellow = wine.path(places.product + "\\pellow.exe")
    pellow.write_bytes(b"damaged")
    holder = Holder(wine, places.product + "\\pellow.exe")
    try:
        code, _ = wine.run(places.setup + "\\orlin.exe", "/repair", "/verysilent", "/sfxstorage", "C:\\offline",
                           timeout=300)
    finally:
        holder.release()
    assert code == rc.kSomethingDone, hex(code)
    lines = read_log_lines(wine.path(places.setup + "\\setup.log"))
    assert any(l.startswith("Reboot set by filRenameOnReboot(") for l in lines), lines[-25:]
    assert pellow.read_bytes() == b"damaged"
    restart(wine)
    have, want = table_files(wine, places, NEXT_GENERATED)
    assert have == want

    # What the installer, the library and the tray updater wrote besides the table's files.
    for name in ("servers.def.lkg", "vantry.log", "orlin.exe"):
        assert wine.path(places.setup + "\\" + name).exists(), name

    # The uninstall from the list of programs, then the restart for the files it found in use.
    p = subprocess.run(["wine", "uninstaller", "--remove", DISPLAY_NAME], env=wine.env, capture_output=True,
                       text=True, timeout=600)
    assert p.returncode == 0, p.stderr[-2000:]
    assert not listed(wine)
    assert not wine.key_exists(places.key) and not wine.key_exists(places.uninstall)
    assert wine.reg_query(places.run, "Corvane PDA Edition Updater") is None
    restart(wine)
    assert left_below(wine, places.product) == []
    assert left_below(wine, wine.program_files + "\\Tessel Software") == []  # the vendor's folder it made
    assert left_below(wine, GROUP) == []
    assert not wine.key_exists(places.vendor_key)
    # The library's lines about the uninstall it ran outlive the setup folder.
    logs = list(wine.prefix.glob("drive_c/users/*/AppData/Local/Temp/vantry.log")) + \
        list(wine.prefix.glob("drive_c/users/*/Temp/vantry.log"))
    assert len(logs) == 1, logs
    text = logs[0].read_bytes().decode("latin-1")
    assert "Run: the installer ended with 0x20000000" in text and "RunSetup: result 0x20000000" in text, text
