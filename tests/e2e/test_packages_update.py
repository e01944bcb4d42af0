"""The update engine against nginx: the plan over the files in the setup folder, difference
chains rebuilt into the newest full package, the program files installed (and replaced at
the next restart when in use), the forced self-update and refused damaged downloads."""
import hashlib
import os
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD, HOST_BIN, KEYS, WIN_BIN, read_log_lines

GENERATED = BUILD / "win32" / "generated"
KEY = r"HKLM\Software\Tessel Software\PDA\4.0"
SETUP = "C:\\Corvane\\Setup"
TABLE_FILES = {"Instaide.dll": "C:\\Corvane", "pellow.exe": "C:\\Corvane", "corvane.prc": "C:\\Corvane\\DATA"}


def md5(path):
    return hashlib.md5(Path(path).read_bytes()).hexdigest()


def make_release(work: Path, url: str, out: Path, program_versions=(7, 6, 5), orlin_version=3, forbid=()):
    """A server tree: the program package in the given versions (the first is the build's
    own files, each older one has a longer corvane.prc) and the two setup packages."""
    work.mkdir(parents=True, exist_ok=True)
    listing = (GENERATED / "av_pda_palm.files").read_text().split("\n")
    lines = ["product av_pda_palm", "server t %s products=av_pda_palm available=1" % url]
    if forbid:
        lines.append("forbid " + " ".join(str(b) for b in forbid))
    lines += ["part program prg_av_pda_palm %d" % program_versions[0], "package av_pda_palm",
              "version %d list=%s" % (program_versions[0], GENERATED / "av_pda_palm.files")]
    for age, v in enumerate(program_versions[1:], 1):
        d = work / ("v%d" % v)
        d.mkdir()
        names = []
        for line in listing:
            if line.strip():
                src = Path(line.split()[-1])
                shutil.copy2(src, d / src.name)
                names.append(src.name)
        with open(d / "corvane.prc", "ab") as f:
            f.write(b"\0" * (16 * age))
        lines.append("version %d " % v + " ".join(str(d / n) for n in names))
    lines += ["part setup setup_av_pda_palm %d" % orlin_version,
              "package vantry_av_pda_palm", "version 3 %s" % (WIN_BIN / "Instaide.dll"),
              "package orlin", "version %d %s" % (orlin_version, WIN_BIN / "orlin.exe")]
    desc = work / "server.desc"
    desc.write_text("\n".join(lines) + "\n")
    subprocess.run([str(HOST_BIN / "vputool"), "tree", "--key", str(KEYS / "private.pem"), str(desc), str(out)],
                   check=True, capture_output=True, timeout=120)


@pytest.fixture
def release(nginx, tmp_path, request):
    """A fresh server tree under its own folder of the session's nginx."""
    name = "r%d-%s" % (os.getpid(), request.node.name.replace("[", "-").replace("]", ""))
    root = nginx.root / name

    def make(**kw):
        if root.exists():
            shutil.rmtree(root)
        make_release(tmp_path / "work", nginx.url(name), root, **kw)
        return root
    make.root = root
    make.name = name
    return make


def requests_for(nginx, name):
    """The paths fetched from one tree, in order, from nginx's access log."""
    out = []
    for line in (nginx.dir / "access.log").read_text().splitlines():
        parts = line.split('"')
        if len(parts) > 1 and " /%s/" % name in parts[1]:
            out.append(parts[1].split()[1].split("/%s/" % name, 1)[1])
    return out


def install_product(wine, tree: Path, setup_packages=True, program_files="old", extra=()):
    """A machine where the product is installed: registry, setup folder with the signed
    server list, setup.ini, the current setup packages and older program files."""
    wine.reg_add(KEY, "SetupVersion", 3, "REG_DWORD")
    wine.reg_add(KEY, "Corvane4ProgramFolder", "C:\\Corvane")
    setup = wine.path(SETUP)
    setup.mkdir(parents=True)
    shutil.copy2(tree / "servers.def", setup / "servers.def")
    (setup / "setup.ini").write_bytes(b"[Groups]\r\nGroup1=av_pda_palm\r\n[Parts]\r\npart.program=prg_av_pda_palm-5\r\n"
                                      b"part.setup=setup_av_pda_palm-3\r\n")
    if setup_packages:
        for f in tree.glob("vantry_av_pda_palm-3.vpu"):
            shutil.copy2(f, setup / f.name)
        for f in tree.glob("orlin-3.vpu"):
            shutil.copy2(f, setup / f.name)
    for name in extra:
        shutil.copy2(tree / name, setup / name)
    for name, folder in TABLE_FILES.items():
        d = wine.path(folder)
        d.mkdir(parents=True, exist_ok=True)
        if program_files == "old":
            (d / name).write_bytes(b"an older " + name.encode() + b"\r\n")
        elif program_files == "current":
            shutil.copy2(GENERATED / "package" / name, d / name)
    return setup


