"""Touchstone files beside scikit-rf: `load_snp` reads the files scikit-rf writes (versions 1 and 2, every
data format, one to four ports, non-reciprocal data) and scikit-rf reads the files `SMatrix.write_snp`
writes, with the same values, frequencies and reference impedance."""

import pathlib
import warnings

import numpy as np
import pytest
import skrf

import veltrix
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
            np.testing.assert_allclose(network.s[:, r, c], np.asarray(values)[order], rtol=1e-15, atol=0)
    np.testing.assert_array_equal(network.z0, np.full((3, 3), 50.0))

    # And our reader gives it back, element by element.
    back = quietly(lambda: veltrix.SMatrix.load_snp(path, [("A", 2), "B"]))
    for key, values in elements.items():
        np.testing.assert_allclose(back[key], np.asarray(values)[order], rtol=1e-15, atol=0)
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


def test_shipped_fuzz_seeds_read(tmp_path):
    """The fuzzer's Touchstone seeds are valid files, so that its mutants start from every part of the
    grammar."""
    import sys
    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
    from fuzz_touchstone import touchstone_seeds

    for i, seed in enumerate(touchstone_seeds()):
        path = tmp_path / f"seed{i}.snp"
        path.write_bytes(seed)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # some seeds carry noise data or another reference on purpose
            s, f = load_snp(path)
        assert s.shape[0] == f.shape[0] > 0, seed
