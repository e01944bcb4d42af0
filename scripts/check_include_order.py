#!/usr/bin/env python3
"""Checks that the shipped folders include one way only: each folder of orlin/ includes
headers of the folders below it in LAYERS, never of one above; vpu/ and win32/ include
nothing of orlin/. win32/ may include the portable vpu/ headers (a decision it gathers the
facts for, the retry rule); vpu/ includes nothing of win32/, so that it stays portable.
orlin/res (resource IDs) may be included by any folder.
The programs of the installed product (the tray pellow/, the library vantry/, the service
updsvc/, the registration program regsvr/) share their rules through installed/ and include
nothing of one another; installed/ sits on win32/ and vpu/ alone; sfx/ and instaide/ are
programs of their own on the same bottom (the setup program reads the product key of
installed/ too; ROOMS).

Usage: check_include_order.py [ROOT]   (ROOT defaults to the repository)
Prints each upward include as "path:line: folder includes orlin/other" and exits 1 when
there is one."""
import re
import sys
from pathlib import Path

# Top to bottom; vpu and win32 share the bottom.
LAYERS = ["driver", "ui", "packages", "net", "fs", "config"]
BOTTOM = ["vpu", "win32"]
# The folders outside orlin/ and what each may include besides itself.
ROOMS = {
    "pellow": {"installed", "win32", "vpu", "instaide"},
    "vantry": {"installed", "win32", "vpu"},
    "updsvc": {"installed", "win32", "vpu"},
    "regsvr": {"installed", "win32", "vpu"},
    "installed": {"win32", "vpu"},
    "sfx": {"installed", "win32", "vpu"},
    "instaide": {"win32", "vpu"},
    "win32": {"vpu"},
    "vpu": set(),
}
# What orlin/ may include outside its own layers.
ORLIN_MAY = {"installed", "win32", "vpu"}
ROOM_INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z0-9_]+)/')
# Files that must not come back.
GONE = ["orlin/driver/seams.cpp", "orlin/driver/seams.h"]

INCLUDE = re.compile(r'^\s*#\s*include\s*"orlin/([^/"]+)/')
WIN32_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](win32/|windows\.h)')
SOURCES = (".h", ".cpp", ".inc", ".rc", ".rci")


def rank_of(root, path):
    """(rank, name) of the folder a file belongs to, or None when it is outside the order."""
    parts = path.relative_to(root).parts
    if parts[0] in BOTTOM:
        return len(LAYERS), parts[0]
    if parts[0] == "orlin" and len(parts) > 2 and parts[1] in LAYERS:
        return LAYERS.index(parts[1]), "orlin/" + parts[1]
    return None


def problems(root):
    root = Path(root)
    found = []
    for gone in GONE:
        if (root / gone).exists():
            found.append("%s: exists; the driver calls its steps directly" % gone)
    for top in ["orlin"] + BOTTOM:
        for path in sorted((root / top).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            own = rank_of(root, path)
            if own is None:
                continue
            rank, name = own
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                if name == "vpu" and WIN32_INCLUDE.match(line):
                    found.append("%s:%d: vpu includes %s" % (path.relative_to(root), n, line.strip()))
                m = INCLUDE.match(line)
                if not m or m.group(1) not in LAYERS:
                    continue
                if LAYERS.index(m.group(1)) < rank or (rank == len(LAYERS)):
                    found.append("%s:%d: %s includes orlin/%s" % (path.relative_to(root), n, name, m.group(1)))
    for path in sorted((root / "orlin").rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = ROOM_INCLUDE.match(line)
            if m and m.group(1) in ROOMS and m.group(1) not in ORLIN_MAY:
                found.append("%s:%d: orlin includes %s/ (it may include %s)" % (
                    path.relative_to(root), n, m.group(1), ", ".join(sorted(ORLIN_MAY))))
    for room, allowed in ROOMS.items():
        for path in sorted((root / room).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = ROOM_INCLUDE.match(line)
                if not m or m.group(1) == room:
                    continue
                other = m.group(1)
                if other in ROOMS or other == "orlin":
                    # win32/ and vpu/ on orlin/, and vpu/ on win32/, are reported above.
                    known = (room in ("win32", "vpu") and other == "orlin") or (room == "vpu" and other == "win32")
                    if other not in allowed and not known:
                        found.append("%s:%d: %s includes %s/ (it may include %s)" % (
                            path.relative_to(root), n, room, other, ", ".join(sorted(allowed)) or "nothing else"))
    return found


def main(argv):
    root = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[1]
    found = problems(root)
    for p in found:
        print(p)
    if found:
        print("include order: %s > (%s); a folder includes only folders below it" % (" > ".join(LAYERS), ", ".join(BOTTOM)))
        print("rooms: pellow, vantry, updsvc, regsvr, sfx > installed > (win32, vpu); instaide > (win32, vpu)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
