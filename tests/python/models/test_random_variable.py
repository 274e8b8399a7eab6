"""Random variables: kinds, sampling by cumulative probability, copies, text forms, parents and
their collection."""

import copy
import gc
import math
import weakref

import numpy as np
import pytest

from veltrix import Component, LumpedModel, Model, RandomVariable, basic_technology


@pytest.mark.parametrize(
    "kwargs, kind, size, value, spec",
    [
        (dict(value=0.5), "fixed", 1, 0.5, {"value": 0.5}),
        (dict(value=0.5, stdev=0), "fixed", 1, 0.5, {"value": 0.5}),
        (dict(value=0.5, stdev=0.0), "fixed", 1, 0.5, {"value": 0.5}),
        (dict(value=0.5, stdev=0j), "fixed", 1, 0.5, {"value": 0.5}),
        (dict(value=0.5, stdev=0.01), "normal", None, None, {"value": 0.5, "stdev": 0.01}),
        (dict(value=0.5, stdev="x"), "normal", None, None, {"value": 0.5, "stdev": "x"}),
        (dict(values=[3]), "fixed", 1, 3, {"value": 3}),
        (dict(values=[1, 2, 3]), "discrete", 3, None, {"values": (1, 2, 3)}),
        (dict(value_range=(2, 4)), "uniform", None, None, {"value_range": (2, 4)}),
    ],
)
def test_kinds(kwargs, kind, size, value, spec):
    v = RandomVariable("w", **kwargs)
    assert v.type == kind
    assert v.size() == size
    assert v.value == value
    assert v.value_spec == spec
    assert v.name == "w" and v.parent is None


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        (("w",), {}, RuntimeError, "One of 'value', 'values', or 'value_range' must be specified."),
        (("w",), dict(values=[1, 2], stdev=1), RuntimeError, "Argument 'stdev' can only be specified with 'value'."),
        (("w",), dict(value=1, values=[1, 2]), RuntimeError, "Only one of 'value', 'values', or 'value_range'"),
        (("w",), dict(values=[1], value_range=(1, 2)), RuntimeError, "Only one of"),
        ((3,), dict(value=1), TypeError, "Argument 'name' must be a string."),
        (("w", 5), dict(value=1), TypeError, "Argument 'parent' must be None, or a Component, Technology, or Model"),
        (("w",), dict(values=[]), TypeError, "'values' must be a sequence with length greater than 0."),
        (("w",), dict(values=5), TypeError, "'values' must be a sequence with length greater than 0."),
        (("w",), dict(value_range=(1, 2, 3)), TypeError, "'value_range' must be a sequence with length 2."),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        RandomVariable(*args, **kwargs)


VALUE_MESSAGE = "Argument 'value' must be a finite number."
STDEV_MESSAGE = "Argument 'stdev' must be a finite, non-negative number."
RANGE_MESSAGE = "Argument 'value_range' must be two finite numbers, the lower one first."


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(value=math.inf), VALUE_MESSAGE),
        (dict(value=-math.inf, stdev=1.0), VALUE_MESSAGE),
        (dict(value=np.float32("nan"), stdev=1.0), VALUE_MESSAGE),
        (dict(value=1.0, stdev=math.nan), STDEV_MESSAGE),
        (dict(value=1.0, stdev=-1), STDEV_MESSAGE),
        (dict(value=1.0, stdev=math.inf), STDEV_MESSAGE),
        (dict(value=1.0, stdev=np.float64(-0.5)), STDEV_MESSAGE),
        (dict(value_range=(math.nan, 1)), RANGE_MESSAGE),
        (dict(value_range=(0, math.inf)), RANGE_MESSAGE),
        (dict(value_range=[4, 2]), RANGE_MESSAGE),
    ],
)
def test_values_the_distributions_cannot_draw_from_are_refused(kwargs, message):
    with pytest.raises(ValueError) as raised:
        RandomVariable("w", **kwargs)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "kwargs, spec",
    [
        # Objects that are no real numbers keep their own arithmetic and are not judged.
        (dict(value=complex(math.inf, 0), stdev=1.0), {"value": complex(math.inf, 0), "stdev": 1.0}),
        (dict(value="wide", stdev="x"), {"value": "wide", "stdev": "x"}),
        (dict(value_range=("a", "b")), {"value_range": ("a", "b")}),
        # A range of one point is usable.
        (dict(value_range=(3, 3)), {"value_range": (3, 3)}),
    ],
)
def test_values_kept_as_given(kwargs, spec):
    assert RandomVariable("w", **kwargs).value_spec == spec


def test_keyword_only_values():
    with pytest.raises(TypeError):
        RandomVariable("w", None, 0.5)


@pytest.mark.parametrize("cdf, expected", [(0, 1), (0.34, 2), (0.67, 3), (1, 3), (0.3333, 1)])
def test_discrete_sampling(cdf, expected):
    v = RandomVariable("w", values=[1, 2, 3])
    assert v.set_by_cdf(cdf) == expected
    assert v.value == expected


def test_continuous_sampling():
    assert RandomVariable("w", value_range=(2, 4)).set_by_cdf(0.25) == 2.5
    normal = RandomVariable("w", value=0, stdev=1)
    assert normal.set_by_cdf(0.5) == 0.0
    high = normal.set_by_cdf(1.0)
    assert 8.0 < high < 8.5
    assert normal.set_by_cdf(0) == pytest.approx(-8.222, abs=1e-3)
    assert RandomVariable("w", value=10, stdev=2).set_by_cdf(0.975) == pytest.approx(10 + 2 * 1.959964, rel=1e-6)
    fixed = RandomVariable("w", value=7)
    assert fixed.set_by_cdf(0.3) == 7


