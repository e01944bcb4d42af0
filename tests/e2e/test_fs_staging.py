"""The stale staging folders that a run removes, in the user-writable temporary folder:
a link planted there is never entered, so what it points to survives. (Windows removes
such a link as itself; Wine cannot remove a Unix link, so it stays there.)"""
import os

from conftest import read_log_lines
import result_codes as rc


def _plant(wine, tmp_path):
    temp = wine.prefix / "drive_c" / "users" / "root" / "Temp"
    temp.mkdir(parents=True, exist_ok=True)
    outside = tmp_path / "outside"
    (outside / "deep").mkdir(parents=True)
    (outside / "keep.txt").write_text("precious")
    (outside / "deep" / "keep2.txt").write_text("precious")
    stale = temp / "_av_pdaI.tm~zold00"
    (stale / "sub").mkdir(parents=True)
    (stale / "sub" / "junk.vpu").write_bytes(b"x")
    os.symlink(outside, stale / "link")  # a folder link inside a stale folder
    os.symlink(outside, temp / "_av_pdaI.tm~zlink0")  # a stale "folder" that is a link
    return temp, outside, stale


def test_stale_staging_clean_up_never_follows_a_link(wine, tmp_path):
    temp, outside, stale = _plant(wine, tmp_path)
    code, _ = wine.orlin("/uninstall", "/verysilent", "/savelog", "C:\\s.log")
    assert code == rc.kNotSupported
    assert (outside / "keep.txt").read_text() == "precious"
    assert (outside / "deep" / "keep2.txt").read_text() == "precious"
    assert not (stale / "sub").exists()
    lines = read_log_lines(wine.path("C:\\s.log"))
    assert "Direct delete of file: C:\\users\\root\\Temp\\_av_pdaI.tm~zold00\\sub\\junk.vpu" in lines


def test_clean_up_at_the_end_of_a_run_on_a_given_folder_never_follows_a_link(wine, tmp_path):
    temp, outside, stale = _plant(wine, tmp_path)
    (wine.prefix / "drive_c" / "given").mkdir()
    wine.orlin("/uninstall", "/verysilent", "/sfxstorage", "C:\\given")
    assert (outside / "keep.txt").read_text() == "precious"
    assert (outside / "deep" / "keep2.txt").read_text() == "precious"
    assert not (stale / "sub").exists()
