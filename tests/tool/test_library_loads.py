"""The shipped programs load system libraries from the system folder only: a bare name given
to LoadLibrary is searched in the program's own folder first, where a downloaded setup may
have company it did not choose."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHIPPED = ["orlin", "pellow", "vantry", "regsvr", "sfx", "instaide", "win32"]
BARE_LOAD = re.compile(r'\bLoadLibrary(?:Ex)?[AW]?\s*\(\s*L?"')


def bare_loads(root):
    found = []
    for folder in SHIPPED:
        for path in sorted((root / folder).rglob("*.cpp")) + sorted((root / folder).rglob("*.h")):
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if BARE_LOAD.search(line):
                    found.append("%s:%d: %s" % (path.relative_to(root), n, line.strip()))
    return found


def test_no_shipped_program_loads_a_library_by_a_bare_name():
    assert bare_loads(ROOT) == []


def test_the_check_sees_a_bare_name(tmp_path):
    (tmp_path / "orlin").mkdir()
    (tmp_path / "orlin" / "a.cpp").write_text('HMODULE h = LoadLibraryA("version.dll");\n'
                                             'HMODULE g = win32::LoadSystemLibrary("shell32.dll");\n')
    assert [l.split(":")[1] for l in bare_loads(tmp_path)] == ["1"]
