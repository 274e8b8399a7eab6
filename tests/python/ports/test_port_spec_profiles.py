"""Path profiles of port specifications: the list and dictionary forms, their order and checks, the
queries by layer and as paths, and the derived specifications (inverted, combined)."""

import numpy as np
import pytest

from port_specs import asymmetric_spec, electrical_spec, strip_spec
from veltrix import Path, PortSpec, Technology, config


def with_profiles(profiles):
    return PortSpec("p", 2, (0, 1), path_profiles=profiles)


def test_profiles_given_as_a_sequence_read_back_as_a_list():
    spec = with_profiles([(0.45, 0, (1, 0)), (3, 0, (1, 2))])
    assert spec.path_profiles == [(0.45, 0.0, (1, 0)), (3.0, 0.0, (1, 2))]
    assert spec.path_profiles_list() == spec.path_profiles
    assert with_profiles(iter([(1, 0, [4, 5])])).path_profiles == [(1.0, 0.0, (4, 5))]


def test_unnamed_profiles_sort_by_the_text_of_their_index():
    spec = with_profiles([(i + 1, 0, (i, 0)) for i in range(12)])
    order = [0, 1, 10, 11] + list(range(2, 10))
    assert [layer for _, _, (layer, _) in spec.path_profiles] == order


def test_profiles_given_as_a_dictionary_read_back_as_a_dictionary_in_name_order():
    spec = with_profiles({"slab": (3, 0, (2, 0)), "core": (0.5, -0.25, (1, 0))})
    assert spec.path_profiles == {"core": (0.5, -0.25, (1, 0)), "slab": (3.0, 0.0, (2, 0))}
    assert list(spec.path_profiles) == ["core", "slab"]
    assert spec.path_profiles_list() == [(0.5, -0.25, (1, 0)), (3.0, 0.0, (2, 0))]


def test_no_profiles():
    for given in [(), [], None, {}]:
        assert with_profiles(given).path_profiles == []
    assert PortSpec("p", 1, (0, 1)).path_profiles_list() == []


def test_profile_widths_and_offsets_in_units():
    # Widths round half up, offsets to the nearest unit (halves away from zero).
    spec = with_profiles([(0.000015, -0.000015, (1, 0))])
    assert spec.path_profiles == [(2 / 100000, -2 / 100000, (1, 0))]


def test_assigning_profiles_replaces_all_of_them():
    spec = with_profiles({"core": (1, 0, (1, 0))})
    spec.path_profiles = [(2, 1, (2, 0))]
    assert spec.path_profiles == [(2.0, 1.0, (2, 0))]
    spec.path_profiles = {"a": (1, 0, (1, 0))}
    assert spec.path_profiles == {"a": (1.0, 0.0, (1, 0))}
    spec.path_profiles = ()
    assert spec.path_profiles == []


@pytest.mark.parametrize(
    "profiles, error, message",
    [
        ([(1, 0)], TypeError, r"^'path_profiles\[0\]' must be a sequence of length 3\.$"),
        ([(1, 0, (1, 0)), None], TypeError, r"^'path_profiles\[1\]' cannot be 'None'\.$"),
        ([(1, 0, (1, 0)), 5], TypeError, r"^'path_profiles\[1\]' must be a sequence of length 3\.$"),
        ({"core": (1, 0, (1, 0), 4)}, TypeError, r"^'core' must be a sequence of length 3\.$"),
        ({"core": None}, TypeError, r"^'core' cannot be 'None'\.$"),
        ({1: (1, 0, (1, 0))}, TypeError, r"^Keys in 'path_profiles' must be strings\.$"),
        (5, TypeError, r"^Argument 'path_profiles' must be iterable\.$"),
        ([(0, 0, (1, 0))], ValueError, r"^Width must be positive\.$"),
        ([(-1, 0, (1, 0))], ValueError, r"^Width must be positive\.$"),
        ([("w", 0, (1, 0))], TypeError, None),
        ([(1, "o", (1, 0))], TypeError, None),
        ([(1, 0, (1, 2, 3))], TypeError, r"^'' must be a sequence of 2 non-negative integers or layer name\.$"),
        ([(1, 0, (-1, 0))], RuntimeError, r"^Error converting '\[0\]' to positive integer\.$"),
        ([(1, 0, None)], TypeError, r"^'' cannot be 'None'\.$"),
    ],
)
def test_profile_errors(profiles, error, message):
    with pytest.raises(error, match=message):
        with_profiles(profiles)
    spec = with_profiles({"kept": (1, 0, (1, 0))})
    with pytest.raises(error, match=message):
        spec.path_profiles = profiles
    assert spec.path_profiles == {"kept": (1.0, 0.0, (1, 0))}


def test_profile_layer_names_resolve_in_the_default_technology(default_technology):
    spec = with_profiles({"core": (1, 0, "CORE"), "clad": (3, 0, "CLAD")})
    assert spec.path_profiles == {"clad": (3.0, 0.0, (2, 0)), "core": (1.0, 0.0, (1, 0))}
    with pytest.raises(ValueError, match=r"^Layer name not found in technology\.$"):
        with_profiles([(1, 0, "NOWHERE")])


