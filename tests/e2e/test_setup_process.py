"""Every operation of the installer in the quiet modes against nginx: a fresh install
with the traces Windows users expect, repair, an update that finds nothing new, and an
uninstall that removes it all (a file in use at the next restart)."""
import shutil
import socket
import subprocess

import pytest

from conftest import HOST_BIN, KEYS, WIN_BIN, read_log_lines, write_server_list, SOFTWARE
from product import (KEY, GENERATED, NEXT_GENERATED, PRODUCT, TABLE_FILES, Holder, has, install_from, install_product,
                     installed_list, md5, publish_next_installer, requests_for, run, table_files)
import result_codes as rc
from ui_display import needs_display, show_on, xvfb  # noqa: F401 (fixture)

UNINSTALL = SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Uninstall\Corvane PDA Edition"
RUN = SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Run"
GROUP = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Corvane PDA Edition"


def test_install_repair_update_uninstall(wine, nginx, release):
    # Version 1 of the program package is the one a self-extracting setup carries.
    tree = release(program_versions=(1,))
    wine.env["ORLIN_RESTART_RECORD"] = "C:\\restart.txt"
    sfx = wine.path("C:\\sfx")
    sfx.mkdir()
    shutil.copy2(tree / "servers.def", sfx / "servers.def")

    code, lines = run(wine, "/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx")
    assert code == rc.kSomethingDone, lines[-20:]
    for name, path in table_files(wine).items():
        assert md5(path) == md5(GENERATED / "package" / name), name
    assert wine.path(PRODUCT + "\\Setup\\setup.ini").exists()
    assert wine.reg_query(KEY, "Label") == "Aug2004"
    assert wine.reg_query(KEY, "Version") == "1.0"
    assert "Corvane PDA Edition" in installed_list(wine)
    assert wine.reg_query(UNINSTALL, "UninstallString").endswith("\\Setup\\vantry.dll,RunSetup")
    assert wine.path(GROUP + "\\Corvane PDA Edition Updater.lnk").exists()
    assert b"URL=" in wine.path(GROUP + "\\Corvane Web Site.url").read_bytes()
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater").upper().endswith("PELLOW.EXE")

    # A repair takes the packages from the folder of the self-extracting setup.
    pellow = table_files(wine)["pellow.exe"]
    pellow.unlink()
    shutil.copytree(tree, wine.path("C:\\offline"))
    code, lines = run(wine, "/repair", "/verysilent", "/sfxstorage", "C:\\offline")
    assert code == rc.kSomethingDone, lines[-20:]
    assert md5(pellow) == md5(GENERATED / "package" / "pellow.exe")

    before = len(requests_for(nginx, release.name))
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kNothingDone, lines[-20:]
    # The next root of trust is asked for once at the start of every update.
    assert requests_for(nginx, release.name)[before:] == ["servers.def.stamp", "root-2.vpu",
                                                          "prod-av_pda_palm.vpu.stamp"]

    holder = Holder(wine, PRODUCT + "\\Instaide.dll")
    try:
        code, lines = run(wine, "/uninstall", "/verysilent")
    finally:
        holder.release()
    assert code == rc.kSomethingDone, lines[-20:]
    assert not pellow.exists() and not table_files(wine)["corvane.prc"].exists()
    assert wine.reg_query(KEY, "Label") is None and wine.reg_query(UNINSTALL, "DisplayName") is None
    assert wine.reg_query(RUN, "Corvane PDA Edition Updater") is None
    assert "Corvane PDA Edition" not in installed_list(wine)
    assert not wine.path(GROUP).exists()
    assert table_files(wine)["Instaide.dll"].exists()  # in use: removed at the next restart
    subprocess.run(["wineboot", "-r"], env=wine.env, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=wine.env, capture_output=True, timeout=120)
    assert not table_files(wine)["Instaide.dll"].exists()


