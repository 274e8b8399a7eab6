"""Every member of every type of the module announces a change of layout objects when called, unless
the module's table names it read-only: results served while the change count stands still can then
never outlive an edit, since a member that forgets costs a cached result, not a stale one."""

import warnings

import pytest

import veltrix
from veltrix import extension

# Callable kinds of the members a type's own dict holds.
METHODS = {"method_descriptor", "classmethod_descriptor", "builtin_function_or_method", "wrapper_descriptor"}
# Types that cannot be made uninitialised and reach no layout object: a lumped model's running
# stamp. (The Verilog-A builder is one too, but as a type of module "extension" it is not walked.)
UNREACHING = {"LumpedModelRunner"}


@pytest.fixture(autouse=True)
def scratch_directory(tmp_path, monkeypatch):
    """Members called with default arguments may write files named after nothing."""
    monkeypatch.chdir(tmp_path)


def module_types():
    """The module's own static types, found by walking every subclass of object."""
    found, stack = set(), [object]
    while stack:
        for sub in type.__subclasses__(stack.pop()):
            if sub not in found:
                found.add(sub)
                stack.append(sub)
    heap = 1 << 9  # Py_TPFLAGS_HEAPTYPE: classes written in Python
    return sorted((t for t in found if t.__module__ == "veltrix" and not t.__flags__ & heap),
                  key=lambda t: t.__name__)


def moves(call):
    """Whether the change count moved while `call` ran, whatever it raised."""
    before = extension._mutation_epoch()
    try:
        call()
    except Exception:
        pass
    return extension._mutation_epoch() != before


def settable(obj, name):
    """Whether the attribute has a setter: CPython refuses one without before any of our code runs."""
    try:
        setattr(obj, name, None)
    except AttributeError as error:
        return "not writable" not in str(error)
    except Exception:
        pass
    return True


def silent_members(cls, obj):
    """The members of `cls` that neither are read-only nor announce a change, called on `obj` with
    no argument, one None, or two."""
    read_only = set(extension._read_only_entries())
    silent = []
    for name, member in vars(cls).items():
        if f"{cls.__name__}.{name}" in read_only:
            continue
        kind = type(member).__name__
        if name == "__new__":
            if not moves(lambda: cls.__new__(cls)):
                silent.append(name)
        elif kind in METHODS:
            bound = getattr(obj, name)
            if not any(moves(lambda: bound(*args)) for args in ((), (None,), (None, None))):
                silent.append(name)
        elif kind == "getset_descriptor":
            if not moves(lambda: getattr(obj, name)):
                silent.append(name + " (get)")
            if settable(obj, name) and not moves(lambda: setattr(obj, name, None)):
                silent.append(name + " (set)")
        elif kind == "member_descriptor":
            silent.append(name + " (member)")
    return silent


def test_the_walk_finds_the_layout_types():
    names = {t.__name__ for t in module_types()}
    assert {"Component", "Reference", "Rectangle", "Polygon", "Circle", "Path", "Terminal", "Port", "PortSpec",
            "Technology", "LayerSpec", "Model", "Properties", "Config"} <= names


@pytest.mark.parametrize("cls", [t for t in module_types() if t.__name__ not in UNREACHING | {"Config"}],
                         ids=lambda t: t.__name__)
def test_every_member_outside_the_table_announces_a_change(cls):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert silent_members(cls, cls.__new__(cls)) == []


def test_every_member_of_the_configuration_announces_a_change():
    config = veltrix.config
    names = [name for name, member in vars(type(config)).items() if type(member).__name__ == "getset_descriptor"]
    saved = {name: getattr(config, name) for name in names}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert silent_members(type(config), config) == []
    finally:
        for name, value in saved.items():
            if settable(config, name):
                setattr(config, name, value)


def test_the_table_names_existing_members_and_they_announce_nothing():
    top = veltrix.Component("top", veltrix.basic_technology())
    for entry in extension._read_only_entries():
        type_name, member = entry.split(".")
        assert hasattr(getattr(veltrix, type_name), member), entry
    options = {"conductive_layers": [(1, 0)]}
    for call in (lambda: top.extract_connectivity(**options), lambda: top.get_netlist(**options)):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            call()
            assert not moves(call)


def test_only_the_named_types_are_left_out():
    for cls in module_types():
        if cls.__name__ in UNREACHING:
            with pytest.raises(TypeError):
                cls.__new__(cls)
