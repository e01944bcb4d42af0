"""Replacing and deleting files held open by another program: queued during the run,
handed to the system at its end, and carried out by the restart (`wineboot -r`). On the
NT family through the system's delayed moves (PendingFileRenameOperations), on Windows 98
through the [rename] group of WININIT.INI, which the restart turns into wininit.bak."""
import subprocess
import time

import pytest

from product import Holder

WINE_KEY = r"HKCU\Software\Wine"
SESSION_MANAGER = r"HKLM\System\CurrentControlSet\Control\Session Manager"


def _restart(wine):
    subprocess.run(["wine", "wineboot", "-r"], env=wine.env, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=wine.env, capture_output=True, timeout=120)


@pytest.mark.parametrize("version", ["winxp", "win98"])
def test_files_in_use_are_replaced_and_deleted_at_the_restart(wine, version):
    wine.reg_add(WINE_KEY, "Version", version)
    folder = wine.path("C:\\fsr")
    folder.mkdir()
    (folder / "target.dll").write_text("old")
    (folder / "new.dll").write_text("new")
    (folder / "free.dll").write_text("old free")
    (folder / "free.new").write_text("new free")
    (folder / "gone.txt").write_text("gone")
    holders = [Holder(wine, "C:\\fsr\\target.dll"), Holder(wine, "C:\\fsr\\gone.txt")]

    code, out = wine.run(wine.exe_path("fs_probe.exe"), "replace", "C:\\fsr\\new.dll", "C:\\fsr\\target.dll",
                         "replace", "C:\\fsr\\free.new", "C:\\fsr\\free.dll", "delete", "C:\\fsr\\gone.txt")
    assert code == 0, out
    assert "nt=%d" % (version != "win98") in out
    # The free file moved at once; the held ones wait, the new file beside its target.
    assert "reboot=1 renames=1 deletes=1" in out, out
    assert (folder / "free.dll").read_text() == "new free"
    assert "log: Direct move of file: C:\\fsr\\free.dll" in out
    for h in holders:
        h.release()
    assert (folder / "target.dll").read_text() == "old"
    assert not (folder / "new.dll").exists()
    waiting = [p for p in folder.iterdir() if p.name not in ("target.dll", "free.dll", "gone.txt")
               and not p.name.endswith(".release")]
    assert len(waiting) == 1 and waiting[0].read_text() == "new", waiting

    wininit = wine.path("C:\\windows\\WININIT.INI")
    if version == "win98":
        text = wininit.read_bytes().decode("latin-1")
        # Deletes above renames; the file is lower-cased but for the line inserted last.
        assert text.startswith("\r\n[rename]\r\nnul=C:\\fsr\\gone.txt\r\nc:\\fsr\\target.dll=c:\\fsr\\"), text
        assert wine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations") is None
    else:
        assert not wininit.exists()
        assert "log: MoveFileEx(C:\\fsr\\gone.txt, NULL)" in out, out
        assert wine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations")

    _restart(wine)
    assert (folder / "target.dll").read_text() == "new"
    assert not (folder / "gone.txt").exists()
    assert not waiting[0].exists()
    if version == "win98":
        assert not wininit.exists()
        assert wine.path("C:\\windows\\wininit.bak").exists()
    else:
        assert not wine.reg_query(SESSION_MANAGER, "PendingFileRenameOperations")


def test_shortcuts_and_uninstall_entry_seen_by_the_system(any_wine):
    """On 32-bit and on 64-bit Windows, where the entry of a 32-bit program lies under
    Wow6432Node and the system's list still shows it."""
    wine = any_wine
    code, out = wine.run(wine.exe_path("fs_probe.exe"), "register", wine.program_files + "\\Corvane PDA Edition")
    assert code == 0, out
    group = next(line[6:] for line in out.splitlines() if line.startswith("group="))
    assert wine.path(group + "\\Corvane PDA Edition Updater.lnk").exists(), out
    url = wine.path(group + "\\Corvane Web Site.url").read_text()
    assert "[InternetShortcut]" in url and "URL=http://www.example.com/" in url
    p = subprocess.run(["wine", "uninstaller", "--list"], env=wine.env, capture_output=True, text=True,
                       timeout=120)
    assert "Corvane PDA Edition" in p.stdout, p.stdout
    key = wine.software + r"\Microsoft\Windows\CurrentVersion\Uninstall\Corvane PDA Edition"
    assert wine.reg_query(key, "DisplayName") == "Corvane PDA Edition"
