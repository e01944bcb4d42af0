#!/usr/bin/env python3
"""What a Windows program's bytes are made of, from its GNU ld link map (NAME.map beside
the program in build/win32/bin): the size of every input section the link kept, by origin,
and the sections --gc-sections discarded."""
import re
import sys
from pathlib import Path

_ONE_LINE = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
_NAME_ONLY = re.compile(r"^ (\S+)$")
_REST = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")

# (group, test on the input file's archive or object name), first match wins.
_ORIGINS = [
    ("C++ runtime", lambda a: a in ("libstdc++.a", "libsupc++.a")),
    ("unwinder and libgcc", lambda a: a in ("libgcc.a", "libgcc_eh.a")),
    ("zlib", lambda a: a == "libz.a"),
    ("threads (winpthread)", lambda a: a in ("libwinpthread.a", "libpthread.a")),
    ("C runtime and import stubs", lambda a: a.startswith("lib") and a.endswith(".a") and "/" not in a
     and a not in ("libvpu.a", "libwin32wrap.a") and not a.endswith("_core.a")),
    ("C runtime and import stubs", lambda a: re.match(r"(dll)?crt\w*\.o$", a) is not None),
]


def _archive(path):
    """The archive of "DIR/libx.a(member.o)", else the object's own name."""
    m = re.match(r"^(.*)\((.*)\)$", path)
    base = m.group(1) if m else path
    return base.rsplit("/", 1)[-1]


def sections(map_path):
    """(kept, discarded): lists of (section, size, input file) of the link map."""
    kept, discarded = [], []
    where = None
    in_script = False
    pending = None
    for line in Path(map_path).read_text(errors="replace").splitlines():
        if line.startswith("Discarded input sections"):
            where = discarded
            continue
        if line.startswith("Memory Configuration"):
            where = None
            continue
        if line.startswith("Linker script and memory map"):
            where, in_script = kept, True
            continue
        if in_script and line and not line[0].isspace():
            # An output section: what /DISCARD/ takes is dropped, the rest is kept.
            where = discarded if line.startswith("/DISCARD/") else kept
        if where is None:
            continue
        m = _ONE_LINE.match(line)
        if m and not m.group(1).startswith("*"):
            where.append((m.group(1), int(m.group(3), 16), m.group(4)))
            pending = None
            continue
        m = _NAME_ONLY.match(line)
        if m and not m.group(1).startswith("*"):
            pending = m.group(1)
            continue
        m = _REST.match(line)
        if m and pending:
            where.append((pending, int(m.group(2), 16), m.group(3)))
        pending = None
    return kept, discarded


def origin(section, path):
    if section.startswith(".rsrc"):
        return "resources"
    archive = _archive(path)
    for group, test in _ORIGINS:
        if test(archive):
            return group
    return "own code and data"


def breakdown(map_path):
    """Bytes of kept sections by origin (debug sections aside), largest first."""
    kept, _ = sections(map_path)
    groups = {}
    for section, size, path in kept:
        if section.startswith(".debug") or section.startswith(".gnu_debuglink") or size == 0:
            continue
        g = origin(section, path)
        groups[g] = groups.get(g, 0) + size
    return sorted(groups.items(), key=lambda kv: -kv[1])


def main(argv):
    for program in argv[1:]:
        program = Path(program)
        parts = breakdown(str(program) + ".map")
        total = sum(n for _, n in parts)
        print("  %s, %d bytes: %s" % (program.name, program.stat().st_size,
                                      ", ".join("%s %d KB (%d%%)" % (g, round(n / 1024), round(100 * n / total))
                                                 for g, n in parts)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
