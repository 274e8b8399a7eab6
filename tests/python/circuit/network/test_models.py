"""Python-defined circuit models: the run protocol, the Model type, registration and collection."""

import copy
import gc
import weakref

import numpy
import pytest

from veltrix import Component, LumpedModel, Model, SMatrix, basic_technology, extension
from runners import Runner

FREQUENCIES = [1e9, 2e9]


def transmission(frequencies):
    """A two-port whose forward element differs from its backward one."""
    n = len(frequencies)
    return SMatrix(frequencies, {("A@0", "B@0"): [0.5] * n, ("B@0", "A@0"): [0.25j] * n})


class ScriptedModel(Model):
    """Its `start` returns what the class attribute `result` makes of the arguments."""

    result = staticmethod(lambda component, frequencies, kwargs: transmission(frequencies))

    def __init__(self, **kwargs):
        super().__init__(**kwargs)

    def start(self, component, frequencies, **kwargs):
        self.seen = (component, frequencies, kwargs)
        return type(self).result(component, frequencies, kwargs)


def scripted(result):
    return type("Scripted", (ScriptedModel,), {"result": staticmethod(result)})()


def success(progress=100):
    return {"message": "success", "progress": progress}


@pytest.fixture
def component():
    return Component("device", basic_technology())


# --- run protocol -----------------------------------------------------------------------------------


def test_a_finished_result_is_returned_at_once_with_its_progress_lines(component, capfd):
    s = transmission(FREQUENCIES)
    model = scripted(lambda c, f, kw: s)
    assert model.s_matrix(component, FREQUENCIES) is s
    assert capfd.readouterr().out == "Starting\u2026\rProgress: 100% \n"
    seen_component, seen_frequencies, seen_kwargs = model.seen
    assert seen_component is component and seen_kwargs == {}
    assert isinstance(seen_frequencies, numpy.ndarray) and seen_frequencies.dtype == numpy.float64
    assert seen_frequencies.tolist() == FREQUENCIES


def test_a_runner_is_polled_with_a_spinner_and_clamped_progress(component, capfd):
    s = transmission(FREQUENCIES)
    statuses = [{"message": "running", "progress": p} for p in (42.9, 150, -5)] + [success()]
    model = scripted(lambda c, f, kw: Runner(statuses, s))
    assert model.s_matrix(component, FREQUENCIES) is s
    assert capfd.readouterr().out == (
        "Starting\u2026\rProgress: 42% \\\rProgress: 100% |\rProgress: 0% /\rProgress: 100% \n")


def test_without_progress_nothing_is_printed(component, capfd):
    model = scripted(lambda c, f, kw: Runner([{"message": "running", "progress": 1}, success()],
                                             transmission(f)))
    model.s_matrix(component, FREQUENCIES, show_progress=False)
    assert capfd.readouterr().out == ""


class Unprintable:
    def __str__(self):
        raise ValueError("no text")

    __hash__ = object.__hash__


@pytest.mark.parametrize("status, error, message", [
    ({"message": "error", "progress": 0, "error": "boom"}, RuntimeError, "Model run resulted in error: boom"),
    ({"message": "error", "progress": 0, "tasks": {"a": {"error": "x"}, "b": {}}}, RuntimeError,
     "Model run resulted in error: \nError from task a: x"),
    ({"message": "error", "progress": 0, "tasks": {Unprintable(): {"error": "x"}, "b": {"error": Unprintable()},
                                                   "c": {"error": 3}}},
     RuntimeError, "Model run resulted in error: \nError from task c: 3"),
    ({"message": "error", "progress": 0, "tasks": {"a": {}}}, RuntimeError, "Model run resulted in error."),
    ({"message": "error", "progress": 0}, RuntimeError, "Model run resulted in error."),
    ({"message": "Success", "progress": 100}, RuntimeError,
     "Model status 'message' must be one of 'success', 'error', or 'running' (found 'Success')."),
    ({"message": "success"}, RuntimeError, "Model status dictionary must contain keys 'message' and 'progress'."),
    ({"message": "success", "progress": "done"}, TypeError,
     "Model status 'progress' must be a number in the range 0-100."),
    ({"message": 1, "progress": 100}, RuntimeError,
     "Model status 'message' must be one of 'success', 'error', or 'running'."),
    ([("message", "success")], TypeError, "Model status must be a dictionary."),
    (success(), TypeError, "Attribute 's_matrix' from model result is not an SMatrix instance."),
])
def test_failed_runs(component, status, error, message):
    model = scripted(lambda c, f, kw: Runner([status]))
    with pytest.raises(error) as raised:
        model.s_matrix(component, FREQUENCIES, show_progress=False)
    assert str(raised.value) == message


