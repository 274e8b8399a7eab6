"""drc_check with Calibre, through a stand-in executable that checks its command line and the prepared
deck's exact bytes and answers as Calibre would (a results database, licence refusals, ERROR lines,
chosen exit codes), and load_drc_results of a Calibre database with no Calibre installed."""

import json
import os
import sys

import pytest

import veltrix
from veltrix import Component, Rectangle, extension

from conftest import make_executable

PRECISION = 1000
POLYGON = [(0, 0), (0, 250), (10000, 250), (10000, 0)]
EDGE = (0, 0, 1000, 0)


def database_text(top):
    """A Calibre ASCII database of one check with one polygon and one edge."""
    lines = [f"{top} {PRECISION}", "width.m1", "2 2 2 Dec 16 12:00:00 2026", "Rule File Pathname: /decks/x.svrf",
             "Metal 1 width at least 0.5", "p 1 4"]
    lines += [f"{x} {y}" for x, y in POLYGON]
    lines += ["e 2 1", " ".join(str(v) for v in EDGE)]
    return "\n".join(lines) + "\n"


def expected_markers():
    scale = 1.0 / PRECISION
    return [{"kind": "polygon", "hull": [[x * scale, y * scale] for x, y in POLYGON], "holes": []},
            {"kind": "edge", "edge": [[EDGE[0] * scale, EDGE[1] * scale], [EDGE[2] * scale, EDGE[3] * scale]]}]


def check_markers(results, top):
    assert results.generator == "Calibre" and results.top_cell == top
    assert [(c.name, c.description) for c in results.categories] == [("width.m1", "Metal 1 width at least 0.5")]
    assert results.total == 2
    markers = [{k: v for k, v in m.items() if k not in ("category", "cell")} for m in results.markers]
    assert markers == expected_markers()[:len(markers)]
    assert all(m["category"] == "width.m1" and m["cell"] == top for m in results.markers)


# The stand-in: it finds what it expects in a JSON file beside itself, records what it saw, compares
# the deck copy with the expected text (from the actual work folder) and then behaves as told.
STAND_IN = r'''#!{python}
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
plan = json.load(open(os.path.join(here, "plan.json")))
deck = sys.argv[-1]
work = os.path.dirname(deck)
seen = {{"argv": sys.argv[1:], "cwd": os.getcwd(), "deck": open(deck, "rb").read().decode("utf-8")}}
json.dump(seen, open(os.path.join(here, "seen.json"), "w"))
expected = plan["deck"].replace("{{work}}", work).encode("utf-8")
if open(deck, "rb").read() != expected:
    print("ERROR: unexpected deck copy")
    sys.exit(97)
if plan.get("database") is not None:
    open(os.path.join(work, "results.db"), "w").write(plan["database"])
sys.stdout.write(plan.get("output", ""))
sys.exit(plan.get("exit_code", 0))
'''


@pytest.fixture
def calibre(clean_engines, work_tmp, tmp_path):
    folder = tmp_path / "calibre_bin"
    folder.mkdir()
    path = make_executable(folder / "calibre", STAND_IN.format(python=sys.executable))

    class Calibre:
        executable = path

        def plan(self, **plan):
            (folder / "plan.json").write_text(json.dumps(plan))

        def seen(self):
            return json.loads((folder / "seen.json").read_text())

    veltrix.config.calibre_executable = path
    return Calibre()


@pytest.fixture
def deck(tmp_path):
    path = tmp_path / "rules.svrf"
    path.write_text("// metal rules\nwidth.m1 { @ Metal 1 width at least 0.5\n  INT m1 < 0.5 }\n")
    return path


@pytest.fixture
def chip():
    c = Component("CHIP", veltrix.basic_technology())
    c.add((1, 0), Rectangle((0, 0), (10, 0.25)))
    return c


def prepared_deck(deck, layout, top):
    """The copy a deck without statements of its own gets: the header and the settings on top."""
    header = [f"// Prepared by Veltrix from '{deck}'.", f'LAYOUT PATH "{layout}"', "LAYOUT SYSTEM GDSII",
              f'LAYOUT PRIMARY "{top}"', 'DRC RESULTS DATABASE "{work}/results.db" ASCII',
              "DRC CELL NAME YES CELL SPACE XFORM"]
    return "\n".join(header) + "\n" + deck.read_text()


def test_component_check_through_calibre(calibre, deck, chip, tmp_path, capsys):
    calibre.plan(deck=prepared_deck(deck, "{work}/layout.gds", "CHIP"), database=database_text("CHIP"),
                 output="Calibre finished\n")
    kept = tmp_path / "kept.db"
    results = extension.drc_check(chip, deck, engine="calibre", args=("-hier", "-turbo", 4), results_file=kept)
    check_markers(results, "CHIP")
    assert results.log == "Calibre finished\n" and results.exit_code == 0
    seen = calibre.seen()
    work = os.path.dirname(seen["argv"][-1])
    assert seen["argv"][:-1] == ["-drc", "-hier", "-turbo", "4"]
    assert seen["cwd"] == work and os.path.dirname(work) == os.environ["TMPDIR"]
    assert kept.read_text() == database_text("CHIP")
    assert "Calibre DRC finished in" in capsys.readouterr().out


