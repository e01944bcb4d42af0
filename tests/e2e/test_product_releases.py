"""A product over three releases against nginx: releases 1, 2 and 3 carry installer builds
3, 4 and 5 (each forbidding the build before it) and each its own program files. Every
setup a user ever downloaded installs the newest release whole, every installation updates
straight to the newest release with one update run, and nothing older served again is
ever taken. One row of the table is one user's story; rows run apart so that they spread
over the test workers."""
import shutil

import pytest

from conftest import WIN_BIN, read_log_lines, sign_file, SOFTWARE
from product import (product_key, GENERATED, NEXT2_GENERATED, NEXT_GENERATED, PRODUCT, TABLE_FILES, install_from, installed_list,
                     md5, publish_next_installer, publish_third_installer, table_files, update_now)
import result_codes as rc
from test_sfx_setup import make_setup
from test_ui_install import desktop, drive, keep_shots  # noqa: F401 (fixture)
from ui_display import needs_display, xvfb  # noqa: F401 (fixture)

SETUP = PRODUCT + "\\Setup"
UNINSTALL = SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Uninstall\Corvane PDA Edition"
RUN = SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Run"
GROUP = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane PDA Edition"

# What each release installs: its installer build, the program files' table, the program part.
RELEASES = {
    1: (3, GENERATED, WIN_BIN / "orlin.exe"),
    2: (4, NEXT_GENERATED, WIN_BIN / "tests" / "orlin-next.exe"),
    3: (5, NEXT2_GENERATED, WIN_BIN / "tests" / "orlin-next2.exe"),
}

OLDER_VERSION = rc.kOlderVersion


def key(oem=None):
    return product_key(oem=oem)


class Server:
    """The row's own server folder with the three releases published one after another;
    serve(n) puts release n's signed files there (as a replaying server would)."""

    def __init__(self, release):
        self.root = release(program_versions=(1,))
        self.work = release.work
        self.snapshots = {}
        self._keep(1)
        publish_next_installer(self.work, self.root)
        self._keep(2)
        publish_third_installer(self.work, self.root)
        self._keep(3)

    def _keep(self, n):
        self.snapshots[n] = self.work / ("release%d" % n)
        shutil.copytree(self.root, self.snapshots[n])

    def serve(self, n):
        shutil.rmtree(self.root)
        shutil.copytree(self.snapshots[n], self.root)


def test_forbidden_build_without_a_newer_one_installs_nothing(wine, nginx, release):
    """The server forbids build 3 but offers no newer installer: the installation ends with
    a clear code and leaves no trace that would make the product look installed."""
    tree = release(program_versions=(1,), forbid=(3,))
    code, lines = install_from(wine, tree)
    assert code == rc.kNeedNewerSetup, (hex(code), lines[-20:])
    assert any("Build 3 is forbidden and the server has no newer setup (3)" in l for l in lines)
    assert wine.reg_query(key(), "SetupVersion") is None
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater") is None
    assert not any("pellow.exe /init" in l for l in lines)
    assert not wine.path(PRODUCT + "\\pellow.exe").exists()


def test_a_newer_build_that_is_this_one_is_not_handed_over_to(wine, nginx, release):
    # Build 3's own program published as build 4: the new setup would be this one again.
    tree = release(program_versions=(1,), orlin_version=4, forbid=(3,))
    code, lines = install_from(wine, tree)
    assert code == rc.kNewSetupDownloadFailed, (hex(code), lines[-20:])
    assert any(l.endswith("setup.ovr' is this installer itself; not run") for l in lines), lines[-20:]
    assert not any(l.startswith("HandOverInstall: ") for l in lines)
    assert wine.reg_query(key(), "SetupVersion") is None
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater") is None


# A fresh installation from a server whose installer is not this build's: handed over to a
# newer build only, and successful only when that build installs.
HAND_OVER_ROWS = [
    # The new build asks for yet another one (0x20000010): it installed nothing, so the
    # hand-over failed.
    dict(id="new-build-asks-for-another", orlin_version=4, forbid=(3,), stand_in_exit="20000010", code=rc.kNewSetupDownloadFailed,
         line="HandOverInstall: the new setup ended with 0x20000010"),
    # One build older than this one: a downgrade, refused before anything is fetched.
    dict(id="server-one-build-older", orlin_version=2, forbid=(), stand_in_exit=None, code=rc.kOlderVersion,
         line="ERROR: The server's setup build 2 is older than this one (3); refused"),
]