@pytest.mark.parametrize("message, printed", [("error", "Progress: error\n"), ("Success", "Progress: error\n")])
def test_a_failed_message_ends_the_progress_line(component, capfd, message, printed):
    model = scripted(lambda c, f, kw: Runner([{"message": message, "progress": 0}]))
    with pytest.raises(RuntimeError):
        model.s_matrix(component, FREQUENCIES)
    assert capfd.readouterr().out == "Starting\u2026\r" + printed


def test_model_kwargs_reach_start_and_must_be_a_plain_dict(component):
    model = scripted(lambda c, f, kw: transmission(f))
    model.s_matrix(component, FREQUENCIES, show_progress=False, model_kwargs={"order": 3})
    assert model.seen[2] == {"order": 3}

    class Keywords(dict):
        pass

    for value in (Keywords(order=3), None):
        with pytest.raises(TypeError, match="^Extra arguments must be passed as a keyword arguments dict.$"):
            model.s_matrix(component, FREQUENCIES, show_progress=False, model_kwargs=value)


@pytest.mark.parametrize("arguments, error, message", [
    (("device", FREQUENCIES), TypeError, "'component' must be a Component instance."),
    ((None, []), RuntimeError, "Argument 'frequencies' cannot be empty."),
])
def test_s_matrix_argument_checks(component, arguments, error, message):
    model = scripted(lambda c, f, kw: transmission(f))
    args = tuple(component if a is None else a for a in arguments)
    with pytest.raises(error, match=f"^{message}$".replace("(", r"\(").replace(")", r"\)")):
        model.s_matrix(*args)


def test_the_base_start_must_be_overridden(component):
    with pytest.raises(NotImplementedError, match="^Classes derived from Model must implement a 'start' method.$"):
        Model().s_matrix(component, FREQUENCIES, show_progress=False)
    with pytest.raises(NotImplementedError, match="'autograd_smatrix' method for autograd"):
        Model().autograd_smatrix(anything=1)


def test_estimate_cost(component):
    finished = scripted(lambda c, f, kw: transmission(f))
    assert finished.estimate_cost(component, FREQUENCIES) == 0.0
    assert finished.seen[2] == {"cost_estimation": True}

    tasks = {"a": {"estimated_cost": 2}, "b": {"estimated_cost": 0.5}, "c": 7}
    polled = scripted(lambda c, f, kw: Runner([{"message": "running", "progress": 0},
                                               {"message": "success", "progress": 100, "tasks": tasks}]))
    assert polled.estimate_cost(component, FREQUENCIES, cost_estimation=False) == 2.5
    assert polled.seen[2] == {"cost_estimation": True}

    no_progress = scripted(lambda c, f, kw: Runner([{"message": "success"}]))
    with pytest.raises(RuntimeError, match="must contain keys 'message' and 'progress'"):
        no_progress.estimate_cost(component, FREQUENCIES)


# --- through a component ------------------------------------------------------------------------------


def test_component_s_matrix_runs_its_active_model(component, capfd):
    model = scripted(lambda c, f, kw: transmission(f))
    assert component.add_model(model) == "Scripted"
    s = component.s_matrix(FREQUENCIES, show_progress=False, model_kwargs={"k": 1})
    assert model.seen[0] is component and model.seen[2] == {"k": 1}
    assert s.elements[("A@0", "B@0")].tolist() == [0.5, 0.5]
    assert s.elements[("B@0", "A@0")].tolist() == [0.25j, 0.25j]
    assert capfd.readouterr().out == ""
    assert component.models == {"Scripted": model}
    assert component.active_model is model


