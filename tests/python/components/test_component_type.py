"""The Component type: construction, names, technology, dependencies, notebook views, copies."""

import copy
import warnings

import pytest

import veltrix
from veltrix import Component, Reference, Rectangle


def test_construction_defaults_and_texts(technology):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        unnamed = Component()
        other = Component()
    assert unnamed.name == ""
    assert str(unnamed) == "Unnamed Component"
    # Components made without a technology share the configured default.
    assert unnamed.technology is other.technology
    named = Component("ring", technology)
    assert str(named) == 'Component "ring"'
    assert repr(named).startswith('Component(name="ring", technology=Technology(name="Basic Technology", ')
    assert repr(named).endswith("))")
    named.name = ""
    assert str(named) == "Unnamed Component"
    assert repr(named).startswith('Component(name="", technology=')


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"technology": 3}, TypeError, "Argument 'technology' must be a Technology instance."),
        ({"name": 3}, TypeError, None),
    ],
)
def test_construction_errors(kwargs, error, message):
    with pytest.raises(error) as raised:
        Component(**kwargs)
    if message:
        assert str(raised.value) == message


def test_attributes(technology):
    c = Component("a", technology)
    assert c._trq_id == ""
    c._trq_id = "abc\0def"
    assert c._trq_id == "abc"
    with pytest.raises(TypeError, match="Value must be an instance of Technology."):
        c.technology = "x"
    other = veltrix.basic_technology()
    c.technology = other
    assert c.technology is other
    for name in ("name", "_trq_id", "technology"):
        with pytest.raises(TypeError):
            delattr(c, name)
    assert c.technology is other


def test_uninitialised_component_raises():
    c = Component.__new__(Component)
    with pytest.raises(RuntimeError):
        c.structure_count()
    with pytest.raises(RuntimeError):
        c.name


def test_reinitialising_keeps_no_stale_link(technology):
    c = Component("first", technology)
    holder = Component("holder", technology)
    holder.add(c)
    old_core_view = holder.references[0].component
    assert old_core_view is c
    c.__init__("second", technology)
    # The holder still places the first core component, which gets a Python object of its own.
    placed = holder.references[0].component
    assert placed is not c
    assert placed.name == "first"
    assert c.name == "second"


def test_counts_and_dependencies(cell, technology):
    cell.add((2, 0), veltrix.Label("x", (0, 0)), veltrix.Label("y", (1, 0)))
    assert (cell.structure_count(), cell.label_count()) == (1, 2)
    middle = Component("middle", technology)
    middle.add(cell, cell)
    top = Component("top", technology)
    top.add(middle, Reference(cell))
    assert top.dependencies()[0] is middle
    assert {id(c) for c in top.dependencies()} == {id(middle), id(cell)}
    assert len(top.dependencies()) == 2
    assert cell.dependencies() == []
    assert top.detect_dependency_cycle() is None
    # The counts do not follow references.
    assert top.structure_count() == 0


def test_replace_technology_by_identity(technology):
    equal = veltrix.basic_technology()
    assert equal == technology and equal is not technology
    a = Component("a", technology)
    b = Component("b", equal)
    top = Component("top", technology)
    top.add(a, b)
    new = veltrix.basic_technology()
    assert top.replace_technology(new, technology) is top
    assert top.technology is new and a.technology is new
    assert b.technology is equal
    top.replace_technology(technology)
    assert all(c.technology is technology for c in (top, a, b))


@pytest.mark.parametrize(
    "args, message",
    [
        (("x",), "Argument 'new_technology' must be a Technology."),
        ((None,), "Argument 'new_technology' must be a Technology."),
    ],
)
def test_replace_technology_errors(technology, args, message):
    with pytest.raises(TypeError, match=message):
        Component("a", technology).replace_technology(*args)
    with pytest.raises(TypeError, match="Argument 'old_technology' must be a Technology or None."):
        Component("a", technology).replace_technology(technology, "x")


def test_tree_view_passes_arguments(monkeypatch, technology):
    seen = []

    class Tree:
        def __init__(self, *args, **kwargs):
            seen.append((args, kwargs))

    import veltrix._tree as tree_module
    monkeypatch.setattr(tree_module, "_Tree", Tree)
    c = Component("a", technology)
    # The package attributes may already be loaded; the real tree is used then, so check both ways.
    result = c.tree_view(True, interactive=False)
    if seen:
        assert seen == [((c, True), {"interactive": False})]
    else:
        assert "a" in str(result)


def test_mimebundle_falls_back_to_none(technology):
    assert Component("a", technology)._repr_mimebundle_() is None
    assert Component("a", technology)._repr_mimebundle_(include=["x"], exclude=None) is None


def test_comparison_and_hash(cell, technology):
    twin = Component("cell", technology)
    twin.add((1, 0), Rectangle((0, 0), (2, 1)))
    assert cell == twin and not (cell != twin)
    assert (cell == 3) is False and (cell != "x") is True
    with pytest.raises(TypeError):
        cell < twin
    with pytest.raises(TypeError):
        hash(cell)
    twin.name = "other"
    assert cell != twin


def test_copies(cell, technology):
    top = Component("top", technology)
    top.add(cell)
    shallow = top.copy()
    assert shallow == top and shallow._id != top._id
    assert shallow.references[0].component is cell
    assert shallow.technology is technology
    deep = top.copy(deep=True)
    assert deep.references[0].component is not cell
    assert deep.references[0].component == cell
    assert deep.technology is technology
    with_technology = top.copy(True, True)
    assert with_technology.technology is not technology
    assert with_technology.technology == technology
    library_deep = copy.deepcopy(top)
    assert library_deep.technology is not technology
    assert copy.copy(top).references[0].component is cell
    assert top.__deepcopy__(None) == top
    with pytest.raises(TypeError, match="Deepcopy memo must be a dictionary."):
        top.__deepcopy__([])


def test_deep_copy_keeps_sharing(cell, technology):
    top = Component("top", technology)
    top.add(cell, cell)
    deep = top.copy(deep=True)
    a, b = (r.component for r in deep.references)
    assert a is b and a is not cell


def test_properties_and_identity(cell):
    cell.properties.weight = 5
    assert cell.properties.weight == 5
    assert cell.copy().properties.weight == 5
    assert len(cell._id) == 36 and cell.copy()._id != cell._id
    identifier = cell._id
    cell._trq_id = "trq-7"
    assert cell._id == identifier


def test_parametric_attributes(technology):
    c = Component("a", technology)
    assert c.parametric_function is None and c.parametric_kwargs == {}
    c.parametric_function = "make_ring"
    c.parametric_kwargs = {"radius": 5}
    assert (c.parametric_function, c.parametric_kwargs) == ("make_ring", {"radius": 5})
    assert c.copy().parametric_kwargs == {"radius": 5}
    assert c.random_variables == []
