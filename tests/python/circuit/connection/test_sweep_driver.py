"""The s_matrix sweep driver: its arguments, runs in flight and their polling, progress lines, the
result, the component function and callback, the model choice, and failed runs (after which the
swept objects are restored)."""

import pytest

from veltrix import Component, Model, RandomVariable, SMatrix, basic_technology
from veltrix.monte_carlo import s_matrix
from runners import Runner
from sweep_builders import FREQUENCIES, Gain, designs  # noqa: F401


def success():
    return {"message": "success", "progress": 100}


def running():
    return {"message": "running", "progress": 50}


class Scripted(Model):
    """Starts return what `script(gain, number)` makes; every start and status read is logged."""

    events = []
    script = None

    def __init__(self, gain=1.0):
        super().__init__(gain=gain)

    def start(self, component, frequencies, **kwargs):
        number = sum(1 for event in Scripted.events if event[0] == "start")
        gain = self.parametric_kwargs["gain"]
        Scripted.events.append(("start", number, gain))
        s = SMatrix(frequencies, {("A@0", "B@0"): [gain] * len(frequencies)})
        statuses = type(self).script(gain, number)
        if statuses is None:
            return s
        runner = Runner(statuses, s)
        events = Scripted.events

        class Logged:
            s_matrix = s

            @property
            def status(self):
                status = runner.status
                events.append(("poll", number, status.get("message")))
                return status

        return Logged()


@pytest.fixture
def scripted():
    Scripted.events = []
    technology = basic_technology()
    c = Component("device", technology)
    model = Scripted(gain=1.0)
    c.add_model(model, "scripted")
    variable = RandomVariable("gain", model, values=[10.0, 20.0, 30.0, 40.0, 50.0])
    model.random_variables = [variable]
    return c, model


def sweep(component, *variables, **kwargs):
    kwargs.setdefault("show_progress", False)
    return s_matrix(component, FREQUENCIES, *variables, **kwargs)


def test_progress_lines_of_runs_that_finish_at_once(scripted, capfd):
    c, model = scripted
    Scripted.script = staticmethod(lambda gain, number: None)
    variables, results = sweep(c, ("gain", "model"), random_samples=3, random_seed=1, show_progress=True)
    assert capfd.readouterr().out == (
        "Starting sample 1 of 3\u2026\nStarting sample 2 of 3\u2026\nStarting sample 3 of 3\u2026\n"
        "Sample 1 done.\nSample 2 done.\nSample 3 done.\nAll samples done!\n")
    assert variables == model.random_variables
    for value, s in [entry for entry in results]:
        assert s.elements[("A@0", "B@0")].tolist() == [value]
    assert model.parametric_kwargs == {"gain": 1.0}


def test_one_job_applies_the_next_sample_only_after_the_run_is_collected(scripted):
    c, _ = scripted
    Scripted.script = staticmethod(lambda gain, number: [running(), success()])
    sweep(c, ("gain", "model"), random_samples=2, random_seed=1, parallel_jobs=1)
    assert [event[:2] for event in Scripted.events] == [
        ("start", 0), ("poll", 0), ("poll", 0), ("start", 1), ("poll", 1), ("poll", 1)]


# A negative job count means no limit, as 0 does.
@pytest.mark.parametrize("jobs", [0, -1])
def test_without_a_job_limit_every_sample_starts_before_the_first_poll(scripted, jobs):
    c, _ = scripted
    Scripted.script = staticmethod(lambda gain, number: [running(), success()] if number == 0 else [success()])
    variables, results = sweep(c, ("gain", "model"), random_samples=3, random_seed=1, parallel_jobs=jobs)
    assert [event[:2] for event in Scripted.events] == [
        ("start", 0), ("start", 1), ("start", 2), ("poll", 0), ("poll", 1), ("poll", 2), ("poll", 0)]
    # Each result sits at its own sample's index, with the value of that sample.
    started = [event[2] for event in Scripted.events if event[0] == "start"]
    assert [entry[0] for entry in results] == started
    assert [entry[1].elements[("A@0", "B@0")][0] for entry in results] == started


@pytest.mark.parametrize("jobs, applied", [(1, 2), (0, 5)])
def test_a_failed_run_ends_the_sweep_and_the_objects_are_restored(scripted, jobs, applied):
    c, model = scripted
    Scripted.script = staticmethod(
        lambda gain, number: [{"message": "error", "progress": 0, "error": "boom"}] if number == 1 else None)
    with pytest.raises(RuntimeError, match="^Model run resulted in error: boom$"):
        sweep(c, ("gain", "model"), random_samples=-1, parallel_jobs=jobs)
    assert [event[2] for event in Scripted.events if event[0] == "start"] == [10.0, 20.0, 30.0, 40.0, 50.0][:applied]
    # The variable keeps the last sample applied; the model is back to its own arguments.
    assert model.random_variables[0].value == [10.0, 20.0, 30.0, 40.0, 50.0][applied - 1]
    assert model.parametric_kwargs == {"gain": 1.0}