@pytest.mark.parametrize("row", HAND_OVER_ROWS, ids=[r["id"] for r in HAND_OVER_ROWS])
def test_an_installation_hands_over_only_to_a_newer_build_that_installs(wine, nginx, release, row):
    program = None
    if row["stand_in_exit"]:
        # The stand-in is the new build; it answers from stand_in.ini beside it in Setup.
        program = WIN_BIN / "orlin_stand_in.exe"
        setup = wine.path(SETUP)
        setup.mkdir(parents=True)
        (setup / "stand_in.ini").write_bytes(b"[Run1]\r\nExit=%s\r\n" % row["stand_in_exit"].encode())
    tree = release(program_versions=(1,), orlin_version=row["orlin_version"], forbid=row["forbid"],
                   orlin_program=program)
    code, lines = install_from(wine, tree)
    assert code == row["code"], (hex(code), lines[-20:])
    assert row["line"] in lines, lines[-20:]
    if program:
        assert (wine.path(SETUP) / "stand_in.calls").read_text().count("\n") == 1
    else:
        assert not any(l.startswith("HandOverInstall") for l in lines), lines[-20:]
    assert wine.reg_query(key(), "SetupVersion") is None
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater") is None


def installed_files(wine, root=PRODUCT):
    """The file table's files of the installation under root, by their digests."""
    return {name: md5(path) for name, path in table_files(wine, root).items()}


def assert_release_installed(wine, n, oem=None):
    build, table, installer = RELEASES[n]
    assert installed_files(wine) == {name: md5(table / "package" / name) for name in TABLE_FILES}
    assert wine.reg_query(key(oem), "SetupVersion") == "0x%x" % build
    ini = wine.path(SETUP + "\\setup.ini").read_bytes().decode("latin-1")
    assert "part.setup=setup_av_pda_palm-%x\r\n" % build in ini, ini
    assert "Corvane PDA Edition" in installed_list(wine)
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater").upper().endswith("PELLOW.EXE")
    assert wine.path(GROUP + "\\Corvane PDA Edition Updater.lnk").exists()
    # The installer the setup-interface library runs, left by the installation, is the release's,
    # and no copy of it waits beside it.
    assert md5(wine.path(SETUP + "\\orlin.exe")) == md5(installer)
    assert not wine.path(SETUP + "\\setup.ovr").exists()


def setup_folder_state(wine):
    """The installer, its library and the packages and definitions of the installed release
    (the logs, settings and server lists aside)."""
    folder = wine.path(SETUP)
    return {p.name: md5(p) for p in folder.iterdir() if p.is_file() and p.suffix != ".log"
            and p.name != "setup.ini" and not p.name.startswith("servers")}


def assert_replays_change_nothing(wine, server):
    """Release 1's and 2's signed files served again, then release 3 with build 3's full
    installer package under the name of build 5's."""
    before = (installed_files(wine), setup_folder_state(wine), wine.reg_query(key(), "SetupVersion"))
    for n in (1, 2):
        server.serve(n)
        assert update_now(wine, SETUP) == OLDER_VERSION, n
        assert (installed_files(wine), setup_folder_state(wine), wine.reg_query(key(), "SetupVersion")) == before, n
    lines = read_log_lines(wine.path(SETUP + "\\setup.log"))
    assert any("prod-av_pda_palm.vpu of the server lists part" in l and "here; refused" in l for l in lines), lines[-20:]

    # Build 3's package, signed by the maker and of the size the part file names for build 5,
    # passes every check but the part file's signature.
    server.serve(3)
    old = (server.snapshots[1] / "orlin-3.vpu").read_bytes()[:-48]
    size = (server.root / "orlin-5.vpu").stat().st_size - 48
    (server.root / "orlin-5.vpu").write_bytes(old[:size].ljust(size, b"\0"))
    sign_file(server.root / "orlin-5.vpu", "binary")
    assert (server.root / "orlin-5.vpu").stat().st_size == size + 48
    wine.path(SETUP + "\\orlin-5.vpu").unlink()
    code = update_now(wine, SETUP)
    assert code == rc.kBrokenPackage, hex(code)
    assert not wine.path(SETUP + "\\setup.ovr").exists()
    assert md5(wine.path(SETUP + "\\orlin.exe")) == md5(RELEASES[3][2])
    assert not wine.path(SETUP + "\\orlin-5.vpu").exists()
    assert installed_files(wine) == before[0]
    lines = read_log_lines(wine.path(SETUP + "\\setup.log"))
    assert any(l.endswith("orlin-5.vpu does not match its part file; deleted") for l in lines), lines[-20:]


