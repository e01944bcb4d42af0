"""Retiring a signing key as its maker lives it: release 1 under the build's DSA key is
installed on a clean machine; the maker makes Ed25519 keys and root of trust 2 (signed by
the DSA key and two of three new root keys), publishes the bridge release 2 signed by both
keys with root 2 beside the definition, then release 3 under the new release key alone; a
package signed by the retired DSA key alone is refused afterwards."""
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e" / "peers"))
import conftest  # noqa: E402
from conftest import HOST_BIN, KEYS, PRODUCT_FOLDER, SOFTWARE, read_log_lines  # noqa: E402
import peers  # noqa: E402
from product import make_release  # noqa: E402

SETUP = PRODUCT_FOLDER + "\\Setup"
PRODUCT_KEY = SOFTWARE + "\\Tessel Software\\PDA\\4.0"


def step(title):
    print("\n=== " + title)


def vputool(*args):
    p = subprocess.run([str(HOST_BIN / "vputool")] + [str(a) for a in args], capture_output=True, text=True,
                       timeout=180)
    for line in (p.stdout + p.stderr).strip().splitlines()[-3:]:
        print("  vputool: " + line)
    return p.returncode


def retarget(desc, program_version):
    text = desc.read_text()
    for v in range(1, 4):
        text = text.replace("part program prg_av_pda_palm %d\n" % (2 + v),
                            "part program prg_av_pda_palm %d\n" % (2 + program_version))
        text = text.replace("version %d list=" % v, "version %d list=" % program_version)
    desc.write_text(text)


def run(wine, *args):
    log = wine.path("C:\\run.log")
    if log.exists():
        log.unlink()
    code, _ = wine.orlin(*args, "/savelog", "C:\\run.log")
    lines = read_log_lines(log) if log.exists() else []
    for line in lines:
        if "oot of trust" in line or "refused" in line or line.startswith("Return code"):
            print("  | " + line)
    return code


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        nginx = peers.Nginx(tmp / "nginx")
        prefix = tmp / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        tree = nginx.root / "corvane"
        work = tmp / "work"
        keys = tmp / "keys"
        keys.mkdir()
        dsa = KEYS / "private.pem"
        results = {}
        try:
            step("Release 1 under today's DSA key, installed on a clean machine")
            make_release(work, nginx.url("corvane"), tree, program_versions=(1,))
            sfx = wine.path("C:\\sfx")
            sfx.mkdir()
            shutil.copy2(tree / "servers.def", sfx / "servers.def")
            results["release 1"] = run(wine, "/forceinstall", "/verysilent", "/sfxstorage", "C:\\sfx")

            step("New keys (vputool keygen --kind ed25519) and root 2 (vputool root)")
            for name in ("root-a", "root-b", "root-c", "release"):
                vputool("keygen", "--kind", "ed25519", keys / (name + ".pem"), keys / (name + ".pub"))
            expires = time.strftime("%Y-%m-%d", time.gmtime(time.time() + 365 * 86400))
            root2 = keys / "root-2.vpu"
            vputool("root", "--previous", "builtin", "--expires", expires, "--root-key", keys / "root-a.pub",
                    "--root-key", keys / "root-b.pub", "--root-key", keys / "root-c.pub", "--root-threshold", 2,
                    "--release-key", keys / "release.pub", "--sign", dsa, "--sign", keys / "root-a.pem", "--sign",
                    keys / "root-b.pem", root2)

            step("The bridge release 2: signed by the DSA key and the new release key, root 2 beside it")
            desc = work / "server.desc"
            retarget(desc, 2)
            shutil.rmtree(tree)
            vputool("tree", "--key", dsa, "--key", keys / "release.pem", "--root", root2, desc, tree)
            results["bridge release 2"] = run(wine, "/update", "/verysilent")
            print("  Setup holds root-2.vpu: %s; RootVersion: %s" % (
                wine.path(SETUP + "\\root-2.vpu").exists(), wine.reg_query(PRODUCT_KEY, "RootVersion")))

            step("Release 3 signed by the retired DSA key alone")
            retarget(desc, 3)
            shutil.rmtree(tree)
            vputool("tree", "--key", dsa, desc, tree)
            results["release 3, retired key alone"] = run(wine, "/update", "/verysilent")

            step("Release 3 under the new release key alone")
            shutil.rmtree(tree)
            vputool("tree", "--key", keys / "release.pem", "--root", root2, desc, tree)
            results["release 3, new key"] = run(wine, "/update", "/verysilent")

            step("A package signed by the retired key alone, checked as the client does (vputool verify --root)")
            package = tmp / "old-key.vpu"
            vputool("pack", "--key", dsa, conftest.BUILD / "win32" / "generated" / "package" / "corvane.prc", package)
            results["package under the retired key"] = vputool("verify", "--root", root2, "--role", "package",
                                                               package)

            step("Summary")
            for name, code in results.items():
                print("demo: %-32s 0x%08X" % (name, code))
        finally:
            wine.stop()
            nginx.stop()


if __name__ == "__main__":
    main()
