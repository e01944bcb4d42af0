"""The build's file table generator: the same table from the same commit, whatever the
files' own modification times, and shipped copies that carry the table's times."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
GENERATOR = ROOT / "scripts" / "gen_file_table.py"


def generate(tmp_path, env_time, files):
    env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
    if env_time is not None:
        env["SOURCE_DATE_EPOCH"] = env_time
    entries = ["RWPATH:%s:%s:0x20" % (name, tmp_path / "src" / name) for name in files]
    return subprocess.run([sys.executable, str(GENERATOR), str(tmp_path / "t.inc"), str(tmp_path / "l.files"),
                           str(tmp_path / "ship")] + entries, env=env, capture_output=True, text=True, timeout=60)


@pytest.fixture
def sources(tmp_path):
    (tmp_path / "src").mkdir()
    for name, data in (("pellow.exe", b"MZ" + b"\1" * 300), ("corvane.prc", b"prc" * 10)):
        (tmp_path / "src" / name).write_bytes(data)
    return ["pellow.exe", "corvane.prc"]


def table_times(inc):
    return [int(line.split(", ")[6].rstrip("u")) for line in inc.read_text().splitlines()[1:]]


def test_same_table_whatever_the_files_mtimes(tmp_path, sources):
    tables = []
    for mtime in (1000000000, 1300000000):
        for name in sources:
            os.utime(tmp_path / "src" / name, (mtime, mtime))
        res = generate(tmp_path, "1600000000", sources)
        assert res.returncode == 0, res.stderr
        tables.append(((tmp_path / "t.inc").read_text(), (tmp_path / "l.files").read_text()))
    assert tables[0] == tables[1]
    assert table_times(tmp_path / "t.inc") == [1600000000, 1600000000]
    # The listing names copies that carry the table's time, for the package builder.
    for line in (tmp_path / "l.files").read_text().splitlines():
        name, path = line.split()[3:5]
        assert Path(path) == tmp_path / "ship" / name
        assert int(os.stat(path).st_mtime) == 1600000000
        assert Path(path).read_bytes() == (tmp_path / "src" / name).read_bytes()


def test_without_source_date_epoch_the_commit_time_is_taken(tmp_path, sources):
    commit = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if commit.returncode != 0:
        pytest.skip("no git history here")
    res = generate(tmp_path, None, sources)
    assert res.returncode == 0, res.stderr
    assert table_times(tmp_path / "t.inc") == [int(commit.stdout)] * 2


@pytest.mark.parametrize("value", ["soon", "-5", "4294967296"])
def test_a_bad_source_date_epoch_writes_nothing(tmp_path, sources, value):
    res = generate(tmp_path, value, sources)
    assert res.returncode != 0
    assert "SOURCE_DATE_EPOCH" in res.stderr
    assert not (tmp_path / "t.inc").exists() and not (tmp_path / "l.files").exists()
