"""The life of a release as its maker and its users live it: the maker publishes release 1
with vputool and makes the signed web setup, nginx serves it on loopback, a clean Windows
machine (a fresh copy of a clean Wine prefix) installs the product with it (through the
wizard when a display can be made with Xvfb, else quietly); the maker publishes release 2
over release 1 (a new installer build with a new handheld program file); the tray
updater's "Update now" fetches differences, the new installer takes over and the new
program file is queued for the handheld users; then the product is uninstalled.
Screenshots go to build/artifacts/demo/."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e" / "peers"))
import conftest  # noqa: E402
from conftest import PRODUCT_FOLDER, SOFTWARE  # noqa: E402
import peers  # noqa: E402
from product import GENERATED, NEXT_GENERATED, md5, make_release, publish_next_installer, requests_for  # noqa: E402
from bmp_to_png import bmp_to_png  # noqa: E402
from desktop import XVFB, Tray  # noqa: E402
from ui_display import Xvfb, show_on  # noqa: E402

ARTIFACTS = conftest.BUILD / "artifacts" / "demo"

PRODUCT = PRODUCT_FOLDER
SETUP = PRODUCT + "\\Setup"
PRODUCT_KEY = SOFTWARE + "\\Tessel Software\\PDA\\4.0"
UNINSTALL_KEY = SOFTWARE + "\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane PDA Edition"
RUN_KEY = SOFTWARE + "\\Microsoft\\Windows\\CurrentVersion\\Run"
FILES = {"Instaide.dll": PRODUCT, "pellow.exe": PRODUCT, "corvane.prc": PRODUCT + "\\DATA"}


def step(title):
    print("\n=== " + title)


def log_tail(wine, n=12):
    path = wine.path(SETUP + "\\setup.log")
    if path.exists():
        lines = path.read_bytes().decode("latin-1").split("\r\n")
        for line in [l for l in lines if l.strip()][-n:]:
            print("  | " + line)


def show_files(wine, generated=GENERATED, table="the installer's table"):
    for name, folder in FILES.items():
        path = wine.path(folder + "\\" + name)
        state = ("MD5 %s, %s %s" % (md5(path), "matches" if md5(path) == md5(
            generated / "package" / name) else "DIFFERS from", table)) if path.exists() else "absent"
        print("  %-13s %s" % (name, state))


def listed(wine):
    p = subprocess.run(["wine", "uninstaller", "--list"], env=wine.env, capture_output=True, text=True, timeout=120)
    return "Corvane PDA Edition" in p.stdout


def call_library(wine, export, *args):
    code, out = wine.run(wine.exe_path("vantry_call.exe"), SETUP + "\\vantry.dll", export, *args)
    values = dict(l.split("=", 1) for l in out.splitlines() if "=" in l and not l.startswith("exit="))
    print("  vantry%s(%s) -> status %s, installer result %s" % (export, ", ".join(args), values.get("status"),
                                                             values.get("result")))
    return values


def publish_release2(work: Path, tree: Path):
    """Release 2 over release 1: installer build 4 (build 3 is forbidden) with a new handheld
    program file."""
    before = {p.name: p.read_bytes() for p in tree.iterdir()}
    publish_next_installer(work, tree)
    for p in sorted(tree.iterdir()):
        state = "kept" if before.get(p.name) == p.read_bytes() else ("new" if p.name not in before else "changed")
        print("  %-40s %8d bytes  %s" % (p.name, p.stat().st_size, state))


def make_web_setup(tree: Path, out: Path):
    out.parent.mkdir(parents=True, exist_ok=True)
    keys = conftest.KEYS
    subprocess.run([str(conftest.HOST_BIN / "vputool"), "setup", "--key", str(keys / "private.pem"), "--kind", "web",
                    "--stub", str(conftest.WIN_BIN / "sfx.exe"), "--cert", str(keys / "codesign.pem"),
                    "--cert-key", str(keys / "codesign-key.pem"), str(tree), str(out)],
                   check=True, capture_output=True, timeout=120)
    a = subprocess.run(["osslsigncode", "verify", "-CAfile", str(keys / "codesign.pem"), str(out)],
                       capture_output=True, text=True, timeout=60)
    b = subprocess.run([str(conftest.HOST_BIN / "vputool"), "verify", "--kind", "signed", str(out)],
                       capture_output=True, text=True, timeout=60)
    print("  setup.exe %d bytes; Authenticode (osslsigncode verify): %s; our signature block (vputool verify): %s"
          % (out.stat().st_size, "accepted" if a.returncode == 0 else "REFUSED",
             "accepted" if b.returncode == 0 else "REFUSED"))


def install_with_wizard(wine):
    """The web setup run by a person: every page of the wizard, clicked through by
    ui_drive.exe on an Xvfb display; screenshots of each page."""
    x = Xvfb()
    try:
        show_on(wine, x)
        wine.path("C:\\shots").mkdir(exist_ok=True)
        code, out = wine.run(wine.exe_path("ui_drive.exe"), "/shots", "C:\\shots", "/anyprocess", "--", "C:\\Downloads\\setup.exe",
                             timeout=300)
        pages = [l[5:] for l in out.splitlines() if l.startswith("page=")]
        print("  pages: " + " -> ".join(pages))
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        for bmp in sorted(wine.path("C:\\shots").glob("*.bmp")):
            bmp_to_png(bmp, ARTIFACTS / ("wizard_%s.png" % bmp.stem))
        return code
    finally:
        wine.stop()  # the tray updater the installer started ends with this display
        x.stop()
        for key in ("HKCU\\Software\\Wine\\Explorer", "HKCU\\Software\\Wine\\Explorer\\Desktops"):
            subprocess.run(["wine", "reg", "delete", key, "/f"], env=wine.env, capture_output=True, timeout=60)
        wine.env.pop("DISPLAY", None)


def update_with_tray(wine):
    """The tray updater of the installed product on a desktop: "Update now", the installer's
    summary closed, the balloon, and the queue of the two handheld users."""
    t = Tray(wine, ["Alice", "Bob"], {}, installed=PRODUCT)
    try:
        t.drive("post", "136")
        t.drive("post", "1")
        t.drive("click", "90", "Corvane PDA Edition Setup", "8", timeout=120)
        print("  balloon: %s" % t.value("balloon", "30"))
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        t.drive("screenshot", PRODUCT + "\\tray.bmp", ok=False)
        shot = t.app / "tray.bmp"
        if shot.exists():
            bmp_to_png(shot, ARTIFACTS / "tray_after_update.png")
        print("  status line: %s" % t.value("text", "1007"))
        queued = []
        for line in t.queued():
            user, name = line.split("|")
            queued.append(user)
            queued_file = t.app / "Palm" / user / "Install" / name
            print("  queued for the next HotSync of %s: %s (MD5 %s)" % (user, name, md5(queued_file)))
        return queued
    finally:
        t.close()
        wine.stop()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        nginx = peers.Nginx(tmp / "nginx")
        prefix = tmp / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        # No real restart of this machine: the installer records one if it would restart.
        wine.env["ORLIN_RESTART_RECORD"] = "C:\\restart.txt"
        tree = nginx.root / "corvane"
        try:
            step("The maker publishes release 1 (vputool tree): signed lists, definitions, packages, stamps")
            make_release(tmp / "work", nginx.url("corvane"), tree, program_versions=(1,))
            for p in sorted(tree.iterdir()):
                print("  %-40s %8d bytes" % (p.name, p.stat().st_size))

            step("The maker makes the web setup: the installer's package and the signed servers.def (vputool setup)")
            make_web_setup(tree, wine.path("C:\\Downloads\\setup.exe"))

            display = XVFB is not None
            step("A clean machine installs the product with the web setup" + (" and its wizard" if display else ""))
            if display:
                code = install_with_wizard(wine)
            else:
                print("$ setup.exe /verysilent")
                code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
            print("result code: 0x%08X" % code)
            install_code = code
            show_files(wine)
            print("  registry: Label=%s, Version=%s" % (wine.reg_query(PRODUCT_KEY, "Label"),
                                                       wine.reg_query(PRODUCT_KEY, "Version")))
            print("  uninstall entry: %s" % wine.reg_query(UNINSTALL_KEY, "UninstallString"))
            print("  listed by 'wine uninstaller --list': %s" % listed(wine))
            print("  log-on start: %s" % wine.reg_query(RUN_KEY, "Corvane PDA Edition Updater"))
            log_tail(wine)

            step("The maker publishes release 2 over release 1 (vputool publish --from): a new installer build")
            publish_release2(tmp / "work", tree)

            step("The installed product updates: the tray updater's 'Update now'" if display else
                 "The installed product updates as the tray updater's 'Update now' does, through vantry.dll")
            before = len(requests_for(nginx, "corvane"))
            queued = []
            if display:
                queued = update_with_tray(wine)
            else:
                call_library(wine, "UpdatePackages", "2", "none")
                call_library(wine, "UpdateFilesEx", "2", "/overwrite")
            fetched = requests_for(nginx, "corvane")[before:]
            # The next root of trust is asked for at every update (none is published here: a 404).
            packages = [f for f in fetched if not f.endswith(".stamp") and not f.startswith(("prod-", "part-", "servers", "root-"))]
            diff_bytes = sum((tree / f).stat().st_size for f in packages if (tree / f).exists())
            for f in packages:
                print("  fetched %-36s %8d bytes" % (f, (tree / f).stat().st_size))
            fulls = {"orlin-4.vpu", "av_pda_palm-2.vpu"}
            full_bytes = sum((tree / f).stat().st_size for f in fulls)
            print("  package bytes fetched: %d (the full packages would be %d)" % (diff_bytes, full_bytes))
            if display:
                print("  screenshots: %s" % ", ".join(sorted(p.name for p in ARTIFACTS.glob("*.png"))))
            running = [l for l in wine.path(SETUP + "\\setup.log").read_bytes().decode("latin-1").split("\r\n")
                       if "Running orlin-" in l]
            print("  the installer that ran last: %s" % (running[-1].split("  ", 1)[-1] if running else "?"))
            show_files(wine, NEXT_GENERATED, "the new installer's table")
            library_log = wine.path(SETUP + "\\vantry.log")
            ways = [l for l in (library_log.read_bytes().decode("latin-1").splitlines() if library_log.exists() else [])
                    if "the installer started" in l]
            for w in ways:
                print("  vantry.log: %s" % w.split("Run: ", 1)[-1].strip())
            # The update itself; the summary run after it is no update and starts directly.
            started = "through the update service" if any("through the update service" in w for w in ways) else \
                (ways[0].split("the installer started", 1)[-1].strip() if ways else "?")

            step("The user uninstalls the product (the uninstall string: the system's rundll32 with vantry.dll,RunSetup)")
            entry = wine.reg_query(UNINSTALL_KEY, "UninstallString")
            env = dict(wine.env, RUNEXIT_CMDLINE=entry)
            p = subprocess.run(["wine", str(conftest.WIN_BIN / "runexit.exe")], env=env, capture_output=True,
                               text=True, timeout=300)
            print("  " + p.stdout.strip().splitlines()[-1] if p.stdout.strip() else "  (no output)")
            show_files(wine)
            removed = not any(wine.path(f + "\\" + n).exists() for n, f in FILES.items()) and \
                wine.reg_query(PRODUCT_KEY, "Label") is None and not listed(wine)
            print("  product key left: %s; uninstall entry left: %s; listed: %s" % (
                wine.reg_query(PRODUCT_KEY, "Label") is not None,
                wine.reg_query(UNINSTALL_KEY, "DisplayName") is not None, listed(wine)))

            step("Summary")
            print("demo: release 1 installed with the web setup: 0x%08X" % install_code)
            print("demo: release 2 by differences: %d package bytes fetched, full packages %d" % (diff_bytes, full_bytes))
            print("demo: new installer took over: %s" % ("yes" if running and "orlin-4" in running[-1] else "no"))
            print("demo: the update's installer started %s" % started)
            print("demo: corvane.prc queued for: %s" % (", ".join(queued) if queued else "(no display: not run)"))
            print("demo: uninstalled: %s" % ("yes" if removed else "NO"))
        finally:
            wine.stop()
            nginx.stop()


if __name__ == "__main__":
    main()
