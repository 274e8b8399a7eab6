"""Builders of small component hierarchies for the viewport scene tests."""

from veltrix import Component, Reference
from veltrix.extension import _ViewportScene


def fan(technology, child, count, name="top"):
    """A component that places `child` `count` times along x."""
    component = Component(name, technology)
    component.add(*(Reference(child, (3 * k, 0)) for k in range(count)))
    return component


def scene_of(component, technology=None):
    return _ViewportScene.from_component(component, technology)
