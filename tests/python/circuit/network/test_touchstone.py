"""Touchstone files beside scikit-rf: `load_snp` reads the files scikit-rf writes (versions 1 and 2, every
data format, one to four ports, non-reciprocal data) and scikit-rf reads the files `SMatrix.write_snp`
writes, with the same values, frequencies and reference impedance."""

import pathlib
import warnings

import numpy as np
import pytest
import skrf

import veltrix
from limited_child import run_limited
from veltrix.extension import load_snp


def random_network(ports, count, seed, z0=50.0):
    """A network with distinct S parameters in every entry (so S21 differs from S12) over sorted
    frequencies that are not round numbers."""
    rng = np.random.default_rng(seed)
    s = 0.4 * (rng.normal(size=(count, ports, ports)) + 1j * rng.normal(size=(count, ports, ports)))
    f = np.sort(rng.uniform(1, 50, count))
    return skrf.Network(frequency=skrf.Frequency.from_f(f, unit="GHz"), s=s, z0=z0, name=f"net{ports}")


def written_by_scikit_rf(network, folder, **options):
    """The file scikit-rf writes (.sNp for version 1, .ts for version 2)."""
    network.write_touchstone(folder / "net", **options)
    (path,) = folder.glob("net.*")
    return path


def quietly(call):
    """The result of `call`, which must raise no warning."""
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return call()


@pytest.mark.parametrize("ports", [1, 2, 3, 4])
@pytest.mark.parametrize("form", ["ri", "ma", "db"])
@pytest.mark.parametrize("version", ["1.0", "2.0"])
def test_files_written_by_scikit_rf_are_read(tmp_path, version, form, ports):
    network = random_network(ports, 7, seed=ports)
    path = written_by_scikit_rf(network, tmp_path, form=form, version=version)
    s, f = quietly(lambda: load_snp(path))
    assert s.dtype == np.complex128 and s.shape == (7, ports, ports)
    assert f.dtype == np.float64 and f.shape == (7,)
    np.testing.assert_allclose(f, network.f, rtol=1e-15)
    if form == "ri":
        np.testing.assert_array_equal(s, network.s)  # the digits scikit-rf writes give the same doubles
    else:
        np.testing.assert_allclose(s, network.s, rtol=1e-12, atol=1e-14)


@pytest.mark.parametrize("version", ["1.0", "2.0"])
def test_another_reference_impedance_warns_and_keeps_the_values(tmp_path, version):
    network = random_network(2, 3, seed=11, z0=75.0)
    path = written_by_scikit_rf(network, tmp_path, version=version)
    with pytest.warns(RuntimeWarning, match="is not 50 ohm") as caught:
        s, f = load_snp(path)
    assert len(caught) == 1
    assert str(caught[0].message) == (f"Reference impedance in file '{path}' is not 50 ohm: its S parameters are "
                                      "read as they are.")
    np.testing.assert_array_equal(s, network.s)  # not renormalised
    np.testing.assert_allclose(f, network.f, rtol=1e-15)


def smatrix_with_modes(seed):
    """An S matrix over ports A (two modes, by its keys) and B (one), with one element left out, at
    frequencies given in decreasing order."""
    rng = np.random.default_rng(seed)
    names = ["A@0", "A@1", "B@0"]
    frequencies = [3.5e14, 2.25e14, 1.9e14]
    elements = {}
    for input_name in names:
        for output_name in names:
            if (input_name, output_name) != ("B@0", "A@1"):
                elements[(input_name, output_name)] = rng.normal(size=3) + 1j * rng.normal(size=3)
    return veltrix.SMatrix(frequencies, elements), names, frequencies, elements


def test_files_written_by_write_snp_are_read_by_scikit_rf(tmp_path):
    matrix, names, frequencies, elements = smatrix_with_modes(5)
    path = tmp_path / "written.s3p"
    assert matrix.write_snp(path) is matrix
    network = skrf.Network(str(path))
    order = np.argsort(frequencies)
    np.testing.assert_array_equal(network.f, np.array(frequencies)[order])
    assert network.s.shape == (3, 3, 3)
    # Row: the output port-mode, column: the input one, both in name order; the absent element is zero.
    for r, output_name in enumerate(names):
        for c, input_name in enumerate(names):
            values = elements.get((input_name, output_name), np.zeros(3))
            np.testing.assert_array_equal(network.s[:, r, c], np.asarray(values)[order])
    np.testing.assert_array_equal(network.z0, np.full((3, 3), 50.0))

    # And our reader gives it back, element by element.
    back = quietly(lambda: veltrix.SMatrix.load_snp(path, [("A", 2), "B"]))
    for key, values in elements.items():
        np.testing.assert_array_equal(back[key], np.asarray(values)[order])
    np.testing.assert_array_equal(back[("B@0", "A@1")], np.zeros(3))


