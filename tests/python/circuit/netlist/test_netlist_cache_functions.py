"""The module functions over the netlist caches: sizes, capacity and clearing."""

import pytest

from veltrix import extension


@pytest.fixture(autouse=True)
def default_capacity():
    yield
    extension._set_netlist_cache_capacity(64)
    extension._clear_netlist_caches()


def test_cleared_caches_are_empty():
    extension._clear_netlist_caches()
    assert extension._netlist_cache_sizes() == (0, 0)
    assert extension._clear_netlist_caches() is None


@pytest.mark.parametrize("capacity", [0, -1, 3, 2**63 - 1, -(2**63)])
def test_any_signed_64_bit_capacity_is_taken(capacity):
    assert extension._set_netlist_cache_capacity(capacity) is None


@pytest.mark.parametrize("argument, error", [
    ("3", TypeError),
    (2.5, TypeError),
    (2**63, OverflowError),
    (-(2**63) - 1, OverflowError),
])
def test_capacity_must_be_a_signed_64_bit_integer(argument, error):
    with pytest.raises(error):
        extension._set_netlist_cache_capacity(argument)


def test_functions_take_their_argument_counts():
    with pytest.raises(TypeError):
        extension._set_netlist_cache_capacity()
    with pytest.raises(TypeError):
        extension._netlist_cache_sizes(1)
    with pytest.raises(TypeError):
        extension._clear_netlist_caches(1)
