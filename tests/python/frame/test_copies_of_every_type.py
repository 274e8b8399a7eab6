"""copy.copy and copy.deepcopy of every copyable type of the module: each gives a distinct object
equal to its original, whatever the object's fields hold."""

import copy

import pytest
import solvane

import veltrix.extension as ext
from veltrix import (Circle, Component, ConstructiveSolid, Expression, Extruded, ExtrusionSpec, FiberPort,
                     GaussianPort, Interpolator, Label, LayerSpec, LumpedModel, MaskSpec, MNAMatrix, Model, Path,
                     PathLengthMatching, PoleResidueMatrix, Polygon, Polyhedron, Port, Properties, Rectangle,
                     Reference, SMatrix, Terminal, TimeDomainModel, TimeSeries, YMatrix, ZMatrix, basic_technology)
from veltrix.monte_carlo import RandomVariable

TETRA_VERTICES = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)]
TETRA_TRIANGLES = [(0, 2, 1), (0, 1, 3), (1, 2, 3), (0, 3, 2)]

# Types that are not values: a file stream, a one-pass iterator, a circuit's stepping loop and a
# handle on a Verilog-A module being written.
NOT_COPYABLE = {"VxfStream", "_Iterator", "_CircuitKernel", "_VerilogABuilder", "_ViewportScene"}


def medium():
    return solvane.ConstantMedium(permittivity=2.25)


def tetra(shift=0):
    return Polyhedron(medium(), [(x + shift, y, z) for x, y, z in TETRA_VERTICES], TETRA_TRIANGLES)


def path_of_every_section():
    return (Path((0, 0), 1).segment((10, 0)).s_bend((30, 5)).arc(-90, 0, 5).turn(90, 5)
            .arc(0, 90, 5, euler_fraction=0.5).bezier([(5, 0), (10, 5)], relative=True)
            .parametric(("10 * u", "0"), ("10", "0")))


def hierarchy():
    cell = Component("cell", basic_technology())
    cell.add((1, 0), Rectangle((0, 0), (2, 1)), Label("x", (1, 1)))
    top = Component("top", cell.technology)
    top.add(cell, Reference(cell, (5, 0), columns=2, spacing=(3, 0)))
    top.parametric_kwargs = {"size": [1, 2]}
    return top


def marked(obj):
    obj.properties.tag = [1, "x"]
    return obj


