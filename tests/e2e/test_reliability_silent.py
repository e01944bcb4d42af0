"""A server that accepts and then never answers must not hang a quiet run: the idle limit
ends each attempt as a broken transfer, the retries run their course and the run moves
on to the other server of the list."""
import time

from conftest import read_log_lines, write_server_list, SOFTWARE
from product import GENERATED, TABLE_FILES, has, install_product, md5
import result_codes as rc

IDLE_LIMIT = 1


def test_quiet_update_leaves_a_silent_server_for_the_next(wine, nginx, release, tmp_path_factory):
    tree = release()
    from peers import FaultServer
    server = FaultServer(tmp_path_factory.mktemp("silent"), root=nginx.root)
    try:
        base = "http://127.0.0.1:%d/tree/quiet-%%s/mutefirst/any/%s/" % (server.port, release.name)
        setup = install_product(wine, tree, extra=["av_pda_palm-5.vpu"])
        # Two routes of the same server: whichever the run picks first stays silent.
        write_server_list(setup / "servers.def", [
            {"name": n, "url": base % n, "products": "av_pda_palm", "available": 1} for n in ("a", "b")])
        with open(setup / "setup.ini", "ab") as f:
            f.write(b"[Common]\r\nNetAcc=0\r\nNetIdleLimit=%d\r\n" % IDLE_LIMIT)
        started = time.time()
        log = wine.path("C:\\run.log")
        code, _ = wine.orlin("/update", "/verysilent", "/savelog", "C:\\run.log", timeout=600)
        lines = read_log_lines(log)
        took = time.time() - started
    finally:
        server.stop()
    print("silent server: update ended 0x%08X after %.0f s" % (code, took))
    assert code == rc.kSomethingDone, (hex(code), lines[-30:])
    assert has(lines, "ERROR:HttpGetWinsock, catch returned 0x0000274C")  # the idle limit, a time-out
    assert has(lines, "error 0x20000004 has occured, try 1"), lines[-40:]
    for name, folder in TABLE_FILES.items():
        assert md5(wine.path(folder + "\\" + name)) == md5(GENERATED / "package" / name), name
    # The stamp's five tries, then four attempts of five tries on the silent server, each
    # try the idle limit and the 5 s pause, the 1, 2, 2 s pauses: then the other server.
    bound = 5 * (IDLE_LIMIT + 5) * 5 + 5 + 60
    assert took < bound, took


def test_a_definition_at_a_byte_a_second_ends_the_update_with_an_error(wine, nginx, release, tmp_path_factory):
    # With the product's own limits (no idle limit is set): the request is dropped once its
    # header has not come within its time, and the server is left.
    tree = release()
    from peers import FaultServer
    server = FaultServer(tmp_path_factory.mktemp("slow"), root=nginx.root)
    try:
        base = "http://127.0.0.1:%d/tree/slow/slow/proddef/%s/" % (server.port, release.name)
        setup = install_product(wine, tree, extra=["av_pda_palm-5.vpu", "prod-av_pda_palm.vpu"])
        for place in (setup, server.dir / "runs" / "slow"):
            place.mkdir(parents=True, exist_ok=True)
            write_server_list(place / "servers.def", [{"name": "s", "url": base, "products": "av_pda_palm"}])
        with open(setup / "setup.ini", "ab") as f:
            f.write(b"[Common]\r\nNetAcc=0\r\n")
        definition = (setup / "prod-av_pda_palm.vpu").read_bytes()
        installed = {name: md5(wine.path(folder + "\\" + name)) for name, folder in TABLE_FILES.items()}
        started = time.time()
        code, _ = wine.orlin("/update", "/verysilent", "/savelog", "C:\\run.log", timeout=600)
        took = time.time() - started
        lines = read_log_lines(wine.path("C:\\run.log"))
    finally:
        server.stop()
    print("definition at a byte a second: update ended 0x%08X after %.0f s" % (code, took))
    assert code == rc.kCannotConnect, (hex(code), lines[-30:])
    assert has(lines, "refused: no complete answer header within the time allowed"), lines[-30:]
    assert (setup / "prod-av_pda_palm.vpu").read_bytes() == definition
    assert {name: md5(wine.path(folder + "\\" + name)) for name, folder in TABLE_FILES.items()} == installed
    # Each request to the slow server ends at its header time and the server is left at
    # once: the definition was asked for once (the time is printed, not judged).
    assert len([r for r in server.requests() if r.get("path", "").endswith("/prod-av_pda_palm.vpu")]) == 1


def test_a_quiet_check_against_a_server_that_never_answers_ends(wine, fault_server):
    # With the product's own limits: each request ends at its header time and the server
    # is left at once, so the run does not wait the idle limit five times a file.
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    write_server_list(setup / "servers.def", [{"name": "mute", "url": fault_server.url("silent/"),
                                               "products": "av_pda_palm"}])
    (setup / "setup.ini").write_bytes(b"[Common]\r\nNetAcc=0\r\n")
    wine.reg_add(SOFTWARE + "\\Tessel Software\\PDA\\4.0", "SetupVersion", 3, "REG_DWORD")
    wine.reg_add(SOFTWARE + "\\Tessel Software\\PDA\\4.0", "Corvane4ProgramFolder", "C:\\Corvane")
    fault_server.clear()
    started = time.time()
    code, _ = wine.orlin("/checkupdate", "/verysilent", "/savelog", "C:\\run.log", timeout=900)
    took = time.time() - started
    lines = read_log_lines(wine.path("C:\\run.log"))
    requests = [r for r in fault_server.requests() if r.get("path", "").startswith("/silent")]
    print("never answers: /checkupdate ended 0x%08X after %.0f s, %d requests" % (code, took, len(requests)))
    assert code == rc.kCannotConnect, (hex(code), lines[-30:])
    assert has(lines, "refused: no complete answer header within the time allowed"), lines[-30:]
    # Each request ends at its header time (30 s) and the server is left at once: the stamp
    # and the list, one request each, well within 10 minutes (the time is printed, not judged).
    assert len(requests) == 2, requests
