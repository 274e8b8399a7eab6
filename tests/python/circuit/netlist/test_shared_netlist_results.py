"""Calls of get_netlist and extract_connectivity answered from the netlist caches: what they hand out
is the caller's to change, their warnings come again, and no edit anywhere in the tree, nor a
clear, is ever answered with the result from before."""

import warnings

import pytest

import veltrix
from veltrix import Component, Rectangle, Reference, Terminal, extension

from circuit_builders import METAL, heater, two_level_circuit

# The chains leave terminals dangling on purpose; where their warnings matter they are recorded.
pytestmark = pytest.mark.filterwarnings("ignore:.*dangling.*:RuntimeWarning")


@pytest.fixture
def technology():
    return veltrix.basic_technology()


@pytest.fixture(autouse=True)
def clean_caches():
    extension._clear_netlist_caches()
    yield
    extension._clear_netlist_caches()


def recorded(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in caught]


def chain(technology, count=4):
    """Heaters 10 apart; a metal bridge joins each even one to the next, the last stands alone when
    the count is odd. The top has a terminal on the first heater's A and one over nothing."""
    cell = heater(technology)
    top = Component("chain", technology)
    top.add(*[Reference(cell, (10 * i, 0)) for i in range(count)])
    for i in range(0, count - 1, 2):
        top.add(METAL, Rectangle((10 * i + 8, 1.5), (10 * i + 12, 2.5)))
    top.add_terminal(Terminal(METAL, Rectangle((1, 1), (3, 3))), "IN")
    top.add_terminal(Terminal(METAL, Rectangle((100, 50), (101, 51))), "LOOSE")
    return top


def netlist_view(netlist):
    """The netlist with each instance as (component name, origin, rotation) and every container
    copied, so that later changes to `netlist` do not reach the view."""
    view = {}
    for key, value in netlist.items():
        if key == "instances":
            view[key] = [(r.component.name, tuple(float(v) for v in r.origin), r.rotation) for r in value]
        elif isinstance(value, dict):
            view[key] = dict(value)
        else:
            view[key] = [list(item) if isinstance(item, list) else item for item in value]
    return view


def nets_view(nets):
    return [list(net) for net in nets]


def cold(call):
    extension._clear_netlist_caches()
    return call()


def test_hits_equal_cold_results_and_keep_the_key_order(technology):
    top = chain(technology, 5)
    for call, view in ((lambda: top.get_netlist(), netlist_view), (top.extract_connectivity, nets_view)):
        first, first_messages = recorded(call)
        hit, hit_messages = recorded(call)
        assert view(hit) == view(first)
        assert hit_messages == first_messages != []
        fresh, fresh_messages = recorded(lambda: cold(call))
        assert view(fresh) == view(first) and fresh_messages == first_messages
    netlist = top.get_netlist()
    assert list(netlist) == ["instances", "ports", "terminals", "connections", "butt couplings",
                             "virtual connections", "nets", "virtual nets"]


def test_changing_a_netlist_leaves_later_ones_unchanged(technology):
    top = chain(technology)
    first = top.get_netlist()
    expected = netlist_view(first)
    assert len(first["nets"]) == 3 and first["terminals"]
    # Every container and every instance of the dict is changed in place.
    first["instances"][0].origin = (500, 500)
    first["instances"].pop()
    first["terminals"].clear()
    first["ports"][(9, "x", 1)] = "x"
    first["connections"].append("x")
    first["nets"][0].clear()
    first["nets"][1].append("x")
    first["nets"].append([])
    first["virtual nets"].append([])
    again = top.get_netlist()
    assert netlist_view(again) == expected
    assert again["instances"][0] is not first["instances"][0]
    assert all(a is not b for a, b in zip(again["nets"], first["nets"]))
    assert netlist_view(cold(top.get_netlist)) == expected


def update_arguments(instances):
    return [(dict(r.component_updates), dict(r.model_updates)) for r in instances]


