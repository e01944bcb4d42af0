"""The update service under Wine: registered by the machine-wide installation, removed by
the uninstall, and the one way an update runs once it is there. Every refusal leaves its
line in the service's log and runs no installer."""
import re
import subprocess

import pytest

from conftest import WIN_BIN, read_log_lines
from product import install_from, publish_next_installer, update_now

SERVICE = "CorvanePdaUpdate"


def setup_folder(wine):
    return wine.product + "\\Setup"


def product_key(wine):
    return wine.software + r"\Tessel Software\PDA\4.0"


def services_of_product(wine):
    """Every service whose program is the product's update service: (name, facts of sc qc)."""
    p = subprocess.run(["wine", "reg", "export", r"HKLM\System\CurrentControlSet\Services", "C:\\services.reg", "/y"],
                       env=wine.env, capture_output=True, timeout=60)
    assert p.returncode == 0, p.stderr
    text = wine.path("C:\\services.reg").read_bytes().decode("utf-16")
    names = []
    for block in text.split("\r\n\r\n"):
        m = re.match(r"^\[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\([^\\\]]+)\]", block, re.I)
        if m and "updsvc.exe" in block.lower():
            names.append(m.group(1))
    return names


def sc_qc(wine, name=SERVICE):
    p = subprocess.run(["wine", "sc", "qc", name], env=wine.env, capture_output=True, text=True, timeout=60)
    facts = {}
    for line in p.stdout.splitlines():
        m = re.match(r"^\s*([A-Z_]+)\s*:\s*(.*)$", line)
        if m:
            facts[m.group(1)] = m.group(2).strip()
    return facts


def test_try(wine, release):
    tree = release(program_versions=(1,))
    code, lines = install_from(wine, tree)
    assert code == 0x20000000, lines[-20:]
    print(services_of_product(wine))
    print(sc_qc(wine))
    publish_next_installer(release.work, tree)
    code = update_now(wine, setup_folder(wine))
    print(hex(code))
    print(wine.reg_query(product_key(wine), "SetupVersion"))
    print(wine.path(setup_folder(wine) + "\\vantry.log").read_text(errors="replace")[-3000:])
    print(wine.path(setup_folder(wine) + "\\updsvc.log").read_text(errors="replace")[-5000:])
    assert 0
