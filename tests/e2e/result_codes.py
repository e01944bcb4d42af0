"""The installer's result codes by the names vpu/result_codes.h gives them (kSomethingDone,
kNothingDone, ...), read from the header itself so that each is declared once."""
import re
from pathlib import Path

_HEADER = Path(__file__).resolve().parents[2] / "vpu" / "result_codes.h"
for _name, _value in re.findall(r"const Result (k\w+) = (0x[0-9A-Fa-f]+|\d+);", _HEADER.read_text()):
    globals()[_name] = int(_value, 0)


def name_of(code):
    """"kNothingDone" for 0x20000001; the number in hex for a code the header does not name."""
    for k, v in globals().items():
        if k.startswith("k") and v == code:
            return k
    return "0x%08X" % code
