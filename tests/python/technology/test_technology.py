"""The Technology type: construction, its attributes and tables, text forms, comparison and copies."""

import copy
import json
import warnings

import pytest
import solvane

import veltrix.extension as ext
from storage_routes import ROUTES, VXF_ROUTES, exported_document
from veltrix import ExtrusionSpec, LayerSpec, MaskSpec, Properties, Technology, basic_technology
from veltrix._tables import ExtrusionTable, LayerTable, PortSpecTable, _technology_html

SELF_CONNECTION = "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead."


@pytest.fixture
def medium():
    return solvane.ConstantMedium(permittivity=2.25)


def extrusion(medium, *layers, limits=(0, 1)):
    return ExtrusionSpec(MaskSpec(list(layers)) if layers else None, medium, limits)


def make(medium, layers=None, extrusion_specs=(), ports=None, *args, name="T", version="1", **kwargs):
    return Technology(name, version, layers or {}, list(extrusion_specs), ports or {}, medium, *args, **kwargs)


# --- the type ----------------------------------------------------------------------------------------

def test_type_and_signatures():
    assert Technology.__module__ == "veltrix" and Technology.__qualname__ == "Technology"
    assert Technology.__text_signature__ == (
        "(name, version, layers, extrusion_specs, ports, background_medium, connected_layers=(), *, "
        "connections=None)")
    assert Technology.copy.__text_signature__ == "(self, deep=False)"
    assert Technology.extrusion_layers.__text_signature__ == "(self)"
    assert Technology._repr_html_.__text_signature__ == "(self)"
    assert Technology.__copy__.__doc__ is None and Technology.__deepcopy__.__doc__ is None
    with pytest.raises(TypeError):
        type("Derived", (Technology,), {})


@pytest.mark.parametrize("attribute, doc", [
    ("properties", "Properties: Object properties."),
    ("_id", "Internal object ID."),
    ("_trq_id", "str: TRQ identifier."),
    ("name", "str: Technology name."),
    ("version", "str: Technology version."),
    ("layers", "dict[str, LayerSpec]: Layer definitions for this technology."),
    ("_layers", "dict[str, LayerSpec]: Layer definitions for this technology."),
    ("extrusion_specs", "list[ExtrusionSpec]: Extrusion specifications for this technology."),
    ("_extrusion_specs", "Extrusion specifications for this technology."),
    ("ports", "dict[str, PortSpec]: Port specifications for this technology."),
    ("_ports", "dict[str, PortSpec]: Port specifications for this technology."),
    ("connected_layers", "list[tuple[tuple[int, int], tuple[int, int]]]: Layer pairs whose geometry connects "
                         "across layers. Extraction treats the layers of each pair as conductive."),
    ("connections", "Deprecated alias for connected_layers."),
    ("background_medium",
     "MediumType | dict[Literal['optical', 'electrical'], MediumType]: Background medium."),
    ("parametric_function", "str: Function used to update a parametric technology."),
    ("parametric_kwargs", "dict[str, object]: Keyword arguments used to update a parametric technology."),
    ("random_variables", "list[RandomVariable]: Random variables associated to this technology's parameters."),
])
def test_attribute_docs(attribute, doc):
    assert getattr(Technology, attribute).__doc__ == doc


def test_uninitialised_object_refuses():
    bare = Technology.__new__(Technology)
    for action in (lambda: bare.name, lambda: repr(bare), lambda: str(bare), lambda: bare.copy(),
                   lambda: bare.extrusion_layers(), lambda: bare.add_layer("a", LayerSpec((1, 0), "a"))):
        with pytest.raises(RuntimeError):
            action()


# --- construction ----------------------------------------------------------------------------------

def test_empty_technology(medium):
    t = make(medium)
    assert (t.name, t.version, t._trq_id) == ("T", "1", "")
    assert t._layers == {} and t._extrusion_specs == [] and t._ports == {} and t.connected_layers == []
    assert t.background_medium is medium
    assert t.extrusion_layers() == set()


