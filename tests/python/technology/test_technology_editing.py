"""Editing a technology in place, reading its background media, and making it again with `update`."""

import pytest
import solvane

import veltrix.extension as ext
from veltrix import ExtrusionSpec, LayerSpec, MaskSpec, Technology, basic_technology

SELF_CONNECTION = "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead."


@pytest.fixture
def medium():
    return solvane.ConstantMedium(permittivity=2.25)


def extrusions(medium, count):
    return [ExtrusionSpec(MaskSpec((i, 0)), medium, (0, 1)) for i in range(count)]


def test_method_signatures():
    signatures = {
        "insert_extrusion_spec": "(self, index, extrusion_spec)",
        "pop_extrusion_spec": "(self, index=-1)",
        "add_layer": "(self, layer_name, layer_spec)",
        "remove_layer": "(self, layer_name)",
        "add_port": "(self, port_name, port_spec)",
        "remove_port": "(self, port_name)",
        "add_connection": "(self, layer1, layer2)",
        "remove_connection": "(self, layer1, layer2)",
        "get_background_medium": "(self, classification)",
        "update": "(self, *args, **kwargs)",
    }
    for name, signature in signatures.items():
        assert getattr(Technology, name).__text_signature__ == signature


# --- extrusion specifications ----------------------------------------------------------------------

@pytest.mark.parametrize("index", [100, 3, 2, 1, 0, -1, -2, -3, -100])
def test_insert_extrusion_spec_uses_list_insert_positions(medium, index):
    specs = extrusions(medium, 3)
    new = ExtrusionSpec(None, medium, (0, 2))
    t = Technology("T", "1", {}, specs, {}, medium)
    assert t.insert_extrusion_spec(index, new) is t
    expected = list(specs)
    expected.insert(index, new)
    assert all(a is b for a, b in zip(t._extrusion_specs, expected, strict=True))


def test_insert_extrusion_spec_refusals(medium):
    t = Technology("T", "1", {}, extrusions(medium, 1), {}, medium)
    with pytest.raises(TypeError, match=r"^Argument 'extrusion_spec' must be an instance of ExtrusionSpec\.$"):
        t.insert_extrusion_spec(0, MaskSpec((1, 0)))
    with pytest.raises(OverflowError):
        t.insert_extrusion_spec(2**63, extrusions(medium, 1)[0])
    with pytest.raises(TypeError):
        t.insert_extrusion_spec(0.5, extrusions(medium, 1)[0])
    assert len(t._extrusion_specs) == 1


@pytest.mark.parametrize("args", [(), (0,), (1,), (2,), (-1,), (-2,), (-3,)])
def test_pop_extrusion_spec_matches_list_pop(medium, args):
    specs = extrusions(medium, 3)
    t = Technology("T", "1", {}, specs, {}, medium)
    expected = list(specs)
    assert t.pop_extrusion_spec(*args) is expected.pop(*args)
    assert all(a is b for a, b in zip(t._extrusion_specs, expected, strict=True))


@pytest.mark.parametrize("count, index", [(2, 2), (2, -3), (0, -1), (0, 0)])
def test_pop_extrusion_spec_out_of_range(medium, count, index):
    t = Technology("T", "1", {}, extrusions(medium, count), {}, medium)
    with pytest.raises(IndexError, match=r"^Index out of range\.$"):
        t.pop_extrusion_spec(index)
    assert len(t._extrusion_specs) == count


# --- layers and ports ------------------------------------------------------------------------------

def test_add_and_remove_layers(medium):
    t = Technology("T", "1", {}, [], {}, medium)
    first, second = LayerSpec((1, 0), "first"), LayerSpec((2, 0), "second")
    assert t.add_layer("WG", first).add_layer("A", LayerSpec((3, 0), "a")) is t
    assert t.add_layer(layer_name="WG", layer_spec=second) is t
    assert list(t._layers) == ["A", "WG"] and t._layers["WG"] is second
    assert t.remove_layer("missing") is t
    assert t.remove_layer("A") is t
    assert t._layers == {"WG": second}
    with pytest.raises(TypeError, match=r"^Argument 'layer_spec' must be an instance of LayerSpec\.$"):
        t.add_layer("WG", t)
    assert t._layers["WG"] is second


