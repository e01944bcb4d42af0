"""End of a run: the [UpdateSummary] group of setup.ini, "summary.txt" and the statistics
report posted to a collector of our own."""
import configparser
import re

import pytest

from conftest import read_log_lines, write_server_list
from product import KEY, plant_installation
from stats_collector import StatsCollector
import result_codes as rc


@pytest.fixture(scope="module")
def collector(tmp_path_factory):
    c = StatsCollector(tmp_path_factory.mktemp("stats"))
    yield c
    c.stop()


def _installed(wine, collector, summary=""):
    """An installed product whose signed server list names the collector as its server
    and its statistics address; returns the setup folder."""
    plant_installation(wine)
    setup = wine.path("C:\\Corvane\\Setup")
    setup.mkdir(parents=True)
    (setup / "setup.ini").write_bytes(("[Common]\r\nLogVerbosity=3\r\n" + summary).encode("latin-1"))
    write_server_list(setup / "servers.def", [{"url": collector.url("base"), "name": "one",
                                               "stats": collector.url("stats")}])
    collector.clear()
    return setup


def _summary(setup):
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read_string((setup / "setup.ini").read_bytes().decode("latin-1"))
    return dict(ini["UpdateSummary"]) if ini.has_section("UpdateSummary") else {}


def _statsrun(wine, collector, *args):
    code, out = wine.run(wine.exe_path("statsrun.exe"), "/root", "C:\\Corvane", "/servers",
                         "C:\\Corvane\\Setup\\servers.def", "/fetch", collector.url("files/1536"), *args)
    assert "fetch=0x00000000" in out, out
    m = re.search(r"^dns=(.*) ip=(.*)$", out, re.M)
    return code, out, m.group(1).strip(), m.group(2).strip()


def test_report_after_a_transfer_and_the_counters_that_add_up(wine, collector):
    setup = _installed(wine, collector, "[UpdateSummary]\r\nPartsWanted=08000000\r\n")
    code, out, dns, ip = _statsrun(wine, collector, "/proxy", "0", "/oem", "acme")
    assert code == rc.kSomethingDone, out
    posts = collector.requests("POST")
    assert len(posts) == 1, posts
    post = posts[0]
    assert post["line"] == "POST /stats HTTP/1.0"
    assert post["headers"] == [["Host", "127.0.0.1:%d" % collector.port], ["User-Agent", "Tavlet/4.10"],
                               ["Content-Type", "qmtx4/stats"], ["Content-Length", str(len(post["body"]))]]
    lines = post["body"].split("\n")
    assert lines[-1] == ""  # every line ends with a line feed
    assert lines[:7] == ["statver=2.00", "lan_addr=" + dns, "lan_ip=" + ip, "product=av_pda_palm", "version=3",
                         "part.program=3,-1,0", "part.setup=3,-1,0"]
    assert lines[7] == "guid=5A1C0D2E-7B3F-4E60-9A8B-1C2D3E4F5A6B"
    assert re.fullmatch(r"os=win,\d+,\d+,[12],\d+,\d+", lines[8]), lines[8]
    assert lines[9:-1] == ["lang=0409", "oem=acme", "server=one", "files=1", "bytes=1536", "tspan=0",
                           "status=20000000"]
    assert "Sending stats '%s': 00000000 200" % collector.url("stats") in out
    s = _summary(setup)
    assert int(s.pop("DldTime")) >= 0
    # A direct connection names the port. (The socket transport keeps the host as written
    # in the address, port included, and the address look-up finds nothing for that.)
    assert s.pop("Server").startswith("127.0.0.1")
    assert s.pop("IP").endswith(":%d" % collector.port)
    assert s == {"PartsWanted": "0F000000", "DldFiles": "1", "DldBytes": "1536"}

    # The system's settings (WinINet): the address without the port; no OEM id, no line.
    # A check for updates adds to the summary but sends no report.
    collector.clear()
    code, out, _, _ = _statsrun(wine, collector, "/proxy", "1", "/op", "9")
    assert code == rc.kSomethingDone, out
    assert collector.requests("POST") == []
    s = _summary(setup)
    assert (s["DldFiles"], s["DldBytes"], s["IP"]) == ("2", "3072", "127.0.0.1")

    code, out, _, _ = _statsrun(wine, collector, "/proxy", "1")
    body = collector.requests("POST")[0]["body"]
    assert "\noem=" not in body and "\nfiles=1\nbytes=1536\n" in body
    assert _summary(setup)["DldFiles"] == "3"

    # A cancelled run keeps the counters and the last error, and reports nothing.
    collector.clear()
    code, out, _, _ = _statsrun(wine, collector, "/result", "4C7")
    assert code == 1223
    assert collector.requests("POST") == []
    assert _summary(setup)["DldFiles"] == "3" and "LastErrorMsg" not in _summary(setup)


def test_installer_runs_record_the_summary_and_post_nothing_without_transfers(wine, collector):
    setup = _installed(wine, collector, "[UpdateSummary]\r\nPartsWanted=01000000\r\nServer=one\r\n"
                                        "IP=127.0.0.1:80\r\nDldFiles=3\r\nDldBytes=1536\r\nDldTime=0\r\n")
    # The collector serves no files: getting packages fails with the HTTP error, which is
    # kept; nothing was transferred, so no report.
    code, _ = wine.orlin("/downloadpkgs", "/verysilent")
    assert code == rc.kHttpError
    assert _summary(setup)["LastErrorMsg"].startswith("Other HTTP error (404)")
    assert _summary(setup)["DldFiles"] == "3"
    lines = read_log_lines(setup / "setup.log")
    assert "Transferred files: 0" in lines
    assert not any(l.startswith("Sending stats") for l in lines)
    assert [r for r in collector.requests() if not r["line"].startswith("GET ")] == []
    collector.clear()

    # "/stopstat" writes summary.txt from the group; the run itself succeeds and adds the
    # run's selected parts.
    code, _ = wine.orlin("/stopstat", "/verysilent")
    assert code == rc.kNothingDone
    text = (setup / "summary.txt").read_bytes().decode("latin-1")
    assert text.startswith("Information about current update:\r\n"
                           "Last encountered error: Other HTTP error (404), while trying "), text
    assert "/servers.def\r\n\r\n- Program: Updated\r\n  (current version " in text, text
    assert text.endswith(")\r\n\r\nServer: one (127.0.0.1:80)\r\n"
                         "Downloaded files: 3 (1.50 KB)\r\nDownload time: 1 s\r\n"), text
    assert "\r\r" not in text and re.search(r"[^\r]\n", text) is None
    assert _summary(setup)["PartsWanted"] == "0F000000"
    assert collector.requests() == []
