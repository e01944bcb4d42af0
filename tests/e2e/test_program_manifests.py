"""The manifests the built programs carry, read from their resource sections: the
execution level each program asks for, the systems it declares it knows, common controls
version 6 where it shows windows, and DPI awareness."""
import re
import struct

import pytest

from conftest import WIN_BIN

SUPPORTED_OS = {
    "e2011457-1546-43c5-a5fe-008deee3d3f0",  # Vista
    "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  # 7
    "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  # 8
    "1f676c76-80e1-4239-95bb-83d0f6d0da78",  # 8.1
    "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  # 10
}
RT_MANIFEST = 24


def manifest_of(path):
    """The text of the program's manifest resource (type 24, id 1), or None."""
    data = path.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0"
    sections, optional_size = struct.unpack_from("<H", data, pe + 6)[0], struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    assert struct.unpack_from("<H", data, optional)[0] == 0x10B  # 32-bit program
    rsrc_rva, _ = struct.unpack_from("<II", data, optional + 96 + 2 * 8)
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        for vsize, vaddr, rawsize, rawptr in spans:
            if vaddr <= rva < vaddr + max(vsize, rawsize):
                return rawptr + rva - vaddr
        raise AssertionError("rva %x outside every section" % rva)

    base = offset(rsrc_rva)

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    for type_id, type_dir in entries(0):
        if type_id != RT_MANIFEST:
            continue
        for name_id, name_dir in entries(type_dir & 0x7FFFFFFF):
            if name_id != 1:
                continue
            for _, leaf in entries(name_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                return data[offset(rva):offset(rva) + size].decode("utf-8")
    return None


@pytest.mark.parametrize("program, level, shows_windows", [
    ("sfx.exe", "requireAdministrator", True),
    ("orlin.exe", "asInvoker", True),
    ("pellow.exe", "asInvoker", True),
    ("qdxRegSvr.exe", "asInvoker", False),
    ("updsvc.exe", "asInvoker", False),
])
def test_program_manifest(program, level, shows_windows):
    text = manifest_of(WIN_BIN / program)
    assert text, program + " carries no manifest"
    assert re.findall(r'requestedExecutionLevel\s+level="([^"]+)"', text) == [level]
    assert set(re.findall(r'supportedOS\s+Id="\{([0-9a-f-]+)\}"', text)) == SUPPORTED_OS
    assert re.search(r"<dpiAware[^>]*>\s*true\s*</dpiAware>", text)
    controls = re.search(r'<assemblyIdentity[^>]*name="Microsoft\.Windows\.Common-Controls"[^>]*>', text)
    assert bool(controls) == shows_windows
    if controls:
        assert 'version="6.0.0.0"' in controls.group(0)
        assert 'publicKeyToken="6595b64144ccf1df"' in controls.group(0)
