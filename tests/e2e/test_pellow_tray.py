"""The tray updater under Wine with a real desktop and notification area (Xvfb and
Wine's explorer desktop, named "Default" so that every later process of the prefix,
the driver and a second pellow.exe, shares it), driven by control IDs and messages through pellow_drive.exe.
The setup library is the test double (bin/vantry_double/Vantry.dll), Install Aide the
program's own stand-in with users from its Instaide.ini. Screenshots of the properties
dialog, the tray menu and a balloon are kept in build/artifacts/pellow/."""
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BUILD, WIN_BIN

XVFB = shutil.which("Xvfb")
pytestmark = pytest.mark.skipif(XVFB is None, reason="Xvfb is not installed")

ARTIFACTS = BUILD / "artifacts" / "pellow"
APP = "C:\\Corvane"
TIME_LIMIT = 30

# Texts of the string table that the scenarios look for.
MINIMUM_PERIOD = "Minimum period for update is 60 minutes! This value has been changed to 60 minutes."
STILL_RUNNING = ("A program update is probably still running. You have to close all updating dialogs "
                 "before you try again.")
UPDATED = ("Corvane PDA Edition for Palm was successfully updated. New files will be automatically "
           "transfered to your Palm next time you do a HotSync.")
NO_USERS = ("The program is unable to communicate with the Palm Desktop Utilities. Make sure they are "
            "installed and configured properly.")
QUEUE_FAILED = ("The new update was downloaded successfully but the program is unable to communicate with the "
                "Palm Desktop Software. You may need to transfer the .pdb and .prc files manually to your PDA.")
UPDATE_ERROR = "An error has occured while attempting to update Corvane PDA Edition."


def until(check, seconds=10):
    """Polls check until it holds or the time is up; its last answer."""
    deadline = time.time() + seconds
    while not check() and time.time() < deadline:
        time.sleep(0.2)
    return check()