def test_every_server_refusing_ends_with_the_last_connection_error(wine, tmp_path):
    ports = _refusing_servers(wine, 3)
    code, lines = run(wine, "/forceinstall", "/silent", "/sfxstorage", "C:\\sfx")
    assert code in (rc.kHostUnreachable, rc.kCannotConnect), (hex(code), lines[-30:])
    # Each server is tried once before the list runs out; the last failure is the result.
    end = next(i for i, l in enumerate(lines) if l.startswith("SelectCurrent: unable to find any suitable server"))
    tried = [l.split("'")[1] for l in lines[:end] if l.startswith("SelectCurrent: selected server")]
    assert sorted(tried) == ["s0", "s1", "s2"], tried
    assert ("127.0.0.1:%d" % ports[int(tried[-1][1])]) in lines[-1] or has(lines, "Cannot connect to 127.0.0.1")


def _install(wine, tree):
    code, lines = install_from(wine, tree)
    assert code == rc.kSomethingDone, lines[-20:]


def test_install_reports_its_statistics(wine, release, tmp_path):
    from stats_collector import StatsCollector
    collector = StatsCollector(tmp_path / "stats")
    try:
        _install(wine, release(program_versions=(1,), stats=collector.url("stats")))
        posts = collector.requests("POST")
        assert len(posts) == 1, posts
        lines = posts[0]["body"].split("\n")
        assert lines[:5][0] == "statver=2.00" and lines[3:5] == ["product=av_pda_palm", "version=3"]
        assert lines[5:7] == ["part.program=-1,3,1", "part.setup=3,3,1"], lines  # before, after, updated
        assert [l.split("=")[0] for l in lines[7:-1]] == ["guid", "os", "lang", "server", "files", "bytes", "tspan",
                                                         "status"]
        assert "server=t" in lines and "status=20000000" in lines
        files = int(next(l for l in lines if l.startswith("files="))[6:])
        assert files >= 6  # stamps, definitions and the three packages
    finally:
        collector.stop()


def test_new_setup_interface_library_comes_as_a_difference(wine, nginx, release):
    tree = release(program_versions=(1,))
    _install(wine, tree)
    setup = wine.path(PRODUCT + "\\Setup")
    old_vantry = (setup / "vantry.dll").read_bytes()

    # Release 2 over release 1's tree: only the setup-interface library changes.
    desc = release.work / "server.desc"
    text = desc.read_text().replace("version 3 %s" % (WIN_BIN / "vantry.dll"),
                                    "version 4 %s" % (WIN_BIN / "hold_file.exe"))
    desc.write_text(text)
    subprocess.run([str(HOST_BIN / "vputool"), "publish", "--key", str(KEYS / "private.pem"), "--from", str(tree),
                    str(desc), str(tree)], check=True, capture_output=True, timeout=120)
    before = len(requests_for(nginx, release.name))

    code, lines = run(wine, "/update", "/verysilent")
    fetched = requests_for(nginx, release.name)[before:]
    assert "vantry_av_pda_palm-4-3.vpu" in fetched and "vantry_av_pda_palm-4.vpu" not in fetched, fetched
    assert has(lines, "vantry: updated") and has(lines, "setup: same as previous"), lines[-30:]
    assert (setup / "vantry.dll").read_bytes() == (WIN_BIN / "hold_file.exe").read_bytes() != old_vantry
    # A new setup package always takes the forced path: the run hands over to the
    # installer waiting in setup.ovr (the setup-interface library's hand-over).
    assert code == rc.kNewSetupAvailable, hex(code)


def test_package_list_for_an_administrator(wine, release):
    tree = release(program_versions=(1,))
    shutil.copytree(tree, wine.path("C:\\pkgs"))
    wine.exe_path("orlin.exe")
    code, lines = run(wine, "/getvpus", "/verysilent", "/sfxstorage", "C:\\pkgs")
    assert code == rc.kSomethingDone, lines[-20:]
    ini = wine.path("C:\\orlin-bin\\admin.ini").read_bytes().decode("latin-1")
    listed = [l.split("=", 1)[1] for l in ini.split("\r\n") if l.lower().startswith("package")]
    assert listed == ["vantry_av_pda_palm-3.vpu", "orlin-3.vpu", "part-prg_av_pda_palm-3.vpu",
                      "part-setup_av_pda_palm-3.vpu", "prod-av_pda_palm.vpu", "servers.def", ""], ini


