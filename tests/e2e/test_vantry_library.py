"""The setup-interface library vantry.dll, called by export name the way the tray
updater calls it: with a stand-in for the installer whose exit codes and files a test
chooses, and with the real installer for what it already does."""
import re
import shutil
import struct
import subprocess

import pytest

from conftest import WIN_BIN, read_log_lines, PROGRAM_FILES
from product import KEY, plant_installation
import result_codes as rc

# An install folder with a blank in its name: every path in a command line is quoted.
SETUP = PROGRAM_FILES + "\\Corvane\\Setup"
INSTALLER = SETUP + "\\orlin.exe"

def _setup_folder(wine, installer="orlin_stand_in.exe"):
    folder = wine.path(SETUP)
    folder.mkdir(parents=True)
    shutil.copy2(WIN_BIN / "vantry.dll", folder / "vantry.dll")
    shutil.copy2(WIN_BIN / installer, folder / "orlin.exe")
    return folder


def _runs(folder, *groups):
    """The stand-in's answers: one dict of keys per run."""
    text = "".join("[Run%d]\r\n" % (i + 1) + "".join("%s=%s\r\n" % kv for kv in g.items())
                   for i, g in enumerate(groups))
    (folder / "stand_in.ini").write_bytes(text.encode("latin-1"))


def _calls(folder):
    p = folder / "stand_in.calls"
    if not p.exists():
        return []
    out = []
    for line in p.read_bytes().decode("latin-1").splitlines():
        m = re.match(r"^size=(\d+) cmd=(.*)$", line)
        out.append((int(m.group(1)), m.group(2)))
    return out


def run_command_line(wine, text):
    """Runs a command line exactly as given (as the system runs an uninstall string)."""
    env = dict(wine.env, RUNEXIT_CMDLINE=text)
    p = subprocess.run(["wine", str(WIN_BIN / "runexit.exe")], env=env, capture_output=True, text=True, timeout=120)
    m = re.search(r"exit=0x([0-9A-Fa-f]{8})", p.stdout)
    assert m, p.stdout
    return int(m.group(1), 16), p.stdout


def call(wine, export, *args):
    """Calls one export of the library in the setup folder; returns its printed values."""
    code, out = wine.run(wine.exe_path("vantry_call.exe"), SETUP + "\\vantry.dll", export, *args)
    assert code == 0, out
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line and not line.startswith("exit="))


def _ini_group(folder, group):
    text = (folder / "setup.ini").read_bytes().decode("latin-1")
    m = re.search(r"^\[%s\]\r?\n((?:[^\[].*\r?\n?)*)" % re.escape(group), text, re.M)
    return dict(line.split("=", 1) for line in (m.group(1).splitlines() if m else []) if "=" in line)


def test_exports_run_the_installer_with_their_switches_and_hand_back_its_code(wine):
    folder = _setup_folder(wine)
    cases = [
        # export and arguments, the installer's exit code, expected switches, status
        (("UpdatePackages", "2", "none"), rc.kSomethingDone, "/downloadpkgs /verysilent", 0),
        (("UpdatePackages", "1", "/progress"), rc.kNothingDone, "/downloadpkgs /silent /progress", 0),
        (("UpdateFilesEx", "1", "/progress /overwrite"), rc.kRestartRequired, "/refresh /silent /progress /overwrite", 0),
        (("UpdateFilesEx", "2", "-OVERWRITE"), rc.kNotSupported, "/refresh /verysilent /overwrite", 2),
        (("UpdatePackages", "2", ""), 1460, "/downloadpkgs /verysilent", 1),
        (("UpdatePackages", "1", "/progress"), 0xC0000005, "/downloadpkgs /silent /progress", 2),
    ]
    _runs(folder, *[{"Exit": "%08X" % c[1]} for c in cases])
    for i, (args, exit_code, switches, status) in enumerate(cases):
        out = call(wine, *args)
        assert (int(out["status"]), int(out["result"], 16)) == (status, exit_code), args
        assert _calls(folder)[i][1] == '"%s" %s' % (INSTALLER, switches), args


def test_dialog_summary_and_uninstall_entries(wine):
    folder = _setup_folder(wine)
    _runs(folder, {"Exit": "20000001"}, {"Exit": "4C7"}, {"Exit": "20000019"}, {"Exit": "20000001"},
          {"Exit": "20000000"}, {"Exit": "20000000"})
    assert call(wine, "SetProxyDialog")["status"] == "0"  # closed with OK
    assert call(wine, "SetProxyDialog")["status"] == "0"  # cancelled (1223)
    assert int(call(wine, "SetProxyDialog")["status"]) == rc.kNotSupported  # no dialog in this build
    assert call(wine, "StopStat")["status"] == "0"
    # The uninstall string: rundll32, the library, ",RunSetup" and the OEM id when there is one.
    for tail in (",RunSetup ACME-2", ",RunSetup"):
        code, out = run_command_line(wine, 'rundll32.exe "%s\\vantry.dll"%s' % (SETUP, tail))
        assert code == 0, out
    cmds = [c for _, c in _calls(folder)]
    assert cmds[:4] == ['"%s" /setproxy' % INSTALLER] * 3 + ['"%s" /stopstat /silent /progress' % INSTALLER]
    assert cmds[4:] == ['"%s" /uninstall /oem ACME-2' % INSTALLER, '"%s" /uninstall' % INSTALLER]