@pytest.mark.parametrize("name, version, text", [
    ("T", "1", "T 1"),
    ("", "", "Unnamed technology"),
    ("Name", "", "Name"),
    ("", "2.0", "Unnamed technology 2.0"),
])
def test_str(medium, name, version, text):
    assert str(make(medium, name=name, version=version)) == text


def test_layers_come_back_in_name_order_and_extrusions_in_given_order(medium):
    b, a = LayerSpec((2, 0), "b"), LayerSpec((1, 0), "a")
    specs = [extrusion(medium, (2, 0)), extrusion(medium, (1, 0)), extrusion(medium)]
    t = make(medium, {"b": b, "a": a}, specs)
    layers = t._layers
    assert list(layers) == ["a", "b"]
    assert layers["a"] is a and layers["b"] is b
    assert all(x is y for x, y in zip(t._extrusion_specs, specs, strict=True))


def test_name_given_twice_keeps_its_first_entry(medium):
    first, second = LayerSpec((1, 0), "first"), LayerSpec((2, 0), "second")

    class Pairs:
        """A mapping whose items repeat a name."""

        def items(self):
            return [("X", first), ("X", second)]

    assert make(medium, Pairs())._layers == {"X": first}


def test_specifications_are_shared_not_copied(medium):
    spec = LayerSpec((1, 0), "before")
    t = make(medium, {"L": spec})
    spec.description = "after"
    assert t._layers["L"].description == "after"
    assert t._layers["L"] is spec


@pytest.mark.parametrize("connected, expected", [
    ([((5, 0), (2, 0)), ((2, 0), (5, 0))], [((2, 0), (5, 0))]),
    ([((1, 5), (1, 2)), [[0, 9], [3, 0]]], [((0, 9), (3, 0)), ((1, 2), (1, 5))]),
    ((), []),
    # Names resolve against the layers given in the same call.
    ([("WG", (1, 0)), ["METAL", "WG"]], [((1, 0), (2, 0)), ((2, 0), (5, 0))]),
])
def test_connected_layers_are_ordered_pairs(medium, connected, expected):
    layers = {"WG": LayerSpec((2, 0), "wg"), "METAL": LayerSpec((5, 0), "metal")}
    t = make(medium, layers, (), None, connected)
    assert t.connected_layers == expected
    # The constructor leaves the layers' conductive flags alone.
    assert not any(spec.conductive for spec in t._layers.values())


@pytest.mark.parametrize("changes, error, message", [
    (dict(layers=[1, 2]), TypeError, "Argument 'layers' must be a dictionary of layer names and specifications."),
    (dict(layers={1: "x"}), TypeError, "Key 0 from 'layers' is not a string instance."),
    (dict(layers={"a": "LayerSpec"}), TypeError, "Value 0 from 'layers' is not a LayerSpec instance."),
    (dict(extrusion_specs=5), TypeError, "Argument 'extrusion_specs' must be an iterable of ExtrusionSpec instances."),
    (dict(extrusion_specs=[None]), TypeError, "All objects in 'extrusion_specs' must be ExtrusionSpec instances."),
    (dict(ports=None), TypeError, "Argument 'ports' must be a dictionary of port names and specifications."),
    (dict(ports={b"a": 1}), TypeError, "Key 0 from 'ports' is not a string instance."),
    (dict(ports={"a": LayerSpec((1, 0), "not a port")}), TypeError, "Value 0 from 'ports' is not a PortSpec instance."),
    (dict(connected_layers=5), TypeError, "Argument 'connected_layers' must be an iterable of layer pairs."),
    (dict(connected_layers=[((1, 0),)]), TypeError,
     "All objects in 'connected_layers' must be sequences with 2 layers."),
    (dict(connected_layers=[5]), TypeError, "All objects in 'connected_layers' must be sequences with 2 layers."),
    (dict(connected_layers=[((1, 0), (1, 0))]), ValueError, SELF_CONNECTION),
    (dict(connected_layers=[("missing", (1, 0))]), ValueError, "Layer name not found in technology."),
    (dict(connected_layers=[((1, 0), (-1, 0))]), RuntimeError, "Error converting 'layer[1][0]' to positive integer."),
    (dict(connected_layers=[((1, 0), None)]), TypeError, "'layer[1]' cannot be 'None'."),
    (dict(background_medium=None), TypeError, "'background_medium' cannot be 'None'."),
    (dict(background_medium=2.25), TypeError,
     "Argument 'background_medium' is expected to be a Solvane base model or a dictionary."),
    (dict(connected_layers=[], connections=[]), TypeError,
     "Only one of 'connected_layers' and 'connections' may be provided."),
])
def test_constructor_refusals(medium, changes, error, message):
    arguments = dict(name="T", version="1", layers={}, extrusion_specs=[], ports={}, background_medium=medium)
    arguments.update(changes)
    with pytest.raises(error) as raised:
        Technology(**arguments)
    assert str(raised.value) == message


