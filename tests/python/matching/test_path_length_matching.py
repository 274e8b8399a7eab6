"""The PathLengthMatching type: construction with its checks and validation messages, attributes and
their setters, text forms, comparison, copies, the stored forms through every storage route, and
the matching groups that `_route_auto` accepts."""

import copy
import json
import math
import pathlib
import struct
import sys

import numpy as np
import pytest

import veltrix
from veltrix import Interpolator, PathLengthMatching, Properties
from storage_routes import ROUTES, exported_document

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "routing"))
from route_sections import TECHNOLOGY, SectionFactories, place, route_auto_arguments, terminal  # noqa: E402


def index(values=(2.4, 2.5)):
    return Interpolator([0.0, 1.0], list(values))


ATTRIBUTES = ["nets", "target", "offsets", "objective", "index", "frequency", "tolerance", "bends", "min_gap",
              "strict"]


def attributes(m):
    return {name: getattr(m, name) for name in ATTRIBUTES}


# --- construction -----------------------------------------------------------------------------------

def test_defaults():
    assert attributes(PathLengthMatching()) == {
        "nets": (), "target": None, "offsets": None, "objective": "length", "index": None, "frequency": None,
        "tolerance": 0.001, "bends": "free", "min_gap": None, "strict": False}


def test_documentation():
    assert PathLengthMatching.__text_signature__ == (
        '(nets=(), *, target=None, offsets=None, objective="length", index=None, frequency=None, '
        'tolerance=None, bends="free", min_gap=None, strict=False)')
    assert "route_auto" in PathLengthMatching.__doc__ and "match_path_lengths" in PathLengthMatching.__doc__
    assert PathLengthMatching.copy.__doc__.startswith("Create a copy of this specification.")


def test_every_argument_by_keyword_and_by_position():
    f = index()
    by_keyword = PathLengthMatching(nets=np.array([3, 1], dtype=np.int32), target=[10, 20], offsets=np.array([1.5, 0]),
                                    objective="phase", index=f, frequency=None, tolerance=0.01, bends="equal_added",
                                    min_gap=2, strict=1)
    assert attributes(by_keyword) == {
        "nets": (3, 1), "target": (10.0, 20.0), "offsets": (1.5, 0.0), "objective": "phase", "index": f,
        "frequency": None, "tolerance": 0.01, "bends": "equal_added", "min_gap": 2.0, "strict": True}
    assert by_keyword.index is f  # shared, not copied
    by_position = PathLengthMatching([3, 1], [10, 20], [1.5, 0], "phase", f, None, 0.01, "equal_added", 2, True)
    assert by_position == by_keyword


@pytest.mark.parametrize("target, expected", [
    (5, 5.0), ([5], 5.0), ([5, 6], (5.0, 6.0)), (np.array([7.0]), 7.0), (np.float32(2.5), 2.5), (None, None),
    ([], None)])
def test_target_forms(target, expected):
    value = PathLengthMatching([0, 1], target=target).target
    assert value == expected and type(value) is type(expected)


def test_offsets_of_one_value_read_as_a_tuple():
    assert PathLengthMatching([4], offsets=[1]).offsets == (1.0,)
    assert PathLengthMatching([4], offsets=2).offsets == (2.0,)


