"""The solvane stand-in: the names, constructors, transforms, copies, dict form and media that the
extension relies on."""

import copy
import json
import math
from collections.abc import Mapping

import numpy as np
import pytest

import solvane
from solvane.components.base import DataModel
from solvane.components.medium import AbstractMedium
from solvane.model_types import MODEL_TYPES

EPSILON_0 = 8.8541878128e-12 * 1e-6  # F/um
C_UM_PER_S = 299792458.0 * 1e6

BOX = solvane.Box(center=(1, 2, 3), size=(2, 4, 6))
SQUARE = ((0, 0), (1, 0), (1, 1), (0, 1))
BOWTIE = ((0, 0), (2, 2), (2, 0), (0, 1))  # two edges cross
PULSE = solvane.GaussianPulse(freq0=2e14, fwidth=1e13)
VOLTAGE = solvane.AxisAlignedVoltageIntegral(size=(0, 0, 1))
CURRENT = solvane.AxisAlignedCurrentIntegral(size=(2, 2, 0))

# One instance of every class of the model table, with nested models where the class has them.
SAMPLES = {
    "Box": BOX,
    "Cylinder": solvane.Cylinder(center=(0, 0, 1), radius=2, length=3, sidewall_angle=0.1, axis=1,
                                 reference_plane="top"),
    "ComplexSlabBase": solvane.components.geometry.ComplexSlabBase(
        axis=2, sidewall_angle=0.0, reference_plane="top", slab_bounds=(0, 0.22), dilation=0.0,
        vertices=BOWTIE),
    "SlabPolygon": solvane.SlabPolygon(axis=0, sidewall_angle=0.05, reference_plane="bottom",
                                       slab_bounds=(-1, 1), dilation=0.1, vertices=SQUARE),
    "TriangleMesh": solvane.TriangleMesh.from_triangles(
        np.array([[[0, 0, 0], [1, 0, 0], [0, 1, 0]], [[0, 0, 0], [0, 1, 0], [0, 0, 1]]])),
    "GeometryGroup": solvane.GeometryGroup(geometries=[BOX, solvane.Box(size=(1, 1, 1))]),
    "ClipOperation": solvane.ClipOperation(operation="difference", geometry_a=BOX,
                                           geometry_b=solvane.Box(size=(1, 1, 1))),
    "TransformedGeometry": BOX.translated(1, 0, 0),
    "ConstantMedium": solvane.ConstantMedium(permittivity=12.3, conductivity=0.5, name="doped"),
    "SellmeierMedium": solvane.material_library["SiO2"]["LowLoss"],
    "LossyMetalMedium": solvane.LossyMetalMedium(conductivity=41.0, frequency_range=(1e9, 1e11)),
    "PECMedium": solvane.PEC,
    "MeshOverrideStructure": solvane.MeshOverrideStructure(geometry=BOX, dl=(0.01, None, 0.02)),
    "CornerFinder": solvane.CornerFinder(medium="dielectric"),
    "GridRefinement": solvane.GridRefinement(num_cells=2, dl=0.05),
    "LayerRefinementSpec": solvane.LayerRefinementSpec.from_layer_bounds(
        axis=2, bounds=(0.0, 0.5), bounds_snapping="bounds", min_steps_along_axis=2.9,
        corner_finder=solvane.CornerFinder(medium="metal"),
        corner_refinement=solvane.GridRefinement(num_cells=2, dl=0.2),
        refinement_inside_sim_only=False),
    "GridSpec": solvane.GridSpec.auto(wavelength=1.55, override_structures=[
        solvane.MeshOverrideStructure(geometry=BOX, dl=(0.1, 0.1, 0.1))]),
    "ModeSortSpec": solvane.ModeSortSpec(filter_key="te_fraction", sort_key="n_eff"),
    "ModeSpec": solvane.ModeSpec(num_modes=2, target_neff=3.0, bend_radius=10.0, bend_axis=1),
    "GaussianPulse": PULSE,
    "ModeSource": solvane.ModeSource(size=(0, 2, 2), source_time=PULSE, direction="-",
                                     num_freqs=3, name="in"),
    "GaussianBeam": solvane.GaussianBeam(size=(2, 2, 0), source_time=PULSE, waist_radius=5.2,
                                         angle_theta=0.1),
    "ModeMonitor": solvane.ModeMonitor(size=(0, 2, 2), freqs=[1.9e14, 2e14], name="out"),
    "GaussianOverlapMonitor": solvane.GaussianOverlapMonitor(size=(2, 2, 0), freqs=[2e14],
                                                             name="fiber"),
    "PeriodicBoundary": solvane.PeriodicBoundary(),
    "BoundarySpec": solvane.BoundarySpec.all_sides(solvane.PeriodicBoundary()),
    "Structure": solvane.Structure(geometry=BOX, medium=solvane.PEC),
    "Simulation": solvane.Simulation(
        size=(10, 10, math.inf), structures=[solvane.Structure(geometry=BOX,
                                                                 medium=solvane.DEFAULT_MEDIUM)],
        sources=[solvane.ModeSource(size=(0, 2, 2), source_time=PULSE)],
        monitors=[solvane.ModeMonitor(size=(0, 2, 2), freqs=[2e14], name="m")],
        symmetry=(0, -1, 1)),
    "ModeSolver": solvane.plugins.mode.ModeSolver(
        simulation=solvane.Simulation(size=(4, 4, 4)), plane=solvane.Box(size=(0, 2, 2)),
        freqs=[2e14]),
    "AxisAlignedVoltageIntegral": VOLTAGE,
    "AxisAlignedCurrentIntegral": CURRENT,
    "CustomVoltageIntegral2D": solvane.CustomVoltageIntegral2D(axis=1, position=0.5,
                                                                vertices=[(0, 0), (0, 1)]),
    "CustomCurrentIntegral2D": solvane.CustomCurrentIntegral2D(vertices=SQUARE),
    "ImpedanceCalculator": solvane.ImpedanceCalculator(voltage_integral=VOLTAGE,
                                                       current_integral=CURRENT),
}