@pytest.mark.parametrize("args", [
    ("UpdatePackages", "1", "/progress /destpath C:\\elsewhere"),  # a switch with a value
    ("UpdatePackages", "2", "calc.exe"),
    ("UpdateFilesEx", "3", "/overwrite"),  # no such mode
    ("UpdateFilesEx", "0", "none"),
])
def test_switch_texts_and_modes_outside_the_contract_run_nothing(wine, args):
    folder = _setup_folder(wine)
    out = call(wine, *args)
    assert (out["status"], int(out["result"], 16)) == ("2", 87)
    assert _calls(folder) == []
    assert "refused" in (folder / "vantry.log").read_bytes().decode("latin-1")


def test_bad_oem_id_in_the_uninstall_string_runs_nothing(wine):
    folder = _setup_folder(wine)
    code, _ = run_command_line(wine, 'rundll32.exe "%s\\vantry.dll",RunSetup x" /forceinstall' % SETUP)
    assert code == 0
    assert _calls(folder) == []
    assert "OEM id 'x\" /forceinstall' refused" in (folder / "vantry.log").read_bytes().decode("latin-1")


def test_new_installer_build_takes_over_in_the_same_call(wine):
    folder = _setup_folder(wine)
    old_size = (folder / "orlin.exe").stat().st_size
    new_build = (WIN_BIN / "orlin_stand_in.exe").read_bytes() + b"NEW BUILD"
    (folder / "setup.ovr").write_bytes(new_build)
    _runs(folder, {"Exit": "20000010"}, {"Exit": "20000000"})
    out = call(wine, "UpdatePackages", "1", "/progress")
    assert (out["status"], out["result"]) == ("0", "0x20000000")
    cmd = '"%s" /downloadpkgs /silent /progress' % INSTALLER
    assert _calls(folder) == [(old_size, cmd), (len(new_build), cmd)]
    assert not (folder / "setup.ovr").exists()
    assert (folder / "orlin.exe").read_bytes() == new_build


@pytest.mark.parametrize("waiting, result", [
    (None, 2),               # the installer said a new build waits, but there is none
    (b"not a program", 193),  # never put in the installer's place
])
def test_hand_over_without_a_usable_new_build_fails(wine, waiting, result):
    folder = _setup_folder(wine)
    installer = (folder / "orlin.exe").read_bytes()
    if waiting is not None:
        (folder / "setup.ovr").write_bytes(waiting)
    _runs(folder, {"Exit": "20000010"})
    out = call(wine, "UpdatePackages", "2", "none")
    assert (out["status"], int(out["result"], 16)) == ("2", result)
    assert len(_calls(folder)) == 1
    assert (folder / "orlin.exe").read_bytes() == installer
    if waiting is not None:
        assert (folder / "setup.ovr").read_bytes() == waiting


def test_hand_overs_are_limited(wine):
    # Every build asks for a newer one: two hand-overs, then the call gives up.
    folder = _setup_folder(wine)
    (folder / "setup.ovr").write_bytes((WIN_BIN / "orlin_stand_in.exe").read_bytes())
    _runs(folder, *[{"Exit": "20000010", "CopySelf": "setup.ovr"}] * 4)
    out = call(wine, "UpdateFilesEx", "2", "/overwrite")
    assert (out["status"], out["result"]) == ("2", "0x20000010")
    assert len(_calls(folder)) == 3


def test_cycle_start_part_versions_and_reboot_marker(wine):
    folder = _setup_folder(wine)
    (folder / "setup.ini").write_bytes(
        b"[Parts]\r\npart.program=av_pda_palm-1a\r\npart.setup=setup_av_pda_palm-4\r\n"
        b"[UpdateSummary]\r\nDldFiles=7\r\nLastErrorMsg=old error\r\nPrgOld=1\r\n")
    assert call(wine, "StartStat")["status"] == "0"
    summary = _ini_group(folder, "UpdateSummary")
    assert {k: summary[k] for k in ("SetupOld", "PrgOld", "VPSOld")} == {"SetupOld": "4", "PrgOld": "26", "VPSOld": "0"}
    assert int(summary["UpdateStartTime"]) > 0
    assert "DldFiles" not in summary and "LastErrorMsg" not in summary  # a new cycle starts from nothing
    assert _ini_group(folder, "Parts")["part.program"] == "av_pda_palm-1a"

    assert call(wine, "GetPartVersions") == {"status": "0", "build": "26"}
    for text, status in (("av_pda_palm", 13), ("av_pda_palm-", 13), ("av_pda_palm-ffffffff", 13)):
        (folder / "setup.ini").write_bytes(b"[Parts]\r\npart.program=" + text.encode() + b"\r\n")
        assert int(call(wine, "GetPartVersions")["status"]) == status, text
    (folder / "setup.ini").unlink()
    assert call(wine, "GetPartVersions")["status"] == "2"

    assert call(wine, "IsRebootNeeded")["status"] == "0"
    (folder / "reboot.txt").write_bytes(b"")
    assert call(wine, "IsRebootNeeded")["status"] == "1"


