"""The TimeSeries type: construction from a dict with its errors, subscripts by key and by time
index, concatenation with + and sum(), comparison, copies, the array views and the writable
attributes; stored series come back equal through vxf files, streams and JSON documents."""

import copy
import json
import math
import uuid
import warnings

import numpy as np
import pytest

import veltrix
import veltrix.extension as ext
from veltrix import Properties, TimeSeries
from limited_child import GIB, allocation_failures_raise, run_limited
from storage_routes import ROUTES, exported_document


def example():
    return TimeSeries({"P0@0": [0, 1, 2, 3], "T1": [-1, -2, -3]}, 1e-10, 5)


# --- construction and views ----------------------------------------------------------------------

def test_example_of_the_docstring():
    ts = example()
    assert len(ts) == 4
    assert ts["T1"].dtype == np.complex128
    assert ts["T1"].tolist() == [-1, -2, -3, 0]
    assert ts[6] == {"P0@0": 1, "T1": -2}
    assert all(type(v) is complex for v in ts[6].values())
    assert ts.times.tolist() == [i * 1e-10 for i in (5, 6, 7, 8)]
    assert ts.time_step == 1e-10 and ts.time_index == 5
    assert list(ts.values) == ["P0@0", "T1"]
    assert ts.values["P0@0"].tolist() == [0, 1, 2, 3]
    keys, raw = ts._raw_data
    assert keys == ["P0@0", "T1"]
    assert raw.shape == (4, 2) and raw.dtype == np.complex128
    assert raw[1].tolist() == [1, -2]
    assert "Time series data." in TimeSeries.__doc__
    assert TimeSeries.__text_signature__ == "(values, time_step, time_index=0)"


def test_keys_are_sorted_by_their_bytes():
    ts = TimeSeries({"b": [1], "a": [2], "B": [3], "P10@0": [4], "P1@0": [5], "é": [6]}, 1.0)
    assert list(ts.values) == ["B", "P10@0", "P1@0", "a", "b", "é"]
    assert ts["é"].tolist() == [6]


def test_series_without_keys_or_samples():
    empty = TimeSeries({}, 1.0)
    assert len(empty) == 1
    assert empty.values == {}
    keys, raw = empty._raw_data
    assert keys == [] and raw.shape == (1, 1) and raw[0, 0] == 0
    assert empty[0] == {}
    hollow = TimeSeries({"x": [], "y": np.array([], dtype=complex)}, 1.0)
    assert len(hollow) == 1 and hollow[0] == {"x": 0, "y": 0}


def test_dict_subclass_and_numpy_sequences_are_accepted():
    class Ordered(dict):
        pass
    ts = TimeSeries(Ordered(a=np.array([1 + 1j, 2])), time_step=0.5, time_index=-2)
    assert ts["a"].tolist() == [1 + 1j, 2]
    assert ts.time_index == -2


@pytest.mark.parametrize("args, error, message", [
    (([("a", [1])], 1.0), TypeError, "'values' must be a dictionary mapping port names to sequences of values."),
    (({1: [1]}, 1.0), TypeError, "Keys in 'values' must be strings."),
    (({"a": [1], 2: [1]}, 1.0), TypeError, "Keys in 'values' must be strings."),
    (({"a": [1]}, "x"), TypeError, None),
    (({"a": [1]},), TypeError, None),
], ids=["list", "integer key", "second key", "time step", "no time step"])
def test_constructor_errors(args, error, message):
    with pytest.raises(error) as info:
        TimeSeries(*args)
    if message:
        assert str(info.value) == message


@pytest.mark.parametrize("value", [1, None, ["x"]], ids=["integer", "None", "text item"])
def test_a_sequence_that_cannot_be_read_names_its_item(value):
    with pytest.raises(Exception) as info:
        TimeSeries({"a": value}, 1.0)
    assert "values['a']" in str(info.value)


def test_failed_reinitialisation_keeps_the_series():
    ts = example()
    with pytest.raises(TypeError):
        ts.__init__({1: [1]}, 1.0)
    assert ts == example()