def test_setup_interface_library_drives_the_installed_product(wine, nginx, release):
    tree = release(program_versions=(1,))
    _install(wine, tree)
    setup = PRODUCT + "\\Setup"
    # The installation put its installer in place, and no copy of it waits: the library only runs it.
    assert wine.path(setup + "\\orlin.exe").read_bytes() == (WIN_BIN / "orlin.exe").read_bytes()
    assert not wine.path(setup + "\\setup.ovr").exists()

    def call(export, *args):
        code, out = wine.run(wine.exe_path("vantry_call.exe"), setup + "\\vantry.dll", export, *args)
        assert code == 0, out
        return dict(l.split("=", 1) for l in out.splitlines() if "=" in l and not l.startswith("exit="))

    out = call("UpdatePackages", "2", "none")
    assert (out["status"], out["result"].upper()) == ("0", "0X20000001"), out
    assert wine.path(setup + "\\orlin.exe").read_bytes() == (WIN_BIN / "orlin.exe").read_bytes()
    assert not wine.path(setup + "\\setup.ovr").exists()
    out = call("UpdateFilesEx", "2", "/overwrite")
    assert (out["status"], out["result"].upper()) == ("0", "0X20000001"), out


def test_new_installer_build_takes_over_in_one_update_run(wine, nginx, release):
    tree = release(program_versions=(1,))
    _install(wine, tree)
    setup = PRODUCT + "\\Setup"
    publish_next_installer(release.work, tree)
    table_files(wine)["pellow.exe"].unlink()

    def call(export, *args):
        code, out = wine.run(wine.exe_path("vantry_call.exe"), setup + "\\vantry.dll", export, *args)
        assert code == 0, out
        return dict(l.split("=", 1) for l in out.splitlines() if "=" in l and not l.startswith("exit="))

    out = call("UpdatePackages", "2", "none")
    assert out["status"] == "0", out
    assert wine.path(setup + "\\orlin.exe").read_bytes() == (WIN_BIN / "tests" / "orlin-next.exe").read_bytes()
    out = call("UpdateFilesEx", "2", "/overwrite")
    assert (out["status"], out["result"]) == ("0", "0x20000000"), out
    lines = read_log_lines(wine.path(setup + "\\setup.log"))
    assert "Running orlin-4 (4)" in lines
    for name, path in table_files(wine).items():
        assert md5(path) == md5(NEXT_GENERATED / "package" / name), name  # the new build's files
    assert wine.path(setup + "\\av_pda_palm-2.vpu").exists() and not wine.path(setup + "\\av_pda_palm-1.vpu").exists()


def _refusing_servers(wine, count):
    """C:\\sfx\\servers.def naming servers on loopback ports where nothing listens; their ports."""
    sfx = wine.path("C:\\sfx")
    sfx.mkdir(exist_ok=True)
    ports = []
    for _ in range(count):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        ports.append(s.getsockname()[1])
        s.close()
    write_server_list(sfx / "servers.def", [
        {"name": "s%d" % i, "url": "http://127.0.0.1:%d/" % p, "products": "av_pda_palm", "available": 1}
        for i, p in enumerate(ports)])
    return ports


def _drive(wine, *args):
    """The installer under ui_drive (pages and boxes answered); (exit code, output, pages)."""
    code, out = wine.run(wine.exe_path("ui_drive.exe"), *args[:args.index("--") + 1], wine.exe_path("orlin.exe"),
                         *args[args.index("--") + 1:], timeout=180)
    return code, out, [line[5:] for line in out.splitlines() if line.startswith("page=")]


