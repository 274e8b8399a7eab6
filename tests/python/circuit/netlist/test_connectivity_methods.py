"""The extraction keywords shared by Component.get_netlist, extract_connectivity and
_extract_net_conductors; the nets and conductors these return; the netlist caches behind them; the
open reference ports; and the connection overlay of the SVG views."""

import warnings

import pytest

import veltrix
from veltrix import Component, Polygon, Rectangle, Reference, Terminal, extension

from circuit_builders import METAL, heater, pad_array, two_level_circuit, waveguide

METHODS = ["get_netlist", "extract_connectivity", "_extract_net_conductors"]


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture
def clean_caches():
    extension._clear_netlist_caches()
    yield
    extension._clear_netlist_caches()


def quietly(call):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return call()


def recorded(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught]


LAYER_FORM = "'{}' must be a sequence of 2 non-negative integers or layer name."

KEYWORD_ERRORS = [
    ({"conductive_layers": 5}, TypeError, "Argument 'conductive_layers' must be an iterable of layers."),
    ({"device_layers": [(1, -1)]}, RuntimeError, "Error converting 'device_layers[1]' to positive integer."),
    ({"excluded_layers": None}, TypeError, "Argument 'excluded_layers' must be an iterable of layers."),
    ({"excluded_layers": ["NO_SUCH_LAYER"]}, ValueError, "Layer name not found in technology."),
    ({"conductive_layers": [None]}, TypeError, "'conductive_layers' cannot be 'None'."),
    ({"connected_layers": 3}, TypeError, "Argument 'connected_layers' must be an iterable of layer pairs."),
    ({"connected_layers": [((1, 0),)]}, TypeError, "All items in 'connected_layers' must contain exactly 2 layers."),
    ({"connected_layers": [(1, 0)]}, TypeError, LAYER_FORM.format("connected_layers")),
    ({"connected_layers": [((1, 0), (1, 0))]}, ValueError,
     "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead."),
    ({"excluded_layer_connections": [("METAL", "METAL")]}, ValueError,
     "A layer cannot be connected to itself. Set 'LayerSpec.conductive' instead."),
    ({"excluded_layer_connections": None}, TypeError,
     "Argument 'excluded_layer_connections' must be an iterable of layer pairs."),
    ({"black_boxes": 1}, TypeError, "Argument 'black_boxes' must be an iterable of Component instances or names."),
    ({"black_boxes": [1]}, TypeError, "All items in 'black_boxes' must be Component instances or names."),
    ({"black_boxes": ["ghost"]}, ValueError, "Argument 'black_boxes' names no component 'ghost'."),
    ({"conductive_components": ["top"]}, ValueError, "Argument 'conductive_components' names no component 'top'."),
    ({"conductive_components": [b"heater"]}, TypeError,
     "All items in 'conductive_components' must be Component instances or names."),
]


@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("keywords, error, message", KEYWORD_ERRORS)
def test_keyword_errors(technology, method, keywords, error, message):
    top, _ = two_level_circuit(technology)
    with pytest.raises(error) as raised:
        getattr(top, method)(**keywords)
    assert str(raised.value) == message


@pytest.mark.parametrize("method", METHODS)
def test_extraction_keywords_are_keyword_only(technology, method):
    top, _ = two_level_circuit(technology)
    with pytest.raises(TypeError):
        getattr(top, method)(None, None)


@pytest.mark.parametrize("method", METHODS)
def test_accepted_keyword_forms(technology, method):
    top, _ = two_level_circuit(technology)
    heaters = [r.component for r in top.references[0].component.references][1:]
    expected = quietly(lambda: getattr(top, method)())
    # The technology's own choices given explicitly, in every accepted form: the same result.
    same = quietly(lambda: getattr(top, method)(
        conductive_layers=["METAL"], connected_layers=[], device_layers=iter(()), excluded_layers=[(1, 0)],
        excluded_layer_connections=[((2, 0), (1, 0)), ((1, 0), (2, 0))], connect_by_abutment=1,
        black_boxes=(), conductive_components=heaters + ["heater"]))
    if method == "get_netlist":
        for d in (expected, same):
            d.pop("instances")
    assert same == expected


