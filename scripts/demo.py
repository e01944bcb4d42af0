"""The main job, shown on this machine: the installer runs under Wine and its log and result are printed."""
import os
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
import conftest  # noqa: E402


def main():
    with tempfile.TemporaryDirectory() as tmp:
        prefix = Path(tmp) / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        try:
            args = ["/uninstall", "/verysilent", "/savelog", "C:\\demo.log"]
            print("orlin.exe " + " ".join(args))
            code, _ = wine.orlin(*args)
            log = wine.path("C:\\demo.log")
            if log.exists():
                print(log.read_bytes().decode("latin-1"))
            print(f"result code: 0x{code:08X}")
        finally:
            wine.stop()


if __name__ == "__main__":
    main()
