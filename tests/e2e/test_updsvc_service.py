"""The update service under Wine: registered by the machine-wide installation and removed
by the uninstall, the one way an update runs once it is there, and what it refuses. Each
refusal leaves its line in the service's log ("updsvc.log" in the service's own folder)
and runs no installer."""
import http.server
import os
import re
import shutil
import subprocess
import threading
import time

import pytest

from conftest import WIN_BIN, read_log_lines
import product
from product import install_from, make_release, publish_next_installer, update_now
from test_sfx_setup import make_setup
import result_codes as rc

SERVICE = "CorvanePdaUpdate"
SERVICES = r"HKLM\System\CurrentControlSet\Services"
STARTED = "Run: the installer started from the checked copy"
VIA_SERVICE = "Run: the installer started through the update service"


def setup_folder(wine):
    return wine.product + "\\Setup"


def product_key(wine):
    return product.product_key(wine.software)


def services_of_product(wine):
    """The names of every service whose program is the product's update service."""
    out = wine.path("C:\\services.reg")
    p = subprocess.run(["wine", "reg", "export", SERVICES, "C:\\services.reg", "/y"], env=wine.env,
                       capture_output=True, timeout=60)
    assert p.returncode == 0, p.stderr
    text = out.read_bytes().decode("utf-16")
    out.unlink()
    names = []
    for block in text.split("\r\n\r\n"):
        m = re.match(r"^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\([^\\\]]+)\]", block, re.I)
        if m and "updsvc.exe" in block.lower():
            names.append(m.group(1))
    return names


service_folder = product.service_folder


def service_log(wine):
    p = wine.path(service_folder(wine) + "\\updsvc.log")
    return p.read_bytes().decode("latin-1") if p.exists() else ""


def vantry_log(wine):
    p = wine.path(setup_folder(wine) + "\\vantry.log")
    return p.read_bytes().decode("latin-1") if p.exists() else ""


def probe(wine, *args, timeout=120):
    code, out = wine.run(wine.exe_path("svc_probe.exe"), *args, timeout=timeout)
    return out


def request(verb, length=16, magic=0x51525643, version=1):
    raw = magic.to_bytes(4, "little") + version.to_bytes(4, "little") + verb.to_bytes(4, "little") + bytes(4)
    return (raw + bytes(8))[:length].hex()


def reply_state(out):
    m = re.search(r"reply=([0-9a-f]*)", out)
    assert m, out
    raw = bytes.fromhex(m.group(1))
    assert len(raw) == 32, out
    return int.from_bytes(raw[8:12], "little")


@pytest.fixture
def installed(wine, release):
    """Release 1 installed machine-wide, release 2 (installer build 4) published over it."""
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree)
    assert code == rc.kSomethingDone, lines[-20:]
    assert services_of_product(wine) == [SERVICE]
    publish_next_installer(release.work, tree)
    return tree


# --- Registration, the update through the service, the uninstall: on both kinds of Windows ---