def _packages_step_fails(wine, release, mode):
    # An installed product whose setup folder lacks the program package it names.
    tree = release()
    install_product(wine, tree, extra=["prod-av_pda_palm.vpu", "part-prg_av_pda_palm-7.vpu",
                                       "part-setup_av_pda_palm-3.vpu"])
    (wine.path(SETUP_FOLDER) / "setup.ini").write_bytes(
        b"[Groups]\r\nGroup1=av_pda_palm\r\n[Parts]\r\npart.program=prg_av_pda_palm-7\r\n"
        b"part.setup=setup_av_pda_palm-3\r\n")
    code, out, _ = _drive(wine, "--", "/refresh", "/savelog", "C:\\run.log", *mode)
    lines = read_log_lines(wine.path("C:\\run.log"))
    assert code == rc.kBrokenPackage, (hex(code), out, lines[-15:])
    assert has(lines, "Error processing packages. 0x20000011")
    boxes = [line for line in out.splitlines() if line.startswith("msgbox=")]
    # The box is the Gui mode's only; the quiet modes report by the code alone.
    assert boxes == (["msgbox=Error|Error processing packages.  Please use full update."] if not mode else []), out
    for name, folder in {"Instaide.dll": "C:\\Corvane", "pellow.exe": "C:\\Corvane"}.items():
        assert wine.path(folder + "\\" + name).read_bytes().startswith(b"an older ")


def _failed_install_saves_nothing(wine, release):
    _refusing_servers(wine, 2)
    code, lines = run(wine, "/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx")
    assert code & 0xF0000000 == rc.kSomethingDone and code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
    assert wine.reg_query(KEY, "SetupVersion") is None and wine.reg_query(KEY, "Label") is None
    assert not wine.path(PRODUCT + "\\Setup\\setup.ini").exists()


def _proxy_page_again_then_cancel(wine, release):
    _refusing_servers(wine, 2)
    code, out, pages = _drive(wine, "/direct", "/proxycancel", "2", "--", "/forceinstall", "/sfxstorage", "C:\\sfx")
    assert code == 1223, (code, out)
    # Every server failed after the wizard's proxy page: the page comes again, and its
    # Cancel ends the run.
    assert pages[:5] == ["welcome", "readme", "licence", "proxy", "destination"], out
    assert pages.count("proxy") == 2 and pages[-2:] == ["proxy", "finished"], out
    assert "information" not in pages, out
    for name in TABLE_FILES:
        assert not wine.path(PRODUCT + "\\" + name).exists()


def _uninstall_removes_the_user_key(wine, release):
    install_product(wine, release())
    user_key = "HKCU" + KEY[4:]
    wine.reg_add(user_key, "LastCheck", "1")
    wine.reg_add(user_key + "\\Proxy", "Mode", 1, "REG_DWORD")
    code, lines = run(wine, "/uninstall", "/verysilent")
    assert code == rc.kSomethingDone, (hex(code), lines[-15:])
    assert wine.reg_query(user_key, "LastCheck") is None and wine.reg_query(user_key + "\\Proxy", "Mode") is None
    assert wine.reg_query(KEY, "SetupVersion") is None


SETUP_FOLDER = "C:\\Corvane\\Setup"
FAILURE_PATHS = [
    pytest.param(lambda w, r: _packages_step_fails(w, r, ()), True, id="install-packages-gui", marks=needs_display),
    pytest.param(lambda w, r: _packages_step_fails(w, r, ("/verysilent",)), True, id="install-packages-quiet",
                 marks=needs_display),
    pytest.param(_failed_install_saves_nothing, False, id="failed-install-saves-no-settings"),
    pytest.param(_proxy_page_again_then_cancel, True, id="gui-proxy-page-again-cancel", marks=needs_display),
    pytest.param(_uninstall_removes_the_user_key, False, id="uninstall-removes-hkcu-key"),
]


@pytest.mark.parametrize("case,display", FAILURE_PATHS)
def test_failure_paths_of_the_setup_process(wine, release, request, case, display):
    if display:
        show_on(wine, request.getfixturevalue("xvfb"))
    case(wine, release)
