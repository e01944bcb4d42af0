"""Difference benchmark: vputool diff against xdelta3 -9 and bsdiff (size and time), apply
speed, and the installer's whole rebuild against zlib level 9 compressing the same content,
which the rebuild cannot beat (it must recompress at level 9 to reproduce the signed bytes).
Every difference is also rebuilt by the Windows build of the library under Wine."""
import argparse
import os
import shutil
import subprocess
import sys
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import corpus  # noqa: E402


def run(cmd):
    subprocess.run([str(c) for c in cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(cmd):
    t0 = time.perf_counter()
    run(cmd)
    return time.perf_counter() - t0


PEAK_RSS = None  # the helper that measures a program's own peak (peak_rss.c), built in main


def peak_memory(cmd):
    """Peak resident memory of one run of cmd, in bytes. A child forked from this Python
    process would count the interpreter's pages in its peak, so a small C helper starts it."""
    res = subprocess.run([str(PEAK_RSS)] + [str(c) for c in cmd], capture_output=True, text=True)
    if res.returncode != 0:
        raise subprocess.CalledProcessError(res.returncode, cmd)
    return int(res.stdout.strip().splitlines()[-1]) * 1024


def zlib9_time(data, runs=5):
    """Shortest time of zlib's compress2 at level 9 over data (what the rebuild must do)."""
    best = None
    for _ in range(runs):
        t0 = time.perf_counter()
        zlib.compress(data, 9)
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best


def wine_prefix(build):
    """The prefix the Windows rebuilds run in: WINEPREFIX when set, else the build's clean one."""
    return Path(os.environ.get("WINEPREFIX") or build / "win32" / "wineprefix")


def windows_rebuilder(build, work):
    """win_rebuild.exe: the Windows library's RebuildFromDifference, or None without the Windows build."""
    root = Path(__file__).resolve().parents[2]
    cxx, lib = "i686-w64-mingw32-g++-posix", build / "win32" / "vpu" / "libvpu.a"
    prefix = wine_prefix(build)
    if not shutil.which(cxx) or not shutil.which("wine") or not lib.exists() or not (prefix / "system.reg").exists():
        return None
    exe = work / "win_rebuild.exe"
    src = root / "tests" / "tool" / "win_rebuild.cpp"
    if not exe.exists() or exe.stat().st_mtime < max(lib.stat().st_mtime, src.stat().st_mtime):
        run([cxx, "-O2", "-std=c++17", f"-I{root}", src, lib, "-o", exe, "-static", "-lgcrypt", "-lgpg-error",
             "-lz", "-lws2_32"])
    return exe


def windows_rebuild_matches(exe, build, d, old_vpu, diff, new_vpu):
    env = dict(os.environ, WINEPREFIX=str(wine_prefix(build)), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.pop("DISPLAY", None)
    out = d / "win.vpu"
    if out.exists():
        out.unlink()
    res = subprocess.run(["wine", str(exe), old_vpu.name, diff.name, out.name], cwd=d, env=env,
                         capture_output=True, timeout=300)
    return res.returncode == 0 and out.exists() and out.read_bytes() == new_vpu.read_bytes()


QUICK = False  # --quick: one pair, few timing runs (the benchmark's own check in the tests)


def best_times(cmds, min_total=1.0, min_runs=20, max_runs=80):
    """Shortest wall time of each command over repeated runs, taken in turns so that every
    command meets the same load of the machine."""
    if QUICK:
        min_total, min_runs, max_runs = 0.0, 1, 1
    best = [None] * len(cmds)
    total, runs = 0.0, 0
    while runs < min_runs or (total < min_total and runs < max_runs):
        for i, cmd in enumerate(cmds):
            t0 = time.perf_counter()
            run(cmd)
            dt = time.perf_counter() - t0
            best[i] = dt if best[i] is None else min(best[i], dt)
            total += dt
        runs += 1
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--quick", action="store_true")
    opts = ap.parse_args()
    global QUICK
    QUICK = opts.quick
    build = Path(opts.build)
    tool = build / "host" / "bin" / "vputool"
    key = build / "keys" / "private.pem"  # its public half is compiled into the tool
    missing = [t for t in ("xdelta3", "bsdiff") if not shutil.which(t)]
    if not tool.exists() or not key.exists() or missing:
        print(f"diff bench: needs {tool}, {key} and {', '.join(missing) or 'xdelta3, bsdiff'}")
        return 1
    work = build / "bench" / "diff"
    work.mkdir(parents=True, exist_ok=True)
    pairs = corpus.quick_corpus(build) if QUICK else corpus.build_corpus(work, build / "host")
    if not pairs:
        print(f"diff bench: needs {build / 'win32' / 'bin'} (make all)")
        return 1
    win_rebuild = windows_rebuilder(build, work)
    global PEAK_RSS
    PEAK_RSS = work / "peak_rss"
    src = Path(__file__).resolve().parent / "peak_rss.c"
    if not PEAK_RSS.exists() or PEAK_RSS.stat().st_mtime < src.stat().st_mtime:
        run(["cc", "-O2", src, "-o", PEAK_RSS])

    print(f"{'pair':<52} {'new':>9} {'vputool':>8} {'xdelta3':>8} {'bsdiff':>8} {'v/x':>6}"
          f" {'apply MB/s: vputool':>19} {'xdelta3':>8} {'v/x':>6} {'rebuild MB/s':>12} {'/zlib9':>6}")
    size_ratios, speed_ratios, rebuild_ratios = [], [], []
    diff_time, xdelta_time = 0.0, 0.0
    memory = []  # (peak bytes of the rebuild, package bytes, new content bytes, label)
    for i, (label, old, new) in enumerate(pairs):
        d = work / f"pair{i}"
        d.mkdir(exist_ok=True)
        old_vpu, new_vpu, diff, out = d / "old.vpu", d / "new.vpu", d / "diff.vpu", d / "out.vpu"
        run([tool, "pack", "--key", key, old, old_vpu])
        run([tool, "pack", "--key", key, new, new_vpu])
        diff_time += timed([tool, "diff", "--key", key, "--quiet", old_vpu, new_vpu, diff])
        run([tool, "apply", old_vpu, diff, out])
        if out.read_bytes() != new_vpu.read_bytes():
            print(f"{label}: the rebuilt package differs from the new one")
            return 1
        if win_rebuild and not windows_rebuild_matches(win_rebuild, build, d, old_vpu, diff, new_vpu):
            print(f"{label}: the Windows library under Wine did not rebuild the new package")
            return 1
        xdelta_time += timed(["xdelta3", "-9", "-e", "-f", "-s", old, new, d / "x.vcdiff"])
        run(["bsdiff", old, new, d / "b.patch"])
        sizes = [diff.stat().st_size, (d / "x.vcdiff").stat().st_size, (d / "b.patch").stat().st_size]

        mb = new.stat().st_size / 1e6
        ours, theirs = best_times([[tool, "apply", "--content", old, diff, d / "raw.out"],
                                   ["xdelta3", "-d", "-f", "-s", old, d / "x.vcdiff", d / "x.out"]])
        rebuild, = best_times([[tool, "apply", old_vpu, diff, out]], min_total=0.2, min_runs=3, max_runs=5)
        floor = zlib9_time(new.read_bytes())
        rebuild_ratios.append((floor / rebuild, label))
        memory.append((peak_memory([tool, "apply", old_vpu, diff, out]), new_vpu.stat().st_size, new.stat().st_size,
                       label))
        if (d / "raw.out").read_bytes() != new.read_bytes() or (d / "x.out").read_bytes() != new.read_bytes():
            print(f"{label}: an apply did not give the new file")
            return 1
        size_ratios.append(sizes[0] / sizes[1])
        speed_ratios.append((mb / ours) / (mb / theirs))
        print(f"{label[:52]:<52} {new.stat().st_size:>9} {sizes[0]:>8} {sizes[1]:>8} {sizes[2]:>8}"
              f" {size_ratios[-1]:>6.3f} {mb / ours:>19.1f} {mb / theirs:>8.1f} {speed_ratios[-1]:>6.2f}"
              f" {mb / rebuild:>12.1f} {rebuild_ratios[-1][0]:>6.2f}")
    print("(sizes in bytes; vputool's difference package includes its header and signature block;")
    print(" apply = the difference checked and its script run on the plain old file, like xdelta3 -d;")
    print(" rebuild = the installer's whole step: old package checked and unpacked, script, new")
    print(" package compressed at level 9 and checked; its floor is zlib level 9 compressing the new")
    print(" content alone, timed in this run)")
    worst_ratio, worst_label = min(rebuild_ratios)
    peak, package, content, mem_label = max(memory, key=lambda m: m[1])
    print(f"rebuild slowest against its floor: {worst_label.split(' (')[0]}")
    print(f"rebuild peak: {peak / 1e6:.1f} MB resident for a package of {package / 1e6:.2f} MB"
          f" ({content / 1e6:.2f} MB content; largest pair, {mem_label.split(' (')[0]})")
    if win_rebuild:
        print(f"every difference rebuilt byte for byte by the Windows library under Wine ({len(pairs)} pairs)")
    else:
        print("(the Windows build or Wine is missing: no rebuild under Wine)")
    print(f"diff size vputool/xdelta3 worst pair = {max(size_ratios):.3f}")
    print(f"diff time vputool/xdelta3 = {diff_time / xdelta_time:.2f}"
          f" (all pairs: {diff_time:.2f} s against {xdelta_time:.2f} s)")
    print(f"apply speed vputool/xdelta3 = {min(speed_ratios):.2f}")
    print(f"rebuild peak memory / package = {peak / package:.1f}"
          f" (the host rebuild's peak resident memory over the new package's size, largest pair)")
    print(f"rebuild speed vputool/zlib9 = {worst_ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
