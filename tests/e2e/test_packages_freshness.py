"""Which product definition is newer is decided by what its signature covers: an unsigned
.stamp answer (forged, stale or missing) costs at most a fetch and never freezes or hides
a later release; a signed older release is refused and changes nothing here."""
import subprocess

import pytest

from conftest import HOST_BIN, KEYS
from product import TABLE_FILES, has, install_product, run
import result_codes as rc

DEFINITION = "prod-av_pda_palm.vpu"
CURRENT = ["av_pda_palm-7.vpu", DEFINITION, "part-prg_av_pda_palm-7.vpu", "part-setup_av_pda_palm-3.vpu"]
SETUP_INI_7 = (b"[Groups]\r\nGroup1=av_pda_palm\r\n[Parts]\r\npart.program=prg_av_pda_palm-7\r\n"
               b"part.setup=setup_av_pda_palm-3\r\n")


def _installed_at_7(wine, release):
    tree = release(program_versions=(7,))
    setup = install_product(wine, tree, extra=CURRENT, program_files="current")
    (setup / "setup.ini").write_bytes(SETUP_INI_7)
    return tree, setup


def _publish_program(release, tree, version):
    """The next release in place: the same program files as program part and package
    VERSION (the maker's tool stamps it later than the one before)."""
    desc = release.work / "server.desc"
    text = desc.read_text()
    old = next(l for l in text.splitlines() if l.startswith("part program "))
    text = text.replace(old, "part program prg_av_pda_palm %d" % version)
    old = next(l for l in text.splitlines() if l.startswith("version ") and "list=" in l)
    text = text.replace(old, "version %d " % version + old.split(" ", 2)[2])
    desc.write_text(text)
    subprocess.run([str(HOST_BIN / "vputool"), "publish", "--key", str(KEYS / "private.pem"), "--from", str(tree),
                    str(desc), str(tree)], check=True, capture_output=True, timeout=120)


def _files_changed_here(wine):
    """Program files that differ from the package's, so that an update has files to
    install and ends with 0x20000000."""
    for name, folder in TABLE_FILES.items():
        wine.path(folder + "\\" + name).write_bytes(b"an older " + name.encode() + b"\r\n")


def _program_part(setup):
    line = next(l for l in (setup / "setup.ini").read_bytes().split(b"\r\n") if l.startswith(b"part.program="))
    return line.split(b"=", 1)[1].decode()


@pytest.mark.parametrize("stamp", ["2147483647\n", "-86400\n", "-1\n", "soon\n", "", None],
                         ids=["huge", "negative", "minus-one", "non-numeric", "empty", "404"])
def test_an_unsigned_stamp_never_holds_back_a_genuine_release(wine, release, stamp):
    tree, setup = _installed_at_7(wine, release)
    stamp_file = tree / (DEFINITION + ".stamp")
    genuine = stamp_file.read_bytes()
    if stamp is None:
        stamp_file.unlink()
    else:
        stamp_file.write_text(stamp)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kNothingDone, (hex(code), lines[-15:])
    assert _program_part(setup) == "prg_av_pda_palm-7"
    stamp_file.write_bytes(genuine)  # that answer came from the wire, not from the tree

    _publish_program(release, tree, 8)
    _files_changed_here(wine)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kSomethingDone, (hex(code), lines[-20:])
    assert _program_part(setup) == "prg_av_pda_palm-8"
    assert (setup / DEFINITION).read_bytes() == (tree / DEFINITION).read_bytes()


def test_a_stale_answer_costs_one_fetch_and_hides_nothing(wine, release):
    # A mirror copied out of order: release 2's stamp beside release 1's definition.
    tree, setup = _installed_at_7(wine, release)
    first = (tree / DEFINITION).read_bytes()
    _publish_program(release, tree, 8)
    second = (tree / DEFINITION).read_bytes()
    (tree / DEFINITION).write_bytes(first)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kNothingDone, (hex(code), lines[-15:])
    assert has(lines, "GetNewerStampedFile: %s of the server is the one here; its stamp" % DEFINITION)

    (tree / DEFINITION).write_bytes(second)
    _files_changed_here(wine)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kSomethingDone, (hex(code), lines[-20:])
    assert _program_part(setup) == "prg_av_pda_palm-8"


@pytest.mark.parametrize("stamp", ["4000000000\n", None], ids=["newer-stamp", "no-stamp"])
def test_a_signed_older_definition_is_refused_and_the_one_here_kept(wine, release, stamp):
    # Installed at program part 8; the server then offers the signed release of part 7.
    tree, setup = _installed_at_7(wine, release)
    older = (tree / DEFINITION).read_bytes()
    _publish_program(release, tree, 8)
    _files_changed_here(wine)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kSomethingDone, (hex(code), lines[-20:])
    current = (setup / DEFINITION).read_bytes()
    parts = sorted(p.name for p in setup.glob("part-*.vpu"))

    (tree / DEFINITION).write_bytes(older)
    stamp_file = tree / (DEFINITION + ".stamp")
    if stamp is None:
        stamp_file.unlink()
    else:
        stamp_file.write_text(stamp)
    code, lines = run(wine, "/update", "/verysilent")
    assert code == rc.kOlderVersion, (hex(code), lines[-15:])
    assert has(lines, "lists part prg_av_pda_palm-7 (time ")
    assert (setup / DEFINITION).read_bytes() == current
    assert sorted(p.name for p in setup.glob("part-*.vpu")) == parts
    assert _program_part(setup) == "prg_av_pda_palm-8"
