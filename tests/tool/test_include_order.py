"""The installer's folders include one way only (driver > ui > packages > net > fs > config >
(vpu, win32)); the check finds an upward include and a leftover step-routing file."""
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