SAMPLE_ITEMS = sorted(SAMPLES.items())


def test_samples_cover_the_model_table():
    assert set(SAMPLES) == set(MODEL_TYPES)
    for name, obj in SAMPLES.items():
        assert type(obj) is MODEL_TYPES[name]


# --- names -------------------------------------------------------------------------------------


@pytest.mark.parametrize("role, name", sorted(solvane.INTERFACE.items()))
def test_every_interface_name_resolves(role, name):
    obj = solvane
    for part in name.split("."):
        obj = getattr(obj, part)
    assert obj is not None


def test_import_paths_used_at_start_up():
    from solvane.components.base import DataModel as base
    from solvane.components.geometry import ComplexSlabBase
    from solvane.config import logging
    from solvane.plugins.mode import ModeSolver

    assert base is solvane.DataModel
    assert issubclass(solvane.SlabPolygon, ComplexSlabBase)
    assert issubclass(ModeSolver, DataModel)
    assert hasattr(logging, "level")


@pytest.mark.parametrize("cls", sorted(MODEL_TYPES.values(), key=lambda c: c.__name__),
                         ids=lambda c: c.__name__)
def test_every_model_class_derives_the_base_model(cls):
    assert issubclass(cls, DataModel)


def test_default_medium_pec_and_boundary():
    assert solvane.DEFAULT_MEDIUM == solvane.ConstantMedium()
    assert solvane.DEFAULT_MEDIUM.permittivity == 1.0
    assert solvane.PEC.is_pec is True
    assert solvane.DEFAULT_MEDIUM.is_pec is False
    assert SAMPLES["LossyMetalMedium"].is_pec is False
    boundaries = solvane.BoundarySpec.all_sides(solvane.PeriodicBoundary())
    assert boundaries.x == boundaries.y == boundaries.z == solvane.PeriodicBoundary()


# --- constructors ------------------------------------------------------------------------------


@pytest.mark.parametrize("name, obj", SAMPLE_ITEMS)
def test_constructors_refuse_positional_and_unknown_arguments(name, obj):
    cls = type(obj)
    kwargs = {f.name: getattr(obj, f.name) for f in cls._fields}
    assert cls(**kwargs) == obj
    with pytest.raises(TypeError, match="keyword arguments only"):
        cls(1)
    with pytest.raises(TypeError, match="unexpected keyword"):
        cls(**kwargs, no_such_field=1)


