"""What the viewer's pick, query and raster requests promise on any scene, checked on seeded random
hierarchies (rectangles and polygons on several layers, rotated, mirrored and arrayed placements),
opened both from the component and from a written layout file read back through its sidecar:

- a pick at the centre of a visible shape finds that shape or one that the walk order ranks above it
  and that contains the point as well;
- every resident instance of a query is a visible occurrence whose visible content meets the window;
- hidden layers, cells and reference paths never show in a pick, a query or a raster, which draws
  exactly what a scene without the hidden content draws."""

import random

import pytest

import veltrix
from veltrix.extension import _ViewportScene

from query_packets import read_query
from random_scenes import (KEEPERS, NO_FILTER, Filter, apply, bbox, boundary_distance, component_of, inside,
                           occurrences, overlaps, random_design, shape_occurrences, transform_box)
from raster_packets import STATUS_EMPTY, STATUS_IMAGE, raster_of, read_raster

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

SEEDS = [3, 11, 19, 27, 42, 58, 77, 101]
SOURCES = ["component", "file"]


class Opened:
    """A scene of a random design with the maps from the design's cells, references and shapes to the
    scene's IDs, read from the scene's own tables."""

    def __init__(self, design, scene):
        self.design, self.scene = design, scene
        cell_ids = {cell["name"]: cell["id"] for cell in scene.cells()}
        self.cell_id = [cell_ids[cell.name] for cell in design]
        layers = {layer["id"]: tuple(layer["layer"]) for layer in scene.layers()}
        placements = scene.placements()
        self.placement_id, self.reference_of = {}, {}
        for index, cell in enumerate(design):
            own = [p for p in placements if p["parent_cell"] == self.cell_id[index]]
            for k, ref in enumerate(cell.refs):
                found = [p["id"] for p in own if p["child_cell"] == self.cell_id[ref.child]
                         and p["origin"] == pytest.approx(ref.origin, abs=1e-9)
                         and (p["rotation"] - ref.rotation) % 360 == pytest.approx(0, abs=1e-9)
                         and p["x_reflection"] == ref.x_reflection
                         and (p["columns"], p["rows"]) == (ref.columns, ref.rows)
                         and p["id"] not in self.reference_of]
                assert found, (cell.name, k)
                self.placement_id[index, k] = found[0]
                self.reference_of[found[0]] = (index, k)
        self.shape_of = {}
        for record in scene.geometry()["records"]:
            if record["cell"] not in self.cell_id:
                continue
            index = self.cell_id.index(record["cell"])
            low, high = record["bounds"]
            for k, (layer, vertices, _) in enumerate(design[index].shapes):
                if (layers[record["layer"]] == layer and (index, k) not in self.shape_of.values()
                        and (*low, *high) == pytest.approx(bbox(vertices), abs=1e-9)):
                    self.shape_of[record["id"]] = (index, k)
                    break

    def placement_path(self, refs):
        """Placement IDs of a path of reference indices from the top cell."""
        ids, cell = [], 0
        for k in refs:
            ids.append(self.placement_id[cell, k])
            cell = self.design[cell].refs[k].child
        return ids

    def arguments(self, flt):
        return dict(hidden_layers=sorted(flt.layers),
                    hidden_cells=[self.cell_id[i] for i, cell in enumerate(self.design) if cell.name in flt.cells],
                    hidden_references=[self.placement_path(path) for path in sorted(flt.paths)])


@pytest.fixture(scope="module")
def technology():
    return veltrix.basic_technology()


def open_scene(component, source, technology, directory):
    if source == "component":
        return _ViewportScene.from_component(component, technology)
    directory.mkdir(parents=True, exist_ok=True)
    path = directory / f"{component.name}.gds"
    veltrix.write_layout(str(path), component)
    _ViewportScene.open(path, cache_dir=directory / "cache")
    scene = _ViewportScene.open(path, cache_dir=directory / "cache")
    assert scene.metadata()["cache_hit"]
    return scene