def test_two_port_order_with_scikit_rf(tmp_path):
    """A non-reciprocal two-port: S21 (output P1, input P0) must stay apart from S12 both ways."""
    matrix = veltrix.SMatrix([1e9], {("P0@0", "P0@0"): [0.1], ("P0@0", "P1@0"): [0.9j], ("P1@0", "P0@0"): [0.01],
                                     ("P1@0", "P1@0"): [0.2]})
    path = tmp_path / "two.s2p"
    matrix.write_snp(path)
    network = skrf.Network(str(path))
    np.testing.assert_array_equal(network.s[0], [[0.1, 0.01], [0.9j, 0.2]])
    np.testing.assert_array_equal(load_snp(path)[0][0], network.s[0])


def test_load_snp_paths_and_empty_files(tmp_path):
    path = tmp_path / "empty.s1p"
    path.write_text("! nothing but a comment\n# GHz S RI R 50\n")
    for name in (path, str(path), bytes(path)):
        s, f = quietly(lambda: load_snp(name))
        assert s.shape == (0, 0, 0) and s.dtype == np.complex128
        assert f.shape == (0,) and f.dtype == np.float64


def test_load_snp_errors(tmp_path):
    missing = tmp_path / "missing.s2p"
    with pytest.raises(RuntimeError, match="^Unable to open file '.*missing.s2p' for reading.$"):
        load_snp(missing)
    broken = tmp_path / "broken.s2p"
    broken.write_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] -2\n")
    with pytest.raises(RuntimeError, match="^Invalid unsigned integer value in file: -2$"):
        load_snp(broken)
    broken.write_bytes(b"# Hz S RI\n1 0.5 \xff\x00\n")
    with pytest.raises(RuntimeError, match="^Invalid floating point value in file: "):
        load_snp(broken)
    with pytest.raises(TypeError):
        load_snp(3)
    with pytest.raises(TypeError):
        load_snp()
    with pytest.raises(ValueError):  # the path converter refuses an embedded NUL
        load_snp(str(tmp_path / "a\0b"))
    with pytest.raises(RuntimeError, match=r"^Unable to open file '.*' for reading: not a regular file\.$"):
        load_snp(tmp_path)


def test_a_device_without_end_is_refused():
    # The reader takes the whole file into memory, which a device like /dev/zero would never end.
    run = run_limited("""
        from veltrix import SMatrix
        from veltrix.extension import load_snp
        for load in (load_snp, SMatrix.load_snp):
            try:
                load("/dev/zero")
            except RuntimeError as error:
                print(error)
    """, seconds=60)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["Unable to open file '/dev/zero' for reading: not a regular file."] * 2


def test_every_number_reads_back_as_written(tmp_path):
    # Random doubles of every magnitude (subnormal ones and the largest included) as frequencies,
    # values and reference impedances: 16 digits would change most of them.
    rng = np.random.default_rng(59)

    def doubles(count, positive=False):
        bits = rng.integers(0, 2**63 if positive else 2**64, size=4 * count, dtype=np.uint64)
        values = bits.view(np.float64)
        return values[np.isfinite(values) & ((values > 0) if positive else True)][:count]

    frequencies = np.unique(doubles(500, positive=True))
    frequencies[-1] = np.finfo(float).max
    count = len(frequencies)
    names = ["P0@0", "P1@0"]
    elements = {(a, b): doubles(count) + 1j * doubles(count) for a in names for b in names}
    matrix = veltrix.SMatrix(frequencies, elements)
    impedances = doubles(2, positive=True)
    matrix.properties.reference_impedance = [[name, float(z)] for name, z in zip(names, impedances)]
    path = tmp_path / "exact.s2p"
    matrix.write_snp(path)
    with pytest.warns(RuntimeWarning, match="is not 50 ohm"):
        back = veltrix.SMatrix.load_snp(path)
    np.testing.assert_array_equal(back.frequencies, frequencies)
    for key, values in elements.items():
        np.testing.assert_array_equal(back[key], values)
    assert [z for _, z in back.properties.reference_impedance] == impedances.tolist()
    # scikit-rf reads the same doubles from the same digits.
    network = skrf.Network(str(path))
    np.testing.assert_array_equal(network.s[:, 1, 0], elements[("P0@0", "P1@0")])
    np.testing.assert_array_equal(network.z0[0], impedances)


