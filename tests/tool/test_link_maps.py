"""What the shipped programs' links keep, from their link maps: --gc-sections drops unused
functions of our own code, unwind entries come only from the code exceptions pass (the
transports and the one allocation catch), the setup stub links no compression, and no
program links the C++ runtime's name demangler."""
import re
import sys
from pathlib import Path

import pytest

from tool_helpers import BUILD_DIR

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bench"))
import link_map  # noqa: E402

WIN_BIN = BUILD_DIR / "win32" / "bin"
SHIPPED = ["orlin.exe", "pellow.exe", "vantry.dll", "Instaide.dll", "qdxRegSvr.exe", "sfx.exe"]
# The objects that keep exceptions and so unwind tables.
EXCEPTION_OBJECTS = {"http_winsock.cpp.obj", "http_wininet.cpp.obj", "http_sink.cpp.obj", "try_resize.cpp.obj"}

if not (WIN_BIN / "orlin.exe.map").exists():
    pytest.skip("needs the Windows build", allow_module_level=True)


def member(path):
    m = re.match(r"^.*\((.*)\)$", path)
    return m.group(1) if m else path.rsplit("/", 1)[-1]


def own(section, path):
    return link_map.origin(section, path) == "own code and data"


@pytest.mark.parametrize("program", SHIPPED)
def test_link_keeps_no_dead_weight(program):
    kept, discarded = link_map.sections(WIN_BIN / (program + ".map"))
    # Unused functions of our own objects are dropped (each function has its own section);
    # the small setup-interface stand-in uses all of its own.
    dropped = [s for s, n, p in discarded if s.startswith(".text$") and n > 0 and own(s, p)]
    assert dropped or program == "Instaide.dll", "no function of our own code was dropped"
    # No unwind entry of ours outside the code that exceptions pass.
    unwinding = {member(p) for s, n, p in kept if s.startswith(".eh_frame") and n > 0 and own(s, p)}
    assert unwinding <= EXCEPTION_OBJECTS, sorted(unwinding - EXCEPTION_OBJECTS)
    members = {member(p) for s, n, p in kept if n > 0}
    assert "cp-demangle.o" not in members
    if program == "sfx.exe":
        # The stub only unpacks: zlib's compressor and our writers stay out.
        assert not members & {"deflate.o", "trees.o", "zlib_compress.cpp.obj", "full_package_write.cpp.obj",
                              "setup_payload_build.cpp.obj"}, sorted(members)


def test_an_unused_function_leaves_the_installer():
    # The installer writes rebuilt packages as the content comes (FullPackageWriter) but never
    # builds one in memory nor writes one from a whole block: BuildFullPackage and
    # WriteFullPackage, in the same object, are dropped while their neighbour stays.
    kept, discarded = link_map.sections(WIN_BIN / "orlin.exe.map")
    def names(entries):
        return {s for s, n, p in entries if n > 0 and member(p) == "full_package_write.cpp.obj"}
    for unused in ("BuildFullPackage", "WriteFullPackage"):
        assert any(unused in s for s in names(discarded)), unused
        assert not any(unused in s for s in names(kept)), unused
    assert any("FullPackageWriter" in s for s in names(kept))