@pytest.mark.parametrize("cls, kwargs, error", [
    (solvane.Box, {}, TypeError),                                    # size is required
    (solvane.Box, {"size": (1, 1)}, ValueError),
    (solvane.Box, {"size": (1, -1, 1)}, ValueError),
    (solvane.Box, {"size": "abc"}, TypeError),
    (solvane.Box, {"size": (1, 1, 1), "center": (0, 0, math.nan)}, ValueError),
    (solvane.Box, {"size": (True, 1, 1)}, TypeError),
    (solvane.Cylinder, {"radius": 1, "length": 2, "axis": 3}, ValueError),
    (solvane.Cylinder, {"radius": 1, "length": 2, "reference_plane": "side"}, ValueError),
    (solvane.Cylinder, {"radius": 0.1, "length": 2, "sidewall_angle": 0.5}, ValueError),
    (solvane.SlabPolygon, {"slab_bounds": (1, 0), "vertices": SQUARE}, ValueError),
    (solvane.SlabPolygon, {"slab_bounds": (0, 1), "vertices": SQUARE[:2]}, ValueError),
    (solvane.SlabPolygon, {"slab_bounds": (0, 1), "vertices": BOWTIE}, ValueError),
    (solvane.SlabPolygon, {"slab_bounds": (0, 1), "vertices": ((0, 0), (1, 0), (2, 0))}, ValueError),
    (solvane.TriangleMesh, {"triangles": [[[0, 0, 0], [1, 0, 0], [2, 0, 0]]]}, ValueError),
    (solvane.TriangleMesh, {"triangles": []}, ValueError),
    (solvane.GeometryGroup, {"geometries": [BOX, solvane.PEC]}, TypeError),
    (solvane.ClipOperation, {"operation": "xor", "geometry_a": BOX, "geometry_b": BOX}, ValueError),
    (solvane.TransformedGeometry, {"geometry": BOX, "transform": np.zeros((4, 4))}, ValueError),
    (solvane.ConstantMedium, {"permittivity": 0}, ValueError),
    (solvane.ConstantMedium, {"conductivity": -1}, ValueError),
    (solvane.ConstantMedium, {"permittivity": 1 + 2j}, TypeError),
    (solvane.LossyMetalMedium, {"conductivity": 0}, ValueError),
    (solvane.CornerFinder, {"medium": "plasma"}, ValueError),
    (solvane.GridRefinement, {"num_cells": 2.5}, TypeError),
    (solvane.GridRefinement, {"num_cells": 0}, ValueError),
    (solvane.ModeSpec, {"num_modes": 0}, ValueError),
    (solvane.ModeSpec, {"bend_radius": 5.0}, ValueError),
    (solvane.ModeSpec, {"precision": "quad"}, ValueError),
    (solvane.ModeSpec, {"angle_theta": math.inf}, ValueError),
    (solvane.ModeSpec, {"group_index_step": 1}, TypeError),
    (solvane.ModeSortSpec, {"filter_key": "te_FRACTION"}, ValueError),
    (solvane.ModeMonitor, {"size": (0, 1, 1), "freqs": [1e14], "name": "m", "store_fields_direction": "x"},
     ValueError),
    (solvane.GridSpec, {"min_steps_per_sim_size": 0}, ValueError),
    (solvane.ModeMonitor, {"size": (1, 1, 1), "freqs": [1e14], "name": "m"}, ValueError),
    (solvane.ModeMonitor, {"size": (0, 1, 1), "freqs": [], "name": "m"}, ValueError),
    (solvane.ModeSource, {"size": (0, 1, 1), "source_time": PULSE, "mode_index": 1}, ValueError),
    (solvane.AxisAlignedVoltageIntegral, {"size": (1, 1, 0)}, ValueError),
    (solvane.ImpedanceCalculator, {}, ValueError),
    (solvane.Simulation, {"size": (1, 1, 1), "symmetry": (0, 2, 0)}, ValueError),
])
def test_constructors_validate_their_fields(cls, kwargs, error):
    with pytest.raises(error):
        cls(**kwargs)


