"""`basic_technology`: its arguments and checks, the technology it builds (layers, extrusions, port
specifications and media, with the worked values of the example process), and its parametric data."""

import math
import warnings

import numpy as np
import pytest
import solvane

import veltrix.extension as ext
from veltrix import Technology, basic_technology

UNITS = 100000

# Keywords in the order of the signature, with their defaults.
DEFAULTS = {
    "core_medium": None, "clad_medium": None, "trench_medium": None, "metal_medium": None, "top_medium": None,
    "substrate_medium": None, "core_thickness": 0.22, "slab_thickness": 0.07, "metal_thickness": 0.5,
    "metal_separation": 1.5, "clad_thickness": 1.5, "box_thickness": 2.0, "port_z_gap": 1.0,
    "core_layer": (2, 0), "slab_layer": (3, 0), "clad_layer": (1, 0), "trench_layer": (4, 0), "metal_layer": (5, 0),
    "strip_width": 0.5, "rib_width": 0.4, "clad_width": 1.0, "cpw_width": 3.6, "cpw_gap": 1.0,
    "min_metal_width": 2.0, "min_metal_spacing": 1.0, "mask_dilation": 0, "sidewall_angle": 0, "core_fill": False,
    "core_thickness_stdev": 0.002, "slab_thickness_stdev": 0.005, "clad_thickness_stdev": 0.05,
    "box_thickness_stdev": 0.05, "mask_dilation_stdev": 0.005, "sidewall_angle_stdev": 2,
}

MEDIA = ["core_medium", "clad_medium", "trench_medium", "metal_medium", "top_medium", "substrate_medium"]
LAYERS = ["core_layer", "slab_layer", "clad_layer", "trench_layer", "metal_layer"]
TOLERANCED = ["core_thickness", "slab_thickness", "clad_thickness", "box_thickness", "mask_dilation",
              "sidewall_angle"]


@pytest.fixture(scope="module")
def basic():
    return basic_technology()


def test_signature_and_registry():
    signature = ", ".join(f"{k}={v!r}" for k, v in DEFAULTS.items())
    assert basic_technology.__text_signature__ == f"(*, {signature})"
    assert ext._technology_registry == {"veltrix.basic_technology": ext.basic_technology}
    assert ext._technology_registry["veltrix.basic_technology"] is basic_technology


def test_defaults_build_the_example_technology_without_warnings():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        t = basic_technology()
    assert isinstance(t, Technology)
    assert (t.name, t.version, str(t)) == ("Basic Technology", "1.6.0", "Basic Technology 1.6.0")
    assert t.connected_layers == [] and t.properties == type(t.properties)()
    assert list(t._layers) == ["METAL", "SLAB", "TRENCH", "WG_CLAD", "WG_CORE"]
    assert list(t._ports) == ["CPW", "Rib", "Strip"]
    assert len(t._extrusion_specs) == 6


def test_each_call_makes_a_new_technology():
    a, b = basic_technology(), basic_technology()
    assert a == b and a is not b and a._layers["WG_CORE"] is not b._layers["WG_CORE"]
    a.add_layer("EXTRA", a._layers["SLAB"])
    assert "EXTRA" not in b._layers


# --- layers ------------------------------------------------------------------------------------------

@pytest.mark.parametrize("name, layer, description, color, pattern, conductive, min_width, min_spacing", [
    ("WG_CLAD", (1, 0), "Waveguide clad", (157, 166, 162, 24), ".", False, None, None),
    ("WG_CORE", (2, 0), "Waveguide core", (109, 181, 221, 24), "/", False, None, None),
    ("SLAB", (3, 0), "Slab region", (136, 81, 173, 24), ":", False, None, None),
    ("TRENCH", (4, 0), "Deep-etched trench for chip facets", (83, 94, 89, 24), "+", False, None, None),
    ("METAL", (5, 0), "Metal layer", (184, 161, 139, 24), "\\", True, 2.0, 1.0),
])
def test_layers(basic, name, layer, description, color, pattern, conductive, min_width, min_spacing):
    spec = basic._layers[name]
    assert spec.layer == layer and spec.description == description
    assert tuple(int(c) for c in spec.color) == color
    assert spec.pattern == pattern
    assert (spec.conductive, spec.device_marker) == (conductive, False)
    assert (spec.min_width, spec.min_spacing) == (min_width, min_spacing)
    hex_color = "#" + "".join(f"{c:02x}" for c in color)
    assert f'color="{hex_color}"' in repr(spec)