def test_shipped_fuzz_seeds_read(tmp_path):
    """The fuzzer's Touchstone seeds are valid files, so that its mutants start from every part of the
    grammar."""
    import sys
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[4] / "tools"))
    from fuzz_touchstone import touchstone_seeds

    for i, seed in enumerate(touchstone_seeds()):
        path = tmp_path / f"seed{i}.snp"
        path.write_bytes(seed)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # some seeds carry noise data or another reference on purpose
            s, f = load_snp(path)
        assert s.shape[0] == f.shape[0] > 0, seed


# --- what a file means is kept, and what the reader refuses is refused --------------------------

@pytest.mark.parametrize("version, z0", [
    ("1.0", [75.0] * 4),                  # one reference on the option line, as measured files have it
    ("2.0", [75.0] * 4),
    ("2.0", [50.0, 75.0, 100.0, 25.0]),  # one per port, by the reference keyword
])
def test_a_reference_impedance_survives_a_load_and_write(tmp_path, version, z0):
    network = random_network(4, 5, seed=21, z0=np.tile(z0, (5, 1)))
    path = written_by_scikit_rf(network, tmp_path, version=version)
    with pytest.warns(RuntimeWarning, match="is not 50 ohm"):
        matrix = veltrix.SMatrix.load_snp(path, ["A", "B", "C", "D"])
    copy_path = tmp_path / "copy.s4p"
    for kept in (matrix, matrix.copy()):
        kept.write_snp(copy_path)
        again = skrf.Network(str(copy_path))
        np.testing.assert_array_equal(again.z0, network.z0)
        np.testing.assert_array_equal(again.s, network.s)
    # A 50 ohm file keeps no reference, so the matrix and its file stay as they were.
    (tmp_path / "plain").mkdir()
    plain = written_by_scikit_rf(random_network(2, 3, seed=4), tmp_path / "plain", version=version)
    assert "reference_impedance" not in quietly(lambda: veltrix.SMatrix.load_snp(plain)).properties


def test_a_reference_in_the_properties_must_cover_every_port_mode(tmp_path):
    matrix = veltrix.SMatrix([1e9], {("A@0", "B@0"): [0.5], ("B@0", "A@0"): [0.5]})
    matrix.properties.reference_impedance = [["A@0", 75.0], ["B@0", 75]]
    matrix.write_snp(tmp_path / "fine.s2p")
    np.testing.assert_array_equal(skrf.Network(str(tmp_path / "fine.s2p")).z0, [[75.0, 75.0]])
    for wrong, why in [([["A@0", 75.0]], "gives no impedance for port-mode 'B@0'."),
                       ([["A@0", 75.0], ["B@0", -1.0]], "must give positive finite impedances."),
                       ([75.0, 75.0], "must hold \\[port-mode name, ohm\\] pairs.")]:
        matrix.properties.reference_impedance = wrong
        with pytest.raises(RuntimeError, match=f"^Unable to write '.*bad.s2p': property 'reference_impedance' {why}$"):
            matrix.write_snp(tmp_path / "bad.s2p")
        assert not (tmp_path / "bad.s2p").exists()


@pytest.mark.parametrize("frequencies, elements, message", [
    ([], {}, "an S matrix without port-modes has no Touchstone form."),
    ([1e9], {}, "an S matrix without port-modes has no Touchstone form."),
    ([1e9, np.nan], {("A@0", "A@0"): [1, 2]}, "frequency nan is not finite."),
    ([np.inf, 1e9], {("A@0", "A@0"): [1, 2]}, "frequency inf is not finite."),
    ([2e9, 1e9, 2e9], {("A@0", "A@0"): [1, 2, 3]}, "frequency 2000000000 Hz is given more than once."),
])
def test_write_snp_refuses_what_load_snp_refuses(tmp_path, frequencies, elements, message):
    path = tmp_path / "refused.s1p"
    with pytest.raises(RuntimeError, match=f"^Unable to write '.*refused.s1p': {message}$"):
        veltrix.SMatrix(frequencies, elements).write_snp(path)
    assert not path.exists()