def test_component_s_matrix_passes_the_run_error_on(component):
    def refuse(c, f, kw):
        raise ValueError("no data for this band")

    component.add_model(scripted(refuse))
    with pytest.raises(ValueError, match="^no data for this band$"):
        component.s_matrix(FREQUENCIES, show_progress=False)


@pytest.mark.parametrize("class_name, model_name", [
    ("CircuitModel", "Circuit"), ("Model", "Model"), ("XModel", "X"), ("Modelx", "Modelx")])
def test_default_model_names_drop_a_model_suffix(component, class_name, model_name):
    model = type(class_name, (Model,), {})()
    assert component.add_model(model) == model_name
    assert component.add_model(type(class_name, (Model,), {})()) == model_name + "1"


def test_add_model_with_names_and_sequences(component):
    a, b = Model(), Model()
    assert component.add_model([a, b], "m", set_active="electrical") == ["m0", "m1"]
    assert component.models == {"m0": a, "m1": b}
    assert component.active_model_name == {"electrical": "m1"}
    with pytest.raises(TypeError, match=r"^Object 'model\[1\]' is not an instance of Model.$"):
        component.add_model([Model(), 3])
    with pytest.raises(RuntimeError, match="^Model instance is not initialized. Ensure derived __init__ calls"):
        component.add_model(Uninitialized())


# --- the Model type -----------------------------------------------------------------------------------


class Uninitialized(Model):
    def __init__(self):
        pass


@pytest.mark.parametrize("member, use", [
    ("s_matrix", lambda m, c: m.s_matrix(c, FREQUENCIES)),
    ("update", lambda m, c: m.update()),
    ("time_stepper", lambda m, c: m.time_stepper),
    ("properties", lambda m, c: m.properties),
    ("_id", lambda m, c: m._id),
    ("__copy__", lambda m, c: copy.copy(m)),
    ("__deepcopy__", lambda m, c: copy.deepcopy(m)),
    ("setup_time_stepper", lambda m, c: m.setup_time_stepper(c, 1e-12)),
])
def test_members_of_an_uninitialized_model(component, member, use):
    with pytest.raises(RuntimeError) as raised:
        use(Uninitialized(), component)
    assert str(raised.value) == (f"Model instance is not initialized in '{member}'. Ensure derived __init__ calls "
                                 "super().__init__(...).")


def test_text_forms_and_comparison_of_an_uninitialized_model():
    model = Uninitialized()
    assert repr(model) == "Uninitialized(<uninitialized>)"
    assert str(model) == "Uninitialized"
    assert model != Model() and not (model == model)


def test_initialiser_keywords_repr_and_positional_refusal():
    class MyModel(Model):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)

    model = MyModel(coeff=5e-15j, n=2)
    assert repr(model) == "MyModel(coeff=5e-15j, n=2)"
    assert model.parametric_function == "__init__"
    assert model.parametric_kwargs == {"coeff": 5e-15j, "n": 2}
    with pytest.raises(RuntimeError, match="takes no positional arguments"):
        Model(1)


def test_update_runs_the_initialiser_again_on_the_same_instance():
    calls = []

    class Updated(Model):
        def __init__(self, **kwargs):
            calls.append(kwargs)
            super().__init__(**kwargs)

    model = Updated(a=1)
    identity = model._id
    assert model.update(b=2) is model
    assert calls == [{"a": 1}, {"a": 1, "b": 2}]
    assert model._id == identity
    assert model.parametric_kwargs == {"a": 1, "b": 2}
    model.parametric_kwargs = None
    with pytest.raises(RuntimeError, match="^Missing parametric data in model.$"):
        model.update()


def test_equality_follows_class_and_keywords():
    class First(Model):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)

    class Second(First):
        pass

    assert First(a=1, b=[2]) == First(a=1, b=[2])
    assert First(a=1) != First(a=2)
    assert First(a=1) != Second(a=1)
    assert First(a=1).__eq__(3) is NotImplemented