@pytest.mark.parametrize(
    "status, message",
    [
        ({"message": "Success", "progress": 100},
         "Model status 'message' must be one of 'success', 'error', or 'running' (found 'Success')."),
        ({"message": "error", "progress": 0}, "Model run resulted in error."),
        ({"progress": 0}, "Model status dictionary must contain keys 'message' and 'progress'."),
    ],
)
def test_bad_statuses(scripted, status, message):
    c, _ = scripted
    Scripted.script = staticmethod(lambda gain, number: [status])
    with pytest.raises(RuntimeError) as raised:
        sweep(c, ("gain", "model"), random_samples=1)
    assert str(raised.value) == message


def test_runs_share_the_updates_dictionary_that_replaces_the_callers(designs):
    device = designs.register("device")
    c = device()
    a = RandomVariable("a", values=[1, 2])
    fixed = RandomVariable("f", value="x")
    spec = ("inner", "ref")
    sweep(c, (spec, {"component_updates": [a], "model_updates": [fixed], "other": 5}), random_samples=-1,
          model_kwargs={"updates": 1, "extra": 2})
    assert [run["updates"] for run in Gain.runs] == [
        {spec: {"component_updates": {"a": 1}, "model_updates": {"f": "x"}}},
        {spec: {"component_updates": {"a": 2}, "model_updates": {"f": "x"}}},
    ]
    assert all(run["kwargs"]["extra"] == 2 for run in Gain.runs)
    assert Gain.runs[0]["kwargs"]["updates"] is Gain.runs[1]["kwargs"]["updates"]


def test_a_component_function_is_called_per_sample_and_for_the_restore(designs):
    device = designs.register("device")
    seen = []
    made = []

    def make(*args, **kwargs):
        made.append((args, kwargs))
        return device(**kwargs)

    def callback(component, variables):
        seen.append((component, variables))

    variables, results = sweep(make, ("width", "component", {"values": [2.0, 3.0]}), random_samples=-1,
                               component_kwargs={"width": 1.0, "gain": 4.0}, callback_fn=callback)
    # Once at the start, once per sample (the variable wins over the caller's keyword), once to
    # restore with the caller's own keywords.
    assert [kwargs for _, kwargs in made] == [
        {"width": 1.0, "gain": 4.0}, {"width": 2.0, "gain": 4.0}, {"width": 3.0, "gain": 4.0},
        {"width": 1.0, "gain": 4.0}]
    first = seen[0][0]
    assert all(component is first for component, _ in seen) and first.name == "device_1.0"
    assert seen[0][1] == tuple(variables) and variables[0].value_spec == {"values": (2.0, 3.0)}
    # Each run is the model of the component made for its sample.
    assert [run["component"] for run in Gain.runs] == ["device_2.0", "device_3.0"]
    assert [entry[0] for entry in results] == [2.0, 3.0]


def test_the_same_seed_gives_the_same_results(designs):
    c = designs.register("device")()
    width = RandomVariable("width", value_range=(1.0, 2.0))

    def run(seed):
        _, results = sweep(c, ("gain", "model", {"value": 1.0, "stdev": 0.5}), width, random_samples=3,
                           corner_samples=2, random_seed=seed)
        return [entry[:-1] for entry in results]

    first = run(7)
    assert len(first) == 5 and len({entry[1] for entry in first}) == 5
    assert run(7) == first and run(8) != first


@pytest.mark.parametrize(
    "frequencies, chosen",
    [([1e9, 3e14], "electrical"), ([7e12], "optical"), ([], "optical")],
)
def test_any_frequency_below_6e12_selects_the_electrical_model(frequencies, chosen):
    c = Component("device", basic_technology())
    c.add_model(Gain(gain=1.0), "optical_model", set_active=False)
    c.add_model(Gain(gain=2.0), "electrical_model", set_active=False)
    c.activate_model("optical_model", "optical")
    c.activate_model("electrical_model", "electrical")
    Gain.runs.clear()
    s_matrix(c, frequencies, random_samples=1, show_progress=False)
    assert [run["gain"] for run in Gain.runs] == [2.0 if chosen == "electrical" else 1.0]


def test_an_empty_sample_list_runs_nothing_and_restores(designs, capfd):
    device = designs.register("device")
    c = device()
    designs.built()
    variables, results = s_matrix(c, FREQUENCIES, ("width", "component", {"values": [2.0, 3.0]}))
    assert results == [] and [v.name for v in variables] == ["width"]
    assert Gain.runs == [] and capfd.readouterr().out == ""
    assert designs.built() == ["device"] and c.parametric_kwargs["width"] == 1.0


