"""Inputs that once crashed or hung a reader or failed a check (kept by `make fuzz`) now load and
survive the fuzzer's checks, or fail with an error."""

import pathlib
import re
import struct
import subprocess
import sys

import pytest

import veltrix
import veltrix.extension as ext

TOOLS = pathlib.Path(__file__).resolve().parents[3] / "tools"
sys.path.insert(0, str(TOOLS))
from fuzz import exercise, exercise_layout  # noqa: E402  (the fuzzer's own checks of loaded objects)
from fuzz_streams import legacy_seed, load_streamed, save_input  # noqa: E402  (the fuzzer's files of designs)
from fuzz_touchstone import exercise_touchstone  # noqa: E402  (the fuzzer's checks of Touchstone files)
from fuzz_viewport import replay as replay_viewport  # noqa: E402  (a layout with a viewport sidecar)

CRASHERS = sorted((pathlib.Path(__file__).resolve().parents[2] / "fuzz" / "crashers").glob("*.*"))

CLEAN_ERRORS = (RuntimeError, ValueError, TypeError, KeyError, IndexError, OverflowError, RecursionError,
                UnicodeDecodeError)


@pytest.mark.parametrize("path", CRASHERS, ids=[p.name for p in CRASHERS])
def test_kept_input_loads_or_fails_cleanly(path, tmp_path):
    data = path.read_bytes()
    try:
        if path.suffix == ".json":
            loaded = ext._import(byte_repr=data)[0]
        elif path.suffix == ".layout":
            target = tmp_path / "input.layout"
            target.write_bytes(data)
            exercise_layout(veltrix.load_layout(target, compact=True, temp_dir=tmp_path), str(tmp_path))
            exercise_layout(veltrix.load_layout(target, compact=False), str(tmp_path))
            return
        elif path.suffix == ".snp":
            target = tmp_path / "input.snp"
            target.write_bytes(data)
            exercise_touchstone(str(target), str(tmp_path))
            return
        elif path.suffix == ".viewport":
            replay_viewport(data, str(tmp_path))
            return
        elif path.suffix == ".vxfs":
            target = tmp_path / "input.vxf"
            target.write_bytes(data)
            loaded = load_streamed(str(target))
        else:
            target = tmp_path / "input.vxf"
            target.write_bytes(data)
            loaded = veltrix.load_full_vxf(str(target), set_config=False)
    except CLEAN_ERRORS as error:
        assert str(error), "an error without a message"
        return
    exercise(loaded, str(tmp_path))


@pytest.mark.parametrize("version", range(1, 7))
def test_old_version_seed_loads_whole(version, tmp_path):
    """The fuzzer's seed of each old version is a whole design, so that its mutants reach every reader."""
    loaded = load_streamed(save_input(str(tmp_path), legacy_seed(version)))
    names = {(type(obj).__name__, obj.name) for obj in loaded}
    assert names == {("Component", "TOP"), ("Component", "LEAF"), ("Technology", "Seed")}
    top = next(obj for obj in loaded if obj.name == "TOP")
    leaf = top.references[0].component
    assert leaf.name == "LEAF" and set(leaf.ports) == {"P0"} and set(leaf.terminals) == {"T0"}
    assert leaf.technology is top.technology
    assert len(leaf.structures[(1, 0)]) == 2 and len(leaf.labels[(2, 0)]) == 1
    model = leaf.parametric_kwargs["model"]
    assert model.residues[("P0@0", "P0@0")].tolist() == [1e9, 0.5]
    assert model.ports["P0"] is leaf.ports["P0"]
    assert model.delays == ({("P0@0", "P0@0"): 1e-12} if version == 6 else {})
    exercise(loaded, str(tmp_path))


