#!/usr/bin/env python3
"""The sizes a user downloads: the web and offline setups that `vputool setup` makes of a
published release, the programs they carry, and what a fresh quiet installation through
the web setup fetches (response bodies, from nginx's access log), and the two together:
what a new user downloads."""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import conftest  # noqa: E402
import link_map  # noqa: E402
import peers  # noqa: E402
from conftest import WIN_BIN  # noqa: E402
from noop_update import log_entries  # noqa: E402
from product import make_release  # noqa: E402
from test_sfx_setup import make_setup  # noqa: E402

SHIPPED = ("orlin.exe", "pellow.exe", "vantry.dll", "Instaide.dll", "qdxRegSvr.exe", "sfx.exe")


def main():
    for name in SHIPPED:
        print("  %-16s %9d bytes" % (name, (WIN_BIN / name).stat().st_size))
    # What each is made of, from its link map (sizes before the strip, debug sections aside).
    link_map.main([""] + [str(WIN_BIN / name) for name in SHIPPED])
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        nginx = peers.Nginx(tmp / "nginx")
        prefix = tmp / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        try:
            tree = nginx.root / "size"
            # An offline setup carries program package 1, so the release starts there.
            make_release(tmp / "work", nginx.url("size"), tree, program_versions=(1,))
            downloads = wine.path("C:\\Downloads")
            downloads.mkdir(parents=True)
            web = make_setup(tree, "web", downloads / "setup.exe").stat().st_size
            offline = make_setup(tree, "offline", tmp / "offline-setup.exe").stat().st_size
            code, _ = wine.run("C:\\Downloads\\setup.exe", "/verysilent", timeout=300)
            run = log_entries(nginx, "size")
            print("first install result = 0x%08X" % code)
            for request, size in run:
                print("  %-60s %8d bytes" % (request, size))
            print("web setup bytes = %d" % web)
            print("offline setup bytes = %d" % offline)
            print("first install requests = %d" % len(run))
            fetched = sum(size for _, size in run)
            print("first install bytes fetched = %d" % fetched)
            # What a new user downloads in all: the web setup and what its installation fetches.
            print("new user bytes = %d" % (web + fetched))
            if code != 0x20000000:
                print("size bench: the installation failed")
                return 1
        finally:
            wine.stop()
            nginx.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