def test_add_and_remove_ports(medium):
    ports = basic_technology()._ports
    t = Technology("T", "1", {}, [], {}, medium)
    assert t.add_port("B", ports["Rib"]).add_port("A", ports["Strip"]) is t
    t.add_port(port_name="B", port_spec=ports["CPW"])
    assert list(t._ports) == ["A", "B"] and t._ports["B"] is ports["CPW"]
    assert t.remove_port("missing").remove_port("A") is t
    assert list(t._ports) == ["B"]
    with pytest.raises(TypeError, match=r"^Argument 'port_spec' must be an instance of PortSpec\.$"):
        t.add_port("B", LayerSpec((1, 0), "not a port"))
    assert t._ports["B"] is ports["CPW"]


# --- connections -----------------------------------------------------------------------------------

def test_add_connection_orders_the_pair_and_marks_layers_conductive():
    t = basic_technology()
    assert t.add_connection((2, 0), (1, 0)) is t
    assert t.connected_layers == [((1, 0), (2, 0))]
    conductive = {name for name, spec in t._layers.items() if spec.conductive}
    assert conductive == {"WG_CLAD", "WG_CORE", "METAL"}
    t.add_connection(layer1="WG_CORE", layer2="WG_CLAD")
    assert t.connected_layers == [((1, 0), (2, 0))]
    t.add_connection("SLAB", (9, 9))
    assert t.connected_layers == [((1, 0), (2, 0)), ((3, 0), (9, 9))]
    assert t._layers["SLAB"].conductive


@pytest.mark.parametrize("layer1, layer2, error, message", [
    ("WG_CORE", "WG_CORE", ValueError, SELF_CONNECTION),
    ((2, 0), "WG_CORE", ValueError, SELF_CONNECTION),
    ("missing", (1, 0), ValueError, "Layer name not found in technology."),
    ((1, 0), (1.0, 0), RuntimeError, "Error converting 'layer2[0]' to positive integer."),
    ((1, 0), None, TypeError, "'layer2' cannot be 'None'."),
    ((1, 0, 0), (1, 0), TypeError, "'layer1' must be a sequence of 2 non-negative integers or layer name."),
])
def test_add_connection_refusals(layer1, layer2, error, message):
    t = basic_technology()
    with pytest.raises(error) as raised:
        t.add_connection(layer1, layer2)
    assert str(raised.value) == message
    assert t.connected_layers == []
    assert not any(spec.conductive for name, spec in t._layers.items() if name != "METAL")


def test_remove_connection():
    t = basic_technology()
    t.add_connection((1, 0), (2, 0)).add_connection((2, 0), (5, 0))
    assert t.remove_connection((2, 0), (1, 0)) is t
    assert t.connected_layers == [((2, 0), (5, 0))]
    # Absent pairs and a layer named twice are no error; conductive flags stay.
    assert t.remove_connection((2, 0), (1, 0)).remove_connection("WG_CORE", "WG_CORE") is t
    assert t.remove_connection(layer1="METAL", layer2="WG_CORE").connected_layers == []
    assert t._layers["WG_CORE"].conductive and t._layers["WG_CLAD"].conductive
    with pytest.raises(ValueError, match=r"^Layer name not found in technology\.$"):
        t.remove_connection("missing", (1, 0))


# --- background media ------------------------------------------------------------------------------

@pytest.mark.parametrize("media, classification, expected", [
    ({"optical": "a"}, "optical", "a"),
    ({"optical": "a"}, "electrical", "a"),
    ({"optical": "a", "electrical": "b"}, "electrical", "b"),
    ({"electrical": "b"}, "electrical", "b"),
    ({"electrical": "b"}, "optical", None),
    ({}, "electrical", None),
])
def test_get_background_medium(media, classification, expected):
    models = {"a": solvane.ConstantMedium(permittivity=2.0), "b": solvane.ConstantMedium(permittivity=3.0)}
    t = Technology("T", "1", {}, [], {}, {key: models[name] for key, name in media.items()})
    if expected is None:
        with pytest.raises(RuntimeError, match=f"^Medium for classification '{classification}' is not available.$"):
            t.get_background_medium(classification)
    else:
        assert t.get_background_medium(classification=classification) is models[expected]


@pytest.mark.parametrize("classification", ["Optical", "ELECTRICAL", "", "optical "])
def test_get_background_medium_names_are_exact(medium, classification):
    t = Technology("T", "1", {}, [], {}, medium)
    with pytest.raises(ValueError, match=r"^Argument 'classification' must be one of 'electrical' or 'optical'\.$"):
        t.get_background_medium(classification)


# --- update ----------------------------------------------------------------------------------------

def basic_with_function(name):
    """A basic technology whose parametric data names another function."""
    t = basic_technology()
    t.parametric_function = name
    return t


