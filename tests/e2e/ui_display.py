"""A real X display for the tests of the windows people see: one Xvfb per scenario on a
display number it picks itself, and Wine's desktop with a taskbar on it."""
import shutil
import subprocess

import pytest

from conftest import BUILD, LIVE_DISPLAYS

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
        LIVE_DISPLAYS.append(self.display)

    def stop(self):
        if self.display in LIVE_DISPLAYS:
            LIVE_DISPLAYS.remove(self.display)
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


MAY_PROGRESS = "progress?"


def assert_pages(out, expected):
    """The pages ui_drive.exe printed ("page=NAME" lines) against the pages the design shows:
    every name of expected in that order, and MAY_PROGRESS where a progress page is shown
    while work runs. Such a page may flash by unseen on a fast machine, or be seen once or
    more on a slow one, so it may match any number of progress pages; a progress page
    anywhere else is a fault. Every progress page seen must carry a heading."""
    pages, headings = [], []
    for line in out.splitlines():
        if line.startswith("page="):
            pages.append(line[5:])
        elif line.startswith("progress.heading="):
            headings.append(line[len("progress.heading="):].strip())
    position, rest = 0, list(pages)
    for want in expected:
        if want == MAY_PROGRESS:
            while rest and rest[0] == "progress":
                rest.pop(0)
            continue
        assert rest and rest[0] == want, "page %d: expected %s, shown %s\n%s" % (position, want, pages, out)
        rest.pop(0)
        position += 1
    assert not rest, "pages shown after the expected ones: %s\n%s" % (rest, out)
    assert len(headings) == pages.count("progress"), out
    assert all(headings), "a progress page without a heading: %s\n%s" % (headings, out)
