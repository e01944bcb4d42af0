"""Pairs of real binaries for the difference benchmark.

- our own tool built twice, with one line of one source changed between the builds;
- our package library as a 32-bit Windows DLL built twice the same way (the installer's side);
- two versions of Debian packages' binaries found in the local package cache, else our
  library built with -O1 and with -O2.
Everything is built under the given work folder, never in the source tree.
"""
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
APT_CACHE = Path("/var/cache/apt/archives")


def _run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def _compile_all(cxx, flags, sources, objdir):
    objdir.mkdir(parents=True, exist_ok=True)
    # An object is kept while it is newer than its source and than every header it may include.
    headers = max(h.stat().st_mtime for d in ("vpu", "tools/vputool") for h in (ROOT / d).glob("*.h"))

    def one(src):
        obj = objdir / (src.parent.name + "_" + src.stem + ".o")
        if not obj.exists() or obj.stat().st_mtime < max(src.stat().st_mtime, headers):
            _run([cxx, *flags, "-c", str(src), "-o", str(obj)])
        return obj

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return list(pool.map(one, sources))


def _changed_copy(src, dest):
    """src with one small code change: an extra statement in the first function body."""
    text = src.read_text()
    marker = "\n{\n"
    at = text.find(marker)
    if at < 0:
        text += "\nint bench_changed_line() { return 42; }\n"
    else:
        text = text[:at + len(marker)] + "    volatile int bench_changed_line = 1;\n    (void)bench_changed_line;\n" \
            + text[at + len(marker):]
    dest.parent.mkdir(parents=True, exist_ok=True)
    dest.write_text(text)
    return dest


def _two_builds(work, name, cxx, flags, sources, changed, link):
    """Builds the sources twice, the second time with `changed` edited; returns the pair."""
    base = _compile_all(cxx, flags, sources, work / "obj")
    edited = _changed_copy(changed, work / "edited" / changed.name)
    flags2 = flags + ["-I" + str(changed.parent)]
    new_obj = _compile_all(cxx, flags2, [edited], work / "obj-edited")[0]
    changed_obj = work / "obj" / (changed.parent.name + "_" + changed.stem + ".o")
    old_out, new_out = work / (name + ".1"), work / (name + ".2")
    link(base, old_out)
    link([new_obj if o == changed_obj else o for o in base], new_out)
    return old_out, new_out


def own_tool(work, host_build):
    srcs = sorted((ROOT / "vpu").glob("*.cpp")) + sorted((ROOT / "tools" / "vputool").glob("*.cpp"))
    srcs.append(host_build / "vpu" / "public_key.cpp")
    flags = ["-O2", "-std=c++17", "-I" + str(ROOT)]

    def link(objs, out):
        _run(["g++", *map(str, objs), "-o", str(out), "-lz", "-lgcrypt", "-lgpg-error", "-lcrypto"])
        _run(["strip", str(out)])

    return _two_builds(work / "vputool", "vputool", "g++", flags, srcs, ROOT / "tools" / "vputool" / "args.cpp",
                       link)


def own_dll(work, host_build):
    cxx = "i686-w64-mingw32-g++-posix"
    if not shutil.which(cxx):
        return None
    srcs = sorted((ROOT / "vpu").glob("*.cpp")) + [host_build / "vpu" / "public_key.cpp"]
    flags = ["-O2", "-std=c++17", "-I" + str(ROOT), "-DWIN32_LEAN_AND_MEAN"]

    def link(objs, out):
        _run([cxx, "-shared", *map(str, objs), "-o", str(out), "-static", "-static-libgcc", "-static-libstdc++",
              "-lgcrypt", "-lgpg-error", "-lz", "-lws2_32"])
        _run(["i686-w64-mingw32-strip", str(out)])

    return _two_builds(work / "vpudll", "vpu.dll", cxx, flags, srcs, ROOT / "vpu" / "md5.cpp", link)


def optimisation_pair(work, host_build):
    srcs = sorted((ROOT / "vpu").glob("*.cpp")) + [host_build / "vpu" / "public_key.cpp"]
    outs = []
    for level in ("-O1", "-O2"):
        objs = _compile_all("g++", [level, "-fPIC", "-std=c++17", "-I" + str(ROOT)], srcs, work / "opt" / level)
        out = work / "opt" / f"libvpu{level}.so"
        _run(["g++", "-shared", *map(str, objs), "-o", str(out), "-lz", "-lgcrypt"])
        _run(["strip", str(out)])
        outs.append(out)
    return tuple(outs)


def _deb_version_pairs():
    """(package, arch) -> two cached .deb files of different versions."""
    groups = {}
    for deb in sorted(APT_CACHE.glob("*.deb")):
        parts = deb.stem.split("_")
        if len(parts) == 3:
            groups.setdefault((parts[0], parts[2]), []).append(deb)
    return {k: v[-2:] for k, v in groups.items() if len(v) >= 2}


def _largest_common_binary(a, b):
    best = None
    for f in a.rglob("*"):
        rel = f.relative_to(a)
        g = b / rel
        if not f.is_file() or f.is_symlink() or not g.is_file():
            continue
        size = f.stat().st_size
        if size < 100_000 or size > 8_000_000 or f.read_bytes()[:4] != b"\x7fELF":
            continue
        if hashlib.md5(f.read_bytes()).digest() == hashlib.md5(g.read_bytes()).digest():
            continue
        if best is None or size > best[0]:
            best = (size, f, g)
    return best


def debian_pairs(work, limit=6):
    pairs = []
    for (pkg, arch), debs in sorted(_deb_version_pairs().items()):
        if arch not in ("amd64", "i386") or len(pairs) >= limit:
            continue
        dirs = []
        for deb in debs:
            d = work / "deb" / deb.stem
            if not d.exists():
                d.mkdir(parents=True)
                try:
                    _run(["dpkg-deb", "-x", str(deb), str(d)])
                except subprocess.CalledProcessError:
                    shutil.rmtree(d)
                    break
            dirs.append(d)
        if len(dirs) != 2:
            continue
        found = _largest_common_binary(*dirs)
        if found:
            _, f, g = found
            pairs.append((f"{pkg} {f.name} ({debs[0].stem.split('_')[1]} -> {debs[1].stem.split('_')[1]})", f, g))
    return pairs


def quick_corpus(build):
    """One pair already in the build tree: the installer and the same installer as the next
    build (what a release publishes as a difference)."""
    old, new = build / "win32" / "bin" / "orlin.exe", build / "win32" / "bin" / "tests" / "orlin-next.exe"
    return [("orlin.exe build 3 -> 4", old, new)] if old.exists() and new.exists() else []


def build_corpus(work, host_build):
    """[(label, old path, new path)]"""
    pairs = [("vputool, one line changed", *own_tool(work, host_build))]
    dll = own_dll(work, host_build)
    if dll:
        pairs.append(("vpu.dll (Win32), one line changed", *dll))
    debs = debian_pairs(work)
    if len(debs) < 3:
        pairs.append(("libvpu.so -O1 -> -O2", *optimisation_pair(work, host_build)))
    return pairs + debs