@pytest.mark.parametrize("updates", [None, {"length": 2}])
def test_update_arguments_of_instances_are_the_callers(technology, updates):
    top = chain(technology)
    if updates:
        top.references[1].component_updates = updates
    first = top.get_netlist()
    expected = update_arguments(first["instances"])
    assert expected[1][0] == (updates or {})
    assert first["instances"] == top.references
    # Set through the setters and changed in place through the getters, on one instance each.
    first["instances"][0].model_updates = {"x": 1}
    first["instances"][1].component_updates["y"] = 2
    first["instances"][2].component_updates = {"z": 3}
    changed = update_arguments(first["instances"])
    assert changed[0][1] == {"x": 1} and changed[2][0] == {"z": 3}
    # No two instances of one call share a record.
    assert changed[3] == expected[3]
    again = top.get_netlist()
    assert update_arguments(again["instances"]) == expected
    assert again["instances"] == top.references
    assert update_arguments(cold(top.get_netlist)["instances"]) == expected


def test_changing_extracted_nets_leaves_later_ones_unchanged(technology):
    top = chain(technology)
    first = top.extract_connectivity()
    expected = nets_view(first)
    first[0].clear()
    first[1][0] = None
    first.append(["x"])
    again = top.extract_connectivity()
    assert nets_view(again) == expected
    assert again is not first and all(a is not b for a, b in zip(again, first))
    # The references are the component's own, not copies.
    assert again[0][1][0] is top.references[0]


def test_edits_anywhere_in_the_tree_are_seen(technology):
    top = chain(technology)
    cell = top.references[0].component
    calls = [lambda: top.get_netlist(), top.extract_connectivity]

    def views():
        return [netlist_view(calls[0]()), nets_view(calls[1]())]

    # Each edit is made after the caches hold the current results.
    edits = [
        lambda: cell.add(METAL, Rectangle((9, 1), (11, 3))),  # the cell's geometry: neighbours touch
        lambda: cell.remove_terminal("B"),  # the cell's terminals
        lambda: top.references[1].__setattr__("origin", (200, 0)),  # a placement
        lambda: top.add(METAL, Rectangle((10, 1.5), (22, 2.5))),  # the top's geometry
        lambda: top.add(Reference(cell, (0, 40))),  # the top's references
        lambda: top.remove_terminal("LOOSE"),  # the top's terminals
    ]
    for edit in edits:
        before = views()
        assert views() == before
        edit()
        after = views()
        assert after != before
        extension._clear_netlist_caches()
        assert views() == after


def test_declared_links_of_the_top_are_seen(technology):
    top, (a1, a2, a3) = two_level_circuit(technology)
    with_links = netlist_view(recorded(top.get_netlist)[0])
    without = netlist_view(recorded(lambda: top.get_netlist(False))[0])
    assert with_links["virtual nets"] and not without["virtual nets"]
    top.add_virtual_net([(a1, "H1"), (a3, "H1")])
    changed = netlist_view(recorded(top.get_netlist)[0])
    assert changed["virtual nets"] != with_links["virtual nets"]
    assert netlist_view(recorded(lambda: top.get_netlist(False))[0]) == without
    assert netlist_view(recorded(lambda: cold(top.get_netlist))[0]) == changed


def test_a_reinitialised_reference_is_not_handed_out_again(technology):
    top = chain(technology)
    first = top.extract_connectivity()
    held = first[0][1][0]
    assert held is top.references[0]
    # Giving the held wrapper another core reference leaves the component's own reference alone.
    held.__init__(heater(technology, "other"))
    again = top.extract_connectivity()
    assert again[0][1][0] is not held
    assert again[0][1][0] is top.references[0]
    assert nets_view(again) == nets_view(cold(top.extract_connectivity))


def test_warning_switch_and_options_are_told_apart(technology):
    top = chain(technology)
    _, loud = recorded(top.get_netlist)
    quiet, silent = recorded(lambda: top.get_netlist(suppress_warnings=True))
    assert loud and silent == []
    assert recorded(top.get_netlist)[1] == loud
    assert recorded(lambda: top.get_netlist(suppress_warnings=True))[1] == []
    assert netlist_view(quiet) == netlist_view(top.get_netlist())
    # Options that change the extraction give other nets, and the first ones again after.
    nothing = top.get_netlist(conductive_layers=[], suppress_warnings=True)
    assert nothing["nets"] == []
    assert netlist_view(top.get_netlist(suppress_warnings=True)) == netlist_view(quiet)
    assert top.extract_connectivity(conductive_layers=[]) == []
    assert len(top.extract_connectivity()) == 3


