"""An exception nobody catches ends a program through our handler: the raw type name on the
standard error, then abort's exit code, and no name demangler linked for it."""
import subprocess

from conftest import WIN_BIN


def test_uncaught_exception_is_logged_and_aborts(wine):
    res = subprocess.run(["wine", str(WIN_BIN / "throw_uncaught.exe")], env=wine.env, capture_output=True,
                         text=True, timeout=120)
    assert "terminate called after an exception of type St13runtime_error" in res.stderr, res.stderr
    assert res.returncode == 3  # abort()