@pytest.mark.parametrize("kwargs, error, message", [
    ({"nets": [0, 1, 1]}, ValueError, "Net index 1 repeated in 'nets'."),
    ({"nets": [-1]}, ValueError, "Net indices in 'nets' must be non-negative."),
    ({"nets": [0, 1, 2], "target": [1, 2]}, ValueError,
     "'target' must be a single value or one value per net (3), not 2."),
    ({"nets": [0, 1], "offsets": [1, 2, 3]}, ValueError, "'offsets' must have one value per net (2), not 3."),
    ({"objective": "phase"}, ValueError,
     "Objective 'phase' requires 'index' -- an interpolator over curvature holding n_eff values -- or "
     "'frequency', to mode-solve one from the route's own cross-section."),
    ({"objective": "group_delay"}, ValueError,
     "Objective 'group_delay' requires 'index' -- an interpolator over curvature holding n_group values -- or "
     "'frequency', to mode-solve one from the route's own cross-section."),
    ({"frequency": 1e14}, ValueError, "'frequency' is only used by the optical objectives."),
    ({"index": index()}, ValueError, "'index' is only used by the optical objectives."),
    ({"objective": "phase", "frequency": -1}, ValueError, "'frequency' cannot be negative."),
    ({"tolerance": -1}, ValueError, "'tolerance' cannot be negative."),
    ({"min_gap": -1}, ValueError, "'min_gap' cannot be negative."),
    ({"objective": "delay"}, ValueError, "Argument 'objective' must be 'length', 'phase', or 'group_delay'."),
    ({"bends": "same"}, ValueError, "Argument 'bends' must be 'free', 'equal_added', or 'equal'."),
    ({"index": [1, 2]}, TypeError, "Argument 'index' must be an Interpolator or None."),
    ({"tolerance": "small"}, TypeError, "Argument 'tolerance' must be a number or None."),
    ({"min_gap": [1]}, TypeError, "Argument 'min_gap' must be a number or None."),
    ({"nets": 3}, TypeError, "'nets' must be a sequence of numbers."),
    ({"nets": [0, 1.5]}, RuntimeError, "Error parsing item 'nets[1]'."),
    ({"nets": np.array([0.0, 1.0])}, RuntimeError, "Error parsing item 'nets[0]'."),
    ({"nets": [np.array([1, 2])]}, RuntimeError, "Cannot convert array 'nets[0]' to number."),
    ({"target": "far"}, RuntimeError, "Error parsing item 'target[0]'."),
    ({"offsets": {1: 2}}, TypeError, "'offsets' must be a sequence of numbers."),
    # Values the matcher's arithmetic cannot use: a NaN or an infinity would otherwise pass as unset
    # or as a target no route reaches.
    ({"target": math.nan}, ValueError, "Argument 'target' must hold finite values."),
    ({"target": [5, math.inf]}, ValueError, "Argument 'target' must hold finite values."),
    ({"target": np.array([-math.inf])}, ValueError, "Argument 'target' must hold finite values."),
    ({"target": -5}, ValueError, "Argument 'target' cannot be negative."),
    ({"nets": [0, 1], "target": [5, -1e-9]}, ValueError, "Argument 'target' cannot be negative."),
    ({"offsets": [1, math.nan]}, ValueError, "Argument 'offsets' must hold finite values."),
    ({"tolerance": math.nan}, ValueError, "Argument 'tolerance' must be finite."),
    ({"tolerance": math.inf}, ValueError, "Argument 'tolerance' must be finite."),
    ({"min_gap": math.nan}, ValueError, "Argument 'min_gap' must be finite."),
    ({"min_gap": math.inf}, ValueError, "Argument 'min_gap' must be finite."),
    ({"objective": "phase", "index": index(), "frequency": math.nan}, ValueError,
     "Argument 'frequency' must be finite."),
    ({"objective": "phase", "frequency": math.inf}, ValueError, "Argument 'frequency' must be finite."),
])
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error) as info:
        PathLengthMatching(**kwargs)
    assert str(info.value) == message


def test_argument_types_of_the_parser():
    with pytest.raises(TypeError):
        PathLengthMatching(objective=1)
    with pytest.raises(TypeError):
        PathLengthMatching(colour="red")


def test_valid_edge_groups():
    assert PathLengthMatching(target=[1, 2, 3], offsets=[1, 2]).target == (1.0, 2.0, 3.0)
    # 0 is the unset value of the optional numbers, and offsets are credits of either sign.
    unset = PathLengthMatching(tolerance=0, min_gap=0, frequency=0)
    assert (unset.tolerance, unset.min_gap, unset.frequency) == (0.001, None, None)
    assert PathLengthMatching([0, 1], target=[0, 3], offsets=[-2.5, 0]).offsets == (-2.5, 0.0)
    assert PathLengthMatching(np.array([True, False])).nets == (1, 0)
    assert PathLengthMatching([0, 1, 2], target=7).target == 7.0
    assert PathLengthMatching(objective="group_delay", frequency=1.9e14).frequency == 1.9e14


def test_failed_reinitialisation_keeps_the_record():
    m = PathLengthMatching([2, 3], target=4)
    with pytest.raises(ValueError):
        m.__init__([1, 1])
    assert m.nets == (2, 3) and m.target == 4.0
    m.__init__([5])
    assert m.nets == (5,) and m.target is None