def test_clearing_and_small_capacities_keep_results_whole(technology):
    tops = [chain(technology, n) for n in (2, 3, 4)]
    expected = [(netlist_view(t.get_netlist()), nets_view(t.extract_connectivity())) for t in tops]
    assert extension._netlist_cache_sizes() == (3, 3)
    try:
        extension._set_netlist_cache_capacity(1)
        for _ in range(2):
            for t, (netlist, nets) in zip(tops, expected):
                assert netlist_view(t.get_netlist()) == netlist
                assert nets_view(t.extract_connectivity()) == nets
        assert extension._netlist_cache_sizes() == (1, 1)
    finally:
        extension._set_netlist_cache_capacity(64)
    extension._clear_netlist_caches()
    assert extension._netlist_cache_sizes() == (0, 0)
    for t, (netlist, nets) in zip(tops, expected):
        assert netlist_view(t.get_netlist()) == netlist
        assert nets_view(t.extract_connectivity()) == nets


@pytest.mark.parametrize("between", [lambda: None, lambda: Rectangle((0, 0), (1, 1))])
def test_the_caches_keep_to_their_capacity_whatever_comes_between(technology, between):
    a, b, c = (chain(technology, n) for n in (2, 3, 4))
    extension._set_netlist_cache_capacity(2)
    try:
        for top in (a, b, a, c):
            top.get_netlist()
            between()
        assert extension._netlist_cache_sizes() == (2, 2)
    finally:
        extension._set_netlist_cache_capacity(64)


def grow(shape):
    shape.size = (shape.size[0] + 1, shape.size[1])


# Edits of every kind of object a tree holds, made through objects a caller keeps as well as
# through the component: none of them goes through the component whose netlist is asked for.
EDITS = {
    "move a placement": lambda top, cell, rng: setattr(rng.choice(top.references), "origin", (rng.randrange(60), 0)),
    "turn a placement": lambda top, cell, rng: setattr(rng.choice(top.references), "rotation", rng.choice([0, 180])),
    "mirror a placement": lambda top, cell, rng: setattr(top.references[0], "x_reflection", rng.random() < 0.5),
    "repeat a placement": lambda top, cell, rng: (setattr(top.references[-1], "spacing", (10, 0)),
                                                  setattr(top.references[-1], "columns", rng.randint(1, 3))),
    "grow a kept shape": lambda top, cell, rng: grow(cell.structures[METAL][0]),
    "move a terminal's shape": lambda top, cell, rng: cell.terminals["B"].structure.translate((rng.choice([-1, 1]), 0)),
    "add a bridge": lambda top, cell, rng: top.add(METAL, Rectangle((rng.randrange(40), 1.5), (50, 2.5))),
    "add a placement": lambda top, cell, rng: top.add(Reference(cell, (rng.randrange(60), 0))),
    "remove a placement": lambda top, cell, rng: len(top.references) > 1 and top.remove(top.references[-1]),
    "switch the metal": lambda top, cell, rng: setattr(top.technology.layers["METAL"], "conductive",
                                                       rng.random() < 0.7),
}


def test_random_edits_of_kept_objects_give_cold_results(technology):
    import random

    rng = random.Random(7)
    top = chain(technology)
    cell = top.references[0].component
    calls = [lambda: netlist_view(top.get_netlist()), lambda: nets_view(top.extract_connectivity())]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(60):
            name = rng.choice(sorted(EDITS))
            for call in calls:
                call()  # the caches hold the results of the tree before the edit
            EDITS[name](top, cell, rng)
            served = [call() for call in calls]
            assert [call() for call in calls] == served, name
            extension._clear_netlist_caches()
            assert [call() for call in calls] == served, name