def test_top_level_and_file_source(calibre, deck, chip, tmp_path):
    gds = tmp_path / "chip.gds"
    chip.write_gds(str(gds))
    calibre.plan(deck=prepared_deck(deck, gds, "OTHER"), database=database_text("OTHER"))
    results = extension.drc_check(gds, deck, engine="calibre", top_level="OTHER", max_results=1,
                                  show_progress=False)
    check_markers(results, "OTHER")
    assert len(results.markers) == 1
    # A file without top_level leaves the choice to Calibre.
    calibre.plan(deck=prepared_deck(deck, gds, "*"), database=database_text("CHIP"))
    check_markers(extension.drc_check(gds, deck, engine="calibre", show_progress=False), "CHIP")


@pytest.mark.parametrize("output, exit_code, message", [
    ("Unable to acquire the first license\n", 0,
     r"^The license server turned this Calibre run away:\n  Unable to acquire the first license\n"),
    # The line numbers Calibre gives count the six lines on top of the deck's copy.
    ("ERROR: Layer m2 is not defined\nnote: ERROR: only quoted here\n", 3,
     r"^Calibre refused the rule deck:\n  Layer m2 is not defined\nLine numbers count the 6 lines"),
    # The error word in any letter case; an exit code of 0 does not make it a success.
    ("error: Layer m2 is not defined\n", 0,
     r"^Calibre refused the rule deck:\n  Layer m2 is not defined\nLine numbers count the 6 lines"),
    ("all fine\n", 3, r"^Calibre DRC exited with code 3\.\nCalibre's output:\nall fine$"),
])
def test_refusals_and_errors_of_calibre(calibre, deck, chip, output, exit_code, message):
    calibre.plan(deck=prepared_deck(deck, "{work}/layout.gds", "CHIP"), database=database_text("CHIP"),
                 output=output, exit_code=exit_code)
    with pytest.raises(RuntimeError, match=message):
        extension.drc_check(chip, deck, engine="calibre", show_progress=False)


def test_no_database_is_not_a_clean_layout(calibre, deck, chip):
    calibre.plan(deck=prepared_deck(deck, "{work}/layout.gds", "CHIP"), database=None, output="done\n")
    with pytest.raises(RuntimeError, match="^Calibre wrote no results database"):
        extension.drc_check(chip, deck, engine="calibre", show_progress=False)


@pytest.mark.parametrize("keywords, error, message", [
    ({"args": "-hier"}, TypeError, "Calibre's 'args' must be a sequence of command-line arguments, one per item, "
                                   "such as ('-hier', '-turbo', '4')."),
    ({"args": b"-hier"}, TypeError, None),
    ({"args": {"-hier": 1}}, TypeError, None),
    ({"args": iter(["-hier"])}, TypeError, None),
    ({"variable_names": {"gdsfile": "g"}}, ValueError,
     "'variable_names' applies to KLayout runsets. Veltrix finds the statements of a Calibre rule deck in the "
     "deck itself."),
    ({"top_level": 3}, TypeError, "'top_level' must be a str or None."),
])
def test_calibre_argument_errors(calibre, deck, chip, keywords, error, message):
    with pytest.raises(error) as raised:
        extension.drc_check(chip, deck, engine="calibre", **keywords)
    assert message is None or str(raised.value) == message
    if message is None:
        assert str(raised.value).startswith("Calibre's 'args' must be a sequence")


def test_empty_variable_names_pass(calibre, deck, chip):
    calibre.plan(deck=prepared_deck(deck, "{work}/layout.gds", "CHIP"), database=database_text("CHIP"))
    check_markers(extension.drc_check(chip, deck, engine="calibre", variable_names={}, show_progress=False), "CHIP")


def test_load_calibre_database_without_calibre(clean_engines, work_tmp, tmp_path, capsys):
    path = tmp_path / "old.db"
    path.write_text(database_text("TOP"))
    results = extension.load_drc_results(path, engine="calibre")
    check_markers(results, "TOP")
    assert results.log == "" and results.exit_code == 0
    assert "Calibre DRC results finished in" in capsys.readouterr().out
    veltrix.config.default_drc_lvs_engine = "calibre"
    assert len(extension.load_drc_results(path, max_results=1, show_progress=False).markers) == 1
    path.write_text("TOP 1000\nwidth\n1 1 0\np 1 4\n0 0\n")
    with pytest.raises(RuntimeError, match="old.db"):
        extension.load_drc_results(path, engine="calibre", show_progress=False)


def test_layout_path_with_a_double_quote_never_reaches_the_deck(calibre, deck, chip, tmp_path):
    gds = tmp_path / 'chip"1.gds'
    chip.write_gds(str(gds))
    calibre.plan(deck="", database=database_text("CHIP"))
    with pytest.raises(RuntimeError, match="SVRF cannot quote a name that holds a double quote"):
        extension.drc_check(gds, deck, engine="calibre", show_progress=False)
    # Refused before Calibre was started.
    assert not (tmp_path / "calibre_bin" / "seen.json").exists()


def test_unreadable_include_is_a_warning_and_the_run_goes_on(calibre, deck, chip, tmp_path):
    deck.write_text("INCLUDE missing.svrf\n" + deck.read_text())
    expected = prepared_deck(deck, "{work}/layout.gds", "CHIP").replace(
        "INCLUDE missing.svrf", f'INCLUDE "{tmp_path / "missing.svrf"}"')
    calibre.plan(deck=expected, database=database_text("CHIP"))
    with pytest.warns(RuntimeWarning, match="missing.svrf") as warned:
        results = extension.drc_check(chip, deck, engine="calibre", show_progress=False)
    check_markers(results, "CHIP")
    assert len([w for w in warned if "missing.svrf" in str(w.message)]) == 1
