"""Every benchmark of `make bench` in its quick form (small data, single runs): it must run
to its end and print its figures, so that a benchmark that breaks fails the tests. The
figures themselves are never judged here."""
import importlib.util
import os
import re
import subprocess
from pathlib import Path

import pytest

from tool_helpers import BUILD_DIR

ROOT = Path(__file__).resolve().parents[2]
CLEAN_PREFIX = BUILD_DIR / "win32" / "wineprefix"

# The lines each benchmark ends with; a number stands where the figure goes.
FIGURES = {
    "download_bench": [r"download direct socket/curl = [\d.]+", r"download via proxy socket/curl = [\d.]+",
                       r"resume bytes fetched after a cut at 90% / package = [\d.]+"],
    "package_bench": [r"write full package .*: [\d.]+ ms", r"apply difference script: [\d.]+ ms \(exact\)",
                      r"VerifyFile on the package .*: [\d.]+ ms", r"DsaVerifyDigest: [\d.]+ ms"],
    "diff_bench": [r"diff size vputool/xdelta3 worst pair = [\d.]+", r"apply speed vputool/xdelta3 = [\d.]+",
                   r"rebuild speed vputool/zlib9 = [\d.]+", r"diff time vputool/xdelta3 = [\d.]+ \(.*\)",
                   r"rebuild peak memory / package = [\d.]+ \(.*\)",
                   r"every difference rebuilt byte for byte by the Windows library under Wine \(\d+ pairs\)"],
    "install_bench": [r"install time orlin/nsis = [\d.]+", r"install time orlin/msi = [\d.]+",
                      r"uninstall time orlin/nsis = [\d.]+", r"uninstall time orlin/msi = [\d.]+",
                      r"setup size orlin/nsis = [\d.]+", r"setup size orlin/msi = [\d.]+"],
    "update_bench": [r"no-op update requests = \d+", r"no-op update bytes = \d+"],
    "size_bench": [r"web setup bytes = \d+", r"offline setup bytes = \d+", r"first install bytes fetched = \d+",
                   r"new user bytes = \d+"],
}

if not (CLEAN_PREFIX / "system.reg").exists():
    pytest.skip("needs the built trees and %s (make all prefix)" % CLEAN_PREFIX, allow_module_level=True)


def test_every_benchmark_has_its_figures_listed():
    assert sorted(p.stem for p in (ROOT / "bench").glob("*_bench.sh")) == sorted(FIGURES)


def _clone_prefix(dst):
    found = importlib.util.spec_from_file_location("e2e_harness", ROOT / "tests" / "e2e" / "conftest.py")
    mod = importlib.util.module_from_spec(found)
    found.loader.exec_module(mod)
    mod._clone_prefix(dst)


@pytest.mark.parametrize("bench", sorted(FIGURES))
def test_quick_benchmark_runs_and_prints_its_figures(bench, tmp_path):
    prefix = tmp_path / "prefix"
    _clone_prefix(prefix)  # the benchmarks that run Wine in a given prefix run in this copy
    env = dict(os.environ, BUILD_DIR=str(BUILD_DIR), BENCH_QUICK="1", WINEPREFIX=str(prefix))
    env.pop("DISPLAY", None)
    try:
        res = subprocess.run(["bash", str(ROOT / "bench" / (bench + ".sh"))], cwd=ROOT, env=env,
                             capture_output=True, text=True, timeout=600)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    assert res.returncode == 0, res.stdout[-3000:] + res.stderr[-3000:]
    for figure in FIGURES[bench]:
        assert re.search("^" + figure + "$", res.stdout, re.M), (figure, res.stdout[-3000:])
