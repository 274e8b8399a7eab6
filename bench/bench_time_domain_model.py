"""`TimeDomainModel.step` beside SciPy's `lfilter` and beside the arithmetic limit of this machine:
8 keys, 20 poles, 16 paths (each key to itself and to the next one), 10^6 samples, once without
delays and once with a fractional delay on every path.

The peer is what a user would script with SciPy for the same discretised system: per input key,
one `lfilter` call per pole for the first-order section x[n] = a x[n-1] + b u[n] + c u[n-1] (the
model's exact step for inputs linear between samples, coefficients taken from the same formulas),
then per key one matrix product of its 20 section outputs with the residues of its two paths, plus
the constant terms; the delayed rows then add four shifted copies weighted by the same cubic
Lagrange weights (two for a delay under one step). A check before timing makes sure both give the
same outputs. (One `lfilter` per path on the equivalent rational function of order 20, the sections
multiplied out, is faster still but leaves relative errors of a few 1e-4 here: its coefficients do not
carry these poles' accuracy, so it is no peer.)

The arithmetic limit is one complex multiply-add per pole and path per sample (16 x 20 x 10^6),
measured by `arithmetic_limit.cpp` beside this file: a tight loop over split real and imaginary
arrays that the compiler vectorises, built here with the flags of the release build (-O3, no
machine-specific instructions) and run once per row; its time is the best of three passes.

The scipy column shows its time and, in parentheses, that time divided by ours (above 1: we are
faster); the limit column shows the limit's time and, in parentheses, our time divided by it.

Targets: at most SciPy's time (1.0x), and at most 3x the arithmetic limit; a row that misses either
prints MISSED. What bounds the limit ratio: the model's exact step for inputs linear between
samples costs three complex multiply-adds per pole and key (x = a x + b u + c u_prev) besides the
one per pole and path, 8 x 20 x 3 + 16 x 21 = 816 per sample against the limit's 320 (2.55x at
the limit's own efficiency); the rest is the two-lane vectors of the release build's instruction
set, shuffling between complex values and split lanes, and each path summing its terms in pole
order (which keeps the outputs the same bits as plain complex arithmetic).
"""

import os
import pathlib
import shutil
import subprocess
import tempfile

import numpy as np
import scipy.signal
import veltrix

from timing import best_time

KEYS = 8
POLES = 20
SAMPLES = 1_000_000
PEER_TARGET = 1.0
LIMIT_TARGET = 3.0
TIME_STEP = 1e-12
here = pathlib.Path(__file__).resolve().parent


def _names():
    return [f"P{k}@0" for k in range(KEYS)]


def _paths():
    names = _names()
    return [(names[k], names[(k + shift) % KEYS]) for k in range(KEYS) for shift in (0, 1)]


def _matrix(delayed, seed=3):
    """Stable complex poles in the scaled time of a 2 pi frequency scaling (poles per second), a
    residue vector for each path and, when `delayed`, a fractional delay on every path (0.4 steps
    for the first, a 2-tap interpolation; 1.17 to 11.95 steps for the others, 4 taps)."""
    rng = np.random.default_rng(seed)
    rate = 1 / TIME_STEP
    poles = list(rate * (-rng.uniform(0.01, 0.2, POLES) + 1j * rng.uniform(-1, 1, POLES)))
    residues = {}
    for path in _paths():
        r = rate * 0.05 * (rng.normal(size=POLES) + 1j * rng.normal(size=POLES))
        residues[path] = list(r) + [complex(0.1 * rng.normal(), 0.1 * rng.normal())]
    delays = {path: (0.4 + 0.77 * j) * TIME_STEP for j, path in enumerate(_paths())} if delayed else {}
    return veltrix.PoleResidueMatrix(poles, residues, delays=delays), poles, residues, delays


def _inputs(seed=7):
    rng = np.random.default_rng(seed)
    return {name: rng.normal(size=SAMPLES) + 1j * rng.normal(size=SAMPLES) for name in _names()}


def _coefficients(poles):
    """The model's discretisation of each pole (frequency scaling 2 pi: one step spans the time step)."""
    p = np.asarray(poles)
    z = TIME_STEP * p
    e = np.exp(z)
    return e, (e - 1 - z) / (z * p), ((z - 1) * e + 1) / (z * p)