def test_web_setup_registers_the_service_the_tray_updates_through_it_and_the_uninstall_removes_it(any_wine, nginx,
                                                                                                 release):
    wine = any_wine
    tree = release(program_versions=(1,))
    make_setup(tree, "web", wine.path("C:\\Downloads\\setup.exe"))
    code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=600)
    assert code == rc.kSomethingDone, hex(code)

    assert services_of_product(wine) == [SERVICE]
    key = SERVICES + "\\" + SERVICE
    program = service_folder(wine) + "\\updsvc.exe"
    assert wine.reg_query(key, "ImagePath") == '"%s"' % program
    assert wine.reg_query(key + "\\Parameters", "SetupFolder") == setup_folder(wine)
    assert not wine.path(setup_folder(wine) + "\\updsvc.exe").exists()
    assert wine.reg_query(key, "Start") == "0x3"  # on demand
    assert wine.reg_query(key, "ObjectName") == "LocalSystem"
    assert wine.reg_query(key, "Type") == "0x10"  # a program of its own
    assert wine.reg_query(key, "DisplayName") == "Corvane PDA Edition Update Service"
    assert wine.path(program).read_bytes() == (WIN_BIN / "updsvc.exe").read_bytes()

    # A repair puts a registration that points elsewhere right again.
    wine.reg_add(key, "ImagePath", '"C:\\elsewhere\\updsvc.exe"', "REG_EXPAND_SZ")
    shutil.copytree(tree, wine.path("C:\\offline"))
    code, _ = wine.run(setup_folder(wine) + "\\orlin.exe", "/repair", "/verysilent", "/sfxstorage", "C:\\offline",
                       timeout=300)
    assert code in (rc.kSomethingDone, rc.kNothingDone), hex(code)
    assert wine.reg_query(key, "ImagePath") == '"%s"' % program
    assert services_of_product(wine) == [SERVICE]

    publish_next_installer(release.work, tree)
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone
    assert wine.reg_query(product_key(wine), "SetupVersion") == "0x4"
    assert VIA_SERVICE in vantry_log(wine)
    log = service_log(wine)
    assert "TakeOverNewInstaller: " in log and "(build 4, signature verified)" in log, log
    assert "/refresh /verysilent /overwrite /fromservice" in log, log
    assert not wine.path(setup_folder(wine) + "\\Update\\Run").exists()  # the copy and its folder went
    # The copy ran with "/fromservice": what the installer writes about its own folder names
    # the Setup folder, never the run folder it ran from.
    uninstall = wine.software + r"\Microsoft\Windows\CurrentVersion\Uninstall\Corvane PDA Edition"
    source = wine.reg_query(uninstall, "InstallSource")
    assert source and "\\UPDATE\\RUN" not in source.upper() and source.upper().endswith("\\SETUP"), source

    p = subprocess.run(["wine", "uninstaller", "--remove", "Corvane PDA Edition"], env=wine.env, capture_output=True,
                       text=True, timeout=600)
    assert p.returncode == 0, p.stderr[-2000:]
    assert services_of_product(wine) == []
    assert not wine.path(service_folder(wine)).exists()


# --- What the service refuses: one row a fault; no installer runs and the version stays ---

