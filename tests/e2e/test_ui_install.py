"""A whole installation with the wizard under a real X display (Xvfb, Wine's desktop with
a taskbar), driven page by page by control ID from ui_drive.exe; screenshots are kept under
build/artifacts/ui/."""
from conftest import PRODUCT_FOLDER, SOFTWARE
import shutil

import pytest

from bmp_to_png import bmp_to_png

from peers import Peer, free_port
from product import GENERATED, TABLE_FILES, install_product, make_release, md5
from ui_display import ARTIFACTS, MAY_PROGRESS, assert_pages, needs_display, show_on, xvfb  # noqa: F401 (fixture)
import result_codes as rc

PRODUCT = PRODUCT_FOLDER
CANCELLED = 1223
pytestmark = needs_display


def drive(wine, *args, timeout=150):
    """ui_drive.exe with its options, then the installer's own arguments; (exit code, the
    lines printed, the first value of each key)."""
    orlin = wine.exe_path("orlin.exe")
    code, out = wine.run(wine.exe_path("ui_drive.exe"), "/shots", "C:\\shots", *args, "--", orlin,
                         "/forceinstall", "/sfxstorage", "C:\\sfx", timeout=timeout)
    values = {}
    for line in out.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            values.setdefault(key.strip(), value.strip())
    return code, out, values


def headings(out):
    return [line.partition("=")[2] for line in out.splitlines() if line.startswith("progress.heading=")]


def keep_shots(wine, prefix):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    for bmp in wine.path("C:\\shots").glob("*.bmp"):
        bmp_to_png(bmp, ARTIFACTS / ("%s_%s.png" % (prefix, bmp.stem)))


def installed(wine, name):
    folder = PRODUCT + ("\\DATA" if TABLE_FILES[name].endswith("DATA") else "")
    return wine.path(folder + "\\" + name)


@pytest.fixture
def desktop(wine, xvfb):
    show_on(wine, xvfb)
    wine.path("C:\\shots").mkdir()
    wine.path("C:\\sfx").mkdir()
    return wine


def test_wizard_installs_after_refusing_the_windows_folder(desktop, release):
    tree = release(program_versions=(1,))
    shutil.copy2(tree / "servers.def", desktop.path("C:\\sfx\\servers.def"))
    code, out, v = drive(desktop, "/folders", "C:\\WINDOWS\\Corvane;C:")
    keep_shots(desktop, "install")
    assert code == rc.kSomethingDone, out
    # The proxy page comes after the licence because the packages come from the Internet.
    # A progress page shows while the part files are fetched and while the files are
    # installed; either may be too quick to be seen.
    assert_pages(out, ["welcome", "readme", "licence", "proxy", "destination", "destination", MAY_PROGRESS,
                       "information", MAY_PROGRESS, "finished"])
    assert all(h == "Installation progress" for h in headings(out)), out
    assert (v["licence.next.before"], v["licence.next.agreed"]) == ("0", "1"), out
    assert v["destination.heading"] == "Destination", out
    # A folder under the Windows folder is refused; "C:" means the default folder.
    assert v["msgbox"] == "Error|You cannot install to this folder. Please choose another folder.", out
    assert out.count("msgbox=") == 1, out
    assert PRODUCT in v["information.text"] and v["information.next"] == "1", out
    assert v["finished.heading"] == "Corvane PDA Edition", out
    for name in TABLE_FILES:
        assert md5(installed(desktop, name)) == md5(GENERATED / "package" / name), name


def test_an_error_no_page_reported_is_shown_at_the_end_of_the_run(desktop):
    # A damaged server list: the run ends before any page with "Invalid server list".
    desktop.path("C:\\sfx\\servers.def").write_bytes(b"\x00garbage, not a signed list\r\n" * 4)
    code, out, v = drive(desktop)
    keep_shots(desktop, "end_of_run")
    assert code == rc.kNoServer, out
    assert "page=" not in out, out
    caption, _, text = v["msgbox"].partition("|")
    assert caption == "Error (2000000C)" and text, out
    assert out.count("msgbox=") == 1, out
    assert (ARTIFACTS / "end_of_run_box1.png").exists()


SLOW_NGINX = """daemon off;
master_process off;
worker_processes 1;
user %(user)s;
pid nginx.pid;
error_log error.log warn;
events { worker_connections 16; }
http {
    access_log access.log;
    client_body_temp_path tmp/body;
    proxy_temp_path tmp/proxy;
    fastcgi_temp_path tmp/fastcgi;
    uwsgi_temp_path tmp/uwsgi;
    scgi_temp_path tmp/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%(port)d;
        root %(root)s;
        # Small files come at once, packages trickle.
        location / {
            limit_rate_after 16k;
            limit_rate 32k;
        }
    }
}
"""


