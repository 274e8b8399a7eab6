"""Passivity of pole-residue models against scikit-rf's vector-fitting model as an outside judge:
the same verdicts on passive and non-passive reciprocal models, and a perturbed 4-port made passive
by enforcement in a form both judges accept."""

import math

import numpy as np
import pytest

from veltrix import PoleResidueMatrix, SMatrix, pole_residue_fit

skrf = pytest.importorskip("skrf")

TWO_PI = 2 * math.pi


class Model:
    """A real, reciprocal rational S matrix in scikit-rf's terms: poles with non-negative imaginary
    parts (each complex one standing for its conjugate pair), residues[i * n + j] for S_ij, and a
    real constant term per element; s = j w."""

    def __init__(self, poles, residues, constants):
        self.poles = np.asarray(poles, dtype=complex)
        self.residues = np.asarray(residues, dtype=complex)
        self.constants = np.asarray(constants, dtype=float)
        self.ports = int(round(math.sqrt(len(self.constants))))

    def names(self):
        return [f"P{k}@0" for k in range(self.ports)]

    def veltrix(self):
        # Under exp(-i w t) the response is the conjugate of the engineering one: conjugated poles
        # and residues, every pair written out as two poles.
        poles = []
        for p in self.poles:
            poles += [p.conjugate()] if p.imag == 0 else [p.conjugate(), p]
        names = self.names()
        residues = {}
        for i in range(self.ports):
            for j in range(self.ports):
                row = self.residues[i * self.ports + j]
                values = []
                for p, r in zip(self.poles, row):
                    values += [r.conjugate()] if p.imag == 0 else [r.conjugate(), r]
                residues[(names[j], names[i])] = values + [self.constants[i * self.ports + j]]
        return PoleResidueMatrix(poles, residues)

    @classmethod
    def from_veltrix(cls, model, ports):
        """The skrf form of a real veltrix model of any frequency scaling h: poles and residues
        conjugated and scaled by 2 pi / h, one pole of each conjugate pair kept."""
        scale = TWO_PI / model.frequency_scaling
        keep = [k for k, p in enumerate(model.poles) if p.imag <= 0]
        names = [f"P{k}@0" for k in range(ports)]
        residues = np.zeros((ports * ports, len(keep)), dtype=complex)
        constants = np.zeros(ports * ports)
        for i in range(ports):
            for j in range(ports):
                values = model.residues[(names[j], names[i])]
                residues[i * ports + j] = [values[k].conjugate() * scale for k in keep]
                assert abs(values[-1].imag) <= 1e-12 * max(1.0, abs(values[-1]))
                constants[i * ports + j] = values[-1].real
        return cls([model.poles[k].conjugate() * scale for k in keep], residues, constants)

    def reciprocal(self):
        """The mean of the model and its transpose; a model already reciprocal to rounding."""
        square = self.residues.reshape(self.ports, self.ports, -1)
        np.testing.assert_allclose(square, square.transpose(1, 0, 2), rtol=0, atol=1e-6 * np.abs(square).max())
        return Model(self.poles, ((square + square.transpose(1, 0, 2)) / 2).reshape(self.ports ** 2, -1),
                     self.constants)

    def skrf(self, frequencies):
        s = np.zeros((len(frequencies), self.ports, self.ports), dtype=complex)
        network = skrf.Network(frequency=skrf.Frequency.from_f(frequencies, unit="hz"), s=s)
        vf = skrf.vectorFitting.VectorFitting(network)
        vf.poles = self.poles
        vf.residues = self.residues
        vf.constant_coeff = self.constants
        vf.proportional_coeff = np.zeros_like(self.constants)
        return vf

    def scaled(self, factor):
        return Model(self.poles, self.residues * factor, self.constants * factor)


def random_model(rng, ports, real_poles, pairs, scale):
    """Reciprocal, with poles of about `scale` rad/s and responses of order 1."""
    poles = [-scale * rng.uniform(0.2, 2.0) for _ in range(real_poles)]
    poles += [scale * complex(-rng.uniform(0.05, 0.3), rng.uniform(0.5, 3.0)) for _ in range(pairs)]
    residues = np.zeros((ports * ports, len(poles)), dtype=complex)
    constants = np.zeros(ports * ports)
    for i in range(ports):
        for j in range(i, ports):
            row = [scale * rng.uniform(-0.3, 0.3) for _ in range(real_poles)]
            row += [scale * complex(rng.uniform(-0.1, 0.1), rng.uniform(-0.1, 0.1)) for _ in range(pairs)]
            residues[i * ports + j] = residues[j * ports + i] = row
            constants[i * ports + j] = constants[j * ports + i] = rng.uniform(-0.1, 0.1)
    return Model(poles, residues, constants)


def peak_singular_value(model, frequencies):
    """The largest singular value of a veltrix model over the frequencies."""
    values = model(frequencies)
    names = sorted({name for key in model.residues for name in key})
    matrices = np.zeros((len(frequencies), len(names), len(names)), dtype=complex)
    for (a, b), v in values.elements.items():
        matrices[:, names.index(b), names.index(a)] = v
    return np.linalg.svd(matrices, compute_uv=False).max()