def test_values_are_normalised_to_immutable_floats_and_tuples():
    box = solvane.Box(center=np.array([1, 2, 3]), size=[1, 2, 3])
    assert box.center == (1.0, 2.0, 3.0) and all(type(x) is float for x in box.center)
    assert isinstance(box.size, tuple)
    with pytest.raises(AttributeError):
        box.size = (1, 1, 1)
    with pytest.raises(AttributeError):
        del box.center


def test_complex_slab_accepts_self_intersecting_polygons():
    slab = SAMPLES["ComplexSlabBase"]
    assert slab.vertices == tuple((float(x), float(y)) for x, y in BOWTIE)


def test_slab_polygon_takes_numpy_vertices():
    vertices = np.array(SQUARE, dtype=float)
    slab = solvane.SlabPolygon(axis=2, sidewall_angle=0.0, reference_plane="top",
                               slab_bounds=(0.0, 0.22), dilation=0.0, vertices=vertices)
    assert slab.vertices == tuple(map(tuple, vertices))


# --- classmethods ------------------------------------------------------------------------------


def test_layer_refinement_from_layer_bounds():
    dielectric = solvane.LayerRefinementSpec.from_layer_bounds(
        axis=2, bounds=(0.0, 0.22), bounds_snapping="lower",
        corner_finder=solvane.CornerFinder(medium="dielectric"),
        corner_refinement=solvane.GridRefinement(num_cells=2), refinement_inside_sim_only=False)
    assert dielectric.bounds == (0.0, 0.22)
    assert dielectric.min_steps_along_axis is None
    assert dielectric.corner_refinement.dl is None
    assert dielectric.refinement_inside_sim_only is False
    defaulted = solvane.LayerRefinementSpec.from_layer_bounds(axis=2, bounds=(0, 1),
                                                              bounds_snapping="bounds")
    assert defaulted.refinement_inside_sim_only is True
    with pytest.raises(TypeError):
        solvane.LayerRefinementSpec.from_layer_bounds(2, (0, 1), "lower")
    with pytest.raises(ValueError):
        solvane.LayerRefinementSpec.from_layer_bounds(axis=2, bounds=(0, 1), bounds_snapping="mid")


@pytest.mark.parametrize("fmin, fmax", [(1e9, 2e9), (0.99e14, 1.01e14), (1e14, 3e14)])
def test_gaussian_pulse_from_frequency_range_spans_the_band(fmin, fmax):
    pulse = solvane.GaussianPulse.from_frequency_range(fmin=fmin, fmax=fmax)
    assert pulse.freq0 - pulse.fwidth == pytest.approx(fmin)
    assert pulse.freq0 + pulse.fwidth == pytest.approx(fmax)


@pytest.mark.parametrize("kwargs, error", [
    ({"fmin": 2e14, "fmax": 1e14}, ValueError),
    ({"fmin": 1e14, "fmax": 1e14}, ValueError),
    ({"fmin": 0.0, "fmax": 1e14}, ValueError),
    ({"fmin": 1e14}, TypeError),
])
def test_gaussian_pulse_from_frequency_range_refuses_bad_bands(kwargs, error):
    with pytest.raises(error):
        solvane.GaussianPulse.from_frequency_range(**kwargs)
    with pytest.raises(TypeError):
        solvane.GaussianPulse.from_frequency_range(1e14, 2e14)


def test_grid_spec_auto():
    assert solvane.GridSpec.auto() == solvane.GridSpec()
    grid = solvane.GridSpec.auto(min_steps_per_wvl=20, layer_refinement_specs=[
        SAMPLES["LayerRefinementSpec"]])
    assert grid.min_steps_per_wvl == 20.0
    assert grid.layer_refinement_specs == (SAMPLES["LayerRefinementSpec"],)
    assert solvane.GridSpec.auto(min_steps_per_sim_size=7).min_steps_per_sim_size == 7.0


