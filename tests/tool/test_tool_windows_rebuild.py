"""A difference made by vputool on Linux, rebuilt by the Windows build of the package library
under Wine: the installer's zlib must write the very bytes the maker signed."""
import importlib.util
import os
import shutil
import subprocess
from pathlib import Path

import pytest

from tool_helpers import BUILD_DIR, BUILD_PRIVATE_KEY, VPUTOOL, tool

ROOT = Path(__file__).resolve().parents[2]
CXX = "i686-w64-mingw32-g++-posix"
WIN_VPU = BUILD_DIR / "win32" / "vpu" / "libvpu.a"
CLEAN_PREFIX = BUILD_DIR / "win32" / "wineprefix"

missing = [str(p) for p in (VPUTOOL, BUILD_PRIVATE_KEY, WIN_VPU, CLEAN_PREFIX / "system.reg") if not p.exists()]
missing += [t for t in (CXX, "wine") if not shutil.which(t)]
if missing:
    pytest.skip("needs " + ", ".join(missing), allow_module_level=True)


def _e2e_harness():
    found = importlib.util.spec_from_file_location("e2e_harness", ROOT / "tests" / "e2e" / "conftest.py")
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    return mod


def program(size, seed, shift):
    out, x = bytearray(), seed
    while len(out) < size:
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out += bytes([(x >> 8) & 0x3F, (x >> 16) & 0x7F, 0x8B])
        out += (0x401000 + ((x >> 4) % 0x4000) * 4 + (shift if (x >> 3) % 5 == 0 else 0)).to_bytes(4, "little")
    return bytes(out[:size])


def test_windows_library_rebuilds_the_makers_difference(tmp_path):
    exe = tmp_path / "win_rebuild.exe"
    subprocess.run([CXX, "-O2", "-std=c++17", f"-I{ROOT}", str(ROOT / "tests" / "tool" / "win_rebuild.cpp"),
                    str(WIN_VPU), "-o", str(exe), "-static", "-lgcrypt", "-lgpg-error", "-lz", "-lws2_32"],
                   check=True, capture_output=True, timeout=300)
    versions = {"6": program(300000, 11, 0), "7": program(310000, 11, 0x20)}
    for v, data in versions.items():
        (tmp_path / f"in{v}").write_bytes(data)
        assert tool("pack", "--key", BUILD_PRIVATE_KEY, tmp_path / f"in{v}", tmp_path / f"p-{v}.vpu").returncode == 0
    res = tool("diff", "--key", BUILD_PRIVATE_KEY, tmp_path / "p-6.vpu", tmp_path / "p-7.vpu", tmp_path / "p-7-6.vpu")
    assert res.returncode == 0, res.stderr

    prefix = tmp_path / "prefix"
    _e2e_harness()._clone_prefix(prefix)
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.pop("DISPLAY", None)
    try:
        run = subprocess.run(["wine", exe.name, "p-6.vpu", "p-7-6.vpu", "out.vpu"], cwd=tmp_path, env=env,
                             capture_output=True, text=True, timeout=120)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    assert run.returncode == 0, run.stdout + run.stderr[-2000:]
    assert (tmp_path / "out.vpu").read_bytes() == (tmp_path / "p-7.vpu").read_bytes()
