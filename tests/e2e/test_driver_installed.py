"""End of run on an installed product: which runs write setup.log and how much of it."""
from conftest import read_log_lines
from product import KEY, plant_installation
import result_codes as rc


def _install_traces(wine, log_verbosity):
    plant_installation(wine)
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    (setup / "setup.ini").write_bytes(b"[Common]\r\nLogVerbosity=%d\r\n" % log_verbosity)
    return setup


def test_failed_run_writes_everything_even_with_nolog(wine):
    setup = _install_traces(wine, 0)
    # No servers.def in the setup folder: the update cannot choose a server.
    code, _ = wine.orlin("/update", "/nolog", "/verysilent")
    assert code == rc.kNoServer
    lines = read_log_lines(setup / "setup.log")
    assert "Old version: 3 (3)" in lines
    assert "Operation set to INST_OP_UPDATE" in lines  # a Verbose line despite LogVerbosity=0
    assert "Return code: 0x2000000C [Can't select any server for downloading (from 0).]" in lines
    assert lines[-1].startswith("Stopped: ")


def test_successful_quiet_operation_with_nolog_writes_no_log(wine):
    setup = _install_traces(wine, 3)
    code, _ = wine.orlin("/showsummary", "/verysilent")
    assert code == rc.kNothingDone
    assert not (setup / "setup.log").exists()


def test_summary_operations_end_with_their_steps_result(wine):
    # Without a display the summary dialog returns at once; nothing else is done.
    setup = _install_traces(wine, 2)
    for switch in ("/stopstat", "/showsummary"):
        code, _ = wine.orlin(switch, "/silent")
        assert code == rc.kNothingDone, switch
    assert (setup / "summary.txt").exists()


def test_version_box_writes_no_log(wine):
    setup = _install_traces(wine, 3)
    code, _ = wine.orlin("/v")  # the box answers at once without a display
    assert code == rc.kNothingDone
    assert not (setup / "setup.log").exists()


def test_vantry_update_without_the_waiting_library_is_an_error(wine):
    setup = _install_traces(wine, 2)
    code, _ = wine.orlin("/updatevantry")
    assert code not in (0, rc.kSomethingDone, rc.kNothingDone, rc.kNewSetupAvailable, rc.kRestartRequired, 145)
    # "/updatevantry" sets no log, but an error is logged all the same.
    lines = read_log_lines(setup / "setup.log")
    assert lines[-2].startswith("Return code: 0x%08X [" % code)
