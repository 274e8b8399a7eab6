"""The TimeStepper type: construction, registration, setup with runners and progress, copies,
updates, text forms, equality, identity, path delays, models that hold steppers, and collection."""

import copy
import gc
import uuid
import weakref

import pytest

import veltrix.extension as ext
from veltrix import Component, Model, Properties, basic_technology, config
from limited_child import run_limited
from runners import Runner

TimeStepper = ext.TimeStepper


class Gain(TimeStepper):
    """Records every run of its initializer and every setup_state call."""

    def __init__(self, k=0.5, n=2, **extra):
        super().__init__(k=k, n=n, **extra)
        self.keys = ("P0@0",)
        self.inits = getattr(self, "inits", 0) + 1

    def setup_state(self, **kwargs):
        self.seen = kwargs
        return getattr(self, "runner", None)


class Uninitialized(TimeStepper):
    def __init__(self):
        pass


@pytest.fixture
def component():
    return Component("device", basic_technology())


@pytest.fixture(autouse=True)
def default_steppers():
    saved = config.default_time_steppers
    yield
    config.default_time_steppers = saved


# --- construction and registration -------------------------------------------------------------------

def test_construction_stores_the_keywords():
    with pytest.raises(RuntimeError, match=r"^'TimeStepper.__init__\(\)' takes no positional arguments. "):
        TimeStepper(1)
    bare = TimeStepper()
    assert bare.parametric_kwargs == {} and bare.parametric_function == "__init__"
    assert repr(bare) == "TimeStepper()" and str(bare) == "TimeStepper"
    stepper = Gain(k=0.25, label="x")
    assert repr(stepper) == "Gain(k=0.25, n=2, label='x')" and str(stepper) == "Gain"
    # A second run of the base initializer re-parametrises the same core.
    identity = stepper._id
    TimeStepper.__init__(stepper, k=1)
    assert stepper.parametric_kwargs == {"k": 1} and stepper._id == identity


def test_registration():
    class First(TimeStepper):
        pass

    class Second(TimeStepper):
        pass

    registry = ext._time_stepper_registry
    with pytest.raises(TypeError, match=r"^Argument 1 is not a subclass of 'TimeStepper'.$"):
        ext.register_time_stepper_class(First, Model, Second)
    assert registry["First"] is First and "Second" not in registry
    renamed = type("First", (TimeStepper,), {})
    assert ext.register_time_stepper_class(Second, renamed) is None
    assert registry["First"] is renamed and registry["Second"] is Second
    with pytest.raises(TypeError, match=r"^Argument 0 is not a subclass of 'TimeStepper'.$"):
        ext.register_time_stepper_class(Gain())


# --- setup --------------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, error, message", [
    (lambda s, c: s.setup(), RuntimeError, r"^Missing required argument 'time_step'.$"),
    (lambda s, c: s.setup(time_step=1e-12), RuntimeError, r"^Missing required argument 'component'.$"),
    (lambda s, c: s.setup(c, 0), ValueError, r"^'time_step' must be positive.$"),
    (lambda s, c: s.setup(c, float("nan")), ValueError, r"^'time_step' must be positive.$"),
    (lambda s, c: s.setup(c, 1e-12, carrier_frequency=-1), ValueError, r"^'carrier_frequency' cannot be negative.$"),
    (lambda s, c: s.setup("device", 1e-12), TypeError, r"^Argument 'component' must be a Component instance.$"),
    (lambda s, c: Uninitialized().setup(c, 1e-12), RuntimeError, r"^TimeStepper instance is not initialized in "),
])
def test_setup_argument_errors(component, call, error, message):
    with pytest.raises(error, match=message):
        call(Gain(), component)


def test_setup_calls_setup_state_with_every_argument(component, capfd):
    stepper = Gain()
    assert stepper.setup(component=component, time_step=2e-12, carrier_frequency=1e14, extra=3) is stepper
    assert stepper.seen == {"component": component, "time_step": 2e-12, "carrier_frequency": 1e14,
                            "show_progress": True, "extra": 3}
    assert (stepper._verilog_a_component, stepper._verilog_a_time_step,
            stepper._verilog_a_carrier_frequency) == (component, 2e-12, 1e14)
    stepper.setup(component, 1e-12, 5, show_progress=0)  # extra positional arguments are ignored
    assert stepper.seen["carrier_frequency"] == 0.0 and stepper.seen["show_progress"] is False
    assert capfd.readouterr().out == ""  # no runner, no progress line