OBJECTS = {
    "Properties": lambda: Properties(a=1, b=[2.5, "x", b"y"]),
    "Expression": lambda: marked(Expression("u", [("a", 2), ("b", "u^(a - 1)"), "a * b"])),
    "Interpolator": lambda: marked(Interpolator([0, 1, 2], [[0, 1, 4], [1j, 2, 3]], parameter_names=["t"])),
    "Interpolator of two parameters": lambda: Interpolator([[0, 0], [1, 0], [0, 1]], [0, 1, 2]),
    "RandomVariable fixed": lambda: RandomVariable("a", value=[1, 2]),
    "RandomVariable normal": lambda: RandomVariable("a", value=1, stdev=0.5),
    "RandomVariable uniform": lambda: RandomVariable("a", value_range=(0, 1)),
    "RandomVariable uniform from a list": lambda: RandomVariable("a", value_range=[[0], [1]]),
    "RandomVariable discrete": lambda: RandomVariable("a", values=[1, (2, 3), "x"]),
    "Rectangle": lambda: marked(Rectangle(center=(1, 2), size=(3, 4), rotation=30)),
    "Circle": lambda: marked(Circle((3, 2), inner_radius=1, center=(1, 1), sector=(10, 300), rotation=5)),
    "Polygon": lambda: marked(Polygon([(0, 0), (4, 0), (0, 4)], holes=[[(1, 1), (1, 2), (2, 1)]])),
    "Label": lambda: marked(Label("text", (1, 2), "S", 30, 2.5, True)),
    "Path": lambda: marked(path_of_every_section()),
    "Polyhedron": lambda: marked(tetra()),
    "Extruded": lambda: marked(Extruded(medium(), Circle(2), (0, 1), (0.1, 0), "x")),
    "ConstructiveSolid": lambda: marked(ConstructiveSolid([tetra(), tetra(2)], tetra(0.5), "-")),
    "LayerSpec": lambda: marked(LayerSpec((1, 2), "core", "#ff000080", "xx", conductive=True, min_width=0.5)),
    "MaskSpec": lambda: marked(((MaskSpec((1, 0)) - (2, 0)) ** 0.1 * (3, 0)) ^ MaskSpec(translation=(1, 2))),
    "ExtrusionSpec": lambda: marked(ExtrusionSpec(MaskSpec((1, 0)) + (2, 0), medium(), (0, 0.5), 10, "middle")),
    "PortSpec": lambda: marked(basic_technology().ports["CPW"]),
    "Port": lambda: marked(Port((1, 2), 90, basic_technology().ports["Strip"], inverted=True, bend_radius=5)),
    "Terminal": lambda: marked(Terminal((1, 0), Rectangle(center=(1, 2), size=(3, 4)))),
    "Technology": lambda: marked(basic_technology(strip_width=0.45)),
    "Component": lambda: marked(hierarchy()),
    "Reference": lambda: marked(Reference(hierarchy(), (1, 2), 30, 2, True, 2, 3, (5, 6), model_updates={"w": [1]})),
    "FiberPort": lambda: marked(FiberPort((1, 2, 3), (0, 0.6, 0.8), (2, 3), (-1, 1),
                                          [(Rectangle(size=(1, 0.5)), medium())], 2, "TM", 1.4, 1)),
    "GaussianPort": lambda: marked(GaussianPort((1, 2, 3), (0, 0, -1), 2.5, 1.5, 30, 0.01)),
    "YMatrix": lambda: marked(YMatrix([1e9, 2e9], {("a", "b"): [1, 2j]},
                                      {"t": Terminal((1, 0), Rectangle(size=(1, 1))), "u": None})),
    "ZMatrix": lambda: marked(ZMatrix([1e9], {("a", "a"): [50]})),
    "MNAMatrix": lambda: marked(MNAMatrix([1e9], {("n", "x"): [1], ("x", "n"): [-1]})),
    "SMatrix": lambda: marked(SMatrix([1e14, 2e14], {("P0@0", "P1@0"): [0.5, 0.5j], ("P1@0", "P0@0"): [0.25, -1]},
                                      {"P0": Port((0, 0), 0, basic_technology().ports["Strip"]), "P1": None})),
    "PoleResidueMatrix": lambda: marked(PoleResidueMatrix(
        [-1e12 + 2e13j, -1e12 - 2e13j], {("P0@0", "P1@0"): [1e12, 1e12, 0.5], ("P1@0", "P0@0"): [1j, -1j, 0]},
        ports={"P0": Port((0, 0), 0, basic_technology().ports["Strip"]), "G": GaussianPort((0, 0, 1), (0, 0, -1), 2)},
        delays={("P0@0", "P1@0"): 1e-12})),
    "TimeDomainModel": lambda: marked(TimeDomainModel(PoleResidueMatrix(
        [-1e12 + 2e13j], {("P0@0", "P1@0"): [1e12, 0.5]}, delays={("P0@0", "P1@0"): 3e-12}), 1e-12)),
    "TimeSeries": lambda: marked(TimeSeries({"P0@0": [1, 2j, 3 - 1j], "T": [-1]}, 1e-12, -3)),
    "PathLengthMatching": lambda: marked(PathLengthMatching([0, 2], target=[5, 6], offsets=[1, 0], objective="phase",
                                                            index=Interpolator([0, 1], [2.4, 2.5]), min_gap=1)),
    # Copies of models and time steppers are made by their classes from the keywords, so their
    # properties start empty.
    "Model": lambda: Model(gain=2, taps=[1, 0.5]),
    "TimeStepper": lambda: ext.TimeStepper(gain=2, taps=[1, 0.5]),
    "LumpedModel": lambda: LumpedModel(port_map={"P0": ("a", 50.0), "P1": ("b", "a", 25 + 1j)}, size=3),
}


def test_every_copyable_type_is_covered():
    types = {name for name in dir(ext) if isinstance(getattr(ext, name), type)} - NOT_COPYABLE
    covered = {type(make()).__name__ for make in OBJECTS.values()}
    assert types == covered


def equivalent(copied, original):
    """Equality, except for constructive solids, whose equality compares members by identity: a deep
    copy holds new members, equal one by one to the original's."""
    if isinstance(original, ConstructiveSolid):
        pairs = list(zip(copied.operand1 + copied.operand2, original.operand1 + original.operand2))
        return (copied.operation == original.operation and copied.medium == original.medium
                and len(pairs) == len(original.operand1) + len(original.operand2)
                and all(a == b for a, b in pairs))
    return copied == original


@pytest.mark.parametrize("make", OBJECTS.values(), ids=OBJECTS.keys())
@pytest.mark.parametrize("make_copy", [copy.copy, copy.deepcopy], ids=["copy", "deepcopy"])
def test_copy_is_a_distinct_equal_object(make, make_copy):
    original = make()
    copied = make_copy(original)
    assert type(copied) is type(original) and copied is not original
    assert equivalent(copied, original)
    if not isinstance(original, ConstructiveSolid):  # its members print in their set's order
        assert repr(copied) == repr(original)
    if not isinstance(original, (Properties, RandomVariable)):
        assert copied.properties == original.properties and copied.properties is not original.properties


@pytest.mark.parametrize("make", OBJECTS.values(), ids=OBJECTS.keys())
def test_deep_copy_inside_a_container_keeps_sharing(make):
    original = make()
    first, second = copy.deepcopy([original, original])
    assert first is second and first is not original and equivalent(first, original)


def test_deep_copy_of_a_constructive_solid_has_new_members():
    solid = OBJECTS["ConstructiveSolid"]()
    deep = copy.deepcopy(solid)
    assert all(a is not b for a in deep.operand1 + deep.operand2 for b in solid.operand1 + solid.operand2)
    shallow = copy.copy(solid)
    assert shallow == solid