def test_layer_set_given_empty_disables_extraction(technology):
    top, (a1, _, _) = two_level_circuit(technology)
    assert quietly(lambda: top.extract_connectivity(conductive_layers=[])) == []
    assert quietly(lambda: top.get_netlist(conductive_layers=()))["nets"] == []
    assert len(quietly(lambda: top.extract_connectivity(conductive_layers=None))) == 2


def test_nets_hold_the_components_own_references(technology):
    top, (a1, a2, a3) = two_level_circuit(technology)
    nets, messages = recorded(top.extract_connectivity)
    assert nets == [
        [(None, "VCC", 0), (a1, "H1", 0), (a1, "H2", 0), (a2, "H1", 0), (a2, "H2", 0)],
        [(a3, "H1", 0), (a3, "H2", 0)],
    ]
    assert nets[0][1][0] is a1 and nets[1][0][0] is a3
    assert messages == []
    again, _ = recorded(top.extract_connectivity)
    assert again == nets and again[0][1][0] is a1


def test_port_terminals_name_their_port_and_element(technology):
    top, reference = pad_array(technology)
    nets = top.extract_connectivity()
    assert nets == [[(reference, ("E0", name), k) for name in ("gnd0", "gnd1", "signal")] for k in (0, 1)]


def test_black_boxes_by_name_mark_every_component_of_that_name(technology):
    top = Component("top", technology)
    first, second = heater(technology), heater(technology)
    r1, r2 = Reference(first), Reference(second, (20, 0))
    top.add(r1, r2)
    assert top.extract_connectivity() == [[(r, "A", 0), (r, "B", 0)] for r in (r1, r2)]
    nets, messages = recorded(lambda: top.extract_connectivity(black_boxes=["heater"]))
    assert nets == [[(r, t, 0)] for r in (r1, r2) for t in ("A", "B")]
    assert messages == [
        "These terminals are dangling, each forming a net with no other terminal: 'A' from reference to "
        "'heater', 'B' from reference to 'heater', 'A' from reference to 'heater', 'B' from reference to "
        "'heater'."
    ]
    # By object and by name: each held once, the same extraction.
    assert quietly(lambda: top.extract_connectivity(black_boxes=[first, second, "heater"])) == nets


def test_conductors_of_each_net(technology):
    top, _ = two_level_circuit(technology)
    top.add_terminal(Terminal(METAL, Rectangle((100, 0), (101, 1))), "LOOSE")
    nets, messages = recorded(top.extract_connectivity)
    conductors = top._extract_net_conductors()
    assert len(conductors) == len(nets) == 3
    # The component's own terminals come first, by name.
    assert nets[0] == [(None, "LOOSE", 0)]
    assert conductors[0] == []
    for pieces in conductors:
        assert all(layer == METAL and isinstance(polygon, Polygon) for layer, polygon in pieces)
    bounds = [sorted(tuple(round(float(v), 9) for corner in p.bounds() for v in corner) for _, p in pieces)
              for pieces in conductors[1:]]
    assert bounds == [
        [(1, 1, 9, 3), (8, 1.5, 12, 2.5), (11, 1, 19, 3)],
        [(31, 1, 39, 3)],
    ]
    assert messages == [
        "Terminal 'LOOSE' from component 'top' is dangling: it forms a net with no other terminal."
    ]
    # New polygons on every call.
    assert conductors[2][0][1] is not top._extract_net_conductors()[2][0][1]


def test_extraction_warnings_reach_python(technology):
    technology.layers["METAL"].conductive = False
    top, _ = two_level_circuit(technology)
    nets, messages = recorded(top.extract_connectivity)
    assert nets == []
    assert messages == [
        "Electrical connectivity extraction found no conductive layers. Declare them in 'LayerSpec.conductive' "
        "or pass 'conductive_layers' explicitly."
    ]