def test_setup_follows_a_runner_with_its_progress_line(component, capfd):
    stepper = Gain()
    statuses = [{"message": "running", "progress": p} for p in (42.9, 250, -5, 7)]
    stepper.runner = Runner(statuses + [{"message": "success", "progress": 100}])
    stepper.setup(component, 1e-12)
    assert capfd.readouterr().out == ("Progress: 42% /\rProgress: 100% |\rProgress: 0% \\\rProgress: 7% -\r"
                                      "Progress: 100% \n")
    stepper.runner = Runner([{"message": "running", "progress": 1}, {"message": "success", "progress": 100}])
    stepper.setup(component, 1e-12, show_progress=False)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("status, message, output", [
    ({"message": "error", "progress": 0, "error": "boom"}, r"^Time stepper setup resulted in error: boom$",
     "Progress: error\n"),
    ({"message": "error", "progress": 0}, r"^Time stepper setup resulted in error.$", "Progress: error\n"),
    ({"message": "done", "progress": 0},
     r"^Time stepper status 'message' must be one of 'success', 'error', or 'running' \(found 'done'\).$",
     "Progress: error\n"),
    ({"message": "running"}, r"^Model status dictionary must contain keys 'message' and 'progress'.$", ""),
])
def test_failed_setup_runners(component, capfd, status, message, output):
    stepper = Gain()
    stepper.runner = Runner([status])
    with pytest.raises(RuntimeError, match=message):
        stepper.setup(component, 1e-12)
    assert capfd.readouterr().out == output
    assert not hasattr(stepper, "_verilog_a_time_step")


@pytest.mark.parametrize("disposition, outcome", [
    ("default_int_handler", "interrupted"),
    ("SIG_IGN", "completed"),  # a process that ignores SIGINT is not interrupted
])
def test_setup_lets_a_keyboard_interrupt_through(disposition, outcome):
    # The runner's status is a plain attribute, so no Python code runs while setup polls: only the
    # setup loop itself can notice the signal. The child sets SIGINT's disposition itself (a runner
    # started in the background hands it down ignored) and signals once the poll has begun, that is
    # once `setup_state` has returned. SIGUSR1, sent after SIGINT, ends a poll that SIGINT did not.
    run = run_limited(f"""
        import os, signal, sys, threading, time
        from veltrix import Component, basic_technology
        from veltrix.extension import TimeStepper

        class Forever:
            status = {{"message": "running", "progress": 1}}

        def finish(*args):
            Forever.status = {{"message": "success", "progress": 100}}

        def signal_once_polling():
            main = threading.main_thread().ident
            while sys._current_frames()[main].f_code.co_name != "<module>":
                time.sleep(0.001)
            # Both to the main thread, which takes pending signals lowest number first: SIGINT
            # is always seen (or ignored) before SIGUSR1 ends the poll.
            signal.pthread_kill(main, signal.SIGINT)
            signal.pthread_kill(main, signal.SIGUSR1)

        class Stuck(TimeStepper):
            def setup_state(self, **kwargs):
                threading.Thread(target=signal_once_polling).start()
                return Forever()

        signal.signal(signal.SIGINT, signal.{disposition})
        signal.signal(signal.SIGUSR1, finish)
        try:
            Stuck().setup(Component("c", basic_technology()), 1e-12, show_progress=False)
            print("completed")
        except KeyboardInterrupt:
            print("interrupted")
    """, seconds=60)
    assert run.returncode == 0, run.stderr
    assert run.lines == [outcome]


# --- copies, updates, text forms and equality -----------------------------------------------------------

def test_copies_come_from_the_class_and_the_keywords():
    stepper = Gain(k=[1, 2])
    stepper.properties.tag = 1
    shallow, deep = copy.copy(stepper), copy.deepcopy(stepper)
    for result in (shallow, deep):
        assert type(result) is Gain and result.inits == 1 and result.parametric_kwargs == {"k": [1, 2], "n": 2}
        assert not hasattr(result, "seen") and len(result.properties) == 0
        assert result != stepper and result._id != stepper._id
    assert shallow.parametric_kwargs["k"] is stepper.parametric_kwargs["k"]
    assert deep.parametric_kwargs["k"] is not stepper.parametric_kwargs["k"]
    with pytest.raises(TypeError, match=r"^Deepcopy memo must be a dictionary.$"):
        stepper.__deepcopy__([])
    stepper.parametric_kwargs = None
    with pytest.raises(RuntimeError, match=r"^Missing parametric data in time stepper.$"):
        copy.copy(stepper)


def test_a_core_copy_keeps_properties_and_compares_equal():
    stepper = Gain(k=3)
    stepper.properties.tag = [1, 2.5]
    model = Model()
    model.time_stepper = stepper
    copied = copy.deepcopy(model).time_stepper
    assert copied is not stepper and type(copied) is Gain
    assert copied == stepper and copied.properties.tag == (1, 2.5)


def test_equality():
    base = Gain(k=1)
    assert base == Gain(k=1) and not base != Gain(k=1)
    other_class = type("Other", (Gain,), {})(k=1)
    marked = Gain(k=1)
    marked.properties.tag = 2
    for different in (Gain(k=2), other_class, marked):
        assert base != different and not base == different
    assert base != 3 and not base == "Gain"
    with pytest.raises(TypeError):
        base < Gain()
    with pytest.raises(TypeError, match="unhashable"):
        hash(base)


