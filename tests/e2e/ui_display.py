"""A real X display for the tests of the windows people see: one Xvfb per scenario on a
display number it picks itself, and Wine's desktop with a taskbar on it."""
import shutil
import subprocess

import pytest

from conftest import BUILD

ARTIFACTS = BUILD / "artifacts" / "ui"
needs_display = pytest.mark.skipif(shutil.which("Xvfb") is None, reason="needs Xvfb")


class Xvfb:
    def __init__(self):
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
        line = self.proc.stdout.readline().strip()
        assert line.isdigit(), "Xvfb did not start: %r" % line
        self.display = ":" + line

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(10)


@pytest.fixture
def xvfb():
    x = Xvfb()
    yield x
    x.stop()


def show_on(wine, x):
    """Every program of the prefix opens on Wine's desktop "shell" (taskbar and
    notification area) of 1024 x 768 on that display."""
    wine.env["DISPLAY"] = x.display
    wine.reg_add("HKCU\\Software\\Wine\\Explorer", "Desktop", "shell")
    wine.reg_add("HKCU\\Software\\Wine\\Explorer\\Desktops", "shell", "1024x768")