def test_mode_specification_of_tilted_planes():
    sort = solvane.ModeSortSpec(filter_key="TE_fraction", filter_reference=0.5)
    spec = solvane.ModeSpec(num_modes=3, sort_spec=sort, angle_theta=0.2, angle_phi=-1.5, group_index_step=True,
                            angle_rotation=True, precision="double")
    assert (spec.angle_theta, spec.angle_phi, spec.group_index_step, spec.angle_rotation, spec.precision) == \
        (0.2, -1.5, True, True, "double")
    assert spec.sort_spec.filter_key == "TE_fraction"
    default = solvane.ModeSpec()
    assert (default.angle_theta, default.angle_phi, default.group_index_step, default.angle_rotation,
            default.precision) == (0.0, 0.0, False, False, "single")
    monitor = solvane.ModeMonitor(size=(0, 1, 1), freqs=[1e14], name="m", store_fields_direction="-")
    assert monitor.store_fields_direction == "-"
    assert solvane.ModeMonitor(size=(0, 1, 1), freqs=[1e14], name="m").store_fields_direction is None


# --- transforms --------------------------------------------------------------------------------


def _matrix(geometry):
    assert isinstance(geometry, solvane.TransformedGeometry)
    return np.array(geometry.transform)


def test_translated_rotated_scaled_compose_into_one_transform():
    angle = 0.3
    result = BOX.translated(1, 2, 3).rotated(angle, 2).scaled(2, 1, 0.5)
    assert result.geometry is BOX  # composed, not nested
    c, s = math.cos(angle), math.sin(angle)
    t = np.eye(4)
    t[:3, 3] = (1, 2, 3)
    r = np.eye(4)
    r[:2, :2] = ((c, -s), (s, c))
    k = np.diag((2.0, 1.0, 0.5, 1.0))
    np.testing.assert_allclose(_matrix(result), k @ r @ t, atol=1e-15)
    assert BOX.translated(1, 2, 3) != BOX and BOX.translated(1, 2, 3) == BOX.translated(1, 2, 3)


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_rotation_is_right_handed_about_each_axis(axis):
    u, v = (axis + 1) % 3, (axis + 2) % 3
    point = np.zeros(4)
    point[u], point[3] = 1.0, 1.0
    moved = _matrix(BOX.rotated(math.pi / 2, axis)) @ point
    expected = np.zeros(4)
    expected[v], expected[3] = 1.0, 1.0
    np.testing.assert_allclose(moved, expected, atol=1e-15)


def test_transformed_bounds():
    assert BOX.bounds == ((0.0, 0.0, 0.0), (2.0, 4.0, 6.0))
    moved = BOX.translated(-1, -2, -3)
    np.testing.assert_allclose(moved.bounds, ((-1, -2, -3), (1, 2, 3)))
    turned = moved.rotated(math.pi / 2, 2).scaled(1, 1, 2)
    np.testing.assert_allclose(turned.bounds, ((-2, -1, -6), (2, 1, 6)), atol=1e-12)


@pytest.mark.parametrize("call, error", [
    (lambda g: g.scaled(1, 0, 1), ValueError),
    (lambda g: g.rotated(0.5, 3), ValueError),
    (lambda g: g.translated(1, math.inf, 0), ValueError),
    (lambda g: g.translated("1", 0, 0), TypeError),
])
def test_transform_arguments_are_checked(call, error):
    with pytest.raises(error):
        call(BOX)


@pytest.mark.parametrize("name, bounds", [
    # radius 2 at the top plane, so 2 + 3 tan(0.1) at the bottom one
    ("Cylinder", ((-2.301, -1.5, -1.301), (2.301, 1.5, 3.301))),
    ("SlabPolygon", ((-1.0, -0.1, -0.1), (1.0, 1.1, 1.1))),
    ("ClipOperation", ((0.0, 0.0, 0.0), (2.0, 4.0, 6.0))),
    ("GeometryGroup", ((-0.5, -0.5, -0.5), (2.0, 4.0, 6.0))),
    ("TriangleMesh", ((0.0, 0.0, 0.0), (1.0, 1.0, 1.0))),
])
def test_bounds_of_geometries(name, bounds):
    np.testing.assert_allclose(SAMPLES[name].bounds, bounds, atol=1e-3)


def test_intersection_bounds():
    other = solvane.Box(center=(2, 2, 2), size=(2, 2, 2))
    clip = solvane.ClipOperation(operation="intersection", geometry_a=BOX, geometry_b=other)
    assert clip.bounds == ((1.0, 1.0, 1.0), (2.0, 3.0, 3.0))


# --- copies, equality, text --------------------------------------------------------------------