def test_uninitialised_object_fails_instead_of_proceeding():
    ts = TimeSeries.__new__(TimeSeries)
    for operation in (len, repr, str, lambda t: t["a"], lambda t: t.values, lambda t: t.copy(), lambda t: t + t,
                      lambda t: t + 0, lambda t: 0 + t,
                      lambda t: t == t, lambda t: t.times):
        with pytest.raises(RuntimeError, match="not initialized"):
            operation(ts)


def test_type_properties():
    with pytest.raises(TypeError):
        hash(example())
    with pytest.raises(TypeError):
        class Derived(TimeSeries):
            pass
    ts = example()
    with pytest.raises(TypeError):
        ts["T1"] = [1]
    with pytest.raises(AttributeError):
        ts.anything = 1


def test_series_beyond_the_sample_bound_are_refused_before_allocating():
    # Run apart: were the bound lost, each would allocate 32 GiB of zeros. Every key is padded to the
    # longest sequence, and a concatenation gives every key both lengths. The length of each
    # sequence is checked before any of its values is converted: a broadcast array, one of another
    # element type and a sequence that only claims its length would each be copied or reserved in
    # full first (16 GiB), and the claiming one cannot even give its items.
    result = run_limited("""
        import numpy as np
        from veltrix import TimeSeries

        class Claiming:
            def __len__(self):
                return 2**30 + 1

            def __getitem__(self, index):
                raise AssertionError("an item was read")

        many = {f"k{i}": [] for i in range(2048)}
        for make in (lambda: TimeSeries({**many, "long": np.zeros(2**20)}, 1.0),
                     lambda: TimeSeries({"a": np.broadcast_to(np.complex128(1), (2**30 + 1,))}, 1.0),
                     lambda: TimeSeries({"a": np.broadcast_to(np.float32(1), (2**30 + 1,))}, 1.0),
                     lambda: TimeSeries({"a": np.broadcast_to(np.complex128(1), (2**29 + 1,)), "b": []}, 1.0),
                     lambda: TimeSeries({"a": Claiming()}, 1.0),
                     lambda: TimeSeries(many, 1.0) + TimeSeries({"long": np.zeros(2**20)}, 1.0, 1)):
            try:
                make()
            except (ValueError, RuntimeError) as error:
                print(type(error).__name__, error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == [
        "ValueError Argument 'values' would make a time series of more than 1073741824 samples."] * 5 + [
        "RuntimeError The concatenated time series would hold more than 1073741824 samples."]


@pytest.mark.skipif(not allocation_failures_raise(), reason="no MemoryError under the sanitizers")
def test_samples_within_the_bound_that_cannot_be_allocated_say_how_large():
    # Within the bound the samples are allocated; where memory runs out the MemoryError tells what
    # for and how much. The child's address space is limited to 4 GiB, then, for the joined series,
    # to a quarter GiB more than it holds once both operands are made.
    result = run_limited("""
        import resource
        import numpy as np
        from veltrix import TimeSeries

        class Claiming:
            def __len__(self):
                return 2**29

            def __getitem__(self, index):
                return 0j

        def address_space():
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        return int(line.split()[1]) * 1024

        try:
            TimeSeries({"a": Claiming()}, 1.0)
        except MemoryError as error:
            print(error)
        first = TimeSeries({"a": np.ones(2**24)}, 1.0)
        second = TimeSeries({"a": np.ones(2**24)}, 1.0, 2**24)
        limit = address_space() + (1 << 28)
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        try:
            first + second
        except MemoryError as error:
            print(error)
    """, seconds=60)
    assert result.returncode == 0, result.stderr
    assert result.lines == [
        "Unable to allocate 8.0 GiB for 'values['a']' (536870912 values).",
        "Unable to allocate 512.0 MiB for a time series of 1 row x 33554432 samples."]


# --- subscripts ----------------------------------------------------------------------------------

@pytest.mark.parametrize("index", [4, 9, -(2 ** 63), 2 ** 63 - 1])
def test_time_index_outside_the_series(index):
    with pytest.raises(IndexError) as info:
        example()[index]
    assert str(info.value) == "TimeSeries index out of range (index >= 5 and index < 9)."


@pytest.mark.parametrize("key", [1.5, None, 2 ** 64, (1,)])
def test_keys_that_are_neither_text_nor_integer(key):
    with pytest.raises(TypeError) as info:
        example()[key]
    assert str(info.value) == "TimeSeries keys must be strings or integers."


def test_index_objects_and_missing_texts():
    ts = example()
    assert ts[np.int64(8)] == {"P0@0": 3, "T1": 0}
    assert ts[True + 5] == ts[6]
    with pytest.raises(TypeError) as info:
        ts["P0"]
    assert str(info.value) == "Key not found in TimeSeries."


def test_series_at_the_top_of_the_index_range():
    top = 2 ** 63 - 1
    ts = TimeSeries({"a": [1, 2]}, 1.0, top - 1)
    assert ts[top] == {"a": 2}
    assert ts.times.tolist() == [float(top - 1), float(top)]
    with pytest.raises(IndexError) as info:
        ts[top - 2]
    assert str(info.value) == f"TimeSeries index out of range (index >= {top - 1} and index < {top})."


# --- addition, comparison and copies -------------------------------------------------------------

def test_zero_leaves_the_series_itself():
    ts = example()
    assert ts + 0 is ts and 0 + ts is ts and ts + False is ts
    for other in (1, 0.0, "a", [ts]):
        with pytest.raises(RuntimeError) as info:
            ts + other
        assert str(info.value) == "Operation can only be performed between TimeSeries objects."


def test_addition_concatenates_and_sum_starts_from_zero():
    a = TimeSeries({"a": [1, 2], "b": [3, 4]}, 1e-12, 0)
    b = TimeSeries({"b": [5, 6, 7], "c": [8, 9, 1j]}, 1e-12, 2)
    c = TimeSeries({"a": [-1]}, 1e-12, 5)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        joined = a + b
        assert sum([a, b, c]) == joined + c
    assert list(joined.values) == ["a", "b", "c"]
    assert joined["a"].tolist() == [1, 2, 0, 0, 0]
    assert joined["b"].tolist() == [3, 4, 5, 6, 7]
    assert joined["c"].tolist() == [0, 0, 8, 9, 1j]
    assert joined.time_index == 0 and joined.time_step == 1e-12


def test_a_broken_time_grid_warns_and_joins():
    a = TimeSeries({"a": [1, 2]}, 1.0, -10)
    b = TimeSeries({"a": [3]}, 1.0, 7)
    with pytest.warns(RuntimeWarning) as record:
        joined = a + b
    assert [str(w.message) for w in record] == [
        "'time_index' of second operand (7) does not match the end index of the first (-8)."]
    assert joined.time_index == -10 and joined["a"].tolist() == [1, 2, 3]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            a + b


@pytest.mark.parametrize("steps", [(1e-10, 1e-10 * (1 + 1e-15)), (math.nan, math.nan)], ids=["close", "NaN"])
def test_unequal_time_steps_cannot_be_joined(steps):
    a = TimeSeries({"a": [1]}, steps[0])
    b = TimeSeries({"a": [1]}, steps[1], 1)
    with pytest.raises(RuntimeError) as info:
        a + b
    assert str(info.value) == "Operation can only be performed between TimeSeries with equal 'time_step'."


def test_comparison():
    ts = example()
    assert ts == ts.copy() and not ts != ts.copy()
    assert TimeSeries({"a": [1]}, 1.0) == TimeSeries({"a": [1 + 1e-17]}, 1.0)
    assert TimeSeries({"a": [1]}, 1.0) != TimeSeries({"a": [1 + 1e-15]}, 1.0)
    assert TimeSeries({"a": [1]}, 1.0) != TimeSeries({"a": [1]}, 1.0, 1)
    assert TimeSeries({"a": [1]}, 1.0) != TimeSeries({"b": [1]}, 1.0)
    assert TimeSeries({"a": [math.nan]}, 1.0) != TimeSeries({"a": [math.nan]}, 1.0)
    assert (ts == 5) is False and (ts != 5) is True
    with pytest.raises(TypeError):
        ts < ts


@pytest.mark.parametrize("make_copy", [lambda t: t.copy(), copy.copy, copy.deepcopy, lambda t: t.__deepcopy__(1, x=2)],
                         ids=["copy", "copy.copy", "copy.deepcopy", "arguments ignored"])
def test_copies_are_new_identities(make_copy):
    ts = example()
    ts.properties.tag = [1, "x"]
    copied = make_copy(ts)
    assert copied is not ts and copied == ts
    assert copied._id != ts._id
    assert copied.properties == ts.properties and copied.properties is not ts.properties
    copied.properties.tag = 2
    assert ts.properties.tag != copied.properties.tag


def test_views_are_copies():
    ts = example()
    ts["T1"][0] = 99
    ts.values["T1"][0] = 99
    ts._raw_data[1][0, 1] = 99
    assert ts["T1"][0] == -1


# --- writable attributes -------------------------------------------------------------------------

def test_time_index_shifts_times_and_subscripts():
    ts = example()
    ts.time_index = 7
    assert ts.times.tolist() == [i * 1e-10 for i in (7, 8, 9, 10)]
    assert ts[7] == {"P0@0": 0, "T1": -1}
    with pytest.raises(IndexError):
        ts[5]
    ts.time_index = np.int32(-1)
    assert ts.time_index == -1
    for bad, error in (("1", TypeError), (2 ** 63, OverflowError)):
        with pytest.raises(error):
            ts.time_index = bad
    with pytest.raises(TypeError):
        del ts.time_index
    with pytest.raises(AttributeError):
        ts.time_step = 1.0
    assert ts.time_index == -1


def test_properties_are_copied_in_not_adopted():
    ts = example()
    first = ts.properties
    assert ts.properties is first
    p = Properties(a=1)
    ts.properties = p
    p.a = 2
    assert ts.properties.a == 1
    with pytest.raises(TypeError) as info:
        ts.properties = {"a": 1}
    assert str(info.value) == "Value must be an instance of 'Properties'."
    with pytest.raises(TypeError):
        del ts.properties


@pytest.mark.parametrize("text, accepted", [
    ("{12345678-9abc-DEF0-1234-56789abcdef0}", True),
    ("123456789abcdef0123456789abcdef0", True),
    ("12345678-9abc-def0123456789abcdef0", False),
    ("12345678-9abc-def0-1234-56789abcdef0x", False),
])
def test_identifier_texts(text, accepted):
    ts = example()
    if accepted:
        ts._id = text
        assert ts._id == str(uuid.UUID(text))
    else:
        with pytest.raises(RuntimeError) as info:
            ts._id = text
        assert str(info.value) == "invalid uuid string"
    with pytest.raises(TypeError):
        del ts._id


def test_text_forms():
    ts = TimeSeries({"A": [1, 0.5 - 0.5j], "B": [0, 2j]}, 1e-12, 5)
    assert repr(ts) == 'TimeSeries(values={"A": [1+0j, 0.5-0.5j], "B": [0j, 2j]}, time_step=1e-12, time_index=5)'
    assert str(ts) == "Time series with 2 values of length 2"


# --- stored forms --------------------------------------------------------------------------------

@pytest.mark.parametrize("route", ROUTES, ids=lambda route: route.__name__)
def test_round_trip(route, tmp_path):
    original = example()
    original.properties.tag = 7
    odd = TimeSeries({"n": [math.nan, complex(math.inf, -math.inf)]}, math.inf, -(2 ** 40))
    keyless = TimeSeries({}, 1.0, 3) + TimeSeries({}, 1.0, 4)
    (loaded, in_value) = route([original, [odd, {"k": keyless, "after": example()}]], tmp_path)
    assert type(loaded) is TimeSeries and loaded == original
    assert loaded.properties.tag == 7
    assert repr(in_value[0]) == repr(odd) and in_value[0].time_step == math.inf
    assert in_value[1]["k"] == keyless and len(in_value[1]["k"]) == 2
    assert in_value[1]["after"] == example()


def test_json_form():
    _, entry = exported_document(TimeSeries({"A": [1, 2j, math.nan], "B": [0.5]}, 1e-12, 3))
    assert sorted(entry) == ["keys", "properties", "shape", "time_index", "time_step", "type", "type_version",
                             "values"]
    assert entry["type"] == 30 and entry["type_version"] == "0.0"
    assert entry["shape"] == [2, 3, 2]
    assert entry["values"] == [1, 0, 0.5, 0, 0, 2, 0, 0, "NaN", 0, 0, 0]
    assert entry["keys"] == ["A", "B"]
    assert entry["time_step"] == 1e-12 and entry["time_index"] == 3
    assert entry["properties"] is None


KEYS_OUT_OF_ORDER = [("key_two", "key_one"), ("key_one", "key_one")]


@pytest.mark.parametrize("keys", KEYS_OUT_OF_ORDER)
def test_a_vxf_record_with_keys_no_series_holds_is_refused(keys, tmp_path):
    path = tmp_path / "series.vxf"
    veltrix.write_vxf(path, TimeSeries({"key_one": [1, 2], "key_two": [3, 4]}, 1.0))
    data = path.read_bytes()
    stored = b"\x07key_one\x07key_two"
    assert data.count(stored) == 1
    path.write_bytes(data.replace(stored, b"".join(b"\x07" + key.encode() for key in keys)))
    with pytest.raises(RuntimeError, match=r"^Invalid or corrupted vxf data: time series keys repeated or out of "
                                           r"order\.$"):
        veltrix.load_full_vxf(path)


@pytest.mark.parametrize("member, value, detail", [
    ("keys", list(KEYS_OUT_OF_ORDER[0]), "member 'keys': a key repeated or out of order"),
    ("keys", list(KEYS_OUT_OF_ORDER[1]), "member 'keys': a key repeated or out of order"),
    ("shape", [2.5, 2, 2], "Invalid TimeSeries data."),
    ("shape", [2, 2, 2.5], "Invalid TimeSeries data."),
])
def test_a_json_object_no_series_makes_is_refused(member, value, detail):
    document, entry = exported_document(TimeSeries({"key_one": [1, 2], "key_two": [3, 4]}, 1.0))
    entry[member] = value
    with pytest.raises(RuntimeError) as raised:
        ext._import(byte_repr=json.dumps(document).encode())
    assert str(raised.value) == "Invalid or corrupted JSON data in 'TimeSeries': " + detail


def test_a_json_shape_of_whole_floats_is_read():
    document, entry = exported_document(TimeSeries({"key_one": [1, 2], "key_two": [3, 4]}, 1.0))
    entry["shape"] = [2.0, 2.0, 2.0]
    (loaded,), _ = ext._import(byte_repr=json.dumps(document).encode())
    assert loaded == TimeSeries({"key_one": [1, 2], "key_two": [3, 4]}, 1.0)


def test_stored_shapes_that_would_allocate_without_data_are_refused():
    # Run apart: if the bound went missing, the reader would allocate terabytes of zeros.
    result = run_limited("""
        import json
        import veltrix.extension as ext
        from veltrix import TimeSeries
        _, data = ext._export(TimeSeries({}, 1.0))
        document = json.loads(data)
        ((key, _),) = document["top_content"]
        for shape in ([0, 2 ** 40, 2], [2 ** 63, 2, 2]):
            document["data"][key]["shape"] = shape
            try:
                ext._import(byte_repr=json.dumps(document).encode())
            except Exception as error:
                print(type(error).__name__, error)
    """, seconds=60, memory=2 * GIB)
    assert result.returncode == 0, result.stderr
    assert result.lines == ["RuntimeError Invalid or corrupted JSON data in 'TimeSeries': Invalid TimeSeries data."] * 2