def _with_file_version(data: bytes, build: int) -> bytes:
    """The library's bytes with the build of its fixed file version changed."""
    at = data.index(struct.pack("<I", 0xFEEF04BD), data.index("VS_VERSION_INFO".encode("utf-16-le")))
    ls, = struct.unpack_from("<I", data, at + 12)
    return data[:at + 12] + struct.pack("<I", build << 16 | (ls & 0xFFFF)) + data[at + 16:]


def test_newer_library_copy_is_named_only_when_newer(wine):
    folder = _setup_folder(wine)
    library = (WIN_BIN / "vantry.dll").read_bytes()
    assert call(wine, "Gimme") == {"status": "0", "path": ""}
    # A newer version that does not carry a valid signature (the patched version breaks it)
    # is not named either: only the next signed build is.
    for copy, path in ((library, ""), (_with_file_version(library, 2), ""), (b"plain text", ""),
                       (_with_file_version(library, 9), ""),
                       ((WIN_BIN / "tests" / "vantry-next.dll").read_bytes(), SETUP + "\\vantry.ovr")):
        (folder / "vantry.ovr").write_bytes(copy)
        assert call(wine, "Gimme") == {"status": "0", "path": path}
    assert call(wine, "Gimme", "10") == {"status": "122", "path": ""}  # too small for the path


def test_real_installer_receives_the_switches(wine):
    folder = _setup_folder(wine, "orlin.exe")
    plant_installation(wine, SETUP[:-len("\\Setup")])
    for args, switches in ((("UpdatePackages", "1", "/progress"), "/downloadpkgs /silent /progress"),
                           (("UpdateFilesEx", "2", "/overwrite"), "/refresh /verysilent /overwrite")):
        out = call(wine, *args)
        lines = read_log_lines(folder / "setup.log")
        assert "Cmdline: %s " % switches in lines  # the text after the program's name
        returned = [l for l in lines if l.startswith("Return code: ")][-1]
        assert returned.startswith("Return code: %s [" % out["result"])
        assert out["status"] == "2"  # neither step is available in this build yet


def test_oem_installation_id_is_passed_to_every_run(wine):
    folder = _setup_folder(wine)
    (folder / "setup.ini").write_bytes(b"[Info]\r\nOemID=ACME-2\r\n")
    _runs(folder, *[{"Exit": "20000001"}] * 4)
    call(wine, "UpdatePackages", "2", "none")
    call(wine, "UpdateFilesEx", "1", "/progress /overwrite")
    call(wine, "SetProxyDialog")
    code, out = run_command_line(wine, 'rundll32.exe "%s\\vantry.dll",RunSetup' % SETUP)
    assert code == 0, out
    assert [c for _, c in _calls(folder)] == [
        '"%s" /downloadpkgs /oem ACME-2 /verysilent' % INSTALLER,
        '"%s" /refresh /oem ACME-2 /silent /progress /overwrite' % INSTALLER,
        '"%s" /setproxy /oem ACME-2' % INSTALLER,
        '"%s" /uninstall /oem ACME-2' % INSTALLER]
    # The OEM installation's reboot marker carries its id.
    assert call(wine, "IsRebootNeeded")["status"] == "0"
    (folder / "rebootACME-2.txt").write_bytes(b"")
    assert call(wine, "IsRebootNeeded")["status"] == "1"

    (folder / "setup.ini").write_bytes(b"[Info]\r\nOemID=x /forceinstall\r\n")
    call(wine, "UpdatePackages", "2", "none")
    assert _calls(folder)[-1][1] == '"%s" /downloadpkgs /verysilent' % INSTALLER
    assert "OemID 'x /forceinstall'" in (folder / "vantry.log").read_bytes().decode("latin-1")


@pytest.mark.parametrize("version", ["winxp", None])
def test_uninstall_string_logs_how_the_installer_was_started(wine, version):
    """The library decides before it starts the installer: directly on systems before
    Vista or under an elevated token, through "runas" otherwise (Wine asks nothing and
    starts it as usual); either way the installer's code comes back and the log says which."""
    folder = _setup_folder(wine)
    _runs(folder, {"Exit": "20000000"})
    if version:
        wine.reg_add(r"HKCU\Software\Wine", "Version", version)
    code, out = run_command_line(wine, 'rundll32.exe "%s\\vantry.dll",RunSetup' % SETUP)
    assert code == 0, out
    assert [c for _, c in _calls(folder)] == ['"%s" /uninstall' % INSTALLER]
    text = (folder / "vantry.log").read_bytes().decode("latin-1")
    started = re.findall(r"Run: the installer started (directly|through runas)", text)
    assert len(started) == 1, text
    assert "RunSetup: result 0x20000000" in text
    if version == "winxp":
        assert started == ["directly"]
    print("Wine's default system:", started[0])
