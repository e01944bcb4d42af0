def test_orlin_runs_and_reports_full_result_code(wine):
    code, _ = wine.orlin("/uninstall", "/verysilent")
    assert code == 0x20000019
