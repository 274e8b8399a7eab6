"""The sweep's update plan: technologies, then components sub-components first with the two chaining
rules, then models; the update order of the variables; and the restore, after a successful sweep and
after a failed one (every object back to its own arguments, a warning for each that cannot be)."""

import gc
import warnings
import weakref

import pytest

import veltrix.extension as ext
from veltrix import Component, Label, RandomVariable, basic_technology
from veltrix.monte_carlo import s_matrix
from sweep_builders import FREQUENCIES, Gain, designs  # noqa: F401


def sweep(component, *variables, **kwargs):
    kwargs.setdefault("show_progress", False)
    kwargs.setdefault("random_samples", -1)
    return s_matrix(component, FREQUENCIES, *variables, **kwargs)


@pytest.fixture
def tree(designs):
    """top -> mid -> leaf, all on the fixture's technology."""
    designs.register("leaf")
    designs.register("mid", children=["leaf"])
    top = designs.register("top", children=["mid"])()
    mid = top.references[0].component
    leaf = mid.references[0].component
    designs.built()
    return designs, top, mid, leaf


def technology_width(designs):
    return ("strip_width", designs.technology, {"values": [0.4, 0.5]})


@pytest.mark.parametrize(
    "chain_technology, chain_component, rebuilt",
    [
        (True, True, [("leaf", 1.0), ("mid", 1.0), ("top", 1.0)]),
        (True, False, [("leaf", 1.0), ("mid", 1.0), ("top", 1.0)]),
        (False, True, []),
    ],
)
def test_a_technology_variable_rebuilds_the_components_that_use_it(tree, chain_technology, chain_component,
                                                                    rebuilt):
    designs, top, _, _ = tree
    original = dict(designs.technology.parametric_kwargs)
    seen = []
    sweep(top, technology_width(designs), chain_technology_updates=chain_technology,
          chain_component_updates=chain_component,
          callback_fn=lambda c, v: seen.append(designs.technology.parametric_kwargs["strip_width"]))
    assert seen == [0.4, 0.5]
    # Two samples and the restore, each rebuilding the same components in the same order.
    assert designs.rebuilt() == rebuilt * 3
    assert designs.technology.parametric_kwargs == original


@pytest.mark.parametrize("chain_component, rebuilt", [(True, ["mid", "top"]), (False, ["mid"])])
def test_a_sub_component_variable_chains_to_its_parents_only_when_asked(tree, chain_component, rebuilt):
    designs, top, mid, _ = tree
    variables, results = sweep(top, ("width", mid, {"values": [2.0, 3.0]}), chain_component_updates=chain_component)
    widths = [2.0, 3.0, 1.0]  # the samples, then the restore
    assert designs.rebuilt() == [(name, width if name == "mid" else 1.0) for width in widths for name in rebuilt]
    assert [entry[0] for entry in results] == [2.0, 3.0]
    assert mid.parametric_kwargs["width"] == 1.0


def test_a_component_modified_after_creation_is_named_and_left_alone(tree):
    designs, top, mid, leaf = tree
    leaf.add(Label("changed", (0, 0)))
    with pytest.warns(RuntimeWarning) as caught:
        sweep(top, technology_width(designs))
    texts = [str(w.message) for w in caught]
    # The leaf's change makes its parents differ from what their functions make, too.
    assert texts == [f"Component '{name}_1.0' will not be updated because it has been modified after creation."
                     for name in ("leaf", "mid", "top")]
    assert designs.rebuilt() == []


def test_components_outside_the_main_tree_come_first(tree, designs):
    _, top, _, _ = tree
    other = designs.register("other")()
    designs.built()
    sweep(top, ("width", "component", {"values": [2.0]}), ("width", other, {"values": [3.0]}))
    assert designs.rebuilt() == [("other", 3.0), ("top", 2.0), ("other", 1.0), ("top", 1.0)]


def test_variables_are_returned_in_update_order(designs):
    c = designs.register("device")()
    model_variable = RandomVariable("gain", c.active_model, values=[2.0, 3.0])
    component_variable = RandomVariable("width", c, values=[2.0])
    technology_variable = RandomVariable("strip_width", designs.technology, values=[0.45])
    reference_variable = RandomVariable("r", values=[1])
    variables, results = sweep(c, ((), {"model_updates": [reference_variable]}), model_variable, component_variable,
                               technology_variable)
    assert [v.name for v in variables] == ["strip_width", "width", "gain", "r"]
    assert [entry[:-1] for entry in results] == [(0.45, 2.0, 2.0, 1), (0.45, 2.0, 3.0, 1)]


