"""The main job as far as it is built: a download server made by the maker's tool, served by
nginx on loopback, and the installer under Wine in a fresh copy of a clean prefix."""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e" / "peers"))
import conftest  # noqa: E402
import peers  # noqa: E402

PRODUCT_KEY = "HKLM\\Software\\Tessel Software\\PDA\\4.0"
GENERATED = conftest.BUILD / "win32" / "generated"


def show(title, wine, args, log):
    print("\n=== %s\n$ orlin.exe %s" % (title, " ".join(args)))
    code, _ = wine.orlin(*args)
    path = wine.path(log)
    if path.exists():
        sys.stdout.write(path.read_bytes().decode("latin-1").replace("\r\n", "\n"))
    print("result code: 0x%08X" % code)
    return code


def make_server_tree(work: Path, url: str, out: Path):
    """Two releases as the maker publishes them: release 1 carries version 1 of the program
    package and the setup part (the installer and the setup-interface library); release 2,
    published over release 1's tree, adds version 2 of the program package."""
    v1 = work / "v1"
    v1.mkdir()
    for line in (GENERATED / "av_pda_palm.files").read_text().split("\n"):
        if line.strip():
            src = Path(line.split()[-1])
            shutil.copy2(src, v1 / src.name)
    names = [Path(l.split()[-1]).name for l in (GENERATED / "av_pda_palm.files").read_text().split("\n") if l.strip()]
    v2 = work / "v2"
    shutil.copytree(v1, v2)
    with open(v2 / "corvane.prc", "ab") as f:
        f.write(b"\0" * 16)
    shutil.copy2(conftest.WIN_BIN / "orlin.exe", work / "orlin.exe")
    # The setup-interface library; until it is built, a small DLL of the project stands in.
    vantry = conftest.WIN_BIN / "vantry.dll"
    shutil.copy2(vantry if vantry.exists() else conftest.WIN_BIN / "Instaide.dll", work / "vantry.dll")

    def description(name, program_version, versions):
        path = work / name
        path.write_text("\n".join([
            "product av_pda_palm",
            "server demo %s products=av_pda_palm available=1" % url,
            "part program prg_av_pda_palm %d" % program_version,
            "package av_pda_palm",
        ] + ["version %d %s" % (v, " ".join("v%d/%s" % (v, n) for n in names)) for v in versions] + [
            "part setup setup_av_pda_palm 3",
            "package orlin fulls=newest",
            "version 3 orlin.exe",
            "package vantry_av_pda_palm fulls=newest",
            "version 3 vantry.dll",
        ]) + "\n")
        return str(path)

    vputool = str(conftest.HOST_BIN / "vputool")
    key = str(conftest.KEYS / "private.pem")
    release1 = work / "release1"
    print("=== Release 1")
    subprocess.run([vputool, "tree", "--key", key, description("release1.desc", 1, [1]), str(release1)], check=True)
    print("\n=== Release 2, published over release 1 (unchanged files are kept as they were)")
    subprocess.run([vputool, "publish", "--key", key, "--from", str(release1), description("release2.desc", 2, [2]),
                    str(out)], check=True)


def main():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        server = peers.Nginx(tmp / "nginx")
        prefix = tmp / "prefix"
        conftest._clone_prefix(prefix)
        wine = conftest.Wine(prefix)
        try:
            make_server_tree(tmp, server.url(), server.root)
            print("Download server at %s:" % server.url())
            for f in sorted(server.root.iterdir()):
                print("  %-40s %8d bytes" % (f.name, f.stat().st_size))

            show("A machine without the product: uninstall is not possible", wine,
                 ["/uninstall", "/verysilent", "/savelog", "C:\\demo-uninstall.log"], "C:\\demo-uninstall.log")

            setup = wine.path("C:\\Corvane\\Setup")
            setup.mkdir(parents=True)
            shutil.copy2(server.root / "servers.def", setup / "servers.def")
            wine.reg_add(PRODUCT_KEY, "SetupVersion", 3, "REG_DWORD")
            wine.reg_add(PRODUCT_KEY, "Corvane4ProgramFolder", "C:\\Corvane")
            show("An installed product checks for an update: signed server list loaded, a server chosen",
                 wine, ["/checkupdate", "/verysilent", "/savelog", "C:\\demo-check.log"], "C:\\demo-check.log")

            print("\n=== The download layer fetches the signed product definition and a package from the server")
            for remote in ("prod-av_pda_palm.vpu", "av_pda_palm-2.vpu"):
                target = "C:\\Corvane\\Setup\\" + remote
                size = (server.root / remote).stat().st_size
                code, out = wine.run(wine.exe_path("netget.exe"), "/servers", "C:\\Corvane\\Setup\\servers.def",
                                     "/get", "checked", "/size", str(size), "/remote", remote, "/target", target)
                for line in out.splitlines():
                    if line.startswith("log: ") or line.startswith("result="):
                        print("  " + line)
                print("  %s: %s" % (remote, "fetched and verified" if code == 0 and wine.path(target).exists()
                                    else "failed, 0x%08X" % code))

            print("\n=== The new package rebuilt from the old one and the difference (the library's rebuild)")
            rebuilt = tmp / "rebuilt.vpu"
            subprocess.run([str(conftest.HOST_BIN / "vputool"), "apply", str(server.root / "av_pda_palm-1.vpu"),
                            str(server.root / "av_pda_palm-2-1.vpu"), str(rebuilt)], check=True)
            same = rebuilt.read_bytes() == (server.root / "av_pda_palm-2.vpu").read_bytes()
            print("  av_pda_palm-1.vpu + av_pda_palm-2-1.vpu (%d bytes) -> %d bytes, identical to av_pda_palm-2.vpu: %s"
                  % ((server.root / "av_pda_palm-2-1.vpu").stat().st_size, rebuilt.stat().st_size, same))
        finally:
            wine.stop()
            server.stop()


if __name__ == "__main__":
    main()