def test_failed_init_leaves_the_technology_as_it_was(medium):
    t = make(medium, {"L": LayerSpec((1, 0), "kept")})
    with pytest.raises(TypeError):
        t.__init__("U", "2", {"a": 1}, [], {}, medium)
    assert (t.name, list(t._layers)) == ("T", ["L"])
    t.__init__("U", "2", {}, [], {}, medium)
    assert (t.name, t._layers) == ("U", {})


def test_connections_argument_is_a_deprecated_alias(medium):
    with pytest.warns(RuntimeWarning) as caught:
        t = make(medium, connections=[((2, 0), (1, 0))])
    assert [str(w.message) for w in caught] == ["Argument 'connections' is deprecated; use 'connected_layers' instead."]
    assert t.connected_layers == [((1, 0), (2, 0))]
    # None given explicitly warns first, then is refused as not iterable.
    with pytest.warns(RuntimeWarning), pytest.raises(
            TypeError, match=r"^Argument 'connected_layers' must be an iterable of layer pairs\.$"):
        make(medium, connections=None)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            make(medium, connections=[])


# --- attributes ------------------------------------------------------------------------------------

@pytest.mark.parametrize("attribute", ["name", "version", "_trq_id"])
def test_text_attributes(medium, attribute):
    t = make(medium)
    setattr(t, attribute, "ünï\0cut")
    assert getattr(t, attribute) == "ünï"
    with pytest.raises(TypeError):
        setattr(t, attribute, 5)
    assert getattr(t, attribute) == "ünï"


@pytest.mark.parametrize("attribute", ["name", "version", "_trq_id", "_id", "properties", "extrusion_specs",
                                       "_extrusion_specs", "layers", "_layers", "ports", "_ports",
                                       "background_medium"])
def test_deleting_a_value_attribute_is_refused(medium, attribute):
    t = make(medium, {"L": LayerSpec((1, 0), "l")}, [extrusion(medium)])
    before = (t.name, t.version, t._trq_id, t._layers, t._extrusion_specs, t._ports, t.background_medium)
    with pytest.raises(TypeError):
        delattr(t, attribute)
    assert (t.name, t.version, t._trq_id, t._layers, t._extrusion_specs, t._ports, t.background_medium) == before


@pytest.mark.parametrize("attribute, bad, message", [
    ("layers", {"a": LayerSpec((1, 0), "a"), "b": 5}, "Value 1 from 'layers' is not a LayerSpec instance."),
    ("_layers", {"a": LayerSpec((1, 0), "a"), "b": 5}, "Value 1 from 'layers' is not a LayerSpec instance."),
    ("ports", {"p": 5}, "Value 0 from 'ports' is not a PortSpec instance."),
    ("_ports", 5, "Argument 'ports' must be a dictionary of port names and specifications."),
    ("extrusion_specs", ["x"], "All objects in 'extrusion_specs' must be ExtrusionSpec instances."),
    ("_extrusion_specs", 5, "Argument 'extrusion_specs' must be an iterable of ExtrusionSpec instances."),
    ("connected_layers", [((3, 0), (4, 0)), ((3, 0), (3, 0))], SELF_CONNECTION),
    ("background_medium", {"optical": 1}, "Dictionary value 'background_medium['optical']' is expected to be a "
                                          "Solvane base model."),
])
def test_failed_assignment_keeps_the_previous_contents(attribute, bad, message):
    t = basic_technology()
    private = {"layers": "_layers", "ports": "_ports", "extrusion_specs": "_extrusion_specs"}.get(attribute, attribute)
    t.connected_layers = [((1, 0), (2, 0))]
    before = getattr(t, private)
    with pytest.raises((TypeError, ValueError)) as raised:
        setattr(t, attribute, bad)
    assert str(raised.value) == message
    after = getattr(t, private)
    assert after == before
    if isinstance(before, dict):
        assert all(after[name] is spec for name, spec in before.items())
    elif attribute.endswith("extrusion_specs"):
        assert all(x is y for x, y in zip(before, after, strict=True))