def test_short_seeded_fuzz_run_is_clean(tmp_path):
    """A few hundred mutated vxf files, JSON documents, layout files, files of designs (old and current
    versions), Touchstone files, viewport sidecars and stored references given huge lattices, every
    kind the build stores or reads: each must load or fail with a clean error (under the sanitizer
    suite this runs instrumented too)."""
    fuzzer = TOOLS / "fuzz.py"
    run = subprocess.run(
        [sys.executable, str(fuzzer), "--seconds", "300", "--inputs", "300", "--seed", "20261214",
         "--work", str(tmp_path / "work")],
        capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stdout + run.stderr
    counts = re.search(r"(\d+) vxf, (\d+) JSON, (\d+) layout, (\d+) design stream and (\d+) Touchstone inputs, "
                       r"(\d+) loaded, no crash", run.stdout)
    assert counts, run.stdout
    vxf_inputs, json_inputs, layout_inputs, stream_inputs, touchstone_inputs, loaded = map(int, counts.groups())
    lattice_inputs = int(re.search(r"(\d+) large-lattice inputs", run.stdout).group(1))
    viewport_inputs = int(re.search(r"(\d+) viewport sidecar inputs", run.stdout).group(1))
    assert (vxf_inputs + json_inputs + layout_inputs + stream_inputs + touchstone_inputs + lattice_inputs
            + viewport_inputs == 300)
    assert vxf_inputs > 0 and json_inputs > 0 and layout_inputs > 0 and stream_inputs > 0 and loaded > 0
    assert touchstone_inputs > 0 and lattice_inputs > 0 and viewport_inputs > 0
    assert "fuzz: no" not in run.stderr, run.stderr  # every kind had a seed in both forms


def _viewport_seed(tmp_path):
    import fuzz
    import fuzz_viewport
    work = tmp_path / "seeds"
    work.mkdir()
    seeds = fuzz_viewport.viewport_seeds(fuzz.layout_seeds(str(work)), str(work))
    assert seeds
    return seeds[0]


def test_restamping_a_sidecar_with_an_offset_near_two_to_the_64_wraps_it_as_the_file_would(tmp_path):
    import fuzz_viewport as fv
    layout, sidecar = _viewport_seed(tmp_path)
    source = tmp_path / ("replayed_under_a_long_name" * 3 + ".layout")
    source.write_bytes(layout)
    damaged = bytearray(sidecar)
    at = fv.HEADER + 2 * fv.ENTRY + 8  # the offset of section 3, behind the one restamp rewrites (1)
    for offset in (2**64 - 1, 0):
        struct.pack_into("<Q", damaged, at, offset)
        out = fv.restamp(bytes(damaged), str(source))
        delta = len(out) - len(damaged)
        assert delta > 0  # the replayed path is longer than the seed's
        assert fv._u64(out, at) == (offset + delta) % 2**64
    # the rewritten section itself placed past any file: nothing to follow, the sidecar stays as it is
    struct.pack_into("<Q", damaged, fv.HEADER + 8, 2**64 - 1)
    assert fv.restamp(bytes(damaged), str(source)) == bytes(damaged)


def test_a_fault_of_the_harness_is_reported_as_such_and_no_input_is_kept(tmp_path):
    # Seed 0 draws a viewport input first; its replay fails in the harness's own restamping.
    script = f"""
import sys
sys.path.insert(0, {str(TOOLS)!r})
sys.argv = ["fuzz.py", "--seconds", "300", "--inputs", "1", "--seed", "0", "--work", {str(tmp_path / "work")!r}]
import fuzz, fuzz_viewport

def broken(data, source):
    raise ValueError("stand-in for a fault of the harness")

fuzz_viewport.restamp = broken
sys.exit(fuzz.main())
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert run.returncode == 3, run.stdout + run.stderr
    assert "fuzz: harness fault while replaying a viewport input (not a crasher):" in run.stderr
    assert "stand-in for a fault of the harness" in run.stderr
    assert "fuzz: 1 harness faults (seed 0); no input kept" in run.stderr
    assert not (tmp_path / "work" / "current").exists()
