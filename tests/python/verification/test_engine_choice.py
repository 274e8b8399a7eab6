"""Which engine a verification call takes from its argument, the settings and what is installed,
and the engine look-ups of the package."""

import sys

import pytest

import veltrix
from veltrix import extension

from conftest import make_executable

NO_DRC = ("No DRC engine found. Install KLayout or Calibre and add it to PATH, or set 'klayout_executable', "
          "'calibre_executable' or 'default_drc_lvs_engine' in veltrix's configuration.")
NO_LVS = ("No LVS engine found. Install KLayout and add it to PATH, or set 'klayout_executable' or "
          "'default_drc_lvs_engine' in veltrix's configuration.")


def calibre_stand_in(folder):
    """A Calibre on PATH that must never be started by these tests."""
    return make_executable(folder / "calibre", "#!/bin/sh\necho 'ERROR: started' >&2\nexit 99\n")


def test_nothing_installed_names_every_way_out(clean_engines, work_tmp):
    with pytest.raises(RuntimeError) as raised:
        extension.drc_check("chip.gds", "rules.drc")
    assert str(raised.value) == NO_DRC
    with pytest.raises(RuntimeError) as raised:
        extension.lvs_check("chip.gds", "rules.lvs", schematic="chip.cir")
    assert str(raised.value) == NO_LVS


@pytest.mark.parametrize("engine, error, message", [
    (1, TypeError, "'engine' must be a str or None."),
    (b"klayout", TypeError, "'engine' must be a str or None."),
    ("KLayout", ValueError, "Unknown verification engine 'KLayout'. Expected 'klayout' or 'calibre'."),
    (" klayout", ValueError, "Unknown verification engine ' klayout'. Expected 'klayout' or 'calibre'."),
    ("", ValueError, "Unknown verification engine ''. Expected 'klayout' or 'calibre'."),
])
def test_engine_argument_names_one_engine_exactly(clean_engines, work_tmp, engine, error, message):
    for call in (lambda: extension.drc_check("chip.gds", "rules.drc", engine=engine),
                 lambda: extension.load_drc_results("results.lyrdb", engine=engine)):
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message


def test_lvs_never_runs_calibre(clean_engines, work_tmp, klayout_executable):
    calibre_stand_in(clean_engines)
    with pytest.raises(ValueError, match=r"^Calibre runs DRC only; use engine='klayout' for lvs_check\.$"):
        extension.lvs_check("chip.gds", "rules.lvs", schematic="chip.cir", engine="calibre")
    # A Calibre default leaves LVS to the search, which finds no KLayout here...
    veltrix.config.default_drc_lvs_engine = "calibre"
    with pytest.raises(RuntimeError) as raised:
        extension.lvs_check("chip.gds", "rules.lvs", schematic="chip.cir")
    assert str(raised.value) == NO_LVS
    # ...and takes the configured one, which then checks the inputs.
    veltrix.config.klayout_executable = klayout_executable
    with pytest.raises(RuntimeError, match="^KLayout LVS rules must be"):
        extension.lvs_check("chip.gds", "rules.txt", schematic="chip.cir")


def test_configured_executable_that_is_missing_stops_the_search(clean_engines, work_tmp, tmp_path):
    calibre_stand_in(clean_engines)
    missing = str(tmp_path / "nowhere" / "klayout")
    veltrix.config.klayout_executable = missing
    message = f"KLayout executable '{missing}' (the 'klayout_executable' setting) does not exist."
    with pytest.raises(RuntimeError) as raised:
        extension.drc_check("chip.gds", "rules.drc")
    assert str(raised.value) == message
    with pytest.raises(RuntimeError) as raised:
        extension._find_klayout()
    assert str(raised.value) == message


def test_default_engine_setting_is_read_on_every_call(clean_engines, work_tmp, klayout_executable):
    calibre = calibre_stand_in(clean_engines)
    veltrix.config.klayout_executable = klayout_executable
    veltrix.config.default_drc_lvs_engine = "calibre"
    veltrix.config.calibre_executable = str(clean_engines / "missing_calibre")
    with pytest.raises(RuntimeError, match="^Calibre executable '.*missing_calibre' .* does not exist"):
        extension.drc_check("chip.gds", "rules.drc")
    veltrix.config.calibre_executable = None
    assert extension._find_calibre() == calibre
    veltrix.config.default_drc_lvs_engine = "klayout"
    # KLayout now: its own check of the rules file's kind answers.
    with pytest.raises(RuntimeError, match="^KLayout DRC rules must be a '.drc' or '.lydrc' file, not 'deck.svrf'"):
        extension.drc_check("chip.gds", "deck.svrf")


def test_search_finds_engines_on_path(clean_engines, work_tmp):
    with pytest.raises(RuntimeError, match="^KLayout not found. Install it"):
        extension._find_klayout()
    with pytest.raises(RuntimeError, match="^Calibre not found. Source the installation's environment script"):
        extension._find_calibre()
    klayout = make_executable(clean_engines / "klayout", "#!/bin/sh\nexit 0\n")
    calibre = calibre_stand_in(clean_engines)
    assert extension._find_klayout() == klayout
    assert extension._find_calibre() == calibre


def test_klayout_version(klayout_executable, tmp_path):
    import klayout.db
    assert extension._klayout_version(klayout_executable) == klayout.db.__version__
    old = make_executable(tmp_path / "old", "#!/bin/sh\necho 'KLayout 0.29.11'\n")
    with pytest.raises(RuntimeError, match=r"^KLayout 0\.29\.11 at '.*old' is older than 0\.29\.12"):
        extension._klayout_version(old)
    other = make_executable(tmp_path / "other", "#!/bin/sh\necho 'GNU bash'\n")
    with pytest.raises(RuntimeError, match=r"^Unable to read the KLayout version from '.*other -b -v'\.\n"):
        extension._klayout_version(other)
    # A program that cannot be started: the collector's message, not the runner's OSError.
    with pytest.raises(RuntimeError, match=r"^'.*missing' could not be run\.$"):
        extension._klayout_version(tmp_path / "missing")
