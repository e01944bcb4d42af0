"""Killed at random: an install and an update against nginx, each killed hard (every Wine
process of the prefix) at a seeded random time since its start, then run again normally.
Every pair must end with the product complete and current, every file with the table's
MD5, no temporary or ".part" file left, and the second run must not refuse to start.
The seed comes from RANDOM_KILL_SEED (a fixed default otherwise); the points and the
outcome are printed at the end of the session."""
import os
import random
import shutil
import subprocess
import time

import pytest

from conftest import BUILD, WIN_BIN, command_line
from product import GENERATED, TABLE_FILES, install_product, md5, run

SEED = int(os.environ.get("RANDOM_KILL_SEED", "4242"))
PAIRS_PER_OPERATION = 16
# Seconds since the start of the Wine process, over the whole of a run of either kind.
SPAN = {"install": (0.2, 6.0), "update": (0.2, 5.0)}
INSTALLED_TO = "C:\\Program Files\\Tessel Software\\Corvane PDA Edition"
OPS = {"install": ("/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx"), "update": ("/update", "/verysilent")}


def _points():
    rng = random.Random(SEED)
    return [(op, i, round(rng.uniform(*SPAN[op]), 2)) for op in OPS for i in range(PAIRS_PER_OPERATION)]


POINTS = _points()


@pytest.fixture(scope="session")
def kill_release(nginx, tmp_path_factory):
    from product import make_release
    name = "kill-%d" % os.getpid()
    root = nginx.root / name
    make_release(tmp_path_factory.mktemp("kill-work"), nginx.url(name), root)
    return root


def _leftovers(wine, folders):
    out = []
    for folder in folders:
        top = wine.path(folder)
        if top.exists():
            out += [str(p.relative_to(top)) for p in top.rglob("*")
                    if p.suffix.lower() in (".tmp", ".part") or p.name.lower() in ("onefile", "stamp.tmp")]
    return out


@pytest.mark.parametrize("op,index,at", POINTS, ids=["%s-%d-%.2fs" % p for p in POINTS])
def test_killed_then_run_again(op, index, at, wine, kill_release):
    tree = kill_release
    if op == "install":
        sfx = wine.path("C:\\sfx")
        sfx.mkdir()
        shutil.copy2(tree / "servers.def", sfx / "servers.def")
        product, setup = INSTALLED_TO, INSTALLED_TO + "\\Setup"
    else:
        install_product(wine, tree, extra=["av_pda_palm-5.vpu"])
        product, setup = "C:\\Corvane", "C:\\Corvane\\Setup"

    env = dict(wine.env, RUNEXIT_CMDLINE=command_line(wine.exe_path("orlin.exe"), *OPS[op]))
    started = time.time()
    proc = subprocess.Popen(["wine", str(WIN_BIN / "runexit.exe")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    while time.time() - started < at and proc.poll() is None:
        time.sleep(0.02)
    finished_first = proc.poll() is not None
    wine.stop()  # wineserver -k: every process of this prefix, at once
    proc.wait(60)

    code, lines = run(wine, *OPS[op])
    problems = []
    if code not in (0x20000000, 0x20000001):
        problems.append("second run ended %08X" % code)
    for name, folder in TABLE_FILES.items():
        p = wine.path(folder.replace("C:\\Corvane", product) + "\\" + name)
        if not p.exists() or md5(p) != md5(GENERATED / "package" / name):
            problems.append("%s not current" % name)
    left = _leftovers(wine, [product, setup])
    if left:
        problems.append("left " + ", ".join(left))
    _record(op, index, at, finished_first, not problems)
    assert not problems, (problems, lines[-30:])


def _record(op, index, at, finished_first, ok):
    out = BUILD / "artifacts" / "random_kill.d"
    out.mkdir(parents=True, exist_ok=True)
    with open(out / ("%d.tsv" % os.getpid()), "a") as f:
        f.write("%d\t%s\t%d\t%.2f\t%s\t%s\n" % (SEED, op, index, at, "ran-out" if finished_first else "killed",
                                                 "ok" if ok else "FAIL"))