@pytest.mark.parametrize("name, obj", SAMPLE_ITEMS)
def test_copy_deep_and_shallow(name, obj):
    for deep in (True, False):
        duplicate = obj.copy(deep)
        assert duplicate == obj and duplicate is not obj and hash(duplicate) == hash(obj)
    assert copy.deepcopy(obj) == obj
    assert copy.copy(obj) == obj


def test_deep_copy_copies_nested_models_and_shallow_copy_shares_them():
    structure = SAMPLES["Structure"]
    shallow, deep = structure.copy(False), structure.copy(True)
    assert shallow.geometry is structure.geometry
    assert deep.geometry is not structure.geometry and deep.geometry == structure.geometry
    group = SAMPLES["GeometryGroup"]
    assert all(a is not b for a, b in zip(group.copy(True).geometries, group.geometries))


def test_value_equality():
    assert solvane.Box(size=(1, 1, 1)) == solvane.Box(center=(0, 0, 0), size=[1.0, 1.0, 1.0])
    assert solvane.Box(size=(1, 1, 1)) != solvane.Box(size=(1, 1, 2))
    assert len({solvane.Box(size=(1, 1, 1)), solvane.Box(size=(1.0, 1, 1))}) == 1
    # The same fields in another class are another value.
    kwargs = dict(slab_bounds=(0, 1), vertices=SQUARE)
    assert solvane.SlabPolygon(**kwargs) != solvane.components.geometry.ComplexSlabBase(**kwargs)
    assert solvane.PeriodicBoundary() != solvane.PEC
    assert BOX != BOX.to_dict()


def test_repr_shows_class_and_fields():
    assert repr(BOX) == "Box(center=(1.0, 2.0, 3.0), size=(2.0, 4.0, 6.0))"
    structure = repr(SAMPLES["Structure"])
    assert structure.startswith("Structure(geometry=Box(") and "medium=PECMedium(" in structure


# --- dict form ---------------------------------------------------------------------------------


@pytest.mark.parametrize("name, obj", SAMPLE_ITEMS)
def test_dict_round_trip_through_strict_json(name, obj):
    data = obj.to_dict()
    assert data["type"] == name
    text = json.dumps(data, allow_nan=False)  # JSON types only, no NaN or Infinity constants
    rebuilt = DataModel.from_dict(json.loads(text))
    assert rebuilt == obj and type(rebuilt) is type(obj)
    assert type(obj).from_dict(data) == obj


def test_non_finite_floats_round_trip_as_text():
    box = solvane.Box(size=(1, math.inf, 2))
    assert box.to_dict()["size"] == [1.0, "Infinity", 2.0]
    assert DataModel.from_dict(box.to_dict()).size[1] == math.inf


@pytest.mark.parametrize("data", [
    {"type": "os.system", "command": "true"},
    {"type": "NoSuchModel"},
    {"type": "DataModel"},                      # the abstract base is not in the table
    {"type": "AbstractMedium"},
    {"type": ["Box"]},
    {"center": [0, 0, 0], "size": [1, 1, 1]},  # no type
    {"type": "Box", "size": [1, 1, 1], "extra": 1},
    {"type": "Box", "size": [1, -1, 1]},
    {"type": "Box", "size": {"x": 1}},
    {"type": "Structure", "geometry": {"type": "__import__"}, "medium": {"type": "PECMedium"}},
    {"type": "Structure", "geometry": {"type": "PECMedium"}, "medium": {"type": "PECMedium"}},
])
def test_from_dict_refuses_unknown_types_and_bad_fields(data):
    with pytest.raises(ValueError):
        DataModel.from_dict(data)


def test_from_dict_on_a_subclass_requires_that_subclass():
    with pytest.raises(ValueError, match="not a Box"):
        solvane.Box.from_dict(solvane.PEC.to_dict())
    assert AbstractMedium.from_dict(solvane.PEC.to_dict()) == solvane.PEC
    with pytest.raises(ValueError):
        DataModel.from_dict([BOX.to_dict()])


# --- media -------------------------------------------------------------------------------------

FREQUENCIES = [1e9, 1.934e14, 3e14]


