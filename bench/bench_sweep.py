"""The S-matrix sweep (`veltrix.monte_carlo.s_matrix`) of a lumped RC filter: 1,000 samples at 200
frequencies, beside the model's own work for the same samples done by hand.

Two rows. "fixed model": the variable reaches the model only through the "updates" argument, so the
model's own work per sample is one run (`start`, then the S matrix of its runner). "model variable":
the variable is a parameter of the model, so each sample also rebuilds the model (`update`). The
sweep's time per sample includes setting the variable, the update, the run, polling and the result
entry; its overhead is that time less the model's own. Target: overhead below 10% of the model's
time per run.
"""

import numpy as np
from veltrix import Component, LumpedModel, MNAMatrix, RandomVariable, basic_technology
from veltrix.monte_carlo import s_matrix

from timing import best_time

SAMPLES = 1000
FREQUENCIES = np.linspace(1e9, 20e9, 200)
TARGET = 0.10


class RCFilter(LumpedModel):
    """A series resistor followed by a shunt capacitor."""

    def __init__(self, resistance=50.0, capacitance=1e-12, port_map=None):
        super().__init__(resistance=resistance, capacitance=capacitance, port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        g = 1.0 / self.parametric_kwargs["resistance"]
        y = 2j * np.pi * np.asarray(frequencies) * self.parametric_kwargs["capacitance"]
        n = len(frequencies)
        return MNAMatrix(frequencies, {("in", "in"): [g] * n, ("in", "out"): [-g] * n, ("out", "in"): [-g] * n,
                                       ("out", "out"): g + y})


def setup():
    component = Component("rc", basic_technology())
    model = RCFilter(port_map={"in": ("in", 50.0), "out": ("out", 50.0)})
    component.add_model(model, "rc")
    return component, model


def by_hand(component, model, variable, update):
    # The results are kept, as the sweep keeps them: both then work on memory of the same size.
    def work():
        results = []
        for k in range(SAMPLES):
            value = variable.set_by_cdf((k + 0.5) / SAMPLES)
            if update:
                model.update(resistance=value)
            results.append(model.start(component, FREQUENCIES).s_matrix)
    return work


def swept(component, argument):
    def work():
        _, results = s_matrix(component, FREQUENCIES, argument, random_samples=SAMPLES, random_seed=1,
                              show_progress=False)
        assert len(results) == SAMPLES
    return work


def rows():
    component, model = setup()
    variable = RandomVariable("resistance", value_range=(40.0, 60.0))
    yield ("fixed model", by_hand(component, model, variable, False),
           swept(component, ((), {"model_updates": [variable]})))
    yield ("model variable", by_hand(component, model, variable, True),
           swept(component, ("resistance", "model", {"value_range": (40.0, 60.0)})))


def run_table():
    ok = True
    print(f"{'sweep of a lumped model':<34} {'samples':>8} {'sweep us/sample':>16} {'model us/run':>13} "
          f"{'overhead':>9} {'target':>8}", flush=True)
    for name, model_work, sweep_work in rows():
        model_time = best_time(model_work, 5) / SAMPLES
        sweep_time = best_time(sweep_work, 5) / SAMPLES
        overhead = (sweep_time - model_time) / model_time
        passed = overhead < TARGET
        ok = ok and passed
        line = (f"{name:<34} {SAMPLES:>8} {sweep_time * 1e6:>16.1f} {model_time * 1e6:>13.1f} "
                f"{overhead * 100:>8.1f}% {'< ' + format(TARGET * 100, '.0f') + '%':>8}")
        print(line + ("" if passed else "  MISSED"), flush=True)
    return ok


def cases():
    return []