def test_caches_are_hit_and_edits_miss(technology, clean_caches):
    top, _ = two_level_circuit(technology)
    assert extension._netlist_cache_sizes() == (0, 0)
    first = quietly(top.get_netlist)
    filled = extension._netlist_cache_sizes()
    assert filled[0] >= 1 and filled[1] >= 1
    assert quietly(top.get_netlist)["nets"] == first["nets"]
    assert quietly(top.extract_connectivity) and extension._netlist_cache_sizes() == filled
    # A metal strip that joins the third arm's heater to the route changes the extraction's key and
    # the nets; port matching does not look at structures, so its summary is found again.
    top.add(METAL, Rectangle((12, 2), (32, 2.5)))
    edited = quietly(top.get_netlist)
    after_strip = extension._netlist_cache_sizes()
    assert after_strip == (filled[0] + 1, filled[1])
    assert edited["nets"] == [[(None, "VCC"), (0, "H1"), (0, "H2"), (1, "H1"), (1, "H2"), (2, "H1"), (2, "H2")]]
    # A new reference changes both keys.
    top.add(Reference(top.references[0].component, (60, 0)))
    assert len(quietly(top.get_netlist)["instances"]) == 4
    assert extension._netlist_cache_sizes() == (after_strip[0] + 1, after_strip[1] + 1)


def test_disconnected_and_added_reference_ports(technology):
    top, _ = two_level_circuit(technology)
    (open_port,) = top.disconnected_reference_ports()
    assert isinstance(open_port, veltrix.Port)
    assert tuple(open_port.center) == (40, 0) and open_port.input_direction == 180
    assert top.add_reference_ports() == ["P1"]
    assert tuple(top.ports["P1"].center) == (40, 0)
    assert top.disconnected_reference_ports() == []
    assert top.add_reference_ports(include_dependencies=True, add_model=None) == []


def test_reference_ports_with_dependencies(technology):
    strip = technology.ports["Strip"]
    bare = Component("bare", technology)
    bare.add(Reference(waveguide(technology)))
    top = Component("top", technology)
    top.add(Reference(bare), Reference(bare, (20, 0)))
    assert top.add_reference_ports(include_dependencies=True) == ["P0", "P1", "P2", "P3"]
    assert sorted(bare.ports) == ["P0", "P1"]
    centers = [tuple(top.ports[n].center) for n in ("P0", "P1", "P2", "P3")]
    assert centers == [pytest.approx(c) for c in [(0, 0), (10, 0), (20, 0), (30, 0)]]
    assert strip is top.ports["P0"].spec


@pytest.mark.parametrize("make_model", [lambda t: 1, lambda t: "model", lambda t: Component("c", t)])
def test_added_model_must_be_a_model(technology, make_model):
    top, _ = two_level_circuit(technology)
    with pytest.raises(TypeError, match=r"^Argument 'add_model' must be a Model instance\.$"):
        top.add_reference_ports(add_model=make_model(technology))
    assert "P1" not in top.ports


def test_svg_views_draw_references_ports_and_the_overlay(technology):
    top, (a1, _, _) = two_level_circuit(technology)
    svg = top._repr_svg_()
    assert svg.count('href="#C1"') == 3  # the three arms, one definition
    assert svg.count('<g id="C1"') == 1
    assert '<path class="port"' in svg
    # The virtual connection from (20, 0) to (30, 0), and the declared net's tree from VCC at (2, 2)
    # to the third arm's H2 at (38, 2).
    assert '<path class="virtual-connection" d="M 20.000000,0.000000 C 21.666667,' in svg
    assert '<path class="virtual-connection dashed" d="M 2.000000,2.000000 L 38.000000,2.000000" />' in svg
    assert Reference(top)._repr_svg_().count('class="virtual-connection"') == 1
    saved = veltrix.config.svg_virtual_connections
    try:
        veltrix.config.svg_virtual_connections = False
        plain = top._repr_svg_()
    finally:
        veltrix.config.svg_virtual_connections = saved
    assert "virtual-connection\"" not in plain and "virtual-connection dashed" not in plain
    assert plain.count("connection-symbol") == 1  # only the symbol's definition


@pytest.mark.parametrize("call", [
    lambda c: c.get_netlist(),
    lambda c: c.extract_connectivity(),
    lambda c: c._extract_net_conductors(),
    lambda c: c.disconnected_reference_ports(),
    lambda c: c.add_reference_ports(),
])
def test_a_reference_cycle_is_an_error_and_is_not_cached(technology, clean_caches, call):
    top, _ = two_level_circuit(technology)
    # The arm's heater reference is pointed back at the top.
    top.references[0].component.references[1].component = top
    with pytest.raises(RuntimeError, match="^Cyclic component hierarchy encountered during connectivity extraction.$"):
        call(top)
    assert extension._netlist_cache_sizes() == (0, 0)
