"""Models of components from Python while no model objects exist, the simulation entries' argument
checks and missing-model errors, and the rebuild of parametric components."""

import warnings

import numpy as np
import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Component, Label, Reference, Rectangle


def test_component_without_models(technology):
    c = Component("c", technology)
    assert c.models == {}
    assert c.active_model is None and c.active_model_name is None
    assert c.select_active_model("optical") is None and c.select_active_model("electrical") is None
    assert c.remove_model("anything") is None
    assert c.rename_model("a", "b") is c


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda c: c.add_model(object(), set_active=1), TypeError,
         "Argument 'set_active' must be \"optical\", \"electrical\", True, or False."),
        (lambda c: c.add_model(object(), set_active="both"), TypeError,
         "Argument 'set_active' must be \"optical\", \"electrical\", True, or False."),
        (lambda c: c.add_model(3), TypeError, "Argument 'model' must be a Model instance or a sequence of models."),
        (lambda c: c.add_model("M"), TypeError, "Object 'model[0]' is not an instance of Model."),
        (lambda c: c.add_model([None]), TypeError, "Object 'model[0]' is not an instance of Model."),
        (lambda c: c.activate_model("missing", "sideways"), KeyError, "\"No model with name 'missing' found.\""),
        (lambda c: c.select_active_model("both"), ValueError,
         "Argument 'classification' must be one of 'electrical' or 'optical'."),
        (lambda c: c.s_matrix([]), RuntimeError, "Argument 'frequencies' cannot be empty."),
        (lambda c: c.s_matrix([1e14], model_kwargs=None), TypeError,
         "Extra arguments must be passed as a keyword arguments dict with string keys."),
        (lambda c: c.s_matrix([1e14], model_kwargs={1: 2}), TypeError,
         "Extra arguments must be passed as a keyword arguments dict with string keys."),
        (lambda c: c.s_matrix([1e14]), RuntimeError, "No active model found in component 'c'."),
        (lambda c: c.s_matrix([1e12, 2e14]), RuntimeError, "No active electrical model found in component 'c'."),
        (lambda c: c.setup_time_stepper(1e-12), RuntimeError, "No active electrical model found in component 'c'."),
        (lambda c: c.setup_time_stepper(1e-15), RuntimeError, "No active model found in component 'c'."),
        (lambda c: c.setup_time_stepper(1e-15, carrier_frequency=1e9), RuntimeError,
         "No active electrical model found in component 'c'."),
    ],
)
def test_model_argument_errors(technology, call, error, message):
    c = Component("c", technology)
    with pytest.raises(error) as raised:
        call(c)
    assert str(raised.value) == message
    assert c.models == {}


def test_empty_model_sequence_adds_nothing(technology):
    c = Component("c", technology)
    assert c.add_model([]) == []


@pytest.fixture
def parametric(technology):
    """A registered parametric function making a rectangle of a given width; restored afterwards."""
    calls = []

    def bar(width=1.0, use_parametric_cache=True, technology=technology):
        calls.append({"width": width, "use_parametric_cache": use_parametric_cache})
        c = Component(f"bar_{width}", technology)
        c.add((1, 0), Rectangle((0, 0), (width, 1)))
        c.parametric_function = "tests.bar"
        c.parametric_kwargs = {"width": width, "technology": technology}
        return c

    ext._component_registry["tests.bar"] = bar
    yield bar, calls
    del ext._component_registry["tests.bar"]


def test_update_rebuilds_in_place(parametric):
    bar, calls = parametric
    c = bar(2.0)
    c._trq_id = "keep-me"
    identity = c._id
    assert c.update(width=3.0, use_parametric_cache=True) is c
    assert calls[-1] == {"width": 3.0, "use_parametric_cache": False}
    assert c.name == "bar_3.0" and c._id == identity and c._trq_id == "keep-me"
    assert np.allclose(c.bounds()[1], [3, 1])
    assert c.parametric_kwargs["width"] == 3.0


def test_update_errors(technology, parametric):
    with pytest.raises(RuntimeError, match="^Missing parametric data in component.$"):
        Component("plain", technology).update()
    orphan = Component("orphan", technology)
    orphan.parametric_function = "tests.unknown"
    orphan.parametric_kwargs = {}
    with pytest.raises(RuntimeError, match="^Parametric component function not found in component registry.$"):
        orphan.update()
    ext._component_registry["tests.label"] = lambda **kwargs: Label("x", (0, 0))
    try:
        orphan.parametric_function = "tests.label"
        with pytest.raises(TypeError, match="^Updated object returned by parametric function 'tests.label' is not a "
                                            "'Component' instance.$"):
            orphan.update()
    finally:
        del ext._component_registry["tests.label"]
    assert orphan.name == "orphan"


def test_reference_update_of_the_component(parametric):
    bar, calls = parametric
    c = bar(2.0)
    r = Reference(c, component_updates={"width": 5.0})
    ((updated, record),) = r.update()
    assert updated is c and record["width"] == 2.0
    assert np.allclose(c.bounds()[1], [5, 1])
    # The argument wins over the reference's own updates.
    (entry,) = r.update(component_updates={"width": 7.0})
    assert entry[0] is c and np.allclose(c.bounds()[1], [7, 1])


def test_reference_update_without_updates(cell):
    assert Reference(cell).update() == []
    assert Reference(cell).update(model_updates={"Other": {}}) == []


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"classification": "both"}, ValueError, "Argument 'classification' must be one of 'electrical' or 'optical'."),
        ({"technology_updates": None}, TypeError, "Argument 'technology_updates' must be a dictionary."),
        ({"component_updates": []}, TypeError, "Argument 'component_updates' must be a dictionary."),
        ({"model_updates": 1}, TypeError, "Argument 'model_updates' must be a dictionary."),
        ({"model_updates": {"a": 1}}, RuntimeError, "Component 'cell' has no active model after update."),
    ],
)
def test_reference_update_errors(cell, kwargs, error, message):
    with pytest.raises(error) as raised:
        Reference(cell).update(**kwargs)
    assert str(raised.value) == message


def test_technology_update_chains_to_unmodified_components(technology, parametric):
    bar, calls = parametric
    base = veltrix.basic_technology()
    inner = bar(1.0, technology=base)
    modified = bar(2.0, technology=base)
    modified.add(Label("changed", (0, 0)))
    top = Component("top", base)
    top.add(inner, inner, modified)
    with pytest.warns(RuntimeWarning, match="^Component 'bar_2.0' will not be updated because it has been modified "
                                            "after creation.$"):
        result = Reference(top).update(technology_updates={"strip_width": 0.6})
    assert [type(obj).__name__ for obj, _ in result] == ["Technology", "Component"]
    assert result[0][0] is base and result[1][0] is inner and result[1][1] == {}
    assert base.parametric_kwargs["strip_width"] == 0.6
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert len(Reference(top).update(technology_updates={"strip_width": 0.5}, chain_technology_updates=False)) == 1
