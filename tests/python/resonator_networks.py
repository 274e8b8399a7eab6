"""Measured-like S parameters for fitting: reciprocal real systems of resonances spread across the
band with a constant term, scaled below unit gain, plus complex noise; shared by the fitting tests
and the fitting benchmark so that both judge the same kind of data."""

import numpy as np


def reciprocal_network(rng, frequencies, ports, pairs, noise):
    """S parameters (engineering convention, s = j w), shape (frequencies, ports, ports), with
    `pairs` resonances and complex noise of standard deviation `noise`, drawn from `rng`."""
    w0 = 2 * np.pi * rng.uniform(frequencies[0], frequencies[-1], pairs)
    poles = -w0 / rng.uniform(10, 60, pairs) + 1j * w0
    jw = 2j * np.pi * frequencies[:, None]
    s = np.zeros((len(frequencies), ports, ports), complex)
    for a in range(ports):
        for b in range(a, ports):
            r = (rng.normal(size=pairs) + 1j * rng.normal(size=pairs)) * w0 / 40
            s[:, a, b] = s[:, b, a] = 0.1 * rng.normal() + np.sum(r / (jw - poles) + r.conj() / (jw - poles.conj()),
                                                                  axis=1)
    s /= 1.2 * np.max(np.linalg.norm(s, ord=2, axis=(1, 2)))
    return s + noise * (rng.normal(size=s.shape) + 1j * rng.normal(size=s.shape))


def rms(model, data):
    """sqrt(mean |model - data|^2) over every entry."""
    return float(np.sqrt(np.mean(np.abs(model - data) ** 2)))