def open_design(design, source, technology, directory):
    return Opened(design, open_scene(component_of(design, technology), source, technology, directory))


def filters(design, seed):
    """No filter, then each kind of filter alone, then all three together."""
    rng = random.Random(seed * 7919)
    used = sorted({layer for cell in design for layer, _, _ in cell.shapes})
    layer = frozenset([rng.choice(used)])
    cell = frozenset([design[rng.randint(1, len(design) - 1)].name])
    deep = [occurrence.refs for occurrence in occurrences(design) if occurrence.path]
    refs = rng.choice(deep)
    path = frozenset([refs[:rng.randint(1, len(refs))]])
    return [NO_FILTER, Filter(layers=layer), Filter(cells=cell), Filter(paths=path),
            Filter(layers=layer, cells=cell, paths=path)]


def world_polygon(design, occurrence, shape):
    return [apply(occurrence.transform, v) for v in design[occurrence.cell].shapes[shape][1]]


def rank(placements, repetitions, geometry):
    """Where a hit stands in the pick's walk: children before own geometry, later placements and
    instances before earlier ones, higher geometry indices before lower ones. Smaller comes first."""
    return [(0, -p, -r) for p, r in zip(placements, repetitions)] + [(1, -geometry)]


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("seed", SEEDS)
def test_a_pick_at_the_centre_of_a_visible_shape_finds_it_or_one_ranked_above(seed, source, technology, tmp_path):
    design = random_design(seed)
    opened = open_design(design, source, technology, tmp_path)
    scene, geometry_of = opened.scene, {shape: g for g, shape in opened.shape_of.items()}
    rng = random.Random(seed)
    checked = 0
    for flt in filters(design, seed):
        visible = {occurrence.path: occurrence for occurrence in occurrences(design, flt)}
        targets = []
        for occurrence, shape in shape_occurrences(design, flt):
            polygon = world_polygon(design, occurrence, shape)
            centre = bbox(design[occurrence.cell].shapes[shape][1])
            point = apply(occurrence.transform, ((centre[0] + centre[2]) / 2, (centre[1] + centre[3]) / 2))
            if inside(polygon, point) and boundary_distance(polygon, point) > 1e-3:
                targets.append((occurrence, shape, point))
        for occurrence, shape, point in rng.sample(targets, min(len(targets), 60)):
            hit = scene.pick(*point, **opened.arguments(flt))
            assert hit is not None, (flt, occurrence.path, shape)
            path = []
            for p, repetition in zip(hit["placement_path"], hit["repetition_path"]):
                path.append((opened.reference_of[p][1], repetition))
            found = visible.get(tuple(path))
            assert found is not None, ("a hidden occurrence was picked", flt, path)
            cell, hit_shape = opened.shape_of[hit["geometry_id"]]
            layer = design[cell].shapes[hit_shape][0]
            assert cell == found.cell and hit["cell_name"] == design[cell].name and hit["depth"] == len(path)
            assert layer not in flt.layers and tuple(hit["layer"]) == layer
            polygon = world_polygon(design, found, hit_shape)
            assert inside(polygon, point) or boundary_distance(polygon, point) < 1e-6
            assert hit["aabb"] == pytest.approx(transform_box(found.transform, bbox(design[cell].shapes[hit_shape][1])),
                                                abs=1e-6)
            target_ids = opened.placement_path(occurrence.refs)
            assert rank(hit["placement_path"], hit["repetition_path"], hit["geometry_id"]) <= rank(
                target_ids, [r for _, r in occurrence.path], geometry_of[occurrence.cell, shape])
            checked += 1
    assert checked > 0


