"""Killed at random: an install and an update against nginx, each killed hard (every Wine
process of the prefix) at a seeded random time since its start, then run again normally.
The points are seeded fractions of the time a normal run takes on this machine (measured
once per worker). Every pair must end with the product complete and current, every file with the table's
MD5, no temporary or ".part" file left, and the second run must not refuse to start.
The seed comes from RANDOM_KILL_SEED (a fixed default otherwise); the points and the
outcome are printed at the end of the session."""
import os
import random
import shutil
import subprocess
import time

import pytest

from conftest import BUILD, WIN_BIN, command_line, PRODUCT_FOLDER
from product import GENERATED, TABLE_FILES, install_product, md5, run, service_folder
import result_codes as rc

SEED = int(os.environ.get("RANDOM_KILL_SEED", "4242"))
PAIRS_PER_OPERATION = 16
INSTALLED_TO = PRODUCT_FOLDER
OPS = {"install": ("/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx"), "update": ("/update", "/verysilent")}


def _points():
    """Kill points as fractions of a normal run's time, spread over the whole run."""
    rng = random.Random(SEED)
    return [(op, i, round(rng.uniform(0.02, 0.98), 3)) for op in OPS for i in range(PAIRS_PER_OPERATION)]


POINTS = _points()


@pytest.fixture(scope="session")
def kill_release(nginx, tmp_path_factory):
    from product import make_release
    name = "kill-%d" % os.getpid()
    root = nginx.root / name
    make_release(tmp_path_factory.mktemp("kill-work"), nginx.url(name), root)
    # How long a normal run of each kind takes here, from the start of its Wine process.
    from conftest import Wine, _clone_prefix
    took = {}
    for op in OPS:
        prefix = tmp_path_factory.mktemp("kill-calibrate") / "prefix"
        _clone_prefix(prefix)
        w = Wine(prefix)
        _prepare(w, root, op)
        started = time.time()
        code, _ = w.orlin(*OPS[op])
        took[op] = time.time() - started
        w.stop()
        assert code == rc.kSomethingDone, (op, hex(code))
    return root, took


def _prepare(wine, tree, op):
    """The machine before the run: empty with a setup folder to install from, or the product
    installed in version 5 with its package. Returns the product and setup folders."""
    if op == "install":
        sfx = wine.path("C:\\sfx")
        sfx.mkdir()
        shutil.copy2(tree / "servers.def", sfx / "servers.def")
        return INSTALLED_TO, INSTALLED_TO + "\\Setup"
    install_product(wine, tree, extra=["av_pda_palm-5.vpu"])
    return "C:\\Corvane", "C:\\Corvane\\Setup"


def _leftovers(wine, folders):
    out = []
    for folder in folders:
        top = wine.path(folder)
        if top.exists():
            out += [str(p.relative_to(top)) for p in top.rglob("*")
                    if p.suffix.lower() in (".tmp", ".part") or p.name.lower() in ("onefile", "stamp.tmp")]
    return out


def _kill_all(wine, proc):
    """wineserver -k ends every process of the prefix at once. A process still starting,
    not yet known to the server, starts a server of its own and runs on: the kill is
    repeated until the process has ended."""
    for _ in range(12):
        wine.stop()
        try:
            proc.wait(10)
            return
        except subprocess.TimeoutExpired:
            pass
    proc.kill()
    proc.wait(10)
    wine.stop()


@pytest.mark.parametrize("op,index,fraction", POINTS, ids=["%s-%d-%.3f" % p for p in POINTS])
def test_killed_then_run_again(op, index, fraction, wine, kill_release):
    tree, took = kill_release
    at = fraction * took[op]
    product, setup = _prepare(wine, tree, op)

    env = dict(wine.env, RUNEXIT_CMDLINE=command_line(wine.exe_path("orlin.exe"), *OPS[op]))
    started = time.time()
    proc = subprocess.Popen(["wine", str(WIN_BIN / "runexit.exe")], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    while time.time() - started < at and proc.poll() is None:
        time.sleep(0.02)
    finished_first = proc.poll() is not None
    _kill_all(wine, proc)

    code, lines = run(wine, *OPS[op])
    problems = []
    if code not in (rc.kSomethingDone, rc.kNothingDone):
        problems.append("second run ended %08X" % code)
    for name, folder in TABLE_FILES.items():
        p = wine.path(folder.replace("C:\\Corvane", product) + "\\" + name)
        if not p.exists() or md5(p) != md5(GENERATED / "package" / name):
            problems.append("%s not current" % name)
    left = _leftovers(wine, [product, setup, service_folder(wine)])
    # The killed run's staging folder is removed by the next run, which keeps its own (with
    # its lock and at most the last checked download) until the run after it.
    staging = list(wine.path("C:\\users").rglob("_av_pdaI.tm~*"))
    if len(staging) > 1 or any(c.name not in ("~orlin.lck", "onefile") for p in staging for c in p.iterdir()):
        left += ["%s holding %s" % (p.name, sorted(c.name for c in p.iterdir())) for p in staging]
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


def test_an_unfinished_service_program_is_cleared_by_the_next_run(wine, kill_release):
    """The one window the random points hit only now and then: a run killed while its copy of
    the service program was half written leaves that copy. The next run, one that installs
    nothing, clears it in the installed folder (not the default one)."""
    tree, _ = kill_release
    product, setup = _prepare(wine, tree, "update")
    code, lines = run(wine, *OPS["update"])
    assert code == rc.kSomethingDone, (hex(code), lines[-30:])
    # In the service's own folder, and in the Setup folder where an earlier build wrote it.
    for folder in (service_folder(wine), setup):
        wine.path(folder + "\\updsvc.exe.tmp").write_bytes(b"MZ half written")
    code, lines = run(wine, *OPS["update"])
    assert code == rc.kNothingDone, (hex(code), lines[-30:])
    assert _leftovers(wine, [product, setup, service_folder(wine)]) == []
