"""Seeded random mutation of stored data: vxf files, JSON store documents (of components too,
`fuzz_components.py`), GDSII and OASIS layout files and Touchstone files are changed byte by byte
(documents also structurally, Touchstone files also token by token) and loaded again, under the
sanitizer build, until time runs out. vxf files holding designs (components and technologies, in the
current version and in the old versions 1 to 6) are also loaded the way designs are listed and loaded
(`fuzz_streams.py`), and stored references are given huge lattices (`fuzz_lattices.py`).

Every object that loads must also survive what a user does with it (`exercise`): its texts, shallow
and deep copies equal to it, and a second write and read that gives it back. Every input is written
to the work directory before it is loaded, so when the process dies (a sanitizer report, a crash, the
hang watchdog, or a failed check) the input that killed it is on disk; `fuzz.sh` keeps it under
tests/fuzz/crashers, where the regression test loads and exercises every kept file.
"""

import argparse
import copy
import faulthandler
import json
import math
import os
import random
import sys
import time
import traceback

import numpy as np
import solvane

import veltrix
import veltrix.extension as ext
from veltrix import Expression, Interpolator, Properties, RandomVariable

import fuzz_components
import fuzz_lattices
import fuzz_port_lists
import fuzz_streams
import fuzz_touchstone
import fuzz_viewport

HANG_SECONDS = 20


def seed_objects():
    """One of every kind the build can store, nested where the formats nest."""
    objects = [
        Properties(a=1, b="x", c=[1, 2.5, "y"], d=b"\x00\xff"),
        Expression("u", [("a", 2), ("b", "a * u^2 + sin(u)"), "b - a"]),
        Interpolator([0, 1, 2, 4], [0.0, 10.0, 20.0, 5.0]),
        Interpolator([0.0, 1.0, 2.0], [[1 + 2j, 4, 6], [3, 5j, 7]], method="cubicspline"),
        RandomVariable("w", value=1.5, stdev=0.1),
        RandomVariable("v", values=[1, 2, 3]),
        [0, -1, 2**63 - 1, -(2**63), 1.5, complex(1, -2), "text ✓", b"\x00\xff", (), {}],
        {"nested": [1, (2, [3, {"b": None}])], 4: {5: 6}},
        np.arange(12, dtype=np.float64).reshape(3, 4),
        solvane.ConstantMedium(permittivity=2.25),
        veltrix.Polygon([(0, 0), (3, 0), (3, 2), (0, 2)], holes=[[(1, 1), (2, 1), (2, 1.5)]]),
        veltrix.Rectangle((0, 0), (2, 1)),
        veltrix.Circle(2, (0, 0), inner_radius=1, sector=(0, 90)),
        veltrix.Label("text", (1, 2)),
    ]
    path = (veltrix.Path((0, 0), 0.5).segment((10, 0)).arc(0, 90, 5).turn(-90, 3, euler_fraction=0.5)
            .s_bend((40, 10)).bezier([(45, 10), (50, 15)], width=(1.0, "smooth"))
            .parametric(("2 * u", "u^2"), ("2", "2 * u"), offset=(0.2, "linear")))
    solid_medium = solvane.ConstantMedium(permittivity=4.0)
    tetrahedron = veltrix.Polyhedron(
        solid_medium, [(0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1)], [(0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3)])
    slab = veltrix.Extruded(solid_medium, veltrix.Rectangle((0, 0), (2, 1)), (0, 0.5), (0, -0.1), "z")
    objects += [path, tetrahedron, slab, veltrix.ConstructiveSolid(slab, tetrahedron, "-")]
    # Technologies and their specifications; a technology's records point at those of its layer,
    # extrusion and port specifications, masks and media, and carry its parametric data.
    layer = veltrix.LayerSpec((2, 1), "layer", "#10203040", "//", conductive=True, min_width=0.5)
    mask = veltrix.MaskSpec([(1, 0), veltrix.MaskSpec((2, 1)) * veltrix.MaskSpec((3, 0))], [(4, 0)], "-",
                            dilation=0.1, translation=(1, -2))
    extrusion = veltrix.ExtrusionSpec(mask, {"optical": solid_medium, "electrical": solvane.ConstantMedium(
        permittivity=2.0)}, (-0.5, 1.5), 10, 0.25)
    technology = veltrix.Technology("Seed", "1", {"A": layer, "B": layer}, [extrusion], {}, {"electrical": solid_medium},
                                    [((2, 1), (1, 0))])
    technology.properties["note"] = "seed"
    objects += [layer, mask, extrusion, technology, veltrix.basic_technology(core_fill=True)]
    # Values the stored forms once lost or misread: numbers that are not finite and a Bézier section
    # starting on its path's end.
    objects += [
        veltrix.Label("nan", (1, 2), rotation=math.nan, scaling=math.inf),
        Properties(nan=math.nan, infinities=[math.inf, -math.inf], text="NaN"),
        [math.nan, -math.inf, complex(math.inf, math.nan)],
        veltrix.Path((0, 0), 1, caps=(math.nan, -math.inf)).bezier([(0, 0), (1, 1)]),
    ]
    # Circuit matrices and models, whose records hold per-frequency values and port maps.
    objects += fuzz_streams.circuit_objects()
    # Path-length matching groups: counts of nets and targets, an index shared by two groups.
    index = veltrix.Interpolator([0, 1], [2.4, 2.5])
    objects += [
        veltrix.PathLengthMatching([0, 2, 5], target=[10, 20, 30], offsets=[1, -2.5, 0], objective="phase",
                                   index=index, bends="equal", min_gap=2, strict=True),
        veltrix.PathLengthMatching([1], objective="group_delay", index=index, tolerance=0.5),
        veltrix.PathLengthMatching(),
    ]
    return objects