def test_update_reruns_the_initializer_with_merged_keywords():
    stepper = Gain(k=0.5, n=2)
    stepper.seen = "kept"
    assert stepper.update(k=0.3) is stepper
    assert stepper.parametric_kwargs == {"k": 0.3, "n": 2} and stepper.inits == 2 and stepper.seen == "kept"
    stepper.parametric_function = None
    with pytest.raises(RuntimeError, match=r"^Missing parametric data in time stepper.$"):
        stepper.update(k=1)


class Unprintable:
    def __repr__(self):
        return 3


@pytest.mark.parametrize("kwargs, message", [
    (None, r"^Invalid 'parametric_kwargs' in time stepper.$"),
    ({1: 2}, r"^Invalid 'parametric_kwargs' key in time stepper.$"),
    ({"x": Unprintable()}, r"^Invalid value repr.$"),
])
def test_repr_errors(kwargs, message):
    stepper = TimeStepper()
    stepper.parametric_kwargs = kwargs
    with pytest.raises(RuntimeError, match=message):
        repr(stepper)


def test_uninitialized_instances_refuse_what_needs_the_core():
    stepper = Uninitialized()
    assert repr(stepper) == "Uninitialized(<uninitialized>)"
    for use in (copy.copy, copy.deepcopy, lambda s: s.update(), lambda s: s.properties, lambda s: s._id):
        with pytest.raises(RuntimeError, match=r"^TimeStepper instance is not initialized in "):
            use(stepper)
    assert stepper != Gain() and stepper == stepper


# --- attributes ------------------------------------------------------------------------------------------

def test_properties_and_identity():
    stepper = Gain()
    properties = stepper.properties
    stepper.properties = Properties(a=1)
    assert properties.a == 1  # the object handed out earlier sees the new entries
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'.$"):
        stepper.properties = {"a": 1}
    value = uuid.uuid4()
    for text in (str(value), value.hex, "{" + str(value).upper() + "}", "{" + value.hex + "}"):
        stepper._id = text
        assert stepper._id == str(value)
    with pytest.raises(RuntimeError, match=r"^invalid uuid string$"):
        stepper._id = value.hex[:31]


def test_path_delays():
    stepper = Gain()
    assert stepper.path_delays is None
    delays = {("P0@0", "P1@0"): 2, ("P1@0", "P0@0"): 0}
    stepper.path_delays = delays
    assert stepper.path_delays is delays
    for value, error, message in [
        ([1], TypeError, r"^'path_delays' must be None or a dict mapping \(input key, output key\) tuples"),
        ({("P0@0",): 1}, TypeError, r"^'path_delays' keys must be \(input key, output key\) tuples.$"),
        ({("P0@0", 1): 1}, TypeError, r"^'path_delays' keys must be \(input key, output key\) tuples.$"),
        ({("a", "b"): 1, ("a", "c"): -1}, ValueError, r"^'path_delays' values cannot be negative.$"),
        ({("a", "b"): 1.5}, TypeError, "integer"),
    ]:
        with pytest.raises(error, match=message):
            stepper.path_delays = value
        assert stepper.path_delays is delays
    del stepper.path_delays
    assert stepper.path_delays is None


# --- models that hold steppers ------------------------------------------------------------------------------

def test_models_hold_and_set_up_steppers(component):
    model = Model()
    stepper = Gain(k=2)
    model.time_stepper = stepper
    assert model.time_stepper is stepper
    with pytest.raises(TypeError, match=r"^'time_stepper' is not initialized"):
        model.time_stepper = Uninitialized()
    component.add_model(model)
    for ready in (model.setup_time_stepper(component, 1e-12, carrier_frequency=1e14,
                                           time_stepper_kwargs={"extra": 1}),
                  component.setup_time_stepper(1e-12, carrier_frequency=1e14)):
        assert type(ready) is Gain and ready is not stepper and ready == stepper
        assert ready.seen["component"] is component and ready._verilog_a_carrier_frequency == 1e14
    assert not hasattr(stepper, "seen")  # the model's own stepper is never set up
    assert copy.copy(model).time_stepper == stepper


def test_default_steppers_by_class_name_then_star():
    class Named(Model):
        pass

    by_name, fallback = Gain(k=1), Gain(k=2)
    config.default_time_steppers = {"Named": by_name, "*": fallback}
    assert Named().time_stepper is by_name and Model().time_stepper is fallback
    config.default_time_steppers = {"Named": "not a stepper", "*": fallback}
    assert Named().time_stepper is fallback
    config.default_time_steppers = {}
    with pytest.raises(RuntimeError, match=r"^No default time stepper defined.$"):
        Named().time_stepper


# --- collection -------------------------------------------------------------------------------------------

def test_steppers_are_collected():
    stepper = Gain()
    stepper.cycle = stepper
    watched = weakref.ref(stepper)
    del stepper
    gc.collect()
    assert watched() is None
    # Held by a model, a stepper lives as long as the model. The collection that frees the model
    # leaves the stepper to the next one.
    model = Model()
    model.time_stepper = Gain()
    held = weakref.ref(model.time_stepper)
    gc.collect()
    assert held() is not None
    del model
    gc.collect()
    gc.collect()
    assert held() is None