def test_assigning_tables_replaces_them(medium):
    t = basic_technology()
    spec = LayerSpec((9, 9), "only")
    t.layers = {"ONLY": spec}
    assert t._layers == {"ONLY": spec}
    t._ports = {"P": basic_technology()._ports["Rib"]}
    assert list(t._ports) == ["P"]
    specs = [extrusion(medium, (9, 9))]
    t.extrusion_specs = iter(specs)
    assert t._extrusion_specs == specs and t._extrusion_specs[0] is specs[0]


def test_connected_layers_assignment_and_deletion():
    t = basic_technology()
    # Names resolve against the technology's current layers.
    t.connected_layers = [("METAL", "WG_CORE"), ((9, 0), (1, 0))]
    assert t.connected_layers == [((1, 0), (9, 0)), ((2, 0), (5, 0))]
    del t.connected_layers
    assert t.connected_layers == []


def test_connections_attribute_is_deprecated():
    t = basic_technology()
    message = "'Technology.connections' is deprecated; use 'Technology.connected_layers' instead."
    with pytest.warns(RuntimeWarning, match=f"^{message}$"):
        t.connections = [((2, 0), (1, 0))]
    with pytest.warns(RuntimeWarning, match=f"^{message}$"):
        assert t.connections == [((1, 0), (2, 0))]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            t.connections = []
        with pytest.raises(RuntimeWarning):
            t.connections
    assert t.connected_layers == [((1, 0), (2, 0))]


def test_background_medium_forms(medium):
    other = solvane.ConstantMedium(permittivity=9.0)
    t = make(medium)
    assert t.background_medium is medium
    t.background_medium = {"electrical": other}
    assert t.background_medium == {"electrical": other} and t.background_medium["electrical"] is other
    t.background_medium = {"optical": medium, "electrical": other}
    assert list(t.background_medium) == ["optical", "electrical"]
    t.background_medium = {}
    assert t.background_medium == {}
    # An optical medium alone stands for both.
    t.background_medium = {"optical": medium}
    assert t.background_medium is medium


def test_properties_are_copied_in_not_adopted(medium):
    t = make(medium)
    assert t.properties == Properties()
    given = Properties(a=1)
    t.properties = given
    assert t.properties == given and t.properties is not given
    given["b"] = 2
    assert "b" not in t.properties
    with pytest.raises(TypeError, match=r"^Value must be an instance of 'Properties'\.$"):
        t.properties = {"a": 1}


def test_identifier(medium):
    t = make(medium)
    identifier = t._id
    assert len(identifier) == 36 and identifier == identifier.lower() and t._id == identifier
    t._id = "{0B7E1A52-6C1E-4A36-9D0D-3C3C4A3F5F10}"
    assert t._id == "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"
    with pytest.raises(RuntimeError, match="^invalid uuid string$"):
        t._id = "0b7e1a52-6c1e4a36-9d0d-3c3c4a3f5f10"
    assert t._id == "0b7e1a52-6c1e-4a36-9d0d-3c3c4a3f5f10"


def test_identifier_is_not_the_trq_identifier(medium):
    # The TRQ identifier is the key a technology is stored under; `_id` stays the object's own.
    t = make(medium)
    identifier = t._id
    t._trq_id = "trq-42"
    assert t._id == identifier and t._trq_id == "trq-42"


