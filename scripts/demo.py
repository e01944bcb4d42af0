"""The life of a release as its maker and its users live it: the maker publishes release 1
with vputool, nginx serves it on loopback, a clean Windows machine (a fresh copy of a clean
Wine prefix) installs the product from it; the maker publishes release 2 over release 1
(a new installer build); the installed product updates through the setup-interface library
as the tray updater's "Update now" does, fetching differences; then it is uninstalled."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e" / "peers"))
import conftest  # noqa: E402
import peers  # noqa: E402
from product import GENERATED, NEXT_GENERATED, md5, make_release, publish_next_installer, requests_for  # noqa: E402

PRODUCT = "C:\\Program Files\\Tessel Software\\Corvane PDA Edition"
SETUP = PRODUCT + "\\Setup"
PRODUCT_KEY = "HKLM\\Software\\Tessel Software\\PDA\\4.0"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvane PDA Edition"
RUN_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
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

            step("A clean machine installs the product from the server (only the signed servers.def beside it)")
            sfx = wine.path("C:\\setup")
            sfx.mkdir()
            shutil.copy2(tree / "servers.def", sfx / "servers.def")
            print("$ orlin.exe /forceinstall /verysilent /sfxstorage C:\\setup")
            code, _ = wine.orlin("/forceinstall", "/verysilent", "/sfxstorage", "C:\\setup")
            print("result code: 0x%08X" % code)
            show_files(wine)
            print("  registry: Label=%s, Version=%s" % (wine.reg_query(PRODUCT_KEY, "Label"),
                                                       wine.reg_query(PRODUCT_KEY, "Version")))
            print("  uninstall entry: %s" % wine.reg_query(UNINSTALL_KEY, "UninstallString"))
            print("  listed by 'wine uninstaller --list': %s" % listed(wine))
            print("  log-on start: %s" % wine.reg_query(RUN_KEY, "Corvane PDA Edition Updater"))
            log_tail(wine)

            step("The maker publishes release 2 over release 1 (vputool publish --from): a new installer build")
            publish_release2(tmp / "work", tree)

            step("The installed product updates as the tray updater's 'Update now' does, through vantry.dll")
            before = len(requests_for(nginx, "corvane"))
            call_library(wine, "UpdatePackages", "2", "none")
            call_library(wine, "UpdateFilesEx", "2", "/overwrite")
            fetched = requests_for(nginx, "corvane")[before:]
            packages = [f for f in fetched if not f.endswith(".stamp") and not f.startswith(("prod-", "part-", "servers"))]
            diff_bytes = sum((tree / f).stat().st_size for f in packages if (tree / f).exists())
            for f in packages:
                print("  fetched %-36s %8d bytes" % (f, (tree / f).stat().st_size))
            fulls = {"orlin-4.vpu", "av_pda_palm-2.vpu"}
            full_bytes = sum((tree / f).stat().st_size for f in fulls)
            print("  package bytes fetched: %d (the full packages would be %d)" % (diff_bytes, full_bytes))
            running = [l for l in wine.path(SETUP + "\\setup.log").read_bytes().decode("latin-1").split("\r\n")
                       if "Running orlin-" in l]
            print("  the installer that ran last: %s" % (running[-1].split("  ", 1)[-1] if running else "?"))
            show_files(wine, NEXT_GENERATED, "the new installer's table")

            step("The user uninstalls the product (the uninstall string: rundll32 vantry.dll,RunSetup)")
            entry = wine.reg_query(UNINSTALL_KEY, "UninstallString")
            env = dict(wine.env, RUNEXIT_CMDLINE=entry)
            p = subprocess.run(["wine", str(conftest.WIN_BIN / "runexit.exe")], env=env, capture_output=True,
                               text=True, timeout=300)
            print("  " + p.stdout.strip().splitlines()[-1] if p.stdout.strip() else "  (no output)")
            show_files(wine)
            print("  product key left: %s; uninstall entry left: %s; listed: %s" % (
                wine.reg_query(PRODUCT_KEY, "Label") is not None,
                wine.reg_query(UNINSTALL_KEY, "DisplayName") is not None, listed(wine)))
        finally:
            wine.stop()
            nginx.stop()


if __name__ == "__main__":
    main()