def web_setup_of_release_1_after_release_3(wine, server):
    setup = make_setup(server.snapshots[1], "web", wine.path("C:\\Downloads\\setup.exe"))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=600)
    assert code == rc.kSomethingDone, hex(code)
    assert_release_installed(wine, 3)
    # Build 5 took over in the same run and is the installed installer.
    assert md5(wine.path(SETUP + "\\orlin.exe")) == md5(RELEASES[3][2])
    lines = read_log_lines(wine.path(SETUP + "\\setup.log"))
    assert "Running orlin-5 (5)" in lines and "HandOverInstall: the new setup ended with 0x20000000" in lines
    assert setup.exists()
    assert_replays_change_nothing(wine, server)


def offline_setup_of_release_2_then_one_update(wine, server):
    make_setup(server.snapshots[2], "offline", wine.path("C:\\Media\\setup.exe"))
    code, _ = wine.run("C:\\Media\\setup.exe", "/verysilent", timeout=600)
    assert code == rc.kSomethingDone, hex(code)
    assert_release_installed(wine, 2)
    assert update_now(wine, SETUP) == rc.kSomethingDone
    assert_release_installed(wine, 3)


def release_1_updates_straight_to_release_3(wine, server):
    server.serve(1)
    code, lines = install_from(wine, server.root)
    assert code == rc.kSomethingDone, lines[-20:]
    assert_release_installed(wine, 1)
    server.serve(3)
    assert update_now(wine, SETUP) == rc.kSomethingDone
    assert_release_installed(wine, 3)


def oem_installation_updates_and_stays_oem(wine, server):
    server.serve(1)
    code, lines = install_from(wine, server.root, "/oem", "ACME-2")
    assert code == rc.kSomethingDone, lines[-20:]
    assert_release_installed(wine, 1, oem="ACME-2")
    server.serve(3)
    assert update_now(wine, SETUP) == rc.kSomethingDone
    assert_release_installed(wine, 3, oem="ACME-2")
    assert wine.reg_query(key(), "SetupVersion") is None  # the plain product was never touched
    assert wine.reg_query(UNINSTALL, "UninstallString").endswith("RunSetup ACME-2")
    # The installed installer run without "/oem" works on the OEM's product too.
    code, _ = wine.run(SETUP + "\\orlin.exe", "/checkupdate", "/verysilent")
    assert code == rc.kNothingDone, hex(code)
    lines = read_log_lines(wine.path(SETUP + "\\setup.log"))
    assert "OEM id ACME-2 taken from %s\\setup.ini" % SETUP in lines
    assert "Old version: 5 (5)" in lines


@pytest.mark.parametrize("story", [
    web_setup_of_release_1_after_release_3,
    offline_setup_of_release_2_then_one_update,
    release_1_updates_straight_to_release_3,
    oem_installation_updates_and_stays_oem,
], ids=lambda f: f.__name__)
def test_release_matrix(wine, nginx, release, story):
    story(wine, Server(release))


@needs_display
def test_wizard_answered_once_when_a_newer_build_takes_over(desktop, release):
    """With the wizard, the user answers its pages once: the new build installs into the
    folder chosen there, showing its progress."""
    tree = release(program_versions=(1,))
    publish_next_installer(release.work, tree)
    shutil.copy2(tree / "servers.def", desktop.path("C:\\sfx\\servers.def"))
    code, out, _ = drive(desktop, "/anyprocess", "/folders", "C:\\Corvane Chosen")
    keep_shots(desktop, "handover")
    assert code == rc.kSomethingDone, out
    # Progress pages come and go between them (some flash by); the questions come once.
    questions = [line[5:] for line in out.splitlines() if line.startswith("page=") and line != "page=progress"]
    assert questions == ["welcome", "readme", "licence", "proxy", "destination", "information"], out
    assert {name: md5(wine_path) for name, wine_path in (
        (n, desktop.path("C:\\Corvane Chosen" + ("\\DATA" if f.endswith("DATA") else "") + "\\" + n))
        for n, f in TABLE_FILES.items())} == {n: md5(NEXT_GENERATED / "package" / n) for n in TABLE_FILES}
    assert desktop.reg_query(key(), "SetupVersion") == "0x4"
