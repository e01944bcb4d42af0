"""scripts/install-deps.sh waits for the package manager's lock held by another install,
and gives up after its limit with a message that says why. The package tools are stand-ins
on PATH that answer with the lock error a given number of times."""
import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "install-deps.sh"

LOCKED = "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)"


def stand_ins(bin_dir, locked_times):
    """dpkg reports no i386 architecture (so every package is missing); apt-get fails with the
    lock error locked_times times in all, then succeeds; every call is logged."""
    bin_dir.mkdir()
    calls = bin_dir / "calls"
    counter = bin_dir / "locked"
    counter.write_text(str(locked_times))
    scripts = {
        "sudo": 'exec "$@"',
        "service": "exit 0",
        "dpkg": 'echo "dpkg $*" >> %s; exit 0' % calls,
        "dpkg-query": "exit 1",
        "apt-get": ('echo "apt-get $*" >> {calls}; n=$(cat {counter}); '
                    'if [ "$n" -gt 0 ]; then echo $((n-1)) > {counter}; echo "{msg}" >&2; exit 100; fi; exit 0'
                    ).format(calls=calls, counter=counter, msg=LOCKED),
    }
    for name, body in scripts.items():
        p = bin_dir / name
        p.write_text("#!/bin/sh\n" + body + "\n")
        p.chmod(0o755)
    return calls


def run(tmp_path, locked_times, wait_seconds):
    calls = stand_ins(tmp_path / "bin", locked_times)
    env = dict(os.environ, PATH="%s:%s" % (tmp_path / "bin", os.environ["PATH"]),
               LOCK_WAIT_SECONDS=str(wait_seconds), LOCK_POLL_SECONDS="0")
    res = subprocess.run(["bash", str(SCRIPT)], env=env, capture_output=True, text=True, timeout=60)
    return res, calls.read_text().splitlines()


def test_a_held_lock_is_waited_for_then_the_install_goes_on(tmp_path):
    res, calls = run(tmp_path, locked_times=3, wait_seconds=60)
    assert res.returncode == 0, res.stderr
    assert "waiting" in res.stderr
    # The update was tried until the lock was free, then the install ran once.
    assert [c.split()[1] for c in calls if c.startswith("apt-get")] == ["update"] * 4 + ["install"], calls


def test_a_lock_held_past_the_limit_ends_with_a_clear_message(tmp_path):
    res, calls = run(tmp_path, locked_times=10 ** 6, wait_seconds=0)
    assert res.returncode != 0
    assert "still locked by another process" in res.stderr, res.stderr
    assert not any("install" in c for c in calls if c.startswith("apt-get")), calls


def test_another_failure_is_not_waited_for(tmp_path):
    calls = stand_ins(tmp_path / "bin", 0)
    (tmp_path / "bin" / "apt-get").write_text('#!/bin/sh\necho "apt-get $*" >> %s; '
                                               'echo "E: Unable to fetch some archives" >&2; exit 100\n' % calls)
    env = dict(os.environ, PATH="%s:%s" % (tmp_path / "bin", os.environ["PATH"]),
               LOCK_WAIT_SECONDS="60", LOCK_POLL_SECONDS="0")
    res = subprocess.run(["bash", str(SCRIPT)], env=env, capture_output=True, text=True, timeout=60)
    assert res.returncode == 100, res.stderr
    assert [c for c in calls.read_text().splitlines() if c.startswith("apt-get")] == ["apt-get update -q"]