def test_layers_follow_the_arguments():
    t = basic_technology(core_layer=(12, 1), slab_layer=[13, 0], clad_layer=(11, 0), trench_layer=(14, 2),
                         metal_layer=(15, 0), min_metal_width=0.75, min_metal_spacing=0)
    assert {name: spec.layer for name, spec in t._layers.items()} == {
        "METAL": (15, 0), "SLAB": (13, 0), "TRENCH": (14, 2), "WG_CLAD": (11, 0), "WG_CORE": (12, 1)}
    assert (t._layers["METAL"].min_width, t._layers["METAL"].min_spacing) == (0.75, None)
    assert t.extrusion_layers() == {(12, 1), (13, 0), (14, 2), (15, 0)}


# --- extrusion specifications ------------------------------------------------------------------------

FAR = 2000000000000  # grid units


def extrusion_summary(t):
    """Mask text, limits in grid units and sidewall angle of each extrusion specification."""
    return [(repr(spec.mask_spec), tuple(round(float(x) * UNITS) for x in spec.limits), spec.sidewall_angle)
            for spec in t._extrusion_specs]


def test_extrusions_without_core_fill():
    t = basic_technology(sidewall_angle=8, mask_dilation=0.01)
    assert extrusion_summary(t) == [
        ("MaskSpec(operand1=[], operand2=[], operation='+')", (-FAR, 0), 0.0),
        ("MaskSpec(operand1=[], operand2=[], operation='+')", (-200000, 172000), 0.0),
        ("MaskSpec((2, 0), dilation=0.01)", (0, 22000), 8.0),
        ("MaskSpec((3, 0), dilation=0.01)", (0, 7000), 8.0),
        ("MaskSpec((5, 0))", (172000, 222000), 0.0),
        ("MaskSpec((4, 0))", (-FAR, FAR), 0.0),
    ]
    # Every specification but the cladding is referenced at its upper limit.
    assert [spec.reference for spec in t._extrusion_specs] == ["top", 0.0, "top", "top", "top", "top"]


def test_extrusions_with_core_fill():
    t = basic_technology(core_fill=True, sidewall_angle=8, mask_dilation=-0.001)
    shallow = "MaskSpec(operand1=[MaskSpec((1, 0)), MaskSpec((3, 0))], operand2=[MaskSpec((2, 0))], operation='-'"
    full = "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0)), MaskSpec((3, 0))], operation='-'"
    assert extrusion_summary(t) == [
        ("MaskSpec(operand1=[], operand2=[], operation='+')", (-FAR, 0), 0.0),
        ("MaskSpec(operand1=[], operand2=[], operation='+')", (-200000, 172000), 0.0),
        ("MaskSpec(operand1=[], operand2=[], operation='+')", (0, 22000), 0.0),
        (shallow + ", dilation=0.001)", (7000, 22000), -8.0),
        (full + ", dilation=0.001)", (0, 22000), -8.0),
        ("MaskSpec((5, 0))", (172000, 222000), 0.0),
        ("MaskSpec((4, 0))", (-FAR, FAR), 0.0),
    ]
    # The fill and both etches are referenced at the top of the core, their upper limit.
    assert [spec.reference for spec in t._extrusion_specs] == ["top", 0.0, "top", "top", "top", "top", "top"]


def test_equal_slab_and_clad_layers_collapse_the_shallow_etch_union():
    t = basic_technology(core_fill=True, slab_layer=(1, 0))
    assert len(t._extrusion_specs) == 7
    shallow, full = t._extrusion_specs[3].mask_spec, t._extrusion_specs[4].mask_spec
    assert repr(shallow) == "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0))], operation='-')"
    assert repr(full) == "MaskSpec(operand1=[MaskSpec((1, 0))], operand2=[MaskSpec((2, 0)), MaskSpec((1, 0))], " \
                         "operation='-')"