def run(wine, *args):
    """Runs the installer with a full log kept apart from setup.log."""
    log = wine.path("C:\\run.log")
    if log.exists():
        log.unlink()
    code, _ = wine.orlin(*args, "/savelog", "C:\\run.log")
    return code, (read_log_lines(log) if log.exists() else [])


def has(lines, text):
    return any(text in line for line in lines)


def test_difference_chain_then_files_installed(wine, nginx, release):
    tree = release()
    setup = install_product(wine, tree, extra=["av_pda_palm-5.vpu"])
    # Administrator files beside the installer are deployed by the get-packages run.
    (setup / "admin").mkdir()
    (setup / "admin" / "admin.ini").write_bytes(b"[Admin]\r\n")
    bin_dir = wine.path("C:\\orlin-bin")
    bin_dir.mkdir()
    (bin_dir / "Tasks.xml").write_bytes(b"<tasks/>\r\n")
    (bin_dir / "qdxResp.dat").write_bytes(b"responses\r\n")

    code, lines = run(wine, "/downloadpkgs", "/verysilent")
    fetched = requests_for(nginx, release.name)
    assert code == 0x20000000, lines[-15:]
    packages = [f for f in fetched if f.startswith("av_pda_palm")]
    assert packages == ["av_pda_palm-6-5.vpu", "av_pda_palm-7-6.vpu"], fetched
    assert (setup / "av_pda_palm-7.vpu").read_bytes() == (tree / "av_pda_palm-7.vpu").read_bytes()
    assert not (setup / "av_pda_palm-5.vpu").exists() and not (setup / "av_pda_palm-6-5.vpu").exists()
    assert not (setup / "av_pda_palm-6.vpu").exists() and not (setup / "av_pda_palm-7-6.vpu").exists()
    assert has(lines, "SetDownloadBits: av_pda_palm setting 2 diffs to process")
    assert wine.path("C:\\Corvane\\Tasks.xml").read_bytes() == b"<tasks/>\r\n"
    assert wine.path("C:\\Corvane\\DATA\\qdxResp.dat").read_bytes() == b"responses\r\n"

    code, lines = run(wine, "/refresh", "/overwrite", "/verysilent")
    total = sum(os.path.getsize(GENERATED / "package" / n) for n in TABLE_FILES)
    assert has(lines, "program: installed 3 files (%d bytes), removed 0 files" % total), lines[-20:]
    assert code == 0x20000000
    for name, folder in TABLE_FILES.items():
        assert md5(wine.path(folder + "\\" + name)) == md5(GENERATED / "package" / name), name

    code, lines = run(wine, "/refresh", "/verysilent")
    assert has(lines, "program: installed 0 files (0 bytes), removed 0 files"), lines[-20:]