def _lagrange(delay_steps):
    whole = int(np.floor(delay_steps))
    f = delay_steps - whole
    if whole == 0:
        return whole, [1 - f, f]
    x = 1 + f
    return whole, [-(x - 1) * (x - 2) * (x - 3) / 6, x * (x - 2) * (x - 3) / 2, -x * (x - 1) * (x - 3) / 2,
                   x * (x - 1) * (x - 2) / 6]


def _scipy(poles, residues, delays, inputs):
    alpha, beta, gamma = _coefficients(poles)
    outputs = {name: np.zeros(SAMPLES, dtype=complex) for name in _names()}
    for name in _names():
        u = inputs[name]
        sections = np.empty((POLES, SAMPLES), dtype=complex)
        for k in range(POLES):
            sections[k] = scipy.signal.lfilter([beta[k], gamma[k]], [1, -alpha[k]], u)
        paths = [path for path in residues if path[0] == name]
        r = np.array([residues[path][:POLES] for path in paths])
        undelayed = r @ sections
        for j, path in enumerate(paths):
            d = undelayed[j] + residues[path][POLES] * u
            delay = delays.get(path)
            if delay is None:
                outputs[path[1]] += d
                continue
            whole, weights = _lagrange(delay / TIME_STEP)
            # Tap t stands for a delay of whole - 1 + t steps (whole + t under one step).
            first = whole - 1 if len(weights) == 4 else whole
            y = outputs[path[1]]
            for t, w in enumerate(weights):
                shift = first + t
                y[shift:] += w * d[:SAMPLES - shift]
    return outputs


def _limit_binary(directory):
    source = here / "arithmetic_limit.cpp"
    binary = pathlib.Path(directory) / "arithmetic_limit"
    compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"
    subprocess.run([compiler, "-O3", "-std=c++20", "-DNDEBUG", str(source), "-o", str(binary)], check=True)
    return binary


def _limit_seconds(binary):
    result = subprocess.run([str(binary), str(KEYS * 2), str(POLES), str(SAMPLES)], check=True, capture_output=True,
                            text=True)
    return float(result.stdout.split()[0])


def run_table():
    ok = True
    print(f"{'TimeDomainModel.step':<34} {'size':>22} {'veltrix ms':>10} {'scipy ms':>20} {'limit ms':>20} "
          f"{'targets':>12}", flush=True)
    inputs = _inputs()
    series = veltrix.TimeSeries(inputs, TIME_STEP)
    with tempfile.TemporaryDirectory() as directory:
        binary = _limit_binary(directory)
        for delayed in (False, True):
            matrix, poles, residues, delays = _matrix(delayed)
            model = veltrix.TimeDomainModel(matrix, TIME_STEP)

            def ours():
                model.reset()
                return model.step(series, show_progress=False)

            result = ours()
            peer = _scipy(poles, residues, delays, inputs)
            for name in _names():
                got = result[name]
                scale = np.max(np.abs(peer[name]))
                assert np.max(np.abs(got - peer[name])) <= 1e-9 * scale, name
            del result
            t_ours = best_time(ours, 3)
            t_peer = best_time(lambda: _scipy(poles, residues, delays, inputs), 1)
            t_limit = _limit_seconds(binary)
            passed = t_ours <= PEER_TARGET * t_peer and t_ours <= LIMIT_TARGET * t_limit
            ok = ok and passed
            name = "fractional delays" if delayed else "no delays"
            size = f"{KEYS}k {POLES}p {2 * KEYS}x{SAMPLES:.0e}"
            print(f"{name:<34} {size:>22} {t_ours * 1e3:10.1f} {t_peer * 1e3:10.1f} ({t_peer / t_ours:6.2f}x) "
                  f"{t_limit * 1e3:10.1f} ({t_ours / t_limit:6.2f}x) {PEER_TARGET:4.1f}x/{LIMIT_TARGET:3.1f}x"
                  + ("" if passed else "  MISSED"), flush=True)
    if not ok:
        print("  (the limit ratio is bounded by 3 complex multiply-adds per pole and key besides the 1 per pole "
              "and path: 816 against 320 per sample; see the module's docstring)", flush=True)
    return ok


def cases():
    return []
