"""Difference benchmark: vputool diff against xdelta3 -9 and bsdiff, and apply speed."""
import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import corpus  # noqa: E402


def run(cmd):
    subprocess.run([str(c) for c in cmd], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def best_times(cmds, min_total=1.0, min_runs=20, max_runs=80):
    """Shortest wall time of each command over repeated runs, taken in turns so that every
    command meets the same load of the machine."""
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
    build = Path(ap.parse_args().build)
    tool = build / "host" / "bin" / "vputool"
    key = build / "keys" / "private.pem"  # its public half is compiled into the tool
    missing = [t for t in ("xdelta3", "bsdiff") if not shutil.which(t)]
    if not tool.exists() or not key.exists() or missing:
        print(f"diff bench: needs {tool}, {key} and {', '.join(missing) or 'xdelta3, bsdiff'}")
        return 1
    work = build / "bench" / "diff"
    work.mkdir(parents=True, exist_ok=True)
    pairs = corpus.build_corpus(work, build / "host")

    print(f"{'pair':<52} {'new':>9} {'vputool':>8} {'xdelta3':>8} {'bsdiff':>8} {'v/x':>6}"
          f" {'apply MB/s: vputool':>19} {'xdelta3':>8} {'v/x':>6} {'rebuild MB/s':>12}")
    size_ratios, speed_ratios = [], []
    for i, (label, old, new) in enumerate(pairs):
        d = work / f"pair{i}"
        d.mkdir(exist_ok=True)
        old_vpu, new_vpu, diff, out = d / "old.vpu", d / "new.vpu", d / "diff.vpu", d / "out.vpu"
        run([tool, "pack", "--key", key, old, old_vpu])
        run([tool, "pack", "--key", key, new, new_vpu])
        run([tool, "diff", "--key", key, "--quiet", old_vpu, new_vpu, diff])
        run([tool, "apply", old_vpu, diff, out])
        if out.read_bytes() != new_vpu.read_bytes():
            print(f"{label}: the rebuilt package differs from the new one")
            return 1
        run(["xdelta3", "-9", "-e", "-f", "-s", old, new, d / "x.vcdiff"])
        run(["bsdiff", old, new, d / "b.patch"])
        sizes = [diff.stat().st_size, (d / "x.vcdiff").stat().st_size, (d / "b.patch").stat().st_size]

        mb = new.stat().st_size / 1e6
        ours, theirs = best_times([[tool, "apply", "--content", old, diff, d / "raw.out"],
                                   ["xdelta3", "-d", "-f", "-s", old, d / "x.vcdiff", d / "x.out"]])
        rebuild, = best_times([[tool, "apply", old_vpu, diff, out]], min_total=0.2, min_runs=3, max_runs=5)
        if (d / "raw.out").read_bytes() != new.read_bytes() or (d / "x.out").read_bytes() != new.read_bytes():
            print(f"{label}: an apply did not give the new file")
            return 1
        size_ratios.append(sizes[0] / sizes[1])
        speed_ratios.append((mb / ours) / (mb / theirs))
        print(f"{label[:52]:<52} {new.stat().st_size:>9} {sizes[0]:>8} {sizes[1]:>8} {sizes[2]:>8}"
              f" {size_ratios[-1]:>6.3f} {mb / ours:>19.1f} {mb / theirs:>8.1f} {speed_ratios[-1]:>6.2f}"
              f" {mb / rebuild:>12.1f}")
    print("(sizes in bytes; vputool's difference package includes its header and signature block;")
    print(" apply = the difference checked and its script run on the plain old file, like xdelta3 -d;")
    print(" rebuild = the installer's whole step: old package checked and unpacked, script, new")
    print(" package compressed at level 9 and checked)")
    print(f"diff size vputool/xdelta3 worst pair = {max(size_ratios):.3f}")
    print(f"apply speed vputool/xdelta3 = {min(speed_ratios):.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
