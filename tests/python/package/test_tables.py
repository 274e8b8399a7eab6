"""Live table views of a technology, its HTML form, and the component tree view."""

import html
from collections.abc import MutableMapping, MutableSequence

import pytest

from veltrix._tables import ExtrusionTable, LayerTable, PortSpecTable, _technology_html
from veltrix._tree import _Tree


class Entry:
    """Stands for LayerSpec, ExtrusionSpec and PortSpec: a value with a repr."""

    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, Entry) and other.text == self.text

    def __repr__(self):
        return f"Entry({self.text!r})"


class Technology:
    """The duck-typed interface the tables use: getters return new collections, setters check
    and replace all items (maps are kept in name order) and count the writes."""

    def __init__(self, name="Tech", version="1.0", layers=(), extrusion_specs=(), ports=()):
        self.name = name
        self.version = version
        self.writes = 0
        self._store = {"_layers": dict(sorted(dict(layers).items())),
                       "_ports": dict(sorted(dict(ports).items()))}
        self._specs = list(extrusion_specs)

    @staticmethod
    def _checked_map(value):
        items = dict(value.items())
        if not all(isinstance(k, str) and isinstance(v, Entry) for k, v in items.items()):
            raise TypeError("names must be str and values Entry")
        return dict(sorted(items.items()))

    @property
    def _layers(self):
        return dict(self._store["_layers"])

    @_layers.setter
    def _layers(self, value):
        self._store["_layers"] = self._checked_map(value)
        self.writes += 1

    @property
    def _ports(self):
        return dict(self._store["_ports"])

    @_ports.setter
    def _ports(self, value):
        self._store["_ports"] = self._checked_map(value)
        self.writes += 1

    @property
    def _extrusion_specs(self):
        return list(self._specs)

    @_extrusion_specs.setter
    def _extrusion_specs(self, value):
        items = list(value)
        if not all(isinstance(v, Entry) for v in items):
            raise TypeError("values must be Entry")
        self._specs = items
        self.writes += 1


MAPPING_TABLES = [(LayerTable, "_layers"), (PortSpecTable, "_ports")]


def make_mapping(table_cls, attribute):
    tech = Technology(**{attribute.lstrip("_"): {"b": Entry("B"), "a": Entry("A")}})
    return tech, table_cls(tech)


@pytest.mark.parametrize("table_cls, attribute", MAPPING_TABLES)
def test_mapping_reads_go_through_the_technology(table_cls, attribute):
    tech, table = make_mapping(table_cls, attribute)
    assert isinstance(table, MutableMapping)
    assert list(table) == ["a", "b"] and len(table) == 2
    assert table["a"] == Entry("A") and "b" in table and "c" not in table
    assert table == {"a": Entry("A"), "b": Entry("B")}
    with pytest.raises(KeyError):
        table["c"]
    setattr(tech, attribute, {"z": Entry("Z")})  # the view is live
    assert dict(table) == {"z": Entry("Z")}
    assert tech.writes == 1


@pytest.mark.parametrize("table_cls, attribute", MAPPING_TABLES)
def test_mapping_writes_go_through_the_technology(table_cls, attribute):
    tech, table = make_mapping(table_cls, attribute)
    table["c"] = Entry("C")
    assert getattr(tech, attribute)["c"] == Entry("C") and tech.writes == 1
    del table["a"]
    assert list(getattr(tech, attribute)) == ["b", "c"] and tech.writes == 2
    assert table.pop("b") == Entry("B")
    assert table.setdefault("d", Entry("D")) == Entry("D")
    table.update({"e": Entry("E"), "f": Entry("F")}, g=Entry("G"))
    assert tech.writes == 5  # update is a single write
    assert list(getattr(tech, attribute)) == ["c", "d", "e", "f", "g"]
    table.clear()
    assert getattr(tech, attribute) == {} and len(table) == 0


@pytest.mark.parametrize("table_cls, attribute", MAPPING_TABLES)
def test_refused_mapping_writes_change_nothing(table_cls, attribute):
    tech, table = make_mapping(table_cls, attribute)
    before = getattr(tech, attribute)
    with pytest.raises(TypeError):
        table["c"] = "not a spec"
    with pytest.raises(TypeError):
        table[3] = Entry("C")
    with pytest.raises(KeyError):
        del table["missing"]
    assert getattr(tech, attribute) == before and tech.writes == 0


def make_sequence(n=3):
    tech = Technology(extrusion_specs=[Entry(str(i)) for i in range(n)])
    return tech, ExtrusionTable(tech)


def test_sequence_reads_go_through_the_technology():
    tech, table = make_sequence()
    assert isinstance(table, MutableSequence)
    assert len(table) == 3 and table[0] == Entry("0") and table[-1] == Entry("2")
    assert table[1:] == [Entry("1"), Entry("2")]
    assert list(table) == list(reversed(list(reversed(table)))) == tech._extrusion_specs
    assert Entry("1") in table and table.index(Entry("2")) == 2 and table.count(Entry("0")) == 1
    assert table == [Entry("0"), Entry("1"), Entry("2")] and table != [Entry("0")]
    with pytest.raises(IndexError):
        table[3]
    tech._extrusion_specs = []
    assert len(table) == 0 and list(table) == []


