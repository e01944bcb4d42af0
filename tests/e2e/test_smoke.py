import result_codes as rc
def test_orlin_runs_and_reports_full_result_code(wine):
    code, _ = wine.orlin("/uninstall", "/verysilent")
    assert code == rc.kNotSupported