@pytest.mark.parametrize("frequency", FREQUENCIES)
def test_constant_medium_permittivity(frequency):
    medium = solvane.ConstantMedium(permittivity=2.25, conductivity=0.1)
    omega = 2 * math.pi * frequency
    expected = complex(2.25, 0.1 / (omega * EPSILON_0))
    for i in range(3):
        assert medium.eps_comp(i, i, frequency) == pytest.approx(expected, rel=1e-12)
    assert medium.eps_comp(0, 1, frequency) == 0 and medium.eps_comp(2, 0, frequency) == 0
    assert solvane.DEFAULT_MEDIUM.eps_comp(0, 0, frequency) == 1.0


@pytest.mark.parametrize("material, variant", sorted(solvane.DEFAULT_MATERIAL_VARIANTS.items()))
@pytest.mark.parametrize("frequency", FREQUENCIES[1:])
def test_library_media_follow_their_model_formula(material, variant, frequency):
    medium = solvane.material_library[material][variant]
    eps = medium.eps_comp(1, 1, frequency)
    if isinstance(medium, solvane.LossyMetalMedium):
        expected = complex(1.0, medium.conductivity / (2 * math.pi * frequency * EPSILON_0))
    else:
        wl2 = (C_UM_PER_S / frequency) ** 2
        expected = 1 + sum(b * wl2 / (wl2 - c) for b, c in medium.coefficients)
    assert eps == pytest.approx(expected, rel=1e-12)
    assert medium.eps_comp(0, 2, frequency) == 0


@pytest.mark.parametrize("material, variant, index", [
    ("cSi", "Measured293K", 3.48),   # silicon at 1.55 um
    ("SiO2", "LowLoss", 1.444),      # fused silica at 1.55 um
])
def test_library_dielectrics_have_their_known_index_at_1550_nm(material, variant, index):
    eps = solvane.material_library[material][variant].eps_comp(0, 0, C_UM_PER_S / 1.55)
    assert eps.imag == 0
    assert math.sqrt(eps.real) == pytest.approx(index, abs=0.005)


def test_copper_is_a_lossy_metal_with_bulk_conductivity():
    copper = solvane.material_library["Cu"]["Bulk"]
    assert isinstance(copper, solvane.LossyMetalMedium)
    assert copper.conductivity == pytest.approx(5.8e7 * 1e-6)  # S/m -> S/um


def test_pec_permittivity_is_the_infinite_conductivity_limit():
    eps = solvane.PEC.eps_comp(0, 0, 1e14)
    assert eps.real == 1.0 and eps.imag == math.inf
    assert solvane.PEC.eps_comp(0, 1, 1e14) == 0


@pytest.mark.parametrize("row, col, frequency, error", [
    (3, 0, 1e14, ValueError),
    (0, -1, 1e14, ValueError),
    (0.0, 0, 1e14, TypeError),
    (0, 0, 0.0, ValueError),
    (0, 0, -1e14, ValueError),
    (0, 0, math.nan, ValueError),
])
def test_eps_comp_checks_its_arguments(row, col, frequency, error):
    with pytest.raises(error):
        solvane.DEFAULT_MEDIUM.eps_comp(row, col, frequency)


def test_material_library_is_a_read_only_mapping_of_mappings():
    library = solvane.material_library
    assert isinstance(library, Mapping)
    assert set(solvane.DEFAULT_MATERIAL_VARIANTS) <= set(library)
    for material, variants in library.items():
        assert isinstance(variants, Mapping) and len(variants) >= 1
        for medium in variants.values():
            assert isinstance(medium, AbstractMedium)
    for material, variant in solvane.DEFAULT_MATERIAL_VARIANTS.items():
        assert variant in library[material]
    with pytest.raises(KeyError):
        library["Unobtainium"]
    with pytest.raises(KeyError):
        library["Cu"]["Liquid"]
    with pytest.raises(TypeError):
        library["Cu"] = {}
    with pytest.raises(TypeError):
        library["Cu"]["Bulk"] = solvane.PEC


# --- logging -----------------------------------------------------------------------------------


def test_logging_level_reads_sets_and_restores():
    settings = solvane.config.logging
    previous = settings.level
    assert previous == "WARNING"
    try:
        settings.level = "CRITICAL"
        assert settings.level == "CRITICAL"
        with pytest.raises(ValueError):
            settings.level = "LOUD"
        assert settings.level == "CRITICAL"
    finally:
        settings.level = previous
    assert settings.level == "WARNING"