def test_damaged_older_full_package_fetches_the_newest_whole(wine, nginx, release):
    tree = release()
    setup = install_product(wine, tree, extra=["av_pda_palm-5.vpu"])
    damaged = bytearray((tree / "av_pda_palm-6.vpu").read_bytes())
    damaged[len(damaged) // 2] ^= 0x01
    (setup / "av_pda_palm-6.vpu").write_bytes(bytes(damaged))

    code, lines = run(wine, "/downloadpkgs", "/verysilent")
    assert code == 0x20000000, lines[-15:]
    assert has(lines, "SetDownloadBits: C:\\Corvane\\Setup\\av_pda_palm-6.vpu exists, but is invalid!")
    assert [f for f in requests_for(nginx, release.name) if f.startswith("av_pda_palm")] == ["av_pda_palm-7.vpu"]
    assert (setup / "av_pda_palm-7.vpu").read_bytes() == (tree / "av_pda_palm-7.vpu").read_bytes()
    assert sorted(p.name for p in setup.glob("av_pda_palm*")) == ["av_pda_palm-7.vpu"]


def test_forbidden_build_forces_the_new_installer(wine, nginx, release):
    tree = release(orlin_version=4, forbid=(3,))
    setup = install_product(wine, tree, setup_packages=False)
    code, lines = run(wine, "/downloadpkgs", "/verysilent")
    assert has(lines, "Forcing program update, current version is forbidden"), lines[-20:]
    assert code == 0x20000010
    assert (setup / "setup.ovr").read_bytes() == (WIN_BIN / "orlin.exe").read_bytes()
    assert (setup / "vantry.ovr").read_bytes() == (WIN_BIN / "Instaide.dll").read_bytes()
    assert (setup / "vantry.dll").read_bytes() == (WIN_BIN / "Instaide.dll").read_bytes()
    assert has(lines, "setup: updated") and has(lines, "vantry: updated")


@pytest.mark.parametrize("damaged,code", [
    ("prod-av_pda_palm.vpu", None),
    ("part-prg_av_pda_palm-7.vpu", None),
    ("av_pda_palm-7.vpu", None),
    ("av_pda_palm-6-5.vpu", 0x20000000),  # the chain falls back to the full package
])
def test_one_flipped_byte_is_refused(wine, nginx, release, damaged, code):
    tree = release()
    setup = install_product(wine, tree, extra=["av_pda_palm-5.vpu"] if damaged.endswith("6-5.vpu") else [])
    data = bytearray((tree / damaged).read_bytes())
    data[len(data) // 3] ^= 0x40
    (tree / damaged).write_bytes(bytes(data))

    result, lines = run(wine, "/downloadpkgs", "/verysilent")
    if code is None:
        assert result & 0xF0000000 == 0x20000000 and result not in (0x20000000, 0x20000001), hex(result)
    else:
        assert result == code, (hex(result), lines[-15:])
        assert has(lines, "ERROR: Diff av_pda_palm-6-5 failed")
        assert (setup / "av_pda_palm-7.vpu").read_bytes() == (tree / "av_pda_palm-7.vpu").read_bytes()
    for folder in (setup, wine.path("C:\\Corvane")):
        assert not (folder / damaged).exists(), damaged
    leftovers = [p.name for p in setup.iterdir() if p.suffix in (".tmp", ".part")]
    assert leftovers == []


class Holder:
    """hold_file.exe keeping a file open without sharing until released."""

    def __init__(self, wine, winpath):
        self.wine, self.winpath = wine, winpath
        self.proc = subprocess.Popen(["wine", str(WIN_BIN / "hold_file.exe"), winpath, "300"], env=wine.env,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("held"), line

    def release(self):
        self.wine.path(self.winpath + ".release").write_bytes(b"")
        self.proc.wait(60)


@pytest.mark.parametrize("system", ["nt", "win98"])
def test_locked_file_is_replaced_at_the_next_restart(wine, nginx, release, system):
    tree = release()
    current = ["av_pda_palm-7.vpu", "prod-av_pda_palm.vpu", "part-prg_av_pda_palm-7.vpu",
               "part-setup_av_pda_palm-3.vpu"]
    setup = install_product(wine, tree, extra=current)
    (setup / "setup.ini").write_bytes(b"[Groups]\r\nGroup1=av_pda_palm\r\n[Parts]\r\npart.program=prg_av_pda_palm-7\r\n"
                                      b"part.setup=setup_av_pda_palm-3\r\n")
    if system == "win98":
        wine.reg_add(r"HKCU\Software\Wine", "Version", "win98")
    wine.env["ORLIN_RESTART_RECORD"] = "C:\\restart.txt"
    pellow = wine.path("C:\\Corvane\\pellow.exe")
    old = pellow.read_bytes()
    holder = Holder(wine, "C:\\Corvane\\pellow.exe")
    try:
        code, lines = run(wine, "/refresh", "/overwrite", "/verysilent")
        assert code == 0x20000017, (hex(code), lines[-15:])
        assert has(lines, "Locked file, can't overwrite: '")
        for name, folder in TABLE_FILES.items():
            assert wine.path(folder + "\\" + name).read_bytes().startswith(b"an older "), name

        code, lines = run(wine, "/refresh", "/verysilent")
        assert has(lines, "Reboot set by filRenameOnReboot("), lines[-25:]
        assert has(lines, "NeedReboot=true")
        if system == "nt":
            assert has(lines, "MoveFileEx(")
        else:
            ini = wine.path("C:\\windows\\WININIT.INI").read_bytes().decode("latin-1").lower()
            assert "[rename]" in ini and "pellow.exe=" in ini, ini
        assert pellow.read_bytes() == old
        assert (setup / "reboot.txt").exists()
    finally:
        holder.release()
    subprocess.run(["wineboot", "-r"], env=wine.env, capture_output=True, timeout=120)
    subprocess.run(["wineserver", "-w"], env=wine.env, capture_output=True, timeout=120)
    assert md5(pellow) == md5(GENERATED / "package" / "pellow.exe")
    assert not (setup / "reboot.txt").exists()
    if system == "win98":
        assert not wine.path("C:\\windows\\WININIT.INI").exists()