# --- tables and text forms ---------------------------------------------------------------------------

def test_tables_are_live_package_views(medium):
    t = basic_technology()
    assert type(t.layers) is LayerTable and type(t.ports) is PortSpecTable
    assert type(t.extrusion_specs) is ExtrusionTable
    spec = LayerSpec((7, 0), "new")
    t.layers["NEW"] = spec
    assert t._layers["NEW"] is spec
    del t.ports["Rib"]
    assert sorted(t._ports) == ["CPW", "Strip"]
    t.extrusion_specs.append(extrusion(medium, (7, 0)))
    assert len(t._extrusion_specs) == 7 and (7, 0) in t.extrusion_layers()
    # The view writes the whole mapping back, the new entry last.
    with pytest.raises(TypeError, match=f"^Value {len(t._layers)} from 'layers' is not a LayerSpec instance.$"):
        t.layers["A"] = "text"
    assert "A" not in t._layers


def test_html_form_is_the_package_function():
    t = basic_technology()
    assert t._repr_html_() == _technology_html(t)
    assert "Basic Technology" in t._repr_html_()


def test_repr(medium):
    t = make(medium, {"L": LayerSpec((1, 0), "l")}, [extrusion(medium, (1, 0))], None, [((1, 0), (2, 0))])
    expected = (f"Name: T\nVersion: 1\n\nLayers:\n{LayerTable(t)!r}\n\nExtrusion Specs:\n{ExtrusionTable(t)!r}"
                f"\n\nPorts:\n{PortSpecTable(t)!r}\n\nBackground medium:\n- Optical: {medium!r}"
                f"\n- Electrical: {medium!r}\n\nConnected layers: [((1, 0), (2, 0))]")
    assert repr(t) == expected


@pytest.mark.parametrize("media, optical, electrical", [
    ({}, "None", "None"),
    ({"electrical": "e"}, "None", "e"),
    ({"optical": "o", "electrical": "e"}, "o", "e"),
])
def test_repr_of_background_media(media, optical, electrical):
    models = {"o": solvane.ConstantMedium(permittivity=2.0), "e": solvane.ConstantMedium(permittivity=3.0)}
    t = Technology("T", "1", {}, [], {}, {key: models[name] for key, name in media.items()})
    text = repr(t)
    assert f"\n- Optical: {repr(models[optical]) if optical in models else optical}\n" in text
    assert f"\n- Electrical: {repr(models[electrical]) if electrical in models else electrical}\n" in text


# --- comparison and copies -------------------------------------------------------------------------

def test_comparison(medium):
    t, u = basic_technology(), basic_technology()
    assert t == u and not t != u
    u._trq_id = "stored"
    u.properties["note"] = 1
    assert t == u
    u.name = "Other"
    assert t != u
    assert (t == 5) is False and (t != 5) is True
    with pytest.raises(TypeError):
        t < u  # noqa: B015


@pytest.mark.parametrize("first, second, equal", [
    (dict(sidewall_angle=0), dict(sidewall_angle=1e-17), True),
    (dict(sidewall_angle=0), dict(sidewall_angle=1e-15), False),
    (dict(limits=(0, 1)), dict(limits=(0, 1.00001)), False),
    (dict(reference="top"), dict(reference=1), True),
    (dict(reference="top"), dict(reference="bottom"), False),
])
def test_extrusion_specifications_in_equality(medium, first, second, equal):
    def technology(changes):
        arguments = dict(mask_spec=MaskSpec((1, 0)), medium=medium, limits=(0, 1)) | changes
        return make(medium, None, [ExtrusionSpec(**arguments)])

    assert (technology(first) == technology(second)) is equal


@pytest.mark.parametrize("change, equal", [
    (lambda spec: spec.properties.__setitem__("note", 1), True),
    (lambda spec: setattr(spec, "color", (255, 0, 0, 25)), False),
    (lambda spec: setattr(spec, "description", "other"), False),
    (lambda spec: setattr(spec, "conductive", True), False),
])
def test_layer_specifications_in_equality(medium, change, equal):
    a, b = LayerSpec((1, 0), "l", (255, 0, 0, 24)), LayerSpec((1, 0), "l", (255, 0, 0, 24))
    change(b)
    assert (make(medium, {"L": a}) == make(medium, {"L": b})) is equal