@pytest.fixture
def registered():
    """Registers parametric technology functions for one test."""
    names = []

    def register(name, function):
        ext._technology_registry[name] = function
        names.append(name)

    yield register
    for name in names:
        del ext._technology_registry[name]


def test_update_makes_the_technology_again():
    t = basic_technology()
    identifier = t._id
    core, metal = t._layers["WG_CORE"], t._extrusion_specs[4]
    assert t.update(core_thickness=0.3) is t
    assert t._id == identifier and t.parametric_kwargs["core_thickness"] == 0.3
    assert t == basic_technology(core_thickness=0.3)
    # Objects under names and positions both technologies have keep their identity.
    assert t._layers["WG_CORE"] is core and t._extrusion_specs[4] is metal
    assert list(metal.limits) == pytest.approx([1.8, 2.3])
    assert t.random_variables[0].value_spec == {"value": 0.3, "stdev": 0.002}
    # Later updates start from the recorded arguments.
    t.update(strip_width=0.45)
    assert t.parametric_kwargs["core_thickness"] == 0.3 and t.parametric_kwargs["strip_width"] == 0.45
    assert t == basic_technology(core_thickness=0.3, strip_width=0.45)


def test_update_drops_layers_the_new_technology_lacks():
    t = basic_technology()
    t._trq_id = "stored"
    identifier = t._id
    extra = LayerSpec((9, 0), "extra")
    t.add_layer("EXTRA", extra)
    t.update(rib_width=0.3)
    assert "EXTRA" not in t._layers and (extra.layer, extra.description) == ((9, 0), "extra")
    assert (t._trq_id, t._id) == ("stored", identifier)


def test_update_shortens_and_lengthens_extrusions():
    t = basic_technology()
    leading = t._extrusion_specs[:2]
    t.update(core_fill=True)
    assert len(t._extrusion_specs) == 7 and all(a is b for a, b in zip(leading, t._extrusion_specs))
    t.update(core_fill=False)
    assert len(t._extrusion_specs) == 6 and t == basic_technology()


def test_update_passes_recorded_and_given_arguments(registered):
    calls = []

    def recorder(*args, **kwargs):
        calls.append((args, kwargs))
        return basic_technology(**{k: v for k, v in kwargs.items() if k != "extra"})

    registered("test.recorder", recorder)
    t = basic_technology()
    recorded = dict(t.parametric_kwargs)
    t.parametric_function = "test.recorder"
    t.update(1, 2, extra=True, rib_width=0.3)
    ((args, kwargs),) = calls
    assert args == (1, 2)
    assert kwargs == {**recorded, "extra": True, "rib_width": 0.3, "use_parametric_cache": False}
    # The result's own record is what the technology keeps.
    assert t.parametric_function == "veltrix.basic_technology" and t.parametric_kwargs["rib_width"] == 0.3


def test_update_refused_without_parametric_data(medium):
    t = Technology("T", "1", {}, [], {}, medium)
    with pytest.raises(RuntimeError, match=r"^Missing parametric data in technology\.$"):
        t.update()
    t.parametric_function = "veltrix.basic_technology"
    t.parametric_kwargs = None
    with pytest.raises(RuntimeError, match=r"^Missing parametric data in technology\.$"):
        t.update()


def test_update_with_an_unregistered_function():
    t = basic_with_function("test.unregistered")
    with pytest.raises(RuntimeError, match=r"^Parametric technology function not found in technology registry\.$"):
        t.update()
    assert t == basic_with_function("test.unregistered")


def test_update_refuses_a_result_that_is_no_technology(registered):
    registered("test.not_a_technology", lambda **kwargs: 5)
    t = basic_with_function("test.not_a_technology")
    with pytest.raises(TypeError, match=r"^Updated object returned by parametric function 'test.not_a_technology' "
                                        r"is not a 'Technology' instance\.$"):
        t.update(core_thickness=0.3)
    assert t == basic_with_function("test.not_a_technology") and t.parametric_kwargs["core_thickness"] == 0.22


def test_update_passes_the_function_error_on(registered):
    def failing(**kwargs):
        raise KeyError("from the function")

    registered("test.failing", failing)
    t = basic_with_function("test.failing")
    with pytest.raises(KeyError, match="from the function"):
        t.update()
    assert t == basic_with_function("test.failing")


def test_update_with_arguments_the_function_refuses():
    t = basic_technology()
    with pytest.raises(ValueError, match=r"^'core_thickness' must be positive\.$"):
        t.update(core_thickness=0)
    with pytest.raises(TypeError):
        t.update(unknown=1)
    assert t == basic_technology() and t.parametric_kwargs == basic_technology().parametric_kwargs