def flip_a_byte(wine, setup):
    p = wine.path(setup + "\\orlin.exe")
    data = bytearray(p.read_bytes())
    data[len(data) // 2] ^= 0x01
    p.write_bytes(bytes(data))


def unsigned_program(wine, setup):
    shutil.copyfile(WIN_BIN / "svc_probe.exe", wine.path(setup + "\\orlin.exe"))


def older_build(wine, setup):
    wine.reg_add(product_key(wine), "SetupVersion", 4, "REG_DWORD")


def planted_library(wine, setup):
    run = wine.path(setup + "\\Update\\Run")
    run.mkdir(parents=True)
    shutil.copyfile(WIN_BIN / "plant_marker.dll", run / "version.dll")


def run_folder_link(wine, setup):
    wine.path(setup + "\\Update").mkdir()
    wine.path("C:\\elsewhere").mkdir()
    os.symlink(wine.path("C:\\elsewhere"), wine.path(setup + "\\Update\\Run"))


def parent_link(wine, setup):
    wine.path("C:\\elsewhere").mkdir()
    os.symlink(wine.path("C:\\elsewhere"), wine.path(setup + "\\Update"))


REFUSALS = [
    (flip_a_byte, "its signature block is missing or does not verify with the product's key; no installer started"),
    (unsigned_program, "its signature block is missing or does not verify with the product's key; no installer started"),
    (older_build, "carries build 3, older than the installed SetupVersion 4; no installer started"),
    (planted_library, "is not empty: 'version.dll' found; refused"),
    (run_folder_link, "the run folder '%s\\Update\\Run' is a link or junction; refused"),
    # Wine opens the link's target: the check of the resolved path refuses it.
    (parent_link, "the parent of the run folder '%s\\Update' resolves to 'C:\\elsewhere'; refused"),
]


@pytest.mark.parametrize("fault,line", REFUSALS, ids=[f.__name__ for f, _ in REFUSALS])
def test_a_refused_run_starts_no_installer(wine, nginx, installed, fault, line):
    setup = setup_folder(wine)
    setup_log = wine.path(setup + "\\setup.log").read_bytes()
    fault(wine, setup)
    version = wine.reg_query(product_key(wine), "SetupVersion")
    code = update_now(wine, setup)
    assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
    log = service_log(wine)
    assert (line % setup if "%s" in line else line) in log, log
    assert STARTED not in log, log
    assert wine.path(setup + "\\setup.log").read_bytes() == setup_log  # no installer wrote its log
    assert wine.reg_query(product_key(wine), "SetupVersion") == version
    assert "ERROR:Run, the update service did not run the update: refused" in vantry_log(wine)


def test_requests_other_than_the_fixed_record_are_refused_and_start_arguments_ignored(wine, nginx, installed):
    holder = subprocess.Popen(["wine", str(WIN_BIN / "svc_probe.exe"), "hold", "300"], env=wine.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert holder.stdout.readline().startswith("holding")
        assert "pid=" in probe(wine, "start", "/setup", "C:\\evil\\orlin.exe")
        for raw, why in ((request(2, length=15), "wrong length (15 bytes)"),
                         (request(2, length=24), "wrong length (24 bytes)"),
                         (request(9), "unknown verb (16 bytes)"),
                         (request(2, magic=0x41414141), "wrong magic (16 bytes)")):
            assert reply_state(probe(wine, "send", raw)) == 3  # a bad request
            assert re.search(r"ERROR:Request from process \d+ refused: " + re.escape(why), service_log(wine)), why
        # Before any run the last result is "none"; the arguments changed nothing.
        assert reply_state(probe(wine, "send", request(3))) == 4
    finally:
        wine.path("C:\\hold.release").write_bytes(b"")
        holder.wait(timeout=60)
    log = service_log(wine)
    assert "Service: started with 2 arguments; they are ignored" in log, log
    assert STARTED not in log


def test_a_pipe_squatter_is_refused_by_the_library(wine, nginx, installed):
    squatter = subprocess.Popen(["wine", str(WIN_BIN / "svc_probe.exe"), "squat", "120"], env=wine.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert squatter.stdout.readline().startswith("listening")
        code = update_now(wine, setup_folder(wine))
    finally:
        squatter.kill()
        squatter.wait(timeout=60)
    # The service does not serve beside the squatter and stops; the library refuses the
    # squatter's pipe (access denied) or finds the service gone (it did not start).
    assert code in (5, 1053), hex(code)
    text = vantry_log(wine)
    assert code == 1053 or re.search(r"ERROR:UpdateService, the pipe '\\\\\.\\pipe\\CorvanePdaUpdate' is served by "
                                     r"process \d+, not by the service \(process \d+\); refused, nothing sent", text), text
    log = service_log(wine)
    assert "Request from process" not in log
    assert re.search(r"ERROR:Serve, the pipe '\\\\\.\\pipe\\CorvanePdaUpdate' is already served by another "
                     r"process \(\d+\); the service does not serve beside it", log), log
    assert wine.reg_query(product_key(wine), "SetupVersion") == "0x3"


# --- During a run: a second request is answered "busy", the held copy cannot be touched ---

class GatedServer(http.server.ThreadingHTTPServer):
    """Serves a folder; every request waits until the gate opens."""

    def __init__(self, root):
        self.root = root
        self.gate = threading.Event()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *a, **kw):
                super().__init__(*a, directory=str(server.root), **kw)

            def do_GET(self):
                server.gate.wait(120)
                super().do_GET()

            def log_message(self, *a):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def url(self):
        return "http://127.0.0.1:%d/" % self.server_address[1]


def test_during_a_run_a_second_request_is_busy_and_the_copy_is_held(wine, tmp_path):
    root = tmp_path / "tree"
    server = GatedServer(root)
    try:
        make_release(tmp_path / "work", server.url(), root, program_versions=(1,))
        server.gate.set()
        code, lines = install_from(wine, root)
        assert code == rc.kSomethingDone, lines[-20:]
        server.gate.clear()
        library = setup_folder(wine) + "\\vantry.dll"
        first = subprocess.Popen(["wine", str(WIN_BIN / "vantry_call.exe"), library, "UpdatePackages", "2", "none"],
                                 env=wine.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # The run is on once the service has started the installer; it waits at the gate.
        for _ in range(600):
            if STARTED in service_log(wine):
                break
            time.sleep(0.2)
        assert STARTED in service_log(wine), service_log(wine)
        copy = setup_folder(wine) + "\\Update\\Run\\orlin.exe"
        assert reply_state(probe(wine, "send", request(2))) == 2  # busy
        touched = probe(wine, "touch", copy)
        assert re.search(r"write=(\d+) rename=(\d+) delete=(\d+)", touched), touched
        write, rename, delete = map(int, re.search(r"write=(\d+) rename=(\d+) delete=(\d+)", touched).groups())
        assert write and rename and delete, touched
        server.gate.set()
        out, _ = first.communicate(timeout=300)
    finally:
        server.gate.set()
        server.shutdown()
    assert "status=0" in out, out
    log = service_log(wine)
    assert re.search(r"Request from process \d+ answered busy: another run is going on; nothing started", log), log
    assert log.count(STARTED) == 1, log
    assert not wine.path(setup_folder(wine) + "\\Update\\Run").exists()


# --- A product set to the system's Internet settings: the asker's, not the service account's ---

class RecordingProxy(http.server.ThreadingHTTPServer):
    """A plain HTTP proxy that forwards GETs and keeps the addresses it was asked for."""

    def __init__(self):
        self.asked = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                import urllib.request
                server.asked.append(self.path)
                try:
                    with urllib.request.urlopen(self.path, timeout=60) as r:
                        body, status = r.read(), r.status
                except urllib.error.HTTPError as e:
                    body, status = e.read(), e.code
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *a):
                pass

        super().__init__(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()


def test_the_run_uses_the_internet_settings_of_the_user_who_asked(wine, nginx, installed):
    proxy = RecordingProxy()
    try:
        settings = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
        wine.reg_add(settings, "ProxyEnable", 1, "REG_DWORD")
        wine.reg_add(settings, "ProxyServer", "127.0.0.1:%d" % proxy.server_address[1])
        wine.reg_add(settings, "ProxyOverride", "")
        assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone
    finally:
        proxy.shutdown()
    server = "127.0.0.1:%d" % proxy.server_address[1]
    log = service_log(wine)
    assert re.search(r"the Internet settings of the user who asked \(S-[0-9-]+\): proxy " + re.escape(server), log), log
    lines = read_log_lines(wine.path(setup_folder(wine) + "\\setup.log"))
    assert "TAVLET: the settings of the user who asked the update service: proxy " + server in lines, lines[-30:]
    assert any(a.startswith("http://") for a in proxy.asked), proxy.asked
    assert wine.reg_query(product_key(wine), "SetupVersion") == "0x4"


@pytest.mark.parametrize("kind", ["hardlink", "symlink"])
def test_the_service_never_writes_its_log_through_a_link(wine, nginx, installed, kind):
    target = wine.path("C:\\users\\Public\\target.txt")
    target.write_bytes(b"the user's file\r\n")
    log = wine.path(service_folder(wine) + "\\updsvc.log")
    (os.link if kind == "hardlink" else os.symlink)(target, log)
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone  # the run itself goes on
    assert target.read_bytes() == b"the user's file\r\n"
    assert VIA_SERVICE in vantry_log(wine)


def test_an_oem_installation_updates_through_the_service(wine, nginx, release):
    """The installer, the library and the service read one OEM id under one rule: an id the
    installer took ("acme.1") names the same product key for the service."""
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree, "/oem", "acme.1")
    assert code == rc.kSomethingDone, lines[-20:]
    key = product.product_key(wine.software, "acme.1")
    assert wine.reg_query(key, "SetupVersion") == "0x3"
    publish_next_installer(release.work, tree)
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone, service_log(wine)[-2000:]
    assert wine.reg_query(key, "SetupVersion") == "0x4"
    assert VIA_SERVICE in vantry_log(wine)


def test_windows_xp_updates_through_the_service_too(wine, nginx, installed):
    """An XP limited user needs the service as much; the pipe is made without Vista's flags."""
    wine.reg_add(r"HKCU\Software\Wine", "Version", "winxp")
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone
    assert wine.reg_query(product_key(wine), "SetupVersion") == "0x4"
    assert VIA_SERVICE in vantry_log(wine)
    assert "Serve: listening on" in service_log(wine)
    # A service started again since answers the last result from what the run published.
    subprocess.run(["wine", "sc", "stop", SERVICE], env=wine.env, capture_output=True, timeout=60)
    assert reply_state(probe(wine, "send", request(3))) == 0  # done, not "no result"
    assert service_log(wine).count("Serve: listening on") >= 2


def test_a_waiting_new_build_that_fails_its_check_replaces_nothing(wine, nginx, release, tmp_path):
    """Release 2 carries an installer build 4 whose program was damaged before it was
    packed: the packages verify, the program does not, and the installed build stays."""
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree)
    assert code == rc.kSomethingDone, lines[-20:]
    damaged = tmp_path / "orlin-damaged.exe"
    data = bytearray((WIN_BIN / "tests" / "orlin-next.exe").read_bytes())
    data[len(data) // 2] ^= 0x01
    damaged.write_bytes(bytes(data))
    publish_next_installer(release.work, tree, program=damaged)
    installed_program = wine.path(setup_folder(wine) + "\\orlin.exe").read_bytes()
    code = update_now(wine, setup_folder(wine))
    assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
    log = service_log(wine)
    assert re.search(r"ERROR:Check, the waiting installer '[^']*setup\.ovr' is refused: its signature block is "
                     r"missing or does not verify with the product's key; nothing replaced", log), log
    assert log.count(STARTED) == 1, log  # the old build that fetched it, and no other
    assert wine.path(setup_folder(wine) + "\\orlin.exe").read_bytes() == installed_program
    assert wine.reg_query(product_key(wine), "SetupVersion") == "0x3"


def released_with_library(wine, release, library):
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree)
    assert code == rc.kSomethingDone, lines[-20:]
    publish_next_installer(release.work, tree, library=library)


def test_a_waiting_newer_library_is_put_in_place_while_it_is_loaded(wine, nginx, release):
    """The library that asks the service is loaded in the asking process the whole run: the
    service still puts the newer copy the run fetched in place (the old one moves aside)."""
    newer = WIN_BIN / "tests" / "vantry-next.dll"
    released_with_library(wine, release, newer)
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone
    log = service_log(wine)
    assert re.search(r"ReplaceLibrary: '[^']*vantry\.ovr' \(signature verified\) put in place as '[^']*vantry\.dll'",
                     log), log
    assert wine.path(setup_folder(wine) + "\\vantry.dll").read_bytes() == newer.read_bytes()


def test_a_waiting_library_that_fails_its_check_replaces_nothing(wine, nginx, release, tmp_path):
    damaged = tmp_path / "vantry-damaged.dll"
    data = bytearray((WIN_BIN / "tests" / "vantry-next.dll").read_bytes())
    data[len(data) // 2] ^= 0x01
    damaged.write_bytes(bytes(data))
    released_with_library(wine, release, damaged)
    before = wine.path(setup_folder(wine) + "\\vantry.dll").read_bytes()
    update_now(wine, setup_folder(wine))
    log = service_log(wine)
    assert re.search(r"ERROR:NewerLibraryCopy, '[^']*vantry\.ovr' \(1\.0\.4\.0\) does not pass its signature check; "
                     r"not taken", log), log
    assert "ReplaceLibrary:" not in log
    assert wine.path(setup_folder(wine) + "\\vantry.dll").read_bytes() == before


# --- Nothing a user can write or rename decides what the system-rights run does ---

def test_a_custom_folder_renamed_away_gets_no_planted_program_run(wine, nginx, release):
    """Installed to C:\\Corvane (in the root of the drive, where on Windows 8 and later
    users may make and rename folders): the service program is not there, and a program
    planted at C:\\Corvane\\Setup\\updsvc.exe after the product folder was renamed away is
    never run, neither by the service manager nor by "Update now"."""
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree, "/destpath", "C:\\Corvane")
    assert code == rc.kSomethingDone, lines[-20:]
    command = wine.reg_query(SERVICES + "\\" + SERVICE, "ImagePath")
    assert command == '"%s\\updsvc.exe"' % service_folder(wine), command
    assert "CORVANE" not in command.upper().replace("CORVANE PDA EDITION UPDATE SERVICE", "")

    wine.path("C:\\Corvane").rename(wine.path("C:\\Corvane.old"))
    wine.path("C:\\Corvane\\Setup").mkdir(parents=True)
    shutil.copyfile(WIN_BIN / "svc_probe.exe", wine.path("C:\\Corvane\\Setup\\updsvc.exe"))
    shutil.copyfile(wine.path("C:\\Corvane.old\\Setup\\vantry.dll"), wine.path("C:\\Corvane\\Setup\\vantry.dll"))
    assert "pid=" in probe(wine, "start")
    code = update_now(wine, "C:\\Corvane\\Setup")
    assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
    assert not wine.path("C:\\planted.txt").exists()
    assert STARTED not in service_log(wine)


def test_a_user_made_staging_folder_in_the_services_temp_is_untouched(wine, nginx, installed):
    """The system run's TEMP is a fresh folder inside the service's run folder: the stale
    staging folders of the temporary folder the service itself sees are none of its business."""
    temp = wine.prefix / "drive_c" / "users" / "root" / "Temp" / "_av_pdaI.tm~zz0001"
    temp.mkdir(parents=True)
    for i in range(20):
        (temp / ("f%02d.txt" % i)).write_text("the user's")
    assert update_now(wine, setup_folder(wine)) == rc.kSomethingDone
    assert sorted(p.name for p in temp.iterdir()) == ["f%02d.txt" % i for i in range(20)]
    log = service_log(wine)
    assert re.search(r"RunFolder: the run's TEMP and TMP are '[^']*\\Update\\Run\\Temp', made for SYSTEM and "
                     r"Administrators only", log), log
    assert not wine.path(setup_folder(wine) + "\\Update\\Run").exists()


def tree_state(root):
    return sorted((str(p.relative_to(root)), p.read_bytes() if p.is_file() else b"") for p in root.rglob("*"))


@pytest.mark.parametrize("folder", ["DATA", "Setup"])
def test_a_link_in_place_of_a_product_folder_ends_the_update_and_writes_nothing_through_it(wine, nginx, installed,
                                                                                         folder):
    real = wine.path(wine.product + "\\" + folder)
    target = wine.path("C:\\elsewhere")
    shutil.move(str(real), str(target))
    os.symlink(target, real)
    before = tree_state(target)
    orlin = wine.product + "\\Setup\\orlin.exe"
    code, _ = wine.run(orlin, "/update", "/verysilent", timeout=300)
    assert code == 0xA1, hex(code)  # the folder error
    assert tree_state(target) == before
    if folder == "DATA":
        # Through the service the same: its installer refuses, nothing is written there.
        code = update_now(wine, setup_folder(wine))
        assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
        assert tree_state(target) == before
    else:
        # The Setup folder itself is checked before the service runs anything. (The
        # library in the user's own tray still notes its run in setup.ini there.)
        code = update_now(wine, setup_folder(wine))
        assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
        log = service_log(wine)
        assert "ERROR:Run, '%s' is a link or junction; nothing runs with system rights" % setup_folder(wine) in log, log
        assert STARTED not in log


def test_a_product_folder_users_may_write_refuses_the_run_and_is_not_repaired(wine, nginx, installed):
    product = wine.path(wine.product)
    mode = product.stat().st_mode
    product.chmod(0o777)  # Wine reports it as a folder everyone may change
    try:
        code = update_now(wine, setup_folder(wine))
        assert code not in (rc.kSomethingDone, rc.kNothingDone), hex(code)
        log = service_log(wine)
        assert re.search(r"ERROR:Run, '[^']*Corvane PDA Edition': S-1-1-0 may [a-z ]+; nothing runs with system rights "
                         r"until an administrator puts this right", log), log
        assert STARTED not in log
        assert product.stat().st_mode & 0o777 == 0o777
        assert "ERROR:Run, the update service did not run the update: refused" in vantry_log(wine)
    finally:
        product.chmod(mode)


def test_no_client_keeps_the_service_from_stopping(wine, nginx, installed):
    """One client sends and never reads its reply; another sends a request far longer than
    the record. The long one is refused at once, and a stop ends the service within 30 s."""
    mute = subprocess.Popen(["wine", str(WIN_BIN / "svc_probe.exe"), "mute", request(3), "120"], env=wine.env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        assert mute.stdout.readline().startswith("sent")
        started = time.monotonic()
        out = probe(wine, "send", "41" * 4096, timeout=60)
        assert time.monotonic() - started < 30, out
        assert re.search(r"ERROR:Request from process \d+ refused: wrong length", service_log(wine))
        started = time.monotonic()
        subprocess.run(["wine", "sc", "stop", SERVICE], env=wine.env, capture_output=True, timeout=60)
        stopped = False
        while time.monotonic() - started < 30 and not stopped:
            q = subprocess.run(["wine", "sc", "query", SERVICE], env=wine.env, capture_output=True, text=True,
                               timeout=60)
            stopped = "STOPPED" in q.stdout
            time.sleep(0.5)
        assert stopped, q.stdout
        assert "Service: stopped" in service_log(wine)
    finally:
        mute.kill()
        mute.wait(timeout=60)