def test_extrusion_order_matters(medium):
    a, b = extrusion(medium, (1, 0)), extrusion(medium, (2, 0))
    assert make(medium, None, [a, b]) != make(medium, None, [b, a])
    assert make(medium, None, [a, b]) == make(medium, None, [a.copy(), b.copy()])


def test_shallow_copies_share_specifications():
    t = basic_technology()
    t._trq_id = "stored"
    t.properties["note"] = 1
    for shallow in (t.copy(), t.copy(deep=False), copy.copy(t)):
        assert shallow == t and shallow is not t
        assert shallow._trq_id == "stored"
        assert shallow._layers["WG_CORE"] is t._layers["WG_CORE"]
        assert shallow._extrusion_specs[2] is t._extrusion_specs[2]
        assert shallow._ports["Strip"] is t._ports["Strip"]
        assert shallow.parametric_kwargs == t.parametric_kwargs
        shallow.properties["note"] = 2
        assert t.properties["note"] == 1
    shallow = t.copy()
    shallow.add_layer("EXTRA", LayerSpec((8, 0), "extra"))
    assert "EXTRA" not in t._layers


@pytest.mark.parametrize("deep_copy", [lambda t: t.copy(deep=True), copy.deepcopy], ids=["copy", "deepcopy"])
def test_deep_copies_copy_specifications(deep_copy):
    t = basic_technology()
    t._trq_id = "stored"
    duplicate = deep_copy(t)
    assert duplicate == t and duplicate._trq_id == ""
    assert duplicate._id != t._id
    for name in t._layers:
        assert duplicate._layers[name] is not t._layers[name]
    assert all(a is not b for a, b in zip(duplicate._extrusion_specs, t._extrusion_specs, strict=True))
    assert duplicate._ports["CPW"] is not t._ports["CPW"]


def test_deepcopy_memo_copies_a_shared_technology_once():
    t = basic_technology()
    first, second = copy.deepcopy([t, t])
    assert first is second and first is not t


def test_wrappers_are_get_or_create():
    t = basic_technology()
    assert t._layers["METAL"] is t._layers["METAL"]
    assert t.random_variables[0] is t.random_variables[0]


@pytest.mark.parametrize("masks, expected", [
    ([], set()),
    ([None], set()),
    ([MaskSpec([(1, 0), (2, 0)])], {(1, 0), (2, 0)}),
    ([MaskSpec([(1, 0)]) - MaskSpec((2, 0)), MaskSpec((1, 0))], {(1, 0), (2, 0)}),
    ([MaskSpec([MaskSpec((3, 1)) * MaskSpec((4, 0))], [(5, 0)], "-")], {(3, 1), (4, 0), (5, 0)}),
])
def test_extrusion_layers(medium, masks, expected):
    t = make(medium, None, [ExtrusionSpec(mask, medium, (0, 1)) for mask in masks])
    assert t.extrusion_layers() == expected


def test_extrusion_layers_of_the_basic_technology():
    assert basic_technology().extrusion_layers() == {(2, 0), (3, 0), (5, 0), (4, 0)}
    assert basic_technology(core_fill=True).extrusion_layers() == {(1, 0), (2, 0), (3, 0), (5, 0), (4, 0)}


# --- stored forms ----------------------------------------------------------------------------------

