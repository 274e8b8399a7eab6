"""Vector fitting beside scikit-rf's `VectorFitting`: 200 to 2,000 frequencies, 2 and 4 ports, 10 to
30 poles, real (conjugate-pair) and complex poles, with and without passivity enforcement.

Both tools fit the same data with the same number of poles and a constant term: reciprocal
networks of resonances with measurement-like noise, scaled below unit gain. scikit-rf works in the
exp(+j w t) convention and we in exp(-i w t), so our fit gets the conjugated data and its response
is conjugated back; each error is sqrt(mean |model - data|^2) over every element and frequency of
the dense response, computed by the same function for both. Both start from poles spread linearly
over the band with a loss factor of 0.01 (scikit-rf's default spacing; ours is logarithmic for real
fits, which leaves resonances spread evenly over a wide band to many more passes): our side runs
`pole_residue_fit` with these `initial_poles`, the flags of the column and its defaults otherwise,
timed from the S matrix object to the returned model; scikit-rf's from the network to the
fitted object (`vector_fit`, then `passivity_enforce` in the passive column). scikit-rf fits real
systems only, so the complex column shows the same scikit-rf fit as the real one. The last column,
for information, is our real fit told to stop at scikit-rf's error (`rms_error_tolerance`): how
long our iteration takes to get as close as scikit-rf's; without it, a fit runs until three passes
in a row bring no lower error.

Target: at most 0.1x scikit-rf's time at an equal or lower error; a row that misses either prints
MISSED. Run with one BLAS thread (`make bench` sets it).
"""

import pathlib
import sys
import time
import warnings

import numpy as np
import skrf
from skrf.vectorFitting import VectorFitting

from veltrix import SMatrix, pole_residue_fit

# The data generator is the one the fitting tests use.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from resonator_networks import reciprocal_network, rms as _rms  # noqa: E402

TARGET = 0.1
# frequencies, ports, poles
SIZES = [(200, 2, 10), (2_000, 2, 30), (200, 4, 20), (1_000, 4, 20), (2_000, 4, 30)]
NOISE = 1e-3
LOSS = 0.01
# Equal errors: the last digits of two iterations stopped by different rules do not count.
EQUAL = 1e-5


def _names(ports):
    return [f"P{k}@0" for k in range(ports)]


def _starting_poles(frequencies, poles, real):
    """`poles` poles (s = -i w) spread linearly over the band: conjugate pairs (and one real pole for
    an odd count) or single poles below the axis."""
    if real:
        w = 2 * np.pi * np.linspace(frequencies[0], frequencies[-1], poles // 2)
        pairs = [p for x in w for p in (complex(-LOSS * x, -x), complex(-LOSS * x, x))]
        return pairs + ([-np.pi * (frequencies[0] + frequencies[-1])] if poles % 2 else [])
    w = 2 * np.pi * np.linspace(frequencies[0], frequencies[-1], poles)
    return list(-LOSS * w - 1j * w)


def _ours(frequencies, s, poles, real, passive, tolerance=1e-4):
    ports = s.shape[1]
    names = _names(ports)
    # Entry (row i, column j) leaves port i when port j is driven: key (input j, output i).
    data = SMatrix(frequencies, {(names[j], names[i]): np.conj(s[:, i, j]) for i in range(ports)
                                 for j in range(ports)})
    start = time.perf_counter()
    model, _ = pole_residue_fit(data, initial_poles=_starting_poles(frequencies, poles, real), real=real,
                                feedthrough=True, passive=passive, rms_error_tolerance=tolerance,
                                silence_warnings=True)
    seconds = time.perf_counter() - start
    response = model(frequencies).elements
    fitted = np.zeros_like(s)
    for i in range(ports):
        for j in range(ports):
            fitted[:, i, j] = np.conj(response.get((names[j], names[i]), 0))
    return seconds, _rms(fitted, s)


def _scikit_rf(frequencies, s, poles, passive):
    network = skrf.Network(frequency=skrf.Frequency.from_f(frequencies, unit="hz"), s=s)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        start = time.perf_counter()
        fitting = VectorFitting(network)
        fitting.vector_fit(n_poles_real=poles % 2, n_poles_cmplx=poles // 2, fit_constant=True,
                           fit_proportional=False)
        if passive:
            fitting.passivity_enforce()
        seconds = time.perf_counter() - start
    ports = s.shape[1]
    model = np.stack([np.stack([fitting.get_model_response(i, j, frequencies) for j in range(ports)], axis=-1)
                      for i in range(ports)], axis=1)
    return seconds, _rms(model, s)


def _best(fn, repeat):
    """The lowest time of `repeat` runs (the error is the same each run)."""
    runs = [fn() for _ in range(repeat)]
    return min(t for t, _ in runs), runs[0][1]


def _cell(ours, reference):
    t, e = ours
    return f"{t * 1e3:9.1f} {e:9.2e} {t / reference[0]:6.3f}x"


def run_table():
    ok = True
    rng = np.random.default_rng(2025)
    header = (f"{'freqs':>6} {'ports':>5} {'poles':>5} | {'scikit-rf ms':>12} {'rms':>9} | "
              f"{'real ms':>9} {'rms':>9} {'ratio':>7} | {'complex ms':>9} {'rms':>9} {'ratio':>7} | "
              f"{'skrf+pass ms':>12} {'rms':>9} | {'passive ms':>9} {'rms':>9} {'ratio':>7} | "
              f"{'to skrf ms':>9} {'rms':>9} {'ratio':>7}")
    print(header, flush=True)
    for count, ports, poles in SIZES:
        frequencies = np.linspace(1e9, 20e9, count)
        s = reciprocal_network(rng, frequencies, ports, poles // 2, NOISE)
        repeat = 3 if count * ports * ports * poles < 200_000 else 1
        reference = _best(lambda: _scikit_rf(frequencies, s, poles, False), repeat)
        reference_passive = _best(lambda: _scikit_rf(frequencies, s, poles, True), repeat)
        real = _best(lambda: _ours(frequencies, s, poles, True, False), 3)
        complex_ = _best(lambda: _ours(frequencies, s, poles, False, False), 3)
        passive = _best(lambda: _ours(frequencies, s, poles, True, True), 3)
        matched = _best(lambda: _ours(frequencies, s, poles, True, False, reference[1]), 3)
        missed = []
        for name, ours, against in (("real", real, reference), ("complex", complex_, reference),
                                    ("passive", passive, reference_passive)):
            if not (ours[0] <= TARGET * against[0] and ours[1] <= against[1] * (1 + EQUAL)):
                missed.append(name)
        ok = ok and not missed
        line = (f"{count:>6} {ports:>5} {poles:>5} | {reference[0] * 1e3:12.1f} {reference[1]:9.2e} | "
                f"{_cell(real, reference)} | {_cell(complex_, reference)} | "
                f"{reference_passive[0] * 1e3:12.1f} {reference_passive[1]:9.2e} | {_cell(passive, reference_passive)} | "
                f"{_cell(matched, reference)}")
        print(line + ("" if not missed else "  MISSED (" + ", ".join(missed) + ")"), flush=True)
    return ok


def cases():
    return []