def test_copies_are_new_instances_from_the_stored_keywords():
    class Copied(Model):
        def __init__(self, values=()):
            super().__init__(values=values)

    model = Copied(values=[1, [2]])
    model.properties.label = "source"
    shallow, deep = copy.copy(model), copy.deepcopy(model)
    for result in (shallow, deep):
        assert type(result) is Copied and result is not model
        assert result == model and result._id != model._id
    assert shallow.parametric_kwargs["values"] is model.parametric_kwargs["values"]
    assert deep.parametric_kwargs["values"] is not model.parametric_kwargs["values"]
    with pytest.raises(TypeError, match="^Deepcopy memo must be a dictionary.$"):
        model.__deepcopy__([])


def test_time_stepper_attribute_without_a_stepper():
    model = Model()
    with pytest.raises(RuntimeError, match="^No default time stepper defined.$"):
        model.time_stepper
    model.time_stepper = None
    with pytest.raises(TypeError, match="must be an instance of the TimeStepper class or None"):
        model.time_stepper = 3
    for name in ("time_stepper", "properties"):
        with pytest.raises(TypeError, match=f"^The '{name}' attribute cannot be deleted.$"):
            delattr(model, name)


def test_register_model_class_stops_at_the_first_non_model():
    class RegisteredA(Model):
        pass

    class RegisteredB(Model):
        pass

    registry = extension._model_registry
    try:
        with pytest.raises(TypeError, match="^Argument 1 is not a subclass of 'Model'.$"):
            extension.register_model_class(RegisteredA, 3, RegisteredB)
        assert registry.get("RegisteredA") is RegisteredA
        assert "RegisteredB" not in registry
        assert extension.register_model_class(LumpedModel) is None
        assert registry["LumpedModel"] is LumpedModel
    finally:
        for name in ("RegisteredA", "RegisteredB", "LumpedModel"):
            registry.pop(name, None)


# --- collection ----------------------------------------------------------------------------------------


def test_models_are_collected_once_nothing_holds_them(component):
    model = scripted(lambda c, f, kw: transmission(f))
    model.cycle = model  # a cycle of its own on top of the one with its core model
    alive = weakref.ref(model)
    del model
    gc.collect()
    assert alive() is None

    held = scripted(lambda c, f, kw: transmission(f))
    component.add_model(held)
    alive = weakref.ref(held)
    del held
    gc.collect()
    assert alive() is not None, "a component keeps its model, and with it the Python instance"
    assert component.s_matrix(FREQUENCIES, show_progress=False).elements[("A@0", "B@0")].tolist() == [0.5, 0.5]
    component.remove_model("Scripted")
    gc.collect()
    assert alive() is None


# --- copies inside component copies -------------------------------------------------------------------


class Holder(Model):
    def __init__(self, inner=None):
        super().__init__(inner=inner)


def test_component_copies_keep_models_shared_across_the_copy(component):
    inner = Model()
    component.add_model(inner, "a")
    component.add_model(Holder(inner=inner), "b")
    deep = copy.deepcopy(component)
    assert type(deep.models["b"]) is Holder and deep.models["a"] is not inner
    assert deep.models["b"].parametric_kwargs["inner"] is deep.models["a"]
    assert deep.models["b"] == component.models["b"]


def test_time_stepper_set_up_goes_through_the_model(component):
    model = Model()
    with pytest.raises(RuntimeError, match="^No default time stepper provided.$"):
        model.setup_time_stepper(component, 1e-12)
    with pytest.raises(TypeError, match="^'component' must be a Component instance.$"):
        model.setup_time_stepper("device", 1e-12)
    with pytest.raises(RuntimeError, match="^No active electrical model found in component 'device'.$"):
        component.setup_time_stepper(1e-12)
    component.add_model(model)
    with pytest.raises(RuntimeError, match="^No default time stepper provided.$"):
        component.setup_time_stepper(1e-12)