def test_path_profile_for():
    spec = with_profiles({"a": (1, 0.5, (1, 0)), "b": (2, -0.5, (1, 0)), "c": (3, 0, (2, 0))})
    assert spec.path_profile_for((1, 0)) == ([1.0, 2.0], [0.5, -0.5])
    assert spec.path_profile_for(layer=(2, 0)) == (3.0, 0.0)
    assert spec.path_profile_for((3, 0)) is None
    assert PortSpec("p", 1, (0, 1)).path_profile_for((1, 0)) is None


def test_path_profile_for_with_names(default_technology):
    spec = with_profiles([(1, 0, (1, 0)), (4, 0, (2, 0))])
    assert spec.path_profile_for("CLAD") == (4.0, 0.0)
    own = Technology("Own", "1", {"X": config.default_technology.layers["CORE"]}, [], {},
                     config.default_technology.background_medium)
    assert spec.path_profile_for("X", own) == (1.0, 0.0)
    with pytest.raises(ValueError, match=r"^Layer name not found in technology\.$"):
        spec.path_profile_for("CORE", technology=own)


@pytest.mark.parametrize(
    "args, error, message",
    [
        (((1, 0), 5), TypeError, r"^Argument 'technology' must be a Technology instance\.$"),
        ((None,), TypeError, r"^'layer' cannot be 'None'\.$"),
        ((5,), TypeError, r"^'layer' must be a sequence of 2 non-negative integers or layer name\.$"),
    ],
)
def test_path_profile_for_errors(args, error, message):
    with pytest.raises(error, match=message):
        strip_spec().path_profile_for(*args)


def test_get_paths_makes_one_path_per_profile_at_the_snapped_origin():
    spec = with_profiles({"b": (2, -0.5, (2, 0)), "a": (1, 0.5, (1, 0))})
    paths = spec.get_paths((0.0003, 0))
    assert [layer for layer, _ in paths] == [(1, 0), (2, 0)]
    assert all(type(path) is Path for _, path in paths)
    (_, first), (_, second) = paths
    # The default grid of 0.001 puts path origins on multiples of 0.0005.
    assert first.origin.tolist() == [50 * 1e-5, 0]
    assert first == Path((0.0005, 0), 1, 0.5, caps=(0, 0)) and second == Path((0.0005, 0), 2, -0.5)
    assert repr(first).endswith("scale_profile=True)")
    assert repr(spec.get_paths((0, 0), scale_width=False)[0][1]).endswith("scale_profile=False)")
    assert PortSpec("p", 1, (0, 1)).get_paths((0, 0)) == []


@pytest.mark.parametrize("origin, error", [(None, TypeError), ((1, 2, 3), TypeError), ((np.nan, 0), ValueError),
                                           ((0, 1e300), OverflowError)])
def test_get_paths_errors(origin, error):
    with pytest.raises(error):
        strip_spec().get_paths(origin)


def test_symmetry_and_inversion():
    symmetric = strip_spec()
    assert symmetric.symmetric() is True and symmetric.inverted() is symmetric
    side = asymmetric_spec()
    assert side.symmetric() is False
    inverted = side.inverted()
    assert inverted is not side and inverted.path_profiles == [(0.5, -0.25, (1, 0))]
    assert inverted.description == side.description and inverted.width == side.width
    assert side.path_profiles == [(0.5, 0.25, (1, 0))]
    named = with_profiles({"x": (1, 0.5, (1, 0))}).inverted()
    assert named.path_profiles == {"x": (1.0, -0.5, (1, 0))}


def test_profile_matches():
    assert strip_spec().profile_matches(strip_spec()) is True
    assert strip_spec().profile_matches(port_spec=asymmetric_spec()) is False
    assert asymmetric_spec().profile_matches(asymmetric_spec().inverted()) is False
    assert strip_spec().profile_matches(strip_spec(num_modes=2)) is False
    with pytest.raises(TypeError, match=r"^'port_spec' must be a PortSpec instance\.$"):
        strip_spec().profile_matches((1, 0))


def test_combined_with():
    spec = with_profiles({"core": (1, 0, (1, 0))})
    combined = spec.combined_with(with_profiles([(2, 0.5, (2, 0)), (3, 0, (3, 0))]), 1.0)
    assert combined.path_profiles == [(1.0, 0.0, (1, 0)), (2.0, 1.5, (2, 0)), (3.0, 1.0, (3, 0))]
    assert combined.description == "p" and combined.width == 2
    assert spec.combined_with(port_spec=strip_spec()).path_profiles == [(1.0, 0.0, (1, 0)), (0.5, 0.0, (1, 0)),
                                                                         (2.0, 0.0, (2, 0))]
    electrical = electrical_spec().combined_with(strip_spec())
    assert electrical.classification == "electrical" and electrical.impedance is not electrical_spec().impedance
    with pytest.raises(TypeError, match=r"^'port_spec' must be a PortSpec instance\.$"):
        spec.combined_with(5)
    with pytest.raises(ValueError):
        spec.combined_with(strip_spec(), np.inf)