def test_the_conversion_gives_the_same_response():
    rng = np.random.default_rng(7)
    model = random_model(rng, 3, 1, 2, 1e9)
    frequencies = np.linspace(0, 1e9, 23)
    ours = model.veltrix()(frequencies)
    vf = model.skrf(frequencies)
    for i in range(3):
        for j in range(3):
            theirs = vf.get_model_response(i, j, frequencies)
            np.testing.assert_allclose(ours.elements[(f"P{j}@0", f"P{i}@0")], np.conj(theirs), rtol=1e-12,
                                       atol=1e-12)


@pytest.mark.parametrize("seed", range(8))
def test_verdicts_agree_with_scikit_rf(seed):
    rng = np.random.default_rng(seed)
    ports = 1 + seed % 3
    model = random_model(rng, ports, 1 + seed % 2, 2, 10 ** rng.uniform(0, 12))
    scale = max(abs(p) for p in model.poles)
    grid = np.linspace(-4 * scale / TWO_PI, 4 * scale / TWO_PI, 8001)
    peak = peak_singular_value(model.veltrix(), grid)
    # Scaled to a peak of 0.9 the model is passive; to 1.1 the grid holds a violation.
    for target in (0.9, 1.1):
        scaled = model.scaled(target / peak)
        ours = scaled.veltrix().is_passive()
        theirs = scaled.skrf(grid[grid > 0]).is_passive()
        assert ours == theirs == (target < 1), (seed, target)


def four_port_with_a_violation():
    """A passive 4-port from known poles, its residues then perturbed to break passivity near a
    resonance."""
    rng = np.random.default_rng(2026)
    model = random_model(rng, 4, 2, 3, TWO_PI * 1e9)
    grid = np.linspace(-1e10, 1e10, 4001)
    model = model.scaled(0.95 / peak_singular_value(model.veltrix(), grid))
    rng = np.random.default_rng(1)
    noise = np.zeros_like(model.residues)
    for i in range(4):
        for j in range(i, 4):
            row = rng.normal(size=model.residues.shape[1]) + 1j * rng.normal(size=model.residues.shape[1])
            row[:2] = row[:2].real
            noise[i * 4 + j] = noise[j * 4 + i] = row
    perturbed = Model(model.poles, model.residues + 0.1 * np.abs(model.residues).max() * noise, model.constants)
    return perturbed, grid


@pytest.mark.parametrize("feedthrough", [False, True])
def test_a_perturbed_four_port_is_made_passive_for_both_judges(feedthrough):
    perturbed, grid = four_port_with_a_violation()
    frequencies = grid[grid >= 0][::4]
    assert peak_singular_value(perturbed.veltrix(), grid) > 1.05
    assert not perturbed.veltrix().is_passive()
    assert not perturbed.skrf(frequencies).is_passive()

    model = perturbed.veltrix()
    original = model.copy()
    assert model.enforce_passivity(frequencies, real=True, feedthrough=feedthrough) is True
    assert model.is_passive()
    assert peak_singular_value(model, grid) < 1

    # Still a real model: conjugate residues on conjugate poles, real residues on real poles.
    for values in model.residues.values():
        k = 0
        for p in perturbed.poles:
            if p.imag == 0:
                assert values[k].imag == 0
                k += 1
            else:
                assert values[k] == values[k + 1].conjugate()
                k += 2
    # scikit-rf's half-size test needs a reciprocal model; the correction keeps it so.
    assert Model.from_veltrix(model, 4).reciprocal().skrf(frequencies).is_passive()
    # A small correction: the response at the given frequencies moved by a fraction of its size.
    before = original(frequencies).elements
    after = model(frequencies).elements
    change = np.sqrt(np.mean([np.abs(after[key] - before[key]) ** 2 for key in before]))
    size = np.sqrt(np.mean([np.abs(before[key]) ** 2 for key in before]))
    assert 0 < change < 0.1 * size


def test_a_noisy_four_port_fitted_with_enforcement_is_passive_for_both_judges():
    rng = np.random.default_rng(11)
    source = random_model(rng, 4, 2, 3, TWO_PI * 1e9)
    frequencies = np.linspace(1e7, 5e9, 250)
    # Measured data of a nearly lossless device: a peak at the unit circle, noise on top.
    source = source.scaled(1.0 / peak_singular_value(source.veltrix(), np.linspace(-1e10, 1e10, 4001)))
    clean = source.veltrix()(frequencies).elements
    elements = {}
    for i in range(4):
        for j in range(i, 4):
            noise = 0.02 * (rng.normal(size=len(frequencies)) + 1j * rng.normal(size=len(frequencies)))
            key = (f"P{j}@0", f"P{i}@0")
            elements[key] = elements[key[::-1]] = clean[key] + noise
    data = SMatrix(frequencies, elements)
    kwargs = dict(max_poles=10, real=True, feedthrough=True, silence_warnings=True)
    # Without enforcement the fit of the noise is not passive.
    assert not pole_residue_fit(data, passive=False, **kwargs)[0].is_passive()

    model, error = pole_residue_fit(data, **kwargs)
    assert model.is_passive()
    assert error < 0.05
    fitted = Model.from_veltrix(model, 4)
    vf = fitted.reciprocal().skrf(frequencies)
    for i, j in ((0, 0), (1, 3), (2, 1)):
        np.testing.assert_allclose(np.conj(vf.get_model_response(i, j, frequencies)),
                                   model(frequencies).elements[(f"P{j}@0", f"P{i}@0")], rtol=0, atol=1e-6)
    assert vf.is_passive()
