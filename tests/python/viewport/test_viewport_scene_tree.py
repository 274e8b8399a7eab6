"""`_ViewportScene.tree` and `cell_bboxes`: the paged, bounded occurrence tree and the world boxes
of a cell's occurrences."""

import pytest

from veltrix import Component, Reference
from viewport_scenes import fan, scene_of

NODE_KEYS = ["cell_id", "name", "shared", "geometry_count", "effective_geometry_count", "references", "truncated"]
BOX_NODE_KEYS = NODE_KEYS[:5] + ["bboxes", "bboxes_truncated"] + NODE_KEYS[5:]
REFERENCE_KEYS = ["child", "placement_id", "reference_index", "columns", "rows"]


def placeholder(hidden, offset, by_reference=False):
    child = {"name": f"... +{hidden} more references (not shown)", "shared": False, "geometry_count": 0,
             "effective_geometry_count": 0, "placeholder": True, "offset": offset, "truncated": True,
             "references": []}
    if by_reference:
        child["bboxes"] = []
    return {"child": child}


def nodes(node):
    """Every node of a tree, placeholders left out."""
    yield node
    for reference in node["references"]:
        if not reference["child"].get("placeholder"):
            yield from nodes(reference["child"])


@pytest.fixture
def nested(technology, leaf):
    """top places mid twice (at (0, 0) and (0, 10)); mid places leaf three times."""
    mid = fan(technology, leaf, 3, "mid")
    top = Component("top", technology)
    top.add(Reference(mid), Reference(mid, (0, 10)))
    return scene_of(top)


def test_a_top_cell_that_places_nothing_is_one_node(leaf):
    assert scene_of(leaf).tree() == {"cell_id": 0, "name": "leaf", "shared": False, "geometry_count": 1,
                                     "effective_geometry_count": 1, "references": [], "truncated": False}


def test_key_orders(nested):
    for by_reference, keys in [(False, NODE_KEYS), (True, BOX_NODE_KEYS)]:
        tree = nested.tree(by_reference=by_reference)
        for node in nodes(tree):
            assert list(node) == keys
            assert all(list(reference) == REFERENCE_KEYS for reference in node["references"])
    cut = nested.tree(by_reference=True, max_nodes=1)
    assert cut["references"] == [placeholder(2, 0, by_reference=True)]
    assert list(cut["references"][0]["child"]) == ["name", "shared", "geometry_count", "effective_geometry_count",
                                                   "placeholder", "offset", "truncated", "references", "bboxes"]


def test_large_cells_are_paged_with_a_placeholder(technology, leaf):
    scene = scene_of(fan(technology, leaf, 10000))
    first = scene.tree()
    assert first["truncated"] is True and len(first["references"]) == 6001
    assert first["references"][-1] == placeholder(4000, 6000)
    assert [r["reference_index"] for r in first["references"][:-1]] == list(range(6000))
    second = scene.tree(offset=6000)
    assert second["truncated"] is False and len(second["references"]) == 4000
    assert [(r["placement_id"], r["reference_index"]) for r in second["references"][:2]] == [(6000, 6000), (6001, 6001)]
    assert scene.tree(offset=10000)["references"] == []


def test_the_node_budget_counts_the_root_and_keeps_room_for_siblings(technology, leaf, nested):
    root = scene_of(fan(technology, leaf, 10)).tree(max_nodes=5)
    assert len(root["references"]) == 5 and root["references"][-1] == placeholder(6, 4)
    for max_nodes in range(1, 10):
        tree = nested.tree(by_reference=True, max_nodes=max_nodes)
        assert len(list(nodes(tree))) == min(max_nodes, 1 + 2 + 6)
    # With a budget of 5 the first mid takes two leaves, the second none: both end in placeholders.
    first_mid, second_mid = (r["child"] for r in nested.tree(by_reference=True, max_nodes=5)["references"])
    assert first_mid["references"][-1] == placeholder(1, 2, by_reference=True)
    assert second_mid["references"] == [placeholder(3, 0, by_reference=True)]