def test_default_media(basic):
    def named(medium):
        return medium.name

    specs = basic._extrusion_specs
    silicon, silica, copper = specs[2].medium, specs[1].medium, specs[4].medium
    assert set(silicon) == set(silica) == set(copper) == {"optical", "electrical"}
    assert "cSi" in named(silicon["optical"]) and silicon["electrical"].permittivity == 12.3
    assert "SiO2" in named(silica["optical"]) and silica["electrical"].permittivity == 4.2
    assert "Cu" in named(copper["optical"]) and type(copper["electrical"]).__name__ == "PECMedium"
    # Substrate is silicon too (its own lookup); core and slab share the core media.
    assert specs[0].medium == silicon and specs[3].medium == silicon
    # Trench and top: the solver's default medium for both classifications, one object.
    trench = specs[5].medium
    assert trench["optical"] is trench["electrical"] and trench["optical"].permittivity == 1.0
    assert basic.get_background_medium("optical") is basic.get_background_medium("electrical")
    assert basic.background_medium == trench


def test_given_media_replace_the_defaults():
    core = solvane.ConstantMedium(permittivity=11.0)
    top = {"optical": solvane.ConstantMedium(permittivity=1.5), "electrical": solvane.ConstantMedium(permittivity=2)}
    t = basic_technology(core_medium=core, top_medium=top, clad_medium=None)
    assert t._extrusion_specs[2].medium is core and t._extrusion_specs[3].medium is core
    assert t.background_medium == top
    assert t.parametric_kwargs["core_medium"] is core and t.parametric_kwargs["top_medium"] == top
    assert set(t.parametric_kwargs["clad_medium"]) == {"optical", "electrical"}


# --- port specifications -----------------------------------------------------------------------------

def number(value):
    """A length as port specification texts write it."""
    return f"{value:g}"


def profile(width, offset, layer):
    return f"({number(width)}, {number(offset)}, {layer})"


def test_waveguide_ports(basic):
    strip, rib = repr(basic._ports["Strip"]), repr(basic._ports["Rib"])
    assert 'description="Strip waveguide"' in strip and 'description="Rib waveguide"' in rib
    assert f"width={number(2.25)}, limits=({number(-1)}, {number(1.22)})" in strip
    assert f"width={number(2.16)}, limits=({number(-1)}, {number(1.22)})" in rib
    assert f"path_profiles=[{profile(0.5, 0, (2, 0))}, {profile(2.5, 0, (1, 0))}]" in strip
    assert f"path_profiles=[{profile(0.4, 0, (2, 0))}, {profile(2.4, 0, (3, 0))}, {profile(2.4, 0, (1, 0))}]" in rib
    for text in (strip, rib):
        assert "num_modes=1, added_solver_modes=0, polarization=\"\", target_neff=4, default_radius=0" in text
        assert "voltage_path" not in text


def test_cpw_port(basic):
    text = repr(basic._ports["CPW"])
    assert str(basic._ports["CPW"]) == 'Electrical PortSpec "CPW transmission line"'
    # p = trunc(G^0.3 W^0.6) in units: 68199.
    p = math.trunc((1.0 * UNITS) ** 0.3 * (3.6 * UNITS) ** 0.6)
    assert p == 68199
    assert f"width={number(18.7398)}, limits=({number(-6.46388)}, {number(10.40388)})" in text
    assert (f'path_profiles={{"gnd0": {profile(6.8199, -6.20995, (5, 0))}, '
            f'"gnd1": {profile(6.8199, 6.20995, (5, 0))}, "signal": {profile(3.6, 0, (5, 0))}}}') in text
    assert "voltage_path=[(2.8, 1.97), (1.8, 1.97)]" in text
    assert "current_path=[(2.3, 2.72), (-2.3, 2.72), (-2.3, 1.22), (2.3, 1.22)]" in text


# --- arguments and their checks ---------------------------------------------------------------------