def test_uninitialised_object_raises():
    m = PathLengthMatching.__new__(PathLengthMatching)
    for name in ATTRIBUTES + ["properties", "_id"]:
        with pytest.raises(RuntimeError):
            getattr(m, name)
    with pytest.raises(RuntimeError):
        m.nets = [1]
    with pytest.raises(RuntimeError):
        repr(m)
    with pytest.raises(RuntimeError):
        m.copy()


# --- attributes -------------------------------------------------------------------------------------

def test_setters_check_their_own_value_only():
    m = PathLengthMatching()
    m.nets = [1, 2, 4]
    m.objective = "phase"  # without index or frequency
    m.target = [1, 2]  # a count that does not fit the nets
    assert m.nets == (1, 2, 4) and m.objective == "phase" and m.tolerance == 0.005 and m.target == (1.0, 2.0)
    m.objective = "group_delay"
    assert m.tolerance == 0.01
    # net indices themselves follow the constructor's rule
    for nets, message in (([1, 1], "Net index 1 repeated in 'nets'."),
                          ([0, -4], "Net indices in 'nets' must be non-negative.")):
        with pytest.raises(ValueError) as raised:
            m.nets = nets
        assert str(raised.value) == message and m.nets == (1, 2, 4)


@pytest.mark.parametrize("name", ["frequency", "tolerance", "min_gap"])
def test_optional_numbers(name):
    m = PathLengthMatching()
    setattr(m, name, 3)
    assert getattr(m, name) == 3.0
    setattr(m, name, None)
    unset = getattr(m, name)
    setattr(m, name, 3)
    delattr(m, name)
    assert getattr(m, name) == unset
    assert unset == (0.001 if name == "tolerance" else None)
    with pytest.raises(ValueError, match=f"^Argument '{name}' cannot be negative.$"):
        setattr(m, name, -1)
    with pytest.raises(TypeError, match=f"^Argument '{name}' must be a number or None.$"):
        setattr(m, name, "x")
    for value in (math.nan, math.inf, -math.inf):
        with pytest.raises(ValueError, match=f"^Argument '{name}' must be finite.$"):
            setattr(m, name, value)
    assert getattr(m, name) == unset


def test_tolerance_reports_the_default_of_the_objective_when_unset():
    m = PathLengthMatching(tolerance=0.2)
    m.tolerance = 0
    assert m.tolerance == 0.001
    m.objective = "phase"
    assert m.tolerance == 0.005


def test_lists_keep_their_values_on_a_failed_assignment():
    m = PathLengthMatching([1, 2], target=[3, 4], offsets=[5, 6])
    for name in ("nets", "target", "offsets"):
        before = getattr(m, name)
        with pytest.raises(RuntimeError):
            setattr(m, name, [1, "x"])
        assert getattr(m, name) == before
    for name, value, message in (("target", [1, math.nan], "must hold finite values"),
                                 ("target", -1, "cannot be negative"),
                                 ("offsets", [math.inf, 0], "must hold finite values")):
        before = getattr(m, name)
        with pytest.raises(ValueError, match=f"^Argument '{name}' {message}.$"):
            setattr(m, name, value)
        assert getattr(m, name) == before
    m.target = None
    m.offsets = np.array([1.0])
    del m.nets
    assert (m.nets, m.target, m.offsets) == ((), None, (1.0,))


def test_enumerations_and_index():
    m = PathLengthMatching()
    m.bends = "equal"
    assert m.bends == "equal"
    with pytest.raises(ValueError, match="^Argument 'bends' must be 'free', 'equal_added', or 'equal'.$"):
        m.bends = "none"
    with pytest.raises(ValueError, match="^Argument 'objective' must be 'length', 'phase', or 'group_delay'.$"):
        m.objective = "Length"
    with pytest.raises(TypeError):
        m.objective = 1
    f = index()
    m.index = f
    assert m.index is f
    with pytest.raises(TypeError, match="^Argument 'index' must be an Interpolator or None.$"):
        m.index = 2.4
    m.index = None
    assert m.index is None
    for name in ("objective", "bends", "index", "strict"):
        with pytest.raises(TypeError):
            delattr(m, name)
    assert m.objective == "length" and m.bends == "equal"


def test_strict_takes_a_truth_value():
    class Unclear:
        def __bool__(self):
            raise ZeroDivisionError

    m = PathLengthMatching()
    m.strict = [1]
    assert m.strict is True
    with pytest.raises(ZeroDivisionError):
        m.strict = Unclear()
    assert m.strict is True