def test_two_technology_variables_make_one_update_per_sample(designs, monkeypatch):
    c = designs.register("device")()
    before = dict(designs.technology.parametric_kwargs)
    calls = []
    original = ext._technology_registry["veltrix.basic_technology"]

    def counting(**kwargs):
        calls.append(kwargs)
        return original(**kwargs)

    monkeypatch.setitem(ext._technology_registry, "veltrix.basic_technology", counting)
    sweep(c, ("strip_width", "technology", {"values": [0.4]}), ("rib_width", "technology", {"values": [0.3]}),
          chain_technology_updates=False)
    # One call for the sample with both keywords, one for the restore with exactly the saved ones.
    assert calls == [{**before, "strip_width": 0.4, "rib_width": 0.3, "use_parametric_cache": False},
                     {**before, "use_parametric_cache": False}]
    assert designs.technology.parametric_kwargs == before


def test_the_model_of_the_newest_component_is_updated(designs):
    device = designs.register("device")
    variables, results = sweep(device, ("width", "component", {"values": [2.0, 3.0]}),
                               ("gain", "model", {"values": [5.0, 7.0]}), component_kwargs={"gain": 1.0})
    assert [(run["component"], run["gain"]) for run in Gain.runs] == [
        ("device_2.0", 5.0), ("device_3.0", 5.0), ("device_2.0", 7.0), ("device_3.0", 7.0)]
    assert [entry[:-1] for entry in results] == [(2.0, 5.0), (3.0, 5.0), (2.0, 7.0), (3.0, 7.0)]


def test_a_technology_made_with_positional_arguments_cannot_be_reset(designs):
    def positional(strip_width, use_parametric_cache=True):
        t = basic_technology(strip_width=strip_width)
        t.parametric_function = "tests.sweep.positional"
        t.parametric_kwargs = {}
        return t

    ext._technology_registry["tests.sweep.positional"] = positional
    try:
        technology = positional(0.5)
        c = Component("device", technology)
        c.add_model(Gain(), "gain")
        with pytest.warns(RuntimeWarning) as caught:
            variables, results = sweep(c, ("strip_width", technology, {"values": [0.4]}))
    finally:
        del ext._technology_registry["tests.sweep.positional"]
    (warning,) = caught
    assert str(warning.message) == (
        f"Technology '{technology}' could not be reset after run. This can be caused by using positional arguments "
        "instead of keyword arguments when creating the parametric technology (used kwargs: {}).")
    assert len(results) == 1
    # The saved arguments stay recorded, not the emptied ones the failed call left.
    assert technology.parametric_kwargs == {}


def test_a_failed_sweep_restores_every_object_then_raises_its_error(tree):
    designs, top, mid, _ = tree
    technology_before = dict(designs.technology.parametric_kwargs)
    model = top.active_model

    def fail_second(component, variables):
        if len(Gain.runs) == 1:
            raise ValueError("callback failed")

    with pytest.raises(ValueError, match="^callback failed$"):
        sweep(top, technology_width(designs), ("width", mid, {"values": [2.0, 3.0]}), ("gain", "model",
              {"values": [4.0]}), callback_fn=fail_second, parallel_jobs=1)
    assert designs.technology.parametric_kwargs == technology_before
    assert mid.parametric_kwargs["width"] == 1.0 and top.parametric_kwargs["width"] == 1.0
    assert top.active_model.parametric_kwargs == {"gain": 1.0}
    del model


def test_a_restore_that_fails_warns_and_the_first_error_wins(designs):
    device = designs.register("device")
    bare = Component("bare", designs.technology)
    bare.add_model(Gain(), "gain")
    c = device()
    with pytest.warns(RuntimeWarning) as caught:
        with pytest.raises(RuntimeError, match="^Missing parametric data in component.$"):
            sweep(c, ("width", "component", {"values": [2.0]}), ("w", bare, {"values": [1]}))
    assert [str(w.message) for w in caught] == [
        "Component 'bare' could not be reset after run. This can be caused by using positional arguments instead "
        "of keyword arguments when creating the parametric component (used kwargs: {})."]
    # The component that was rebuilt before the failure is back.
    assert c.parametric_kwargs["width"] == 1.0
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeError, match="^Missing parametric data in component.$"):
            sweep(c, ("width", "component", {"values": [2.0]}), ("w", bare, {"values": [1]}))
    assert c.parametric_kwargs["width"] == 1.0


def test_models_of_swept_components_are_collected(designs):
    device = designs.register("device")
    models = []

    def make(**kwargs):
        c = device(**kwargs)
        # Reading the list makes the model the parent of its variable: a cycle the collector must see.
        c.active_model.random_variables = [RandomVariable("gain", value=1.0, stdev=0.1)]
        c.active_model.random_variables
        models.append(weakref.ref(c.active_model))
        return c

    sweep(make, ("width", "component", {"values": [2.0, 3.0]}), ("gain", "model"), random_samples=2)
    gc.collect()
    assert len(models) == 4 and all(model() is None for model in models)