def test_a_cell_met_again_is_shared_unless_expanded_by_reference(nested):
    first, second = (r["child"] for r in nested.tree()["references"])
    assert (first["shared"], len(first["references"])) == (False, 3)
    assert (second["shared"], second["references"], second["truncated"]) == (True, [], False)
    first, second = (r["child"] for r in nested.tree(by_reference=True)["references"])
    assert (first["shared"], second["shared"]) == (False, False)
    assert len(first["references"]) == len(second["references"]) == 3
    assert first["bboxes"] == [(0.0, 0.0, 8.0, 1.0)] and second["bboxes"] == [(0.0, 10.0, 8.0, 11.0)]
    leaf_boxes = [r["child"]["bboxes"] for r in second["references"]]
    assert leaf_boxes == [[(3.0 * k, 10.0, 3.0 * k + 2, 11.0)] for k in range(3)]


def test_a_depth_limit_lists_exactly_the_levels_above_it(nested):
    for max_depth in (0, None):
        assert nested.tree(max_depth=max_depth) == nested.tree()
    tree = nested.tree(by_reference=True, max_depth=1)
    assert tree["bboxes"] == []
    for reference in tree["references"]:
        child = reference["child"]
        assert (child["references"], child["truncated"]) == ([], False)
        assert len(child["bboxes"]) == 1
    deep = nested.tree(by_reference=True, max_depth=2)
    assert all(not r["child"]["bboxes"] for r in deep["references"])
    assert all(len(leaf["child"]["bboxes"]) == 1 for r in deep["references"] for leaf in r["child"]["references"])


def test_without_a_depth_limit_eleven_levels_are_expanded(technology, leaf):
    chain = leaf
    for level in range(13):
        chain = fan(technology, chain, 1, f"c{level}")
    scene = scene_of(chain)

    def depths(node, depth=0):
        yield depth, node
        for reference in node["references"]:
            yield from depths(reference["child"], depth + 1)

    unlimited = dict(depths(scene.tree()))
    assert unlimited[11]["references"] == [placeholder(1, 0)] and unlimited[12]["placeholder"] is True
    limited = dict(depths(scene.tree(max_depth=12)))
    assert max(limited) == 12 and limited[12]["references"] == [] and limited[12]["truncated"] is False


def test_a_path_starts_the_tree_below_the_top_cell(nested):
    top = nested.tree()
    below = nested.tree(path=[1], by_reference=True)
    assert below["cell_id"] == top["references"][1]["child"]["cell_id"]
    assert below["shared"] is False and len(below["references"]) == 3
    assert below["bboxes"] == [(0.0, 10.0, 8.0, 11.0)]
    leaf_placement = below["references"][2]["placement_id"]
    deepest = nested.tree(path=iter([1, leaf_placement]), by_reference=True)
    assert deepest["bboxes"] == [(6.0, 10.0, 8.0, 11.0)] and deepest["references"] == []
    assert nested.tree(path=[]) == nested.tree(path=()) == top


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"max_nodes": 0}, ValueError, "'max_nodes' must be greater than zero."),
        ({"offset": -1}, ValueError, "'offset' must not be negative."),
        ({"offset": 3}, ValueError, "'offset' exceeds the cell's placement count."),
        ({"path": [0], "offset": 4}, ValueError, "'offset' exceeds the cell's placement count."),
        ({"max_depth": 13}, ValueError, "'max_depth' exceeds the tree depth limit."),
        ({"max_depth": -1}, OverflowError, None),
        ({"max_depth": 1.0}, TypeError, None),
        ({"path": 5}, TypeError, "'path' must be a sequence of placement IDs."),
        ({"path": [2]}, ValueError, "Tree path does not belong to the current cell."),
        ({"path": [0, 0]}, ValueError, "Tree path does not belong to the current cell."),
        ({"path": [-1]}, OverflowError, None),
        ({"path": ["0"]}, TypeError, None),
        ({"max_nodes": 1.5}, TypeError, None),
    ],
)
def test_tree_argument_errors(nested, kwargs, error, message):
    with pytest.raises(error) as raised:
        nested.tree(**kwargs)
    if message:
        assert str(raised.value) == message