def test_identifier_and_properties():
    m = PathLengthMatching()
    m._id = "{0123456789ABCDEF0123456789abcdef}"
    assert m._id == "01234567-89ab-cdef-0123-456789abcdef"
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        m._id = "abcd"
    m.properties.note = 5
    assert m.properties.note == 5
    with pytest.raises(TypeError):
        m.properties = {"note": 1}


# --- text forms, comparison and copies ----------------------------------------------------------------

@pytest.mark.parametrize("kwargs, text, short", [
    ({}, 'PathLengthMatching(nets=(), target=None, objective="length", tolerance=0.001, bends="free")',
     "PathLengthMatching 0 net(s), length"),
    ({"nets": [0, 1, 2], "bends": "equal", "min_gap": 10},
     'PathLengthMatching(nets=(0, 1, 2), target=None, objective="length", tolerance=0.001, bends="equal", '
     'min_gap=10)', "PathLengthMatching 3 net(s), length"),
    ({"nets": [7], "target": 150},
     'PathLengthMatching(nets=(7,), target=150, objective="length", tolerance=0.001, bends="free")',
     "PathLengthMatching 1 net(s), length"),
    ({"nets": [1, 2], "target": [1e-5, 2.5], "objective": "phase", "frequency": 2e14, "strict": True},
     'PathLengthMatching(nets=(1, 2), target=(1e-05, 2.5), objective="phase", frequency=2e+14, tolerance=0.005, '
     'bends="free", strict=True)', "PathLengthMatching 2 net(s), phase"),
])
def test_text_forms(kwargs, text, short):
    m = PathLengthMatching(**kwargs)
    assert repr(m) == text
    assert str(m) == short


def test_text_form_of_offsets_set_after_construction():
    m = PathLengthMatching([1, 2])
    m.offsets = [3]  # one offset for two nets: setters do not validate
    assert repr(m) == ('PathLengthMatching(nets=(1, 2), target=None, offsets=(3,), objective="length", '
                       'tolerance=0.001, bends="free")')


def test_comparison():
    f = index()
    a = PathLengthMatching([0, 1], target=5, objective="phase", index=f)
    assert a == PathLengthMatching([0, 1], target=5, objective="phase", index=index())
    assert a != PathLengthMatching([0, 1], target=5, objective="phase", index=index((1, 2)))
    assert a != PathLengthMatching([0, 1], target=5, objective="phase", index=f, tolerance=0.005)
    # No NaN reaches a record from Python or stored data (the record's equality, under which a NaN
    # never compares equal, is checked on the record itself).
    assert (a == 1) is False and (a != "a") is True
    with pytest.raises(TypeError):
        a < a  # noqa: B015


def test_copies():
    f = index()
    a = PathLengthMatching([0, 3], objective="group_delay", index=f, min_gap=4)
    a.properties.note = 1
    for made in (a.copy(), copy.copy(a), copy.deepcopy(a), copy.deepcopy([a, a])[0]):
        assert type(made) is PathLengthMatching and made == a
        assert made._id != a._id
        assert made.index is not f and made.index == f
        made.properties.note = 2
        assert a.properties.note == 1


def test_subclass_instances():
    class Group(PathLengthMatching):
        pass

    g = Group([1, 2])
    assert g == PathLengthMatching([1, 2]) and g.nets == (1, 2)


# --- stored forms ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_round_trip(route, tmp_path):
    shared = index()
    first = PathLengthMatching([0, 2], target=[5, 6], offsets=[0.5, -2.0], objective="phase", index=shared,
                               min_gap=3, strict=True)
    first.properties.tag = 7
    second = PathLengthMatching([1], objective="group_delay", index=shared, bends="equal")
    plain = PathLengthMatching()
    (loaded, in_value) = route([first, [second, {"plain": plain}]], tmp_path)
    assert type(loaded) is PathLengthMatching and loaded == first
    assert loaded.properties.tag == 7 and loaded.offsets[1] == -2.0
    assert in_value[0] == second and in_value[1]["plain"] == plain
    assert repr(loaded) == repr(first)


