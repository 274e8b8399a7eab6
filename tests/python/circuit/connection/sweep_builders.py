"""Parametric objects for sweeps: a registered device function and a model that log every build and
run, so that tests see what a sweep rebuilt, in which order and with which values."""

import copy

import pytest

import veltrix.extension as ext
from veltrix import Component, Model, Rectangle, SMatrix, basic_technology

FREQUENCIES = [2e14]


class Gain(Model):
    """A model whose S matrix carries its gain; each run is logged with the keywords it received."""

    runs = []

    def __init__(self, gain=1.0, **kwargs):
        super().__init__(gain=gain, **kwargs)

    def start(self, component, frequencies, **kwargs):
        gain = self.parametric_kwargs["gain"]
        Gain.runs.append({"component": component.name, "gain": gain, "kwargs": kwargs,
                          "updates": copy.deepcopy(kwargs.get("updates"))})
        return SMatrix(frequencies, {("A@0", "B@0"): [gain] * len(frequencies)})


class Designs:
    """Registers parametric devices whose calls are logged as (name, kwargs, rebuilt): `rebuilt` marks
    the calls of `Component.update`, the only caller that turns the parametric cache off."""

    def __init__(self):
        self.calls = []
        self.names = []

    def register(self, name, children=()):
        """A device function: a rectangle of `width`, a `Gain` model of `gain`, and the devices
        made by the functions named in `children` placed inside."""
        key = f"tests.sweep.{name}"

        def device(width=1.0, gain=1.0, technology=None, use_parametric_cache=True, **extra):
            technology = technology if technology is not None else self.technology
            self.calls.append((name, {"width": width, "gain": gain, **extra}, use_parametric_cache is False))
            c = Component(f"{name}_{width}", technology)
            c.add((1, 0), Rectangle((0, 0), (width, 1)))
            c.add_model(Gain(gain=gain), "gain")
            for child in children:
                c.add(ext._component_registry[f"tests.sweep.{child}"]())
            c.parametric_function = key
            c.parametric_kwargs = {"width": width, "gain": gain, "technology": technology, **extra}
            return c

        ext._component_registry[key] = device
        self.names.append(key)
        return device

    def built(self):
        """Names of the devices built since the last call."""
        names = [name for name, _, _ in self.calls]
        self.calls.clear()
        return names

    def rebuilt(self):
        """Names of the devices rebuilt by `Component.update` since the last call, with the width."""
        names = [(name, kwargs["width"]) for name, kwargs, rebuilt in self.calls if rebuilt]
        self.calls.clear()
        return names


@pytest.fixture
def designs():
    registry = Designs()
    registry.technology = basic_technology()
    Gain.runs.clear()
    yield registry
    for key in registry.names:
        del ext._component_registry[key]
    Gain.runs.clear()
