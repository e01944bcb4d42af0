"""Installed part state from setup.ini: a part file signed by the build's key counts as
installed; an unsigned one only as a guess."""
import subprocess

from conftest import HOST_BIN, KEYS, read_log_lines
from product import KEY, plant_installation



def _run(wine, signed):
    plant_installation(wine)
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    (setup / "setup.ini").write_bytes(b"[Parts]\r\npart.program=prg_av-4\r\npart.setup=setup-3\r\n")
    part = setup / "part-prg_av-4.vpu"
    part.write_bytes(b"part file body\r\n" * 8)
    if signed:
        subprocess.run([str(HOST_BIN / "vputool"), "sign", "--key", str(KEYS / "private.pem"), "--kind", "binary",
                        str(part)], check=True, capture_output=True, timeout=60)
    code, _ = wine.run(wine.exe_path("config_probe.exe"), "settings", "C:\\probe.log")
    assert code == 0
    return read_log_lines(wine.path("C:\\probe.log")), (setup / "setup.ini").read_bytes()


def test_signed_part_file_is_installed(wine):
    lines, ini = _run(wine, signed=True)
    assert "Part prg_av-4 is installed" in lines
    assert "Part setup-3 was guessed as installed" in lines  # no setup part file: the build
    assert b"part.program=prg_av-4" in ini


def test_unsigned_part_file_is_only_guessed(wine):
    lines, _ = _run(wine, signed=False)
    assert "Part prg_av-4 was guessed as installed" in lines
    assert "Part prg_av-4 is installed" not in lines