@pytest.mark.parametrize("cdf", [-0.1, 1.5])
def test_cdf_range(cdf):
    v = RandomVariable("w", value_range=(0, 1))
    v.set_by_cdf(0.5)
    with pytest.raises(ValueError, match="CDF value out of range 0 - 1."):
        v.set_by_cdf(cdf)
    assert v.value == 0.5


@pytest.mark.parametrize("make", [
    lambda: RandomVariable("w", values=[1, 2]),  # would select outside the values
    lambda: RandomVariable("w", value=0, stdev=1),  # would become a NaN value
    lambda: RandomVariable("w", value_range=(0, 1)),
    lambda: RandomVariable("w", value=7),
], ids=["discrete", "normal", "uniform", "fixed"])
def test_a_nan_cdf_is_out_of_range_for_every_kind(make):
    v = make()
    v.set_by_cdf(0.5)
    before = v.value
    with pytest.raises(ValueError, match="^CDF value out of range 0 - 1.$"):
        v.set_by_cdf(math.nan)
    assert v.value == before


def test_text_forms():
    assert str(RandomVariable("width", value=0.5, stdev=0.01)) == "Normal random variable 'width'"
    assert repr(RandomVariable("width", value=0.5, stdev=0.01)) == "RandomVariable('width', **{'value': 0.5, 'stdev': 0.01})"
    assert repr(RandomVariable("w", value_range=(2, 4))) == "RandomVariable('w', **{'value_range': (2, 4)})"
    assert str(RandomVariable("w", values=[1, 2])) == "Discrete random variable 'w'"


def test_equality():
    assert RandomVariable("w", value=1) == RandomVariable("w", value=1)
    assert RandomVariable("w", value=1) != RandomVariable("v", value=1)
    assert RandomVariable("w", values=[1, 2]) != RandomVariable("w", value_range=(1, 2))
    a, b = RandomVariable("w", values=[1, 2]), RandomVariable("w", values=[1, 2])
    a.set_by_cdf(0)
    assert a != b
    assert RandomVariable("w", value=1).__eq__(1) is NotImplemented
    with pytest.raises(TypeError):
        hash(a)


def test_copies():
    spec = [1, 2]
    v = RandomVariable("w", value=spec)
    v.properties.note = 1
    shallow = copy.copy(v)
    deep = copy.deepcopy(v)
    assert shallow == v and deep == v
    assert shallow.value is spec
    assert deep.value == spec and deep.value is not spec
    assert shallow._id != v._id
    assert len(shallow.properties) == 0


@pytest.mark.parametrize("kwargs, pick", [
    ({"value_range": ([0], [1])}, lambda spec: spec["value_range"][0]),
    ({"value": [1], "stdev": [0.5]}, lambda spec: spec["value"]),
    ({"values": [[1], [2], [3]]}, lambda spec: spec["values"][2]),
])
def test_deep_copies_of_tuple_payloads(kwargs, pick):
    # The payload of these kinds is a tuple: it is copied as one object, not spread into arguments.
    v = RandomVariable("w", **kwargs)
    deep = copy.deepcopy(v)
    assert deep == v and deep.value_spec == v.value_spec
    assert pick(deep.value_spec) == pick(v.value_spec) and pick(deep.value_spec) is not pick(v.value_spec)
    assert pick(copy.copy(v).value_spec) is pick(v.value_spec)


def test_attributes():
    v = RandomVariable("w", value=1)
    v.name = "x"
    assert v.name == "x"
    with pytest.raises(TypeError, match="'name' must be a string."):
        v.name = 1
    with pytest.raises(TypeError):
        del v.name
    with pytest.raises(TypeError, match="'parent' must be None"):
        v.parent = 3
    v.parent = None
    assert v.parent is None
    with pytest.raises(AttributeError):
        v.value = 3


class Parametric(Model):
    def __init__(self, gain=1.0):
        super().__init__(gain=gain)


@pytest.mark.parametrize("make", [lambda: Component("c", basic_technology()), Parametric, LumpedModel,
                                  basic_technology])
def test_every_owner_kind_can_be_a_parent(make):
    owner = make()
    v = RandomVariable("w", owner, value=1)
    assert v.parent is owner
    v.parent = None
    v.parent = owner
    assert v.parent is owner


def test_a_model_and_the_variables_it_parents_are_collected():
    model = Parametric()
    model.random_variables = [RandomVariable("gain", value=1.0, stdev=0.1)]
    (variable,) = model.random_variables
    assert variable.parent is model
    alive = weakref.ref(model)
    del model, variable
    gc.collect()
    assert alive() is None


def test_reinitialising_replaces_the_core():
    v = RandomVariable("w", value=1)
    first_id = v._id
    v.__init__("x", values=[1, 2])
    assert v.type == "discrete" and v._id != first_id
    with pytest.raises(RuntimeError):
        v.__init__("x")
    assert v.type == "discrete"


def test_uninitialised_object():
    v = RandomVariable.__new__(RandomVariable)
    with pytest.raises(RuntimeError):
        v.size()
    with pytest.raises(RuntimeError):
        str(v)