def windows(design, seed):
    """The whole design (but the far-away shapes that keep its layers), then random windows of a tenth
    to a half of its extent."""
    whole = occurrences(design, keepers=False)[0].local_box
    rng = random.Random(seed * 31)
    found = [whole]
    width, height = whole[2] - whole[0], whole[3] - whole[1]
    for _ in range(6):
        w, h = width * rng.uniform(0.1, 0.5), height * rng.uniform(0.1, 0.5)
        x, y = rng.uniform(whole[0] - w / 2, whole[2] - w / 2), rng.uniform(whole[1] - h / 2, whole[3] - h / 2)
        found.append((x, y, x + w, y + h))
    return found


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("seed", SEEDS)
def test_resident_instances_are_visible_occurrences_that_meet_the_window(seed, source, technology, tmp_path):
    design = random_design(seed)
    opened = open_design(design, source, technology, tmp_path)
    scene = opened.scene
    cells = scene.cells()
    slot_cell = {cell["geometry_slot"]: opened.cell_id.index(cell["id"]) for cell in cells
                 if cell["geometry_slot"] >= 0 and cell["id"] in opened.cell_id}
    anchor = {}
    for cell in cells:
        (x0, y0), (x1, y1) = cell["bounds"]
        anchor[cell["geometry_slot"]] = ((x0 + x1) / 2, (y0 + y1) / 2)
    resident = 0
    for flt in filters(design, seed):
        visible = occurrences(design, flt)
        for window in windows(design, seed):
            query = read_query(scene.query(*window, viewport_width=800.0, viewport_height=600.0,
                                           **opened.arguments(flt)))
            slots = [slot for slot, count in query.slots for _ in range(count)]
            for slot, (a, b, c, d, e, f) in zip(slots, query.instances):
                index = slot_cell[slot]
                cell = design[index]
                world = (e + query.origin[0], f + query.origin[1])
                matches = [o for o in visible if o.cell == index
                           # The linear part travels by columns: m00, m10, m01, m11.
                           and o.transform[:4] == pytest.approx((a, c, b, d), abs=1e-6)
                           and apply(o.transform, anchor[slot]) == pytest.approx(world, abs=1e-3)]
                assert matches, ("an instance of no visible occurrence", flt, window, cell.name)
                # Only own geometry on a visible layer makes an occurrence resident.
                own = cell.shapes + (KEEPERS if index == 0 else [])
                assert any(shape[0] not in flt.layers for shape in own), (flt, window, cell.name)
                assert any(overlaps(transform_box(o.transform, o.local_box), window, 1e-6) for o in matches), (
                    flt, window, cell.name)
                resident += 1
    assert resident > 0


@pytest.mark.parametrize("source", SOURCES)
@pytest.mark.parametrize("seed", SEEDS)
def test_a_raster_with_hidden_content_draws_the_scene_without_it(seed, source, technology, tmp_path):
    design = random_design(seed)
    opened = open_design(design, source, technology, tmp_path)
    rng = random.Random(seed * 13)
    images = 0
    for flt_index, flt in enumerate(filters(design, seed)[1:]):
        # Opened the same way as the scene under test. A layout file's scene keeps its rectangles as
        # quad codes and strokes their sides from the bounds (times 1e-5), a component's scene from
        # their mesh vertices (divided by 100000); under a rotated placement the last bit can decide
        # whether a side runs exactly along an axis, which moves its stroke by a quarter sample.
        alone = open_scene(component_of(design, technology, flt), source, technology, tmp_path / str(flt_index))
        for window in windows(design, seed)[:4]:
            size = (rng.randint(8, 64), rng.randint(8, 64))
            call = dict(window=window, size=size, mode=rng.choice(["outline", "filled", "hatched"]),
                        dpr=rng.choice([0.5, 1.0, 1.5, 2.0]))
            ours = read_raster(raster_of(opened.scene, **call, **opened.arguments(flt)))
            theirs = read_raster(raster_of(alone, **call))
            assert (ours.status, ours.pixels) == (theirs.status, theirs.pixels), (flt, call)
            assert ours.status in (STATUS_IMAGE, STATUS_EMPTY)
            images += ours.status == STATUS_IMAGE
    assert images > 0
