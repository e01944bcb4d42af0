#!/usr/bin/env python3
"""The cost of an update run that finds nothing new: an installed, current product runs
`/downloadpkgs /verysilent` against nginx; prints the requests and bytes of that run
from nginx's access log."""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import conftest  # noqa: E402
import peers  # noqa: E402
from product import install_product, make_release  # noqa: E402


def log_entries(nginx, name):
    out = []
    for line in (nginx.dir / "access.log").read_text().splitlines():
        parts = line.split('"')
        if len(parts) > 2 and " /%s/" % name in parts[1]:
            fields = parts[2].split()
            out.append((parts[1], int(fields[1]) if len(fields) > 1 and fields[1].isdigit() else 0))
    return out


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        nginx = peers.Nginx(tmp / "nginx")
        prefix = tmp / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        try:
            make_release(tmp / "work", nginx.url("noop"), nginx.root / "noop")
            install_product(wine, nginx.root / "noop", extra=["av_pda_palm-7.vpu"], program_files="current")
            code, _ = wine.orlin("/downloadpkgs", "/verysilent")
            assert code in (0x20000000, 0x20000001), hex(code)
            before = len(log_entries(nginx, "noop"))
            code, _ = wine.orlin("/downloadpkgs", "/verysilent")
            run = log_entries(nginx, "noop")[before:]
            print("no-op update result = 0x%08X" % code)
            for request, size in run:
                print("  %-60s %6d bytes" % (request, size))
            print("no-op update requests = %d" % len(run))
            print("no-op update bytes = %d" % sum(size for _, size in run))  # response bodies
        finally:
            wine.stop()
            nginx.stop()


if __name__ == "__main__":
    main()