INTERESTING = [0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF]


def mutate_bytes(rng, data, others):
    data = bytearray(data)
    for _ in range(rng.choice((1, 1, 1, 2, 4, 8))):
        if not data:
            data.extend(rng.randbytes(rng.randint(1, 16)))
            continue
        action = rng.randrange(8)
        i = rng.randrange(len(data))
        if action == 0:
            data[i] ^= 1 << rng.randrange(8)
        elif action == 1:
            data[i] = rng.choice(INTERESTING)
        elif action == 2:
            data[i] = rng.randrange(256)
        elif action == 3:
            del data[i : i + rng.randint(1, 16)]
        elif action == 4:
            data[i:i] = rng.randbytes(rng.randint(1, 16))
        elif action == 5:
            del data[i:]
        elif action == 6:
            # A run of 0xFF bytes: the largest varints and lengths.
            data[i : i + 9] = b"\xff" * 9
        else:
            other = rng.choice(others)
            if other:
                j = rng.randrange(len(other))
                data[i : i + rng.randint(1, 32)] = other[j : j + rng.randint(1, 32)]
    return bytes(data)


JSON_VALUES = [None, True, False, 0, -1, 1, 2**31, 2**32, 2**63, -(2**63) - 1, 2**64, 1e308, -1e308, 0.5,
               "", "x", "nan", [], {}, [1, 2], [[1, 2], [3]], {"type": 0}]


DEEP = "\u0000deep:"


def dump_json(document):
    text = json.dumps(document)
    marker = json.dumps(DEEP)[:-1]
    while marker in text:
        start = text.index(marker)
        end = text.index('"', start + len(marker))
        depth = int(text[start + len(marker) : end])
        text = text[:start] + "[" * depth + "0" + "]" * depth + text[end + 1 :]
    return text


def mutate_json(rng, document):
    """Replaces, deletes or deepens members at random places of a parsed document."""

    def places(value, path=()):
        yield path
        if isinstance(value, dict):
            for key, item in value.items():
                yield from places(item, path + (key,))
        elif isinstance(value, list):
            for index, item in enumerate(value):
                yield from places(item, path + (index,))

    all_places = list(places(document))
    for _ in range(rng.choice((1, 1, 2, 3))):
        path = rng.choice(all_places)
        if not path:
            continue
        parent = document
        try:
            for key in path[:-1]:
                parent = parent[key]
            key = path[-1]
            action = rng.randrange(5)
            if action == 0:
                parent[key] = rng.choice(JSON_VALUES)
            elif action == 1 and isinstance(parent, dict):
                del parent[key]
            elif action == 2:
                # Deep nesting is spliced in as text (see `dump_json`): Python's own encoder recurses.
                parent[key] = f"{DEEP}{rng.choice((10, 1000, 100000))}"
            elif action == 3 and isinstance(parent[key], (int, float)) and not isinstance(parent[key], bool):
                parent[key] = rng.choice((-1, 1)) * rng.choice((2**31, 2**32, 2**53, 2**63, 2**64, 1e300))
            else:
                # A copy: a shared member could later be placed inside itself, which no document holds.
                sibling = rng.choice(list(parent.keys()) if isinstance(parent, dict) else range(len(parent)))
                parent[key] = copy.deepcopy(parent[sibling])
        except (KeyError, IndexError, TypeError):
            pass
    return document


