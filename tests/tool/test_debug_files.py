"""The shipped programs travel stripped, and each debug file kept beside them in the build
tree belongs to its program: the debug link names it with its CRC-32, and both carry the
same CodeView record."""
import re
import shutil
import subprocess
import zlib

import pytest

from tool_helpers import BUILD_DIR

WIN_BIN = BUILD_DIR / "win32" / "bin"
SHIPPED = ["orlin.exe", "pellow.exe", "vantry.dll", "Instaide.dll", "qdxRegSvr.exe", "updsvc.exe", "sfx.exe"]
OBJDUMP, OBJCOPY = "i686-w64-mingw32-objdump", "i686-w64-mingw32-objcopy"

if not shutil.which(OBJDUMP) or not (WIN_BIN / "orlin.exe").exists():
    pytest.skip("needs the Windows build and MinGW's binutils", allow_module_level=True)


def sections(path):
    out = subprocess.run([OBJDUMP, "-h", str(path)], capture_output=True, text=True, check=True).stdout
    return re.findall(r"^\s*\d+\s+(\S+)", out, re.M)


def codeview(path):
    out = subprocess.run([OBJDUMP, "-p", str(path)], capture_output=True, text=True, check=True).stdout
    m = re.search(r"format RSDS signature ([0-9a-f]{32}) age (\d+)", out)
    return m.groups() if m else None


def debug_link(path):
    """(file name, CRC-32) of the program's .gnu_debuglink section."""
    out = subprocess.run([OBJDUMP, "-s", "-j", ".gnu_debuglink", str(path)], capture_output=True, text=True,
                         check=True).stdout
    data = b"".join(bytes.fromhex("".join(m.split())) for m in re.findall(r"^ [0-9a-f]+ ((?:[0-9a-f]{2,8} ?){1,4})",
                                                                          out, re.M))
    assert b"\0" in data, out
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


@pytest.mark.parametrize("name", SHIPPED)
def test_shipped_program_is_stripped_and_paired_with_its_debug_file(name):
    program, debug = WIN_BIN / name, WIN_BIN / (name + ".debug")
    assert not [s for s in sections(program) if s.startswith(".debug")]
    assert ".debug_info" in sections(debug)
    assert debug_link(program) == (debug.name, zlib.crc32(debug.read_bytes()))
    assert codeview(program) is not None and codeview(program) == codeview(debug)


def test_a_debug_file_of_another_build_does_not_pair():
    """The pairing tells builds apart: another program's debug file fails both checks."""
    _, crc = debug_link(WIN_BIN / "orlin.exe")
    other = WIN_BIN / "pellow.exe.debug"
    assert crc != zlib.crc32(other.read_bytes())
    assert codeview(WIN_BIN / "orlin.exe") != codeview(other)
