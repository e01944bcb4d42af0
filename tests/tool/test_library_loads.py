"""The shipped programs load system libraries from the system folder only: a bare name given
to LoadLibrary is searched in the program's own folder first, where a downloaded setup may
have company it did not choose. Every load goes through win32/system_library.cpp, the one
place that decides how a library is looked up."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHIPPED = ["orlin", "pellow", "vantry", "regsvr", "sfx", "instaide", "win32"]
BARE_LOAD = re.compile(r'\bLoadLibrary(?:Ex)?[AW]?\s*\(\s*L?"')
# Any use of the system's loading functions: a call whatever its argument, a pointer taken,
# a name bound through GetProcAddress.
ANY_LOAD = re.compile(r'\bLoadLibrary(?:Ex)?[AW]?\b')
LOADER = "win32/system_library.cpp"


def bare_loads(root):
    found = []
    for folder in SHIPPED:
        for path in sorted((root / folder).rglob("*.cpp")) + sorted((root / folder).rglob("*.h")):
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if BARE_LOAD.search(line):
                    found.append("%s:%d: %s" % (path.relative_to(root), n, line.strip()))
    return found


def without_comments(text):
    """The source with its comments blanked out (line breaks kept), strings left as they are."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def loads_outside_the_loader(root):
    found = []
    for folder in SHIPPED:
        for path in sorted(p for p in (root / folder).rglob("*") if p.suffix in (".cpp", ".c", ".h")):
            rel = path.relative_to(root).as_posix()
            if rel == LOADER:
                continue
            for n, line in enumerate(without_comments(path.read_text(errors="replace")).splitlines(), 1):
                if ANY_LOAD.search(line):
                    found.append("%s:%d: %s" % (rel, n, line.strip()))
    return found


def test_no_shipped_program_loads_a_library_outside_the_loader():
    assert loads_outside_the_loader(ROOT) == []


def test_the_check_sees_every_load_outside_the_loader(tmp_path):
    for folder in ("sfx", "win32"):
        (tmp_path / folder).mkdir()
    (tmp_path / "sfx" / "a.cpp").write_text(
        'HMODULE m = LoadLibraryA(library);\n'                      # 1: an argument, no literal
        '// LoadLibraryA(library) in a comment\n'                   # 2
        'auto f = &LoadLibraryExW;\n'                               # 3: a pointer taken
        '/* LoadLibraryW(x)\n   still a comment */ int x;\n'        # 4, 5
        'GetProcAddress(k, "LoadLibraryA"); bool LoadLibraryAt();\n'  # 6; our own name is no load
        'const char* s = "http://x"; HMODULE h = LoadLibrary (n);\n')  # 7
    (tmp_path / "sfx" / "b.c").write_text("h = LoadLibraryExA(p, 0, 0);\n")
    (tmp_path / "win32" / "system_library.cpp").write_text("return LoadLibraryExA(name, nullptr, flags);\n")
    assert [":".join(l.split(":")[:2]) for l in loads_outside_the_loader(tmp_path)] == [
        "sfx/a.cpp:1", "sfx/a.cpp:3", "sfx/a.cpp:6", "sfx/a.cpp:7", "sfx/b.c:1"]


def test_no_shipped_program_loads_a_library_by_a_bare_name():
    assert bare_loads(ROOT) == []


def test_the_check_sees_a_bare_name(tmp_path):
    (tmp_path / "orlin").mkdir()
    (tmp_path / "orlin" / "a.cpp").write_text('HMODULE h = LoadLibraryA("version.dll");\n'
                                             'HMODULE g = win32::LoadSystemLibrary("shell32.dll");\n')
    assert [l.split(":")[1] for l in bare_loads(tmp_path)] == ["1"]