def layout_seeds(work):
    """GDSII and OASIS files of a small hierarchy: references and arrays at all eight orientations,
    polygons with holes, native paths of each end kind, texts, GDSII properties, and OASIS with and
    without compressed blocks and with file properties."""
    technology = veltrix.basic_technology()
    leaf = veltrix.Component("LEAF", technology)
    box = veltrix.Rectangle((0, 0), (2, 1))
    box.add_gds_property(3, "three")
    leaf.add((1, 0), box, veltrix.Polygon([(0, 0), (5, 0), (5, 5), (0, 5)], [[(1, 1), (1, 2), (2, 2), (2, 1)]]))
    for i, caps in enumerate((0, 0.5, "round", (0.2, 0.4))):
        leaf.add((2, i), veltrix.Path((0, 3 * i), 0.5, caps=caps).segment([(6, 3 * i), (6, 3 * i + 2)]))
    leaf.add((3, 0), veltrix.Circle(2, (10, 10)), veltrix.Label("leaf", (1, 1), anchor="NE"))
    top = veltrix.Component("TOP", technology)
    for i, rotation in enumerate((0, 90, 180, 270)):
        for reflected in (False, True):
            top.add(veltrix.Reference(leaf, (30 * i, 40 * reflected), rotation, 1, reflected, columns=2, rows=3,
                                      spacing=(12, 9)))
    for j in range(6):
        top.add((1, 0), veltrix.Rectangle((100 + 4 * j, 0), (101 + 4 * j, 1)))
    seeds = []
    for name, options in (("seed.gds", {"paths_to_polygons": False}), ("seed.gds", {}),
                          ("seed.oas", {"compression_level": 0, "paths_to_polygons": False}),
                          ("seed.oas", {"compression_level": 9, "library_properties": Properties(note="seed")})):
        path = os.path.join(work, name)
        veltrix.write_layout(path, top, **options)
        with open(path, "rb") as f:
            seeds.append(f.read())
    return seeds


def exercise_layout(components, work):
    """Loaded cells are written again in both formats and those files load."""
    if not components:
        return
    for name in ("again.gds", "again.oas"):
        path = os.path.join(work, name)
        try:
            veltrix.write_layout(path, *components.values())
        except RuntimeError:  # values a format cannot carry (32-bit GDSII coordinates, for one)
            continue
        veltrix.load_layout(path)


class CheckFailed(Exception):
    """A loaded object that does not survive what a user does with it."""


def same(a, b):
    """Equal values; values that are unequal to themselves (a NaN inside) compare by their text."""
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return (isinstance(a, np.ndarray) and isinstance(b, np.ndarray) and a.dtype == b.dtype
                and a.shape == b.shape and repr(a.tolist()) == repr(b.tolist()))
    if type(a) is not type(b):
        return False
    try:
        if a == b:
            return True
    except (TypeError, ValueError):
        pass
    if isinstance(a, (set, frozenset)):
        # A NaN hashes by identity, so equal sets of NaNs list their items in different orders.
        return len(a) == len(b) and sorted(map(repr, a)) == sorted(map(repr, b))
    return repr(a) == repr(b)


def through_vxf(obj, path):
    veltrix.write_vxf(path, obj)
    return veltrix.load_full_vxf(path, set_config=False)