COMPONENT = object()


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((COMPONENT,), {}, TypeError, "'s_matrix' expects at least 2 positional arguments: component and frequencies."),
        ((COMPONENT, None), {}, TypeError, "'frequencies' cannot be 'None'."),
        ((COMPONENT, [2e14, float("nan")]), {}, ValueError, "Argument 'frequencies' must hold finite numbers."),
        ((COMPONENT, [float("inf")]), {}, ValueError, "Argument 'frequencies' must hold finite numbers."),
        ((COMPONENT, FREQUENCIES), {"corner_coverage": 1.0}, ValueError,
         "Argument 'corner_coverage' must be strictly between 0 and 1."),
        ((COMPONENT, FREQUENCIES), {"corner_coverage": float("nan")}, ValueError,
         "Argument 'corner_coverage' must be strictly between 0 and 1."),
        ((COMPONENT, FREQUENCIES), {"component_args": [1]}, TypeError, "Argument 'component_args' must be a tuple."),
        ((COMPONENT, FREQUENCIES), {"component_kwargs": 1}, TypeError, "Argument 'component_kwargs' must be a dict."),
        ((COMPONENT, FREQUENCIES), {"model_kwargs": []}, TypeError, "Argument 'model_kwargs' must be a dict."),
        ((COMPONENT, FREQUENCIES), {"callback_fn": 3}, TypeError, "Argument 'callback_fn' must be callable."),
        ((COMPONENT, FREQUENCIES), {"random_seed": 1.5}, TypeError, "Argument 'random_seed' must be an integer."),
        ((5, FREQUENCIES), {}, TypeError,
         "Argument 'component' must be a Component instance or a callable that returns a Component instance."),
        ((lambda: 5, FREQUENCIES), {}, TypeError,
         "Return object from 'component' function must be a Component instance."),
        ((COMPONENT, FREQUENCIES, 5), {}, TypeError,
         "Arguments must be RandomVariable instances or tuples of length 2 or 3 with '(parameter_name, object)', "
         "'(parameter_name, object, random_variable_kwargs)', or '(ref_spec, updates)'."),
        ((COMPONENT, FREQUENCIES, ("w", "layout")), {}, TypeError,
         "'object' string can only be 'component', 'model', or 'technology'."),
        ((COMPONENT, FREQUENCIES, ("w", 5)), {}, TypeError,
         "'object' must be a string or an instance of 'Technology', 'Component', or 'Model'."),
        ((COMPONENT, FREQUENCIES, ("w", "component")), {}, KeyError,
         "Component \"device_1.0\" does not have a random variable 'w'."),
        ((COMPONENT, FREQUENCIES, ("w", "component", 5)), {}, TypeError, "'random_variable_kwargs' must be a mapping."),
        ((COMPONENT, FREQUENCIES, ([], {})), {}, TypeError,
         "In tuple '(ref_spec, updates)', 'ref_spec' must be a tuple, and 'updates' a dictionary."),
        ((COMPONENT, FREQUENCIES, ((), {"model_updates": 5})), {}, TypeError,
         "'updates[\"model_updates\"]' be a sequence of 'RandomVariable' instances."),
        ((COMPONENT, FREQUENCIES, ((), {"component_updates": [1]})), {}, TypeError,
         "'updates[\"component_updates\"][0]' is not a 'RandomVariable' instance."),
        ((COMPONENT, FREQUENCIES), {"unknown": 1}, TypeError, None),
    ],
)
def test_argument_errors(designs, args, kwargs, error, message):
    c = designs.register("device")()
    args = tuple(c if a is COMPONENT else a for a in args)
    with pytest.raises(error) as raised:
        s_matrix(*args, show_progress=False, **kwargs)
    if message is not None:
        assert (raised.value.args[0] if error is KeyError else str(raised.value)) == message
    assert Gain.runs == [] and c.parametric_kwargs["width"] == 1.0


def test_a_component_without_active_model(designs):
    c = Component("bare", basic_technology())
    with pytest.raises(RuntimeError, match="^Component 'bare' has no active optical model.$"):
        s_matrix(c, FREQUENCIES)
    with pytest.raises(RuntimeError, match="^Component 'bare' has no active electrical model.$"):
        s_matrix(c, [1e9])


def test_variables_are_given_the_objects_they_drive(designs):
    c = designs.register("device")()
    other = designs.register("other")()
    orphan = RandomVariable("width", values=[2.0])
    listed = RandomVariable("width", other, values=[3.0])
    variables, results = sweep(c, orphan, random_samples=-1)
    # A variable without parent belongs to the swept component.
    assert orphan.parent is c and variables == [orphan]
    assert designs.rebuilt() == [("device", 2.0), ("device", 1.0)]
    # A listed variable named on its owner is given that owner, whatever its parent was.
    c.random_variables = [listed]
    listed.parent = other
    sweep(c, ("width", c), random_samples=-1)
    assert listed.parent is c


def test_reference_updates_without_variables_add_nothing(designs):
    c = designs.register("device")()
    extra = RandomVariable("x", values=[1, 2])
    sweep(c, ((1,), {"model_updates": [], "other": [extra]}), ((2,), {"component_updates": [extra]}, "ignored"),
          random_samples=-1)
    assert [run["updates"] for run in Gain.runs] == [{(2,): {"component_updates": {"x": 1}}},
                                                      {(2,): {"component_updates": {"x": 2}}}]