class Tray:
    """One Xvfb display with a Wine desktop running pellow.exe from C:\\Corvane (with the
    setup library's double), or from an installed product's folder (installed: its real
    programs)."""

    def __init__(self, wine, users, answers, installed=None):
        self.wine = wine
        self.winapp = installed or APP
        self.app = wine.path(self.winapp)
        if not installed:
            (self.app / "Setup").mkdir(parents=True)
            (self.app / "Data").mkdir()
            shutil.copy2(WIN_BIN / "pellow.exe", self.app)
            shutil.copy2(WIN_BIN / "Instaide.dll", self.app)
            shutil.copy2(WIN_BIN / "vantry_double" / "Vantry.dll", self.app / "Setup")
            (self.app / "Data" / "corvane.prc").write_bytes(b"old corvane.prc")
            self.answer(**answers)
        shutil.copy2(WIN_BIN / "pellow_drive.exe", self.app)
        lines = ["[Users]", "Count=%d" % len(users)] + ["User%d=%s" % (i, u) for i, u in enumerate(users)]
        (self.app / "Instaide.ini").write_text("\r\n".join(lines) + "\r\n")
        self.xvfb = subprocess.Popen([XVFB, "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = self.xvfb.stdout.readline().decode().strip()
        assert display, "Xvfb did not start"
        self.env = dict(wine.env, DISPLAY=":" + display)
        self.desktop = subprocess.Popen(["wine", "explorer", "/desktop=Default,1024x768", self.winapp + "\\pellow.exe",
                                         "/init"],
                                        env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A process started before the desktop is up gets a desktop of its own.
        assert until(lambda: "Wine desktop" in subprocess.run(
            ["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True).stdout, 60)
        self.drive("wait", str(TIME_LIMIT))

    def answer(self, **answers):
        text = "[Answers]\r\n" + "".join("%s=%s\r\n" % kv for kv in answers.items())
        (self.app / "Setup" / "vantry_double.ini").write_text(text)

    def drive(self, *args, ok=True, timeout=TIME_LIMIT + 40):
        p = subprocess.run(["wine", self.winapp + "\\pellow_drive.exe", *args], env=self.env, capture_output=True,
                           text=True, timeout=timeout)
        if ok:
            assert p.returncode == 0, (args, p.stdout, p.stderr[-1000:])
        return p.stdout.strip()

    def value(self, *args):
        out = self.drive(*args)
        return out.split("=", 1)[1] if "=" in out else out

    def settings(self):
        # Windows names are case-blind: an installed product has the folder as "DATA".
        for data in ("Data", "DATA"):
            path = self.app / data / "config.ini"
            if path.exists():
                return path.read_text()
        return ""

    def queued(self):
        log = self.app / "Palm" / "queue.log"
        return log.read_text().splitlines() if log.exists() else []

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.drive("screenshot", self.winapp + "\\" + name)
        shutil.copy2(self.app / name, ARTIFACTS / name)

    def close(self):
        try:
            self.drive("post", "135", ok=False)
            self.drive("gone", "10", ok=False)
        finally:
            for p in (self.desktop, self.xvfb):
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()


@pytest.fixture
def tray_factory(wine):
    made = []

    def make(users, installed=None, **answers):
        t = Tray(wine, users, answers, installed)
        made.append(t)
        return t
    make.wine = wine
    yield make
    for t in made:
        t.close()


def test_pellow_handover_settings_update_and_exit(tray_factory):
    new_prc = b"new corvane.prc from the update"
    t = tray_factory(["Alice", "Bob"], PackagesResult="0x20000000", UpdateDelayMs="1500",
                     NewPrc=APP + "\\new.prc")
    (t.app / "new.prc").write_bytes(new_prc)
    assert t.value("visible") == "0"

    # A second start hands over to the first and ends without a window of its own.
    code, _ = t.wine.run(APP + "\\pellow.exe", timeout=TIME_LIMIT)
    assert code == 0
    assert until(lambda: t.value("visible") == "1")
    assert t.value("dialogs") == "1"
    t.screenshot("properties.bmp")

    # Apply: automatic updating on with period 30 stores 60 and says so; off stores 30.
    t.drive("check", "1000", "1")
    t.drive("set", "1001", "30")
    t.drive("post", "3")
    assert t.value("msgbox", "10") == MINIMUM_PERIOD
    # The message box comes before the write.
    assert until(lambda: "UpdatePeriod=60" in t.settings())
    assert t.value("text", "1001") == "60"
    t.drive("check", "1000", "0")
    t.drive("set", "1001", "30")
    t.drive("post", "3")
    assert t.drive("nomsgbox", "2") == "nomsgbox"
    assert "UpdatePeriod=30" in t.settings() and "AutomaticUpdate=0" in t.settings()

    # "&Update now..." twice quickly: the second press is told a run is still going.
    t.drive("post", "1")
    t.drive("post", "1")
    assert t.value("msgbox", "10") == STILL_RUNNING
    assert t.value("balloon", str(TIME_LIMIT), UPDATED) == UPDATED
    t.screenshot("balloon.bmp")
    assert "LastUpdateTry=" in t.settings()
    assert t.queued() == ["Alice|corvane.prc", "Bob|corvane.prc"]
    for user in ("Alice", "Bob"):
        assert (t.app / "Palm" / user / "Install" / "corvane.prc").read_bytes() == new_prc
    assert t.value("text", "1043") == "4.1.5"

    # Hidden again, the tray menu opens from the icon.
    t.drive("post", "2")
    t.drive("menu", "10")
    t.screenshot("tray_menu.bmp")
    t.drive("escape")

    # Exit while an update runs returns within about a second.
    t.answer(PackagesResult="0x20000000", UpdateDelayMs="15000")
    t.drive("post", "136")
    t.drive("post", "1")
    time.sleep(1.0)
    assert int(t.value("exit", "10")) < 2000


def test_pellow_without_handheld_users_and_failing_run(tray_factory):
    t = tray_factory([], PackagesResult="0x20000000")
    assert t.value("balloon", str(TIME_LIMIT), NO_USERS) == NO_USERS

    t.drive("post", "136")
    t.drive("post", "1")
    assert until(lambda: t.value("text", "1007") == "!! Cannot communicate with Palm Desktop !!", TIME_LIMIT)
    # Balloons queue up in the notification area, each shown for its 12 seconds.
    assert t.value("balloon", "40", QUEUE_FAILED) == QUEUE_FAILED

    t.answer(UpdatePackagesStatus="2")
    t.drive("post", "1")
    assert until(lambda: t.value("text", "1007") == "!!! The last try to update failed !!!", TIME_LIMIT)
    assert t.value("balloon", "40", UPDATE_ERROR) == UPDATE_ERROR


def test_update_now_through_the_real_library_and_installer(tray_factory, nginx, release):
    """A release with a new installer build and a new handheld program file reaches an
    installed product in one "Update now": the new installer takes over, installs the
    new corvane.prc, and the tray updater queues it for both handheld users."""
    from product import NEXT_GENERATED, install_from, md5, publish_next_installer
    tree = release(program_versions=(1,))
    code, lines = install_from(tray_factory.wine, tree)
    assert code == 0x20000000, lines[-20:]
    publish_next_installer(release.work, tree, new_program_files=True)
    product = "C:\\Program Files\\Tessel Software\\Corvane PDA Edition"

    t = tray_factory(["Alice", "Bob"], installed=product)
    t.drive("post", "136")
    t.drive("post", "1")
    # A run the user asked for ends with the installer's summary (IDC_CLOSE = 8).
    t.drive("click", "60", "Corvane PDA Edition Setup", "8", timeout=90)
    assert t.value("balloon", "30", UPDATED) == UPDATED
    new_prc = NEXT_GENERATED / "package" / "corvane.prc"
    assert md5(t.app / "DATA" / "corvane.prc") == md5(new_prc)
    assert (t.app / "Setup" / "orlin.exe").read_bytes() == (WIN_BIN / "tests" / "orlin-next.exe").read_bytes()
    assert t.queued() == ["Alice|corvane.prc", "Bob|corvane.prc"]
    for user in ("Alice", "Bob"):
        assert md5(t.app / "Palm" / user / "Install" / "corvane.prc") == md5(new_prc)
    assert "LastUpdateTry=" in t.settings()