@pytest.mark.parametrize("changes, message", [
    (dict(core_thickness=0), "'core_thickness' must be positive."),
    (dict(slab_thickness=-1), "'slab_thickness' must be positive."),
    (dict(metal_thickness=-0.1), "'metal_thickness' may not be negative."),
    (dict(metal_separation=-1e-9), "'metal_separation' may not be negative."),
    (dict(clad_thickness=0, box_thickness=0), "'clad_thickness' must be positive."),
    (dict(box_thickness=0), "'box_thickness' must be positive."),
    (dict(port_z_gap=0), "'port_z_gap' must be positive."),
    (dict(strip_width=0), "'strip_width' must be positive."),
    (dict(rib_width=-0.4), "'rib_width' must be positive."),
    (dict(clad_width=0), "'clad_width' must be positive."),
    (dict(cpw_width=0), "'cpw_width' must be positive."),
    (dict(cpw_gap=0, min_metal_width=-1), "'cpw_gap' must be positive."),
    (dict(min_metal_width=-1), "'min_metal_width' may not be negative."),
    (dict(min_metal_spacing=-1), "'min_metal_spacing' may not be negative."),
    # The checks run in order, whatever else is wrong later.
    (dict(core_thickness=-1, core_layer=None), "'core_thickness' must be positive."),
])
def test_argument_checks(changes, message):
    with pytest.raises(ValueError) as raised:
        basic_technology(**changes)
    assert str(raised.value) == message


@pytest.mark.parametrize("changes", [dict(metal_thickness=0), dict(metal_separation=0), dict(min_metal_width=0),
                                     dict(min_metal_spacing=0), dict(mask_dilation=-0.05), dict(sidewall_angle=-30)])
def test_zero_and_negative_values_where_allowed(changes):
    t = basic_technology(**changes)
    (name, value), = changes.items()
    assert t.parametric_kwargs[name] == value


# Numbers that are not finite, or lengths no grid unit count holds, are refused before any of them is
# converted to grid units.
NOT_FINITE = [(name, value) for name in ("core_thickness", "slab_thickness", "metal_thickness", "metal_separation",
                                        "clad_thickness", "box_thickness", "port_z_gap", "strip_width", "rib_width",
                                        "clad_width", "cpw_width", "cpw_gap", "min_metal_width", "min_metal_spacing")
              for value in (math.nan, math.inf)]
NOT_FINITE += [("mask_dilation", value) for value in (math.nan, math.inf, -math.inf)]
NOT_FINITE += [("sidewall_angle", value) for value in (math.nan, math.inf, -math.inf)]


@pytest.mark.parametrize("name, value", NOT_FINITE)
def test_numbers_that_are_not_finite_are_refused(name, value):
    with pytest.raises(ValueError, match=f"^'{name}' must be a finite number\\.$"):
        basic_technology(**{name: value})


@pytest.mark.parametrize("name, value", [("core_thickness", 1e300), ("strip_width", 2.0**63 / UNITS),
                                         ("min_metal_spacing", 1e14), ("mask_dilation", -1e300),
                                         ("mask_dilation", 2.0**63 / UNITS)])
def test_lengths_beyond_the_unit_range_are_refused(name, value):
    with pytest.raises(OverflowError, match=f"^'{name}' is out of range\\.$"):
        basic_technology(**{name: value})


def test_large_lengths_saturate_derived_values():
    # Each length fits, their sums do not: the derived heights stop at the end of the range.
    t = basic_technology(core_thickness=9e13, clad_thickness=9e13, metal_separation=9e13, metal_thickness=9e13)
    assert float(t._extrusion_specs[1].limits[1]) == pytest.approx((2**63 - 1) / UNITS)
    assert all(float(x) > 0 for x in t._extrusion_specs[4].limits)


@pytest.mark.parametrize("changes, units", [
    # Lengths add a half and truncate: a half goes up.
    (dict(strip_width=0.000025), 3),
    (dict(strip_width=4.9999999999999996e-06), 1),
    (dict(strip_width=0.000014999), 1),
])
def test_widths_in_grid_units(changes, units):
    t = basic_technology(**changes)
    assert f"path_profiles=[({units / UNITS:g}, 0, (2, 0))" in repr(t._ports["Strip"])


@pytest.mark.parametrize("dilation, units", [
    # The mask dilation rounds to the nearest unit, a half away from zero.
    (-0.001, -100),
    (-0.000025, -3),
    (0.000025, 3),
    (0.000024999, 2),
])
def test_mask_dilation_in_grid_units(dilation, units):
    t = basic_technology(mask_dilation=dilation)
    assert t._extrusion_specs[2].mask_spec.dilation == units / UNITS
    assert basic_technology(mask_dilation=dilation, core_fill=True)._extrusion_specs[3].mask_spec.dilation == \
        -units / UNITS