def exercise(objects, work):
    """What a user does with loaded objects: their texts, copies equal to them, a second vxf write and
    read that gives them back, and a JSON store round trip that is stable (the JSON form leaves out
    bytes of texts that are not valid UTF-8, so the second trip must equal the first)."""
    again = os.path.join(work, "again.vxf")
    for obj in objects:
        repr(obj)
        str(obj)
        for kind, duplicate in (("copy", copy.copy(obj)), ("deep copy", copy.deepcopy(obj))):
            if not same(obj, duplicate):
                raise CheckFailed(f"{kind} of {type(obj).__name__} differs: {duplicate!r} != {obj!r}")
        reloaded = through_vxf(obj, again)
        if len(reloaded) != 1 or not same(obj, reloaded[0]):
            raise CheckFailed(f"{type(obj).__name__} written again reads back as {reloaded!r}, not {obj!r}")
        try:
            first = ext._import(byte_repr=ext._export(obj)[1])[0]
        except (RuntimeError, TypeError):  # values the JSON form cannot hold
            continue
        second = ext._import(byte_repr=ext._export(first[0])[1])[0] if len(first) == 1 else None
        if second is None or len(second) != 1 or not same(first[0], second[0]):
            raise CheckFailed(f"{type(obj).__name__} through JSON reads back as {first!r}, then as {second!r}")