def loaded_with(**members):
    """A PathLengthMatching read from a store document whose entry has the given members."""
    document, entry = exported_document(PathLengthMatching([0, 1]))
    entry.update(members)
    (loaded,), _ = veltrix.extension._import(byte_repr=json.dumps(document).encode())
    return loaded


@pytest.mark.parametrize("member", ["objective", "bends", "tolerance", "min_gap", "frequency"])
@pytest.mark.parametrize("value", ["NaN", -1, [], None])
def test_stored_values_no_constructor_makes_are_refused(member, value):
    with pytest.raises(RuntimeError, match=rf"^Invalid or corrupted JSON data in 'PathLengthMatching': "
                                           rf"member '{member}': "):
        loaded_with(**{member: value})


@pytest.mark.parametrize("members, message", [
    ({"nets": [-1]}, "member 'nets': a net index that is negative or repeated"),
    ({"nets": [0, 0]}, "member 'nets': a net index that is negative or repeated"),
    ({"target": ["NaN"]}, "member 'target': a target that is negative or not finite"),
    ({"target": [-5]}, "member 'target': a target that is negative or not finite"),
    ({"target": ["Infinity"]}, "member 'target': a target that is negative or not finite"),
    ({"offsets": [1, "NaN"]}, "member 'offsets': an offset that is not finite"),
    ({"target": [1, 2, 3]}, "member 'target': a count that does not fit the nets"),
    ({"offsets": [1]}, "member 'offsets': a count that does not fit the nets"),
])
def test_stored_groups_no_constructor_makes_are_refused(members, message):
    with pytest.raises(RuntimeError) as raised:
        loaded_with(**members)
    assert str(raised.value) == "Invalid or corrupted JSON data in 'PathLengthMatching': " + message


def test_stored_counts_fit_a_group_of_every_net():
    assert loaded_with(nets=[], target=[1, 2, 3], offsets=[1]).target == (1.0, 2.0, 3.0)


def test_stored_vxf_values_no_constructor_makes_are_refused(tmp_path):
    # A min_gap of -1 in place of the stored one, whose bytes nothing else in the file holds.
    path = tmp_path / "group.vxf"
    veltrix.write_vxf(path, PathLengthMatching([0, 1], min_gap=12.375))
    data = bytearray(path.read_bytes())
    at = data.index(struct.pack("<d", 12.375))
    data[at:at + 8] = struct.pack("<d", -1.0)
    path.write_bytes(bytes(data))
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted vxf data: a path-length matching min_gap that "
                                           r"is negative or not finite\.$"):
        veltrix.load_full_vxf(path)


def test_json_form():
    _, entry = exported_document(PathLengthMatching([4, 1], target=2, objective="group_delay", frequency=1e14))
    assert entry == {"type": 36, "type_version": "0.0", "nets": [4, 1], "target": [2.0], "offsets": [],
                     "objective": "group_delay", "index": None, "frequency": 1e14, "tolerance": 0.0,
                     "bends": "free", "min_gap": 0.0, "strict": False, "properties": None}
    assert list(entry) == sorted(entry)


# --- matching groups of _route_auto -------------------------------------------------------------------------

def route_auto_with(matching):
    layout = veltrix.Component("top", TECHNOLOGY)
    a = place(terminal(), (0, 0), 180)
    b = place(terminal(), (40, 0), 0)
    layout.add(a, b)
    nets = [((a, "P0", 0), (b, "P0", 0))]
    return veltrix.extension._route_auto(*route_auto_arguments(layout, nets, SectionFactories(),
                                                               matching=matching))


@pytest.mark.parametrize("matching, error, message", [
    ([(0, 5, 1.0, len)], TypeError, "^Matching groups must be 'PathLengthMatching' instances.$"),
    ([(0, PathLengthMatching(), 1.0, 3)], TypeError, "^Matching group measures must be callable.$"),
    ([[0, PathLengthMatching(), 1.0, len]], TypeError, r"^'matching\[0\]' must be a tuple with 4 items.$"),
    ([(0, PathLengthMatching(), "x", len)], TypeError,
     r"^A straight index must be a number or a pair of numbers \(x, y\).$"),
    ([(-1, PathLengthMatching(), 1.0, len)], OverflowError, None),
    (3, TypeError, "^'matching' must be a sequence.$"),
])
def test_route_auto_matching_argument_errors(matching, error, message):
    with pytest.raises(error, match=message):
        route_auto_with(matching)