def test_sequence_writes_go_through_the_technology():
    tech, table = make_sequence()
    table[0] = Entry("x")
    table.insert(1, Entry("y"))
    table.append(Entry("z"))
    assert tech._extrusion_specs == [Entry(t) for t in ("x", "y", "1", "2", "z")]
    del table[1]
    table[1:3] = [Entry("p")]
    assert tech._extrusion_specs == [Entry("x"), Entry("p"), Entry("z")]
    writes = tech.writes
    table.extend([Entry("e1"), Entry("e2")])
    assert tech.writes == writes + 1  # extend is a single write
    table += [Entry("i")]
    assert table.pop() == Entry("i")
    table.remove(Entry("p"))
    table.reverse()
    assert tech._extrusion_specs == [Entry("e2"), Entry("e1"), Entry("z"), Entry("x")]
    table.extend(table)
    assert len(tech._extrusion_specs) == 8
    table.clear()
    assert tech._extrusion_specs == []


def test_refused_sequence_writes_change_nothing():
    tech, table = make_sequence()
    before = tech._extrusion_specs
    with pytest.raises(TypeError):
        table.append("not a spec")
    with pytest.raises(IndexError):
        del table[5]
    with pytest.raises(ValueError):
        table.remove(Entry("missing"))
    assert tech._extrusion_specs == before and tech.writes == 0


def test_reprs_have_one_line_per_item():
    _, layers = make_mapping(LayerTable, "_layers")
    assert repr(layers).splitlines() == ["LayerTable:", "  'a': Entry('A')", "  'b': Entry('B')"]
    _, specs = make_sequence(2)
    assert repr(specs).splitlines() == ["ExtrusionTable:", "  0: Entry('0')", "  1: Entry('1')"]
    empty = Technology()
    assert repr(PortSpecTable(empty)) == "PortSpecTable: no port specifications"
    assert repr(ExtrusionTable(empty)) == "ExtrusionTable: no extrusion specifications"


NASTY = "<script>alert('x & \"y\"')</script>"


def test_html_escapes_every_text():
    tech = Technology(name=NASTY, version="<b>2</b>", layers={NASTY: Entry(NASTY)},
                      extrusion_specs=[Entry(NASTY)], ports={"p<1>": Entry("&")})
    outputs = [_technology_html(tech), LayerTable(tech)._repr_html_(),
               ExtrusionTable(tech)._repr_html_(), PortSpecTable(tech)._repr_html_()]
    for text in outputs:
        assert "<script>" not in text and "alert('" not in text
        assert text.startswith("<") and text.endswith(">")
    page = outputs[0]
    assert html.escape(NASTY) in page
    assert html.escape(repr(Entry(NASTY))) in page
    assert "&lt;b&gt;2&lt;/b&gt;" in page and "p&lt;1&gt;" in page
    assert page.count("<table>") == 3


def test_html_lists_each_item_in_a_row():
    tech = Technology(layers={"a": Entry("A"), "b": Entry("B")}, extrusion_specs=[Entry("E")])
    assert LayerTable(tech)._repr_html_().count("<tr>") == 3  # header and two rows
    page = _technology_html(tech)
    assert page.count("<tr>") == 3 + 2 + 1 and "Tech" in page and "1.0" in page


# --- tree view ---------------------------------------------------------------------------------


class Component:
    def __init__(self, name, *children):
        self.name = name
        self.references = [Reference(c) for c in children]


class Reference:
    def __init__(self, component):
        self.component = component


def hierarchy():
    leaf = Component("LEAF")
    arm = Component("ARM", leaf, leaf)
    return Component("TOP", arm, Component("PAD"), arm)


def test_tree_groups_references_by_component():
    assert repr(_Tree(hierarchy())) == "\n".join([
        "TOP",
        "├── ARM ×2",
        "│   └── LEAF ×2",
        "└── PAD",
    ])


def test_tree_by_reference_lists_every_reference():
    tree = _Tree(hierarchy(), by_reference=True, interactive=True)
    assert tree.by_reference and tree.interactive
    assert str(tree) == "\n".join([
        "TOP",
        "├── ARM",
        "│   ├── LEAF",
        "│   └── LEAF",
        "├── PAD",
        "└── ARM",
        "    ├── LEAF",
        "    └── LEAF",
    ])


def test_tree_marks_cycles_and_stops():
    a, b = Component("A"), Component("B")
    a.references.append(Reference(b))
    b.references.append(Reference(a))
    b.references.append(Reference(b))
    assert repr(_Tree(a)).splitlines() == [
        "A", "└── B", "    ├── A (reference cycle)", "    └── B (reference cycle)"]


def test_tree_of_unnamed_and_missing_components():
    top = Component("", Component(""))
    top.references.append(Reference(None))
    assert repr(_Tree(top)).splitlines() == ["Unnamed Component", "└── Unnamed Component"]
    assert repr(_Tree(Component("ALONE"))) == "ALONE"
