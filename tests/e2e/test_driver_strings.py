"""The installer's English and Czech string tables agree: the same strings, the same
printf conversions and message macros in the same order, and Czech texts that a Czech
system's code page (1250) can hold."""
import re
from pathlib import Path

RES = Path(__file__).resolve().parents[2] / "orlin" / "res"
_ENTRY = re.compile(r'^\s*(IDS_\w+)\s+"((?:[^"]|"")*)"\s*$')
_DEFINE = re.compile(r"^#define\s+(IDS_\w+)\s+(\d+)\s*$", re.M)
_CONVERSION = re.compile(r"%(?:%|[-+ #0]*\d*(?:\.\d+)?(?:l|ll|h)?[diouxXcsfeEgG])")
_MACRO = re.compile(r"%[A-Z_]+%")


def _ids():
    return {m.group(1): int(m.group(2)) for m in _DEFINE.finditer((RES / "resource.h").read_text())}


def _table(name):
    ids = _ids()
    out = {}
    for line in (RES / name).read_text(encoding="utf-8").splitlines():
        m = _ENTRY.match(line)
        if m:
            sid = ids[m.group(1)]
            assert sid not in out, f"{name}: string {m.group(1)} twice"
            out[sid] = m.group(2).replace('""', '"')
    return out


def test_czech_table_matches_english():
    en, cs = _table("strings_en.rc"), _table("strings_cs.rc")
    assert len(en) > 100
    assert sorted(en) == sorted(cs)
    for sid, text in en.items():
        assert _CONVERSION.findall(_MACRO.sub("", text)) == _CONVERSION.findall(_MACRO.sub("", cs[sid])), sid
        assert _MACRO.findall(text) == _MACRO.findall(cs[sid]), sid
        assert text.endswith("\\n") == cs[sid].endswith("\\n"), sid
        cs[sid].encode("cp1250")


def test_every_message_of_the_program_codes_is_there():
    en = _table("strings_en.rc")
    codes = [n for n in range(0, 0x1C) if n not in (0x19, 0x1A)]
    for n in codes:
        assert 2800 + n in en, hex(0x20000000 + n)
    assert 2800 + 0x19 not in en  # "Unknown error" through the fallback
    assert en[2810].startswith("Another instance of setup is already running.")
    assert en[2818] == "Corvane Setup requires Windows to be restarted."
    for hint in (3004, 3011, 3012):
        assert en[hint].startswith(" - ")
