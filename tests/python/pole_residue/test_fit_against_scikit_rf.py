"""Vector fitting against scikit-rf's VectorFitting on the same data and pole count: rational networks
with known poles and noisy measured-like networks of one to four ports, with both errors computed
the same way from the two models' responses."""

import warnings

import numpy as np
import pytest

from resonator_networks import reciprocal_network, rms
from veltrix import SMatrix, pole_residue_fit

skrf = pytest.importorskip("skrf")
from skrf.vectorFitting import VectorFitting  # noqa: E402


def network(ports, frequencies, pairs, noise, seed):
    return reciprocal_network(np.random.default_rng(seed), frequencies, ports, pairs, noise)


def scikit_rf_error(frequencies, s, poles):
    network = skrf.Network(frequency=skrf.Frequency.from_f(frequencies, unit="hz"), s=s)
    fitting = VectorFitting(network)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fitting.vector_fit(n_poles_real=poles % 2, n_poles_cmplx=poles // 2, fit_constant=True,
                           fit_proportional=False)
    ports = s.shape[1]
    model = np.stack([np.stack([fitting.get_model_response(i, j, frequencies) for j in range(ports)], axis=-1)
                      for i in range(ports)], axis=1)
    return rms(model, s)


def veltrix_error(frequencies, s, poles):
    """Our fit of the same network in the physics convention (s = -i w): the data conjugated, and
    the model's response conjugated back before it is compared. The relaxed iteration can dwell a
    few passes on a plateau of noisy data before a pole moves on, so the fit may go 10 passes
    without improvement rather than the default 3."""
    ports = s.shape[1]
    names = [f"P{k}@0" for k in range(ports)]
    # Entry (row i, column j) is the wave leaving port i when port j is driven: key (input j, output i).
    elements = {(names[j], names[i]): np.conj(s[:, i, j]) for i in range(ports) for j in range(ports)}
    data = SMatrix(frequencies, elements)
    model, error = pole_residue_fit(data, min_poles=poles, max_poles=poles, real=True, feedthrough=True,
                                    passive=False, rms_error_tolerance=0, max_stale_iterations=10,
                                    silence_warnings=True)
    assert len(model.poles) == poles
    response = model(frequencies).elements
    fitted = np.zeros_like(s)
    for i in range(ports):
        for j in range(ports):
            fitted[:, i, j] = np.conj(response[(names[j], names[i])])
    ours = rms(fitted, s)
    assert ours == pytest.approx(error, rel=1e-9, abs=1e-14)
    return ours


# ports, frequencies, resonances of the network, noise, poles of both fits. Enough poles for the
# network: with too few, each fit ends in a local minimum of its own and either may be the lower.
CASES = [
    pytest.param(1, 80, 3, 0.0, 6, id="rational-1port"),
    pytest.param(2, 120, 4, 0.0, 8, id="rational-2port"),
    pytest.param(3, 100, 4, 0.0, 8, id="rational-3port"),
    pytest.param(4, 150, 5, 0.0, 10, id="rational-4port"),
    pytest.param(1, 200, 6, 1e-3, 12, id="noisy-1port"),
    pytest.param(2, 200, 6, 1e-3, 16, id="noisy-2port-more-poles"),
    pytest.param(3, 150, 8, 1e-3, 16, id="noisy-3port"),
    pytest.param(4, 200, 8, 3e-3, 16, id="noisy-4port"),
]


@pytest.mark.parametrize("ports, count, pairs, noise, poles", CASES)
def test_the_fit_is_no_worse_than_scikit_rf(ports, count, pairs, noise, poles):
    frequencies = np.linspace(1e9, 20e9, count)
    s = network(ports, frequencies, pairs, noise, seed=ports * 100 + pairs)
    reference = scikit_rf_error(frequencies, s, poles)
    # Round-off of exact data is no difference (both sit at the data's precision), and neither is
    # the last digits of two iterations stopped by different rules.
    floor = 1e-10 * rms(s, 0)
    assert veltrix_error(frequencies, s, poles) <= reference * (1 + 1e-5) + floor