@pytest.mark.parametrize("ports, message", [
    (["A", "A"], "'ports[1]': port name 'A' is given more than once."),
    ([("A", 1), ("A", 1)], "'ports[1]': port name 'A' is given more than once."),
    ([("A", 2), ("B", 0)], "'ports[1]' has no modes: every port needs at least one."),
    ([("A", 0), ("B", 2)], "'ports[0]' has no modes: every port needs at least one."),
])
def test_load_snp_refuses_ports_that_would_drop_values(tmp_path, ports, message):
    path = written_by_scikit_rf(random_network(2, 3, seed=8), tmp_path)
    with pytest.raises(ValueError) as raised:
        veltrix.SMatrix.load_snp(path, ports)
    assert str(raised.value) == message


def test_a_byte_order_mark_is_skipped(tmp_path):
    path = written_by_scikit_rf(random_network(2, 3, seed=9), tmp_path, version="2.0")
    plain = quietly(lambda: load_snp(path))
    path.write_bytes(b"\xef\xbb\xbf" + path.read_bytes())
    marked = quietly(lambda: load_snp(path))
    np.testing.assert_array_equal(marked[0], plain[0])
    np.testing.assert_array_equal(marked[1], plain[1])


@pytest.mark.parametrize("text, message", [
    ("[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Two-Port Data Order] 99_99\n[Network Data]\n"
     "1 1 0 2 0 3 0 4 0\n[End]\n", "Invalid two-port order setting in file '{f}' at line 4: 99_99 (expected 12_21 or 21_12)."),
    ("# Hz S RI\n1 0.5 0\nnan 0.5 0\n", "Invalid frequency in file '{f}' at line 3: nan is not a finite frequency in Hz."),
    ("# GHz S RI\n1e400 0.5 0\n", "Invalid frequency in file '{f}' at line 2: 1e400 is not a finite frequency in Hz."),
    ("# Hz S RI R nan\n1 0.5 0\n", "Invalid reference value in file '{f}': nan"),
    ("# Hz S RI R 0\n1 0.5 0\n", "Invalid reference value in file '{f}': 0"),
    ("# Hz S RI R -50\n1 0.5 0\n", "Invalid reference value in file '{f}': -50"),
    ("# Hz S RI R (10+10j)\n1 0.5 0\n",
     "Complex reference impedance in file '{f}' at line 1: (10+10j) (only real reference impedances are supported)."),
    ("\xef\xbb\xbf# Hz S RI\n\n1 0.5 0 0.5\n", "Invalid network data format in file '{f}' at line 3."),
])
def test_invalid_files_are_refused_at_their_line(tmp_path, text, message):
    path = tmp_path / "invalid.snp"
    path.write_bytes(text.encode("latin-1"))
    with pytest.raises(RuntimeError) as raised:
        load_snp(path)
    assert str(raised.value) == message.format(f=path)


def test_data_short_of_the_frequency_count_still_only_warns(tmp_path):
    path = tmp_path / "short.s1p"
    path.write_text("[Version] 2.0\n# Hz S RI\n[Number of Ports] 1\n[Number of Frequencies] 3\n[Network Data]\n"
                    "1 0.5 0\n2 0.25 0\n[End]\n")
    with pytest.warns(RuntimeWarning, match="Expected 3 frequencies"):
        s, f = load_snp(path)
    assert f.tolist() == [1, 2] and s[:, 0, 0].tolist() == [0.5, 0.25]


def test_the_fuzzers_port_list_family_holds_on_its_seeds(tmp_path):
    """The fuzzer's keyword mutations and its port-list and connection draws run on every seed with
    their oracle satisfied, so that a fault they report is the build's, not the family's. The draws
    include mode counts that once made the connection run for ever: in a child with limits."""
    tools = pathlib.Path(__file__).resolve().parents[4] / "tools"
    run = run_limited(f"""
        import random, sys
        sys.path.insert(0, {str(tools)!r})
        import fuzz_port_lists
        from fuzz_touchstone import mutate_keywords, touchstone_seeds

        rng = random.Random(29)
        for i, seed in enumerate(touchstone_seeds()):
            for data in [seed] + [mutate_keywords(rng, seed) for _ in range(5)]:
                path = {str(tmp_path)!r} + f"/seed{{i}}.snp"
                with open(path, "wb") as f:
                    f.write(data)
                try:
                    fuzz_port_lists.exercise(rng, path)
                except RuntimeError:
                    assert data != seed  # a mutant the reader refuses
        print("held")
    """, seconds=60)
    assert run.returncode == 0, run.stderr
    assert run.lines == ["held"]