def harness_fault(what):
    """Reports a fault of the fuzzer's own code, with its traceback, as such."""
    print(f"fuzz: harness fault while {what} (not a crasher):", file=sys.stderr)
    traceback.print_exc(file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--inputs", type=int, default=0, help="stop after this many inputs (0: no limit)")
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    print(f"fuzz: seed {args.seed}, {args.seconds:.0f} s", flush=True)
    work = args.work
    os.makedirs(work, mode=0o700, exist_ok=True)
    target = os.path.join(work, "input.vxf")
    current = os.path.join(work, "current")

    objects = seed_objects()
    vxf_seeds = []
    for i, obj in enumerate(objects):
        veltrix.write_vxf(target, obj)
        with open(target, "rb") as f:
            vxf_seeds.append(f.read())
    veltrix.write_vxf(target, *objects)
    with open(target, "rb") as f:
        vxf_seeds.append(f.read())
    json_seeds = []
    for obj in objects:
        try:
            json_seeds.append(ext._export(obj)[1])
        except (RuntimeError, TypeError) as error:  # values the JSON form cannot hold
            print(f"fuzz: no JSON seed for {type(obj).__name__} ({error})", file=sys.stderr)
    # A configuration naming a default technology, whose record the configuration's readers load.
    # It cannot be unset, so it is set last and stays the default (a small one: every later write
    # carries it).
    veltrix.config.default_technology = veltrix.Technology(
        "Default", "1", {"L": veltrix.LayerSpec((1, 0), "l")}, [], {}, {}, [((1, 0), (2, 0))])
    veltrix.write_vxf(target, 1)
    with open(target, "rb") as f:
        vxf_seeds.append(f.read())
    json_seeds.append(ext._export(1)[1])

    layout_inputs = layout_seeds(work)
    technology, components = fuzz_streams.small_design()
    json_seeds += fuzz_components.json_seeds(components)
    stream_seeds = fuzz_streams.legacy_seeds() + fuzz_streams.current_seeds(target, technology, components)
    touchstone_seeds = fuzz_touchstone.touchstone_seeds()
    lattice_seeds = fuzz_lattices.lattice_seeds(target, components)
    viewport_seeds = fuzz_viewport.viewport_seeds(layout_inputs, work)
    if not viewport_seeds:
        print("fuzz: no viewport sidecar seed", file=sys.stderr)

    faulthandler.enable()
    deadline = time.monotonic() + args.seconds
    counts = {"vxf": 0, "json": 0, "layout": 0, "stream": 0, "touchstone": 0, "lattice": 0, "viewport": 0,
              "loaded": 0}
    saved_config = (veltrix.config.grid, veltrix.config.tolerance)
    tried = 0
    harness_faults = 0
    while time.monotonic() < deadline and (args.inputs <= 0 or tried < args.inputs):
        tried += 1
        kind, lattice_json = "new", False
        try:
            draw = rng.random()
            kind = ("json" if draw < 0.25 else "layout" if draw < 0.42 else "stream" if draw < 0.6
                    else "touchstone" if draw < 0.7 else "lattice" if draw < 0.75
                    else "viewport" if draw < 0.87 and viewport_seeds else "vxf")
            if kind == "json":
                seed = rng.choice(json_seeds)
                if rng.random() < 0.5:
                    data = dump_json(mutate_json(rng, json.loads(seed))).encode()
                else:
                    data = mutate_bytes(rng, seed, json_seeds)
            elif kind == "layout":
                data = mutate_bytes(rng, rng.choice(layout_inputs), layout_inputs)
            elif kind == "stream":
                data = mutate_bytes(rng, rng.choice(stream_seeds), stream_seeds)
            elif kind == "touchstone":
                seed = rng.choice(touchstone_seeds)
                if rng.random() < 0.5:
                    data = fuzz_touchstone.mutate_text(rng, seed)
                else:
                    data = mutate_bytes(rng, seed, touchstone_seeds)
            elif kind == "lattice":
                lattice_json, data = fuzz_lattices.lattice_input(rng, lattice_seeds, mutate_bytes)
            elif kind == "viewport":
                layout, sidecar = rng.choice(viewport_seeds)
                others = [seed[1] for seed in viewport_seeds]
                data = fuzz_viewport.pack_input(
                    layout, fuzz_viewport.mutate_sidecar(rng, sidecar, mutate_bytes, others))
            else:
                data = mutate_bytes(rng, rng.choice(vxf_seeds), vxf_seeds)
        except Exception:  # the mutators' own fault: nothing was run, so there is no input to keep
            harness_fault(f"preparing a {kind} input")
            harness_faults += 1
            continue
        with open(current, "wb") as f:
            # A lattice input is kept as the JSON document or vxf file it is.
            tag = {"json": b"J", "layout": b"L", "stream": b"S", "touchstone": b"T", "vxf": b"V",
                   "viewport": b"W"}.get(kind)
            f.write(tag or (b"J" if lattice_json else b"V"))
            f.write(data)
        faulthandler.dump_traceback_later(HANG_SECONDS, exit=True)
        counts[kind] += 1
        try:
            if kind == "json":
                loaded = ext._import(byte_repr=data)[0]
                counts["loaded"] += 1
                exercise(loaded, work)
            elif kind == "layout":
                layout = os.path.join(work, "input.layout")
                with open(layout, "wb") as f:
                    f.write(data)
                loaded = veltrix.load_layout(layout, compact=rng.random() < 0.5, temp_dir=work)
                counts["loaded"] += 1
                exercise_layout(loaded, work)
            elif kind == "stream":
                loaded = fuzz_streams.load_streamed(fuzz_streams.save_input(work, data))
                counts["loaded"] += 1
                exercise(loaded, work)
            elif kind == "touchstone":
                path = fuzz_touchstone.save_input(work, data)
                fuzz_touchstone.load_quietly(path)
                counts["loaded"] += 1
                fuzz_port_lists.exercise(rng, path)
                fuzz_touchstone.exercise_touchstone(path, work)
            elif kind == "viewport":
                try:
                    fuzz_viewport.replay(data, work)
                except fuzz_viewport.HarnessFault:
                    harness_fault("replaying a viewport input")
                    harness_faults += 1
                    continue
                counts["loaded"] += 1
            elif kind == "lattice":
                if lattice_json:
                    loaded = ext._import(byte_repr=data)[0]
                else:
                    with open(target, "wb") as f:
                        f.write(data)
                    loaded = veltrix.load_full_vxf(target, set_config=False)
                counts["loaded"] += 1
                fuzz_lattices.exercise_lattices(loaded)
                exercise(loaded, work)
            else:
                with open(target, "wb") as f:
                    f.write(data)
                loaded = veltrix.load_full_vxf(target, set_config=False)
                counts["loaded"] += 1
                exercise(loaded, work)
        except (RuntimeError, ValueError, TypeError, KeyError, IndexError, OverflowError, RecursionError,
                UnicodeDecodeError, MemoryError):
            pass
        finally:
            faulthandler.cancel_dump_traceback_later()
            veltrix.config.grid, veltrix.config.tolerance = saved_config
    if os.path.exists(current):
        os.remove(current)
    if harness_faults:
        # Reported, never kept: the run fails so that the harness gets mended, but no input is a crasher.
        print(f"fuzz: {harness_faults} harness faults (seed {args.seed}); no input kept", file=sys.stderr)
        return 3
    print(f"fuzz: {counts['lattice']} large-lattice inputs")
    print(f"fuzz: {counts['viewport']} viewport sidecar inputs")
    print(f"fuzz: {counts['vxf']} vxf, {counts['json']} JSON, {counts['layout']} layout, {counts['stream']} "
          f"design stream and {counts['touchstone']} Touchstone inputs, {counts['loaded']} loaded, no crash")
    return 0


if __name__ == "__main__":
    sys.exit(main())
