"""The shipped folders include one way only: the installer's (driver > ui > packages > net > fs >
config > (vpu, win32)) and the installed product's (pellow, vantry, updsvc, regsvr > installed >
(win32, vpu)); the check finds an include against the order and a leftover step-routing file."""
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check_include_order.py"


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True, timeout=60)


def test_the_tree_includes_one_way():
    res = run_check(ROOT)
    assert res.returncode == 0, res.stdout + res.stderr


@pytest.mark.parametrize("path,include,upward", [
    ("orlin/packages/fetch.cpp", "orlin/ui/progress.h", True),
    ("orlin/config/context.cpp", "orlin/net/http_client.h", True),
    ("orlin/fs/ops.h", "orlin/packages/tables.h", True),
    ("vpu/format.cpp", "orlin/config/context.h", True),
    ("orlin/ui/page.cpp", "orlin/packages/part_manager.h", False),
    ("orlin/driver/main.cpp", "orlin/config/context.h", False),
    ("orlin/net/client.cpp", "orlin/net/client.h", False),
    ("orlin/config/strings.cpp", "orlin/res/resource.h", False),
    # The installed product's programs share their rules through installed/ only.
    ("updsvc/update_run.cpp", "vantry/installer_run.h", True),
    ("pellow/worker.cpp", "vantry/installer_run.h", True),
    ("vantry/exports.cpp", "pellow/settings.h", True),
    ("regsvr/main.cpp", "updsvc/update_run.h", True),
    ("installed/setup_folder.cpp", "vantry/vantry.h", True),
    ("installed/run.cpp", "orlin/config/context.h", True),
    ("win32/file.h", "installed/program_log.h", True),
    ("sfx/main.cpp", "vantry/installer_run.h", True),
    ("sfx/main.cpp", "installed/product_key.h", False),
    ("instaide/instaide.cpp", "pellow/handheld.h", True),
    ("updsvc/update_run.cpp", "orlin/fs/file_ops.h", True),
    ("updsvc/update_run.cpp", "installed/hand_over.h", False),
    ("pellow/worker.cpp", "instaide/instaide.h", False),
    ("installed/hand_over.cpp", "win32/process.h", False),
    ("orlin/driver/update_service_setup.cpp", "installed/update_service.h", False),
    ("orlin/driver/setup_main.cpp", "vantry/installer_run.h", True),
    ("orlin/fs/file_ops.cpp", "pellow/settings.h", True),
])
def test_an_upward_include_fails_with_its_line(tmp_path, path, include, upward):
    source = tmp_path / path
    source.parent.mkdir(parents=True)
    source.write_text('#include <windows.h>\n\n#include "%s"\n' % include)
    res = run_check(tmp_path)
    assert res.returncode == (1 if upward else 0), res.stdout
    if upward:
        assert "%s:3: " % path in res.stdout


def test_a_step_routing_file_in_the_driver_fails(tmp_path):
    (tmp_path / "orlin" / "driver").mkdir(parents=True)
    (tmp_path / "orlin" / "driver" / "seams.cpp").write_text("// steps\n")
    res = run_check(tmp_path)
    assert res.returncode == 1
    assert "orlin/driver/seams.cpp" in res.stdout
