"""The installer's run frame under Wine: log lines, result codes, the saved log and the
single-instance lock, on a machine where the product is not installed."""
import subprocess
import time

from conftest import WIN_BIN, read_log_entries, read_log_lines, SOFTWARE
import result_codes as rc


def _setup_folder(wine):
    pf = wine.reg_query(SOFTWARE + r"\Microsoft\Windows\CurrentVersion", "ProgramFilesDir")
    return pf + "\\Tessel Software\\Corvane PDA Edition\\Setup"


def test_uninstall_without_product_ends_not_supported_and_saves_the_log(wine):
    code, _ = wine.orlin("/uninstall", "/verysilent", "/foo", "/savelog", "C:\\x.log")
    assert code == rc.kNotSupported
    entries = read_log_entries(wine.path("C:\\x.log"))
    # Level and category are kept with each line: a Minimal line is all that a log
    # written with LogVerbosity 0 holds.
    assert entries[0][:2] == ("min", "gen") and entries[0][2].startswith("Started: ")
    assert entries[-1][:2] == ("min", "gen") and entries[-1][2].startswith("Stopped: ")
    for want in [("min", "gen", "Running orlin-3 (3)"), ("min", "gen", "Old version: ffffffff (-1)"),
                 ("vrb", "gen", "Ignoring cmdline switch: /foo"),
                 ("min", "gen", "Return code: 0x20000019 [Unknown error]"),
                 ("vrb", "gen", "Operation set to INST_OP_UNINSTALL")]:
        assert want in entries, want
    cmdline = [e for e in entries if e[2].startswith("Cmdline: ")]
    assert len(cmdline) == 1 and cmdline[0][:2] == ("min", "gen")
    assert "/uninstall /verysilent /foo /savelog C:\\x.log" in cmdline[0][2]
    # The file ends with two empty lines; an uninstall writes no setup.log.
    assert wine.path("C:\\x.log").read_bytes().endswith(b"\r\n\r\n\r\n")
    assert not list(wine.prefix.joinpath("drive_c").rglob("setup.log"))


def test_oem_id_that_leads_out_of_the_setup_folder_is_ignored(wine):
    code, _ = wine.orlin("/uninstall", "/verysilent", "/oem", "..\\..\\x", "/savelog", "C:\\oem.log")
    assert code == rc.kNotSupported
    lines = read_log_lines(wine.path("C:\\oem.log"))
    assert "ERROR:FirstSwitchPass, OEM id '..\\..\\x' refused: only letters, digits, '_', '-' and '.' are allowed" in lines
    assert "Return code: 0x20000019 [Unknown error]" in lines
    assert not list(wine.prefix.joinpath("drive_c").rglob("reboot*.txt"))


def test_quoted_value_with_blanks_is_one_argument(wine):
    # The command line a user types: orlin.exe /uninstall /verysilent /savelog "C:\a b\x.log"
    wine.path("C:\\a b").mkdir()
    code, _ = wine.orlin("/uninstall", "/verysilent", "/savelog", "C:\\a b\\x.log")
    assert code == rc.kNotSupported
    lines = read_log_lines(wine.path("C:\\a b\\x.log"))
    # The admin.ini command line (none here) follows after a blank.
    assert [l.rstrip() for l in lines if l.startswith("Cmdline: ")] == [
        'Cmdline: /uninstall /verysilent /savelog "C:\\a b\\x.log"']


def test_version_box_is_nothing_done_and_writes_no_log(wine):
    code, _ = wine.orlin("/v")
    assert code == rc.kNothingDone
    assert not list(wine.prefix.joinpath("drive_c").rglob("setup.log"))


def test_secret_switch_value_is_not_logged(wine):
    code, _ = wine.orlin("/uninstall", "/updsvcuser", "svc", "/updsvcpwd", "Pa55word", "/savelog", "C:\\p.log")
    assert code == rc.kNotSupported
    text = wine.path("C:\\p.log").read_bytes().decode("latin-1")
    assert "Pa55word" not in text
    assert "/updsvcpwd ***" in text


def test_second_instance_is_refused_while_the_mutex_is_held(wine):
    holder = wine.exe_path("hold_instance_mutex.exe")
    p = subprocess.Popen(["wine", str(wine.path(holder)), "60"], env=wine.env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True)
    try:
        deadline = time.time() + 60
        line = ""
        while time.time() < deadline and not line.startswith("held"):
            line = p.stdout.readline()
            if not line and p.poll() is not None:
                break
        assert line.startswith("held"), line
        # The lock fails before "/savelog" is read, but setup.log is written like in any
        # other run when its folder exists.
        setup = wine.path(_setup_folder(wine))
        setup.mkdir(parents=True)
        code, _ = wine.orlin("/update", "/verysilent", timeout=60)
        assert code == rc.kAnotherInstance
        entries = read_log_entries(setup / "setup.log")
        lines = [text for _, _, text in entries]
        assert ("min", "gen", "LockInstance failed: 0x2000000A") in entries
        # The command line is logged before the lock; the message comes from the program's strings.
        assert any(l.startswith("Cmdline: ") for l in lines)
        assert ("min", "gen", "Return code: 0x2000000A [Another instance of setup is already running. "
                "Please wait until it finishes and then try to run it again.]") in entries
    finally:
        p.kill()
        p.wait(timeout=30)
    # Once the holder is gone the lock is free again.
    code, _ = wine.orlin("/uninstall", "/verysilent")
    assert code == rc.kNotSupported


def test_update_without_product_becomes_an_install_and_streams_the_saved_log(wine):
    code, _ = wine.orlin("/update", "/verysilent", "/savelog", "C:\\u.log")
    # No server list in the new staging folder: no server can be chosen.
    assert code == rc.kNoServer
    lines = read_log_lines(wine.path("C:\\u.log"))
    assert lines.index("Operation set to INST_OP_UPDATE") < lines.index("Operation set to INST_OP_INSTALL")
    assert "DldSrc set to inet" in lines
    assert any(l.startswith("Computer DnsName: ") for l in lines)
    # The saved log of an install is written while the run goes on and once more at
    # the end; no line appears twice.
    assert len([l for l in lines if l.startswith("Started: ")]) == 1
    assert len([l for l in lines if l.startswith("Return code: 0x2000000C [")]) == 1


def test_destination_switch_wins_over_admin_ini(wine):
    wine.exe_path("orlin.exe")
    wine.path("C:\\orlin-bin\\admin.ini").write_bytes(b"[Admin]\r\nPath=C:\\FromAdmin\r\n")
    # The log is only written into a setup folder that exists.
    for folder in ("C:\\FromAdmin\\Setup", "C:\\FromSwitch\\Setup"):
        wine.path(folder).mkdir(parents=True)
    code, _ = wine.orlin("/sfx", "/destpath", "C:\\FromSwitch", "/verysilent")
    assert code == rc.kBrokenPackage  # the staging folder holds no packages
    # The failed first installation was taken back from the folder of the switch, which was
    # there before and stays; its log is in the user's temporary folder.
    logs = list(wine.path("C:\\users").rglob("Corvane PDA Edition setup.log"))
    assert len(logs) == 1, logs
    text = logs[0].read_bytes().decode("latin-1")
    assert "RollBackInstall: the installation into 'C:\\FromSwitch' ended with 0x20000011" in text, text[-2000:]
    assert "FromAdmin" not in text
    assert wine.path("C:\\FromSwitch\\Setup").is_dir()
    assert not wine.path("C:\\FromAdmin\\Setup\\setup.log").exists()