class SlowNginx(Peer):
    def __init__(self, directory):
        import getpass
        super().__init__("nginx-slow", directory)
        self.root = self.dir / "www"
        self.root.mkdir()
        (self.dir / "tmp").mkdir()
        port = free_port()
        (self.dir / "nginx.conf").write_text(SLOW_NGINX % {"user": getpass.getuser(), "port": port,
                                                           "root": self.root})
        self._start(["nginx", "-p", str(self.dir), "-c", str(self.dir / "nginx.conf")], port)

    def url(self, path=""):
        return "http://127.0.0.1:%d/%s" % (self.port, path)


@pytest.fixture
def slow_nginx(tmp_path):
    peer = SlowNginx(tmp_path / "slow")
    yield peer
    peer.stop()


def test_cancel_during_a_throttled_download_leaves_nothing_installed(desktop, slow_nginx, tmp_path):
    make_release(tmp_path / "work", slow_nginx.url("t"), slow_nginx.root / "t", program_versions=(1,))
    shutil.copy2(slow_nginx.root / "t" / "servers.def", desktop.path("C:\\sfx\\servers.def"))
    # A direct connection: the socket transport reports every block it receives.
    code, out, v = drive(desktop, "/direct", "/cancel")
    keep_shots(desktop, "cancel")
    assert code == CANCELLED, out
    # The page showed what it fetched, how far it was and how fast.
    assert v["progress.file"].endswith(".vpu"), out
    assert v["progress.bytes"].endswith(" bytes complete."), out
    assert v["progress.speed"].startswith("Speed: ") and v["progress.speed"].endswith(" KB/s"), out
    assert v["progress.time"].startswith("Time: current: "), out
    assert "msgbox=Question|Setup did not finish." in out, out
    # The outcome is the cancel, not an error, and the first installation left nothing behind:
    # no folder, no key, no autostart value, no uninstall entry; its log is in the user's TEMP.
    assert v["finished.text"] == "Setup was cancelled. Nothing was installed on your computer.", out
    assert not desktop.path(PRODUCT).exists(), sorted(str(p) for p in desktop.path(PRODUCT).rglob("*"))
    assert not desktop.key_exists(SOFTWARE + r"\Tessel Software\PDA\4.0")
    assert not desktop.key_exists(SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Uninstall\Corvane PDA Edition")
    assert desktop.reg_query(SOFTWARE + r"\Microsoft\Windows\CurrentVersion\Run", "Corvane PDA Edition Updater") is None
    logs = list(desktop.path("C:\\users").rglob("Corvane PDA Edition setup.log"))
    assert len(logs) == 1, logs
    log = logs[0].read_bytes().decode("latin-1")
    assert "ended with 0x000004C7; what it put on the machine is removed" in log, log[-3000:]
    assert "Return code: 0x000004C7" in log


def test_a_cancel_confirmed_after_the_transfers_leaves_the_run_as_it_ended(desktop, slow_nginx, tmp_path):
    make_release(tmp_path / "work", slow_nginx.url("t"), slow_nginx.root / "t", program_versions=(1,))
    shutil.copy2(slow_nginx.root / "t" / "servers.def", desktop.path("C:\\sfx\\servers.def"))
    files = ";".join(PRODUCT + ("\\DATA\\" if TABLE_FILES[n].endswith("DATA") else "\\") + n for n in TABLE_FILES)
    # The installer put in place after the files: the installation has passed its last safe point.
    files += ";" + PRODUCT + "\\Setup\\orlin.exe"
    # Cancel during a download, the question answered only once the files are installed.
    code, out, v = drive(desktop, "/direct", "/latecancel", files)
    keep_shots(desktop, "late_cancel")
    assert "latecancel.answered=1" in out, out
    assert code == rc.kSomethingDone, out
    for name in TABLE_FILES:
        assert md5(installed(desktop, name)) == md5(GENERATED / "package" / name), name
    # The run ended as it would have: its log, summary and settings are written.
    log = desktop.path(PRODUCT + "\\Setup\\setup.log").read_bytes().decode("latin-1")
    assert "The cancel came too late: the step had already ended with 0x00000000, which stands" in log, log[-3000:]
    assert "Return code: 0x20000000" in log
    setup_ini = desktop.path(PRODUCT + "\\Setup\\setup.ini").read_bytes().decode("latin-1")
    assert "[UpdateSummary]" in setup_ini and "DldFiles=" in setup_ini, setup_ini


def test_a_run_without_switches_on_an_installed_product_offers_the_uninstall_only(desktop, release):
    """Change, Update and Repair each have their switch; the bare run is the one that
    removes the product. Cancelled there, it did nothing."""
    tree = release()
    install_product(desktop, tree)
    code, out = desktop.run(desktop.exe_path("ui_drive.exe"), "/shots", "C:\\shots", "--",
                            desktop.exe_path("orlin.exe"), timeout=150)
    keep_shots(desktop, "maintenance")
    assert "page=selection" in out, out
    assert "selection.entries=Uninstall" in out.splitlines(), out
    assert code == rc.kNothingDone, out