def test_oversized_repetitions_cut_their_occurrence_lists(technology, leaf):
    block = Component("block", technology)
    block.add(Reference(leaf))
    top = Component("top", technology)
    top.add(Reference(block, columns=100, rows=100, spacing=(3, 2)))
    tree = scene_of(top).tree(by_reference=True)
    block_node = tree["references"][0]["child"]
    assert (len(block_node["bboxes"]), block_node["bboxes_truncated"]) == (2000, True)
    # Columns vary fastest.
    assert block_node["bboxes"][:2] == [(0.0, 0.0, 2.0, 1.0), (3.0, 0.0, 5.0, 1.0)]
    assert block_node["bboxes"][100] == (0.0, 2.0, 2.0, 3.0)
    leaf_node = block_node["references"][0]["child"]
    assert (len(leaf_node["bboxes"]), leaf_node["bboxes_truncated"]) == (2000, True)
    assert tree["bboxes_truncated"] is False


@pytest.mark.parametrize(
    "origin, rotation, scaling, x_reflection, box",
    [
        ((0, 20), 90, 1, False, (-1.0, 20.0, 0.0, 22.0)),
        ((5, 5), 90, 1, True, (5.0, 5.0, 6.0, 7.0)),
        ((1, 1), 0, 2, False, (1.0, 1.0, 5.0, 3.0)),
        ((0, 0), 180, 1, False, (-2.0, -1.0, 0.0, 0.0)),
    ],
)
def test_cell_boxes_follow_the_placement_transform(technology, leaf, origin, rotation, scaling, x_reflection, box):
    top = Component("top", technology)
    top.add(Reference(leaf, origin, rotation, scaling, x_reflection))
    assert scene_of(top).cell_bboxes(1) == [pytest.approx(box, abs=1e-12)]


def test_cell_boxes_of_every_occurrence_in_depth_first_order(technology, leaf, nested):
    top = Component("top", technology)
    mid = fan(technology, leaf, 2, "mid")
    empty = Component("empty", technology)
    top.add(Reference(mid, (0, 10)), Reference(leaf, (10, 0), columns=2, rows=2, spacing=(5, 4)), Reference(empty))
    scene = scene_of(top)
    names = [cell["name"] for cell in scene.cells()]
    assert scene.cell_bboxes(names.index("leaf")) == [
        (0.0, 10.0, 2.0, 11.0), (3.0, 10.0, 5.0, 11.0),
        (10.0, 0.0, 12.0, 1.0), (15.0, 0.0, 17.0, 1.0), (10.0, 4.0, 12.0, 5.0), (15.0, 4.0, 17.0, 5.0)]
    (top_box,) = scene.cell_bboxes(0)
    (low, high) = scene.metadata()["bounds"]
    assert top_box == (*low, *high)
    assert scene.cell_bboxes(names.index("empty")) == []


def test_cell_boxes_stop_at_two_thousand(technology, leaf):
    top = Component("top", technology)
    top.add(Reference(leaf, columns=50, rows=50, spacing=(3, 2)))
    boxes = scene_of(top).cell_bboxes(1)
    assert len(boxes) == 2000 and boxes[-1] == (3.0 * 49, 2.0 * 39, 3.0 * 49 + 2, 2.0 * 39 + 1)


@pytest.mark.parametrize(
    "args, error, message",
    [
        ((3,), ValueError, "'cell_id' is out of range."),
        ((-1,), ValueError, "'cell_id' is out of range."),
        ((), TypeError, None),
        (("0",), TypeError, None),
    ],
)
def test_cell_boxes_argument_errors(nested, args, error, message):
    with pytest.raises(error) as raised:
        nested.cell_bboxes(*args)
    if message:
        assert str(raised.value) == message