def test_parametric_cache_warns():
    with pytest.warns(RuntimeWarning) as caught:
        t = basic_technology(use_parametric_cache=True)
    assert [str(w.message) for w in caught] == ["Basic technology never uses parametric cache."]
    assert t == basic_technology() and "use_parametric_cache" not in t.parametric_kwargs
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            basic_technology(use_parametric_cache=True)
        basic_technology(use_parametric_cache=False)


@pytest.mark.parametrize("call, error, message", [
    (lambda: basic_technology(2), TypeError, None),
    (lambda: basic_technology(core_thickness="thick"), TypeError, None),
    (lambda: basic_technology(unknown=1), TypeError, None),
    (lambda: basic_technology(core_layer=None), TypeError, "'core_layer' cannot be 'None'."),
    (lambda: basic_technology(metal_layer=(1, 2, 3)), TypeError,
     "'metal_layer' must be a sequence of 2 non-negative integers or layer name."),
    (lambda: basic_technology(slab_layer=(3, -1)), RuntimeError, "Error converting 'slab_layer[1]' to positive integer."),
    (lambda: basic_technology(clad_medium=1.44), TypeError,
     "Argument 'clad_medium' is expected to be a Solvane base model or a dictionary."),
    (lambda: basic_technology(metal_medium={"optical": "copper"}), TypeError,
     "Dictionary value 'metal_medium['optical']' is expected to be a Solvane base model."),
])
def test_argument_refusals(call, error, message):
    with pytest.raises(error) as raised:
        call()
    if message is not None:
        assert str(raised.value) == message


def test_core_medium_none_selects_the_default(basic):
    assert basic_technology(core_medium=None) == basic


# --- parametric data ---------------------------------------------------------------------------------

def test_parametric_data_records_the_resolved_arguments(basic):
    assert basic.parametric_function == "veltrix.basic_technology"
    kwargs = basic.parametric_kwargs
    assert list(kwargs) == list(DEFAULTS)
    for name in MEDIA:
        assert set(kwargs[name]) == {"optical", "electrical"}
    for name in LAYERS:
        assert kwargs[name] == DEFAULTS[name] and type(kwargs[name]) is tuple
    for name, value in DEFAULTS.items():
        if name not in MEDIA and name not in LAYERS and name != "core_fill":
            assert kwargs[name] == value and type(kwargs[name]) is float
    assert kwargs["core_fill"] is False


def test_parametric_data_records_given_values():
    t = basic_technology(core_layer=[7, 1], core_fill=1, rib_width=1)
    assert t.parametric_kwargs["core_layer"] == (7, 1) and t.parametric_kwargs["core_fill"] is True
    assert t.parametric_kwargs["rib_width"] == 1.0 and type(t.parametric_kwargs["rib_width"]) is float


def test_random_variables(basic):
    variables = basic.random_variables
    assert [v.name for v in variables] == TOLERANCED
    assert all(v.parent is basic and v.type == "normal" for v in variables)
    assert variables[0].value_spec == {"value": 0.22, "stdev": 0.002}
    assert [v.value_spec for v in variables] == [
        {"value": float(DEFAULTS[name]), "stdev": float(DEFAULTS[name + "_stdev"])} for name in TOLERANCED]


def test_a_zero_deviation_fixes_the_variable():
    t = basic_technology(core_thickness_stdev=0, sidewall_angle=3, sidewall_angle_stdev=0.5)
    core, angle = t.random_variables[0], t.random_variables[5]
    assert (core.type, core.value_spec, core.value) == ("fixed", {"value": 0.22}, 0.22)
    assert angle.value_spec == {"value": 3.0, "stdev": 0.5}


def test_update_keeps_the_object_and_records_the_change():
    t = basic_technology()
    layer = t._layers["WG_CORE"]
    assert t.update(strip_width=0.45) is t
    assert t.parametric_kwargs["strip_width"] == 0.45 and t._layers["WG_CORE"] is layer
    assert f"({0.45:g}, 0, (2, 0))" in repr(t._ports["Strip"])


def test_recorded_arguments_make_an_equal_technology():
    t = basic_technology(core_fill=True, rib_width=0.35, mask_dilation=0.002, core_layer=(20, 1))
    again = basic_technology(**t.parametric_kwargs)
    assert again == t and again.parametric_kwargs == t.parametric_kwargs
    assert np.array_equal(again._extrusion_specs[3].limits, t._extrusion_specs[3].limits)