def full_technology():
    """A technology using every member of the stored forms."""
    wg, metal = LayerSpec((2, 0), "wg", "#10203040", "//"), LayerSpec((5, 1), "metal", conductive=True, min_width=2)
    medium, other = solvane.ConstantMedium(permittivity=2.25), solvane.ConstantMedium(permittivity=11.0)
    specs = [ExtrusionSpec(None, {"optical": medium, "electrical": other}, (-1, 0)),
             ExtrusionSpec(MaskSpec([(2, 0), (5, 1)], [(7, 0)], "-", dilation=0.1), other, (0, 0.5), 10, "bottom"),
             ExtrusionSpec(MaskSpec((5, 1)), medium, (1, 2), reference=1.5)]
    t = Technology("Full", "2.0", {"WG": wg, "METAL": metal}, specs, {"Strip": basic_technology()._ports["Strip"]},
                   {"electrical": other}, [((5, 1), (2, 0))])
    t.properties["note"] = "kept"
    return t


STORED = [
    ("basic", basic_technology),
    ("basic with core fill", lambda: basic_technology(core_fill=True, mask_dilation=-0.002, core_layer=(30, 2))),
    ("full", full_technology),
    ("empty", lambda: Technology("", "", {}, [], {}, {})),
]


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
@pytest.mark.parametrize("factory", [pytest.param(f, id=label) for label, f in STORED])
def test_round_trip(route, factory, tmp_path):
    original = factory()
    original._trq_id = "not stored"
    (loaded,) = route([original], tmp_path)
    assert type(loaded) is Technology and loaded is not original
    assert loaded == original
    assert loaded._trq_id == ""
    assert loaded.properties == original.properties
    assert loaded.connected_layers == original.connected_layers
    assert loaded.parametric_function == original.parametric_function
    assert loaded.parametric_kwargs == original.parametric_kwargs
    assert [v.value_spec for v in loaded.random_variables] == [v.value_spec for v in original.random_variables]
    assert list(loaded._layers) == list(original._layers) and list(loaded._ports) == list(original._ports)


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_loaded_basic_technology_can_be_updated(route, tmp_path):
    (loaded,) = route([basic_technology()], tmp_path)
    assert loaded.update(core_thickness=0.3) is loaded
    assert loaded == basic_technology(core_thickness=0.3)


@pytest.mark.parametrize("route", VXF_ROUTES, ids=lambda r: r.__name__)
def test_shared_specifications_are_stored_once_in_vxf(route, tmp_path):
    spec = LayerSpec((1, 0), "shared")
    t = Technology("T", "1", {"A": spec, "B": spec}, [], {}, {})
    loaded, loaded_spec = route([t, spec], tmp_path)
    assert loaded._layers["A"] is loaded._layers["B"] is loaded_spec


def read_document(document):
    return ext._import(byte_repr=json.dumps(document).encode())[0]


def test_store_document_connection_keys():
    document, entry = exported_document(Technology("T", "1", {}, [], {}, {}))
    entry["connected_layers"] = [[[2, 0], [1, 5]], [[1, 5], [2, 0]]]
    assert read_document(document)[0].connected_layers == [((1, 5), (2, 0))]
    entry["connections"] = entry.pop("connected_layers")
    assert read_document(document)[0].connected_layers == [((1, 5), (2, 0))]
    # With both keys only "connected_layers" counts.
    entry["connected_layers"] = []
    assert read_document(document)[0].connected_layers == []
    del entry["connected_layers"], entry["connections"]
    with pytest.raises(RuntimeError, match="connections"):
        read_document(document)


@pytest.mark.parametrize("key", ["connected_layers", "connections"])
def test_stored_connection_of_a_layer_to_itself_is_refused(key):
    document, entry = exported_document(Technology("T", "1", {}, [], {}, {}))
    del entry["connected_layers"]
    entry[key] = [[[3, 1], [3, 1]]]
    with pytest.raises(RuntimeError, match=r"A layer connection cannot name the same layer twice\."):
        read_document(document)


def test_damaged_first_background_medium_keeps_its_error():
    media = {"optical": solvane.ConstantMedium(permittivity=2.0), "electrical": solvane.ConstantMedium(permittivity=3.0)}
    document, entry = exported_document(Technology("T", "1", {}, [], {}, media))
    entry["background_media"]["optical"]["medium"]["permittivity"] = "x"
    # The solver's own error about the first medium; the second is not read after it.
    with pytest.raises(ValueError, match="ConstantMedium.permittivity"):
        read_document(document)
