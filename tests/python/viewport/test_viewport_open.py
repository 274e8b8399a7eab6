"""`_ViewportScene.open`: scenes of layout files, their sidecars (reused, rebuilt, published) and
the scene's agreement with the scene of the component the file was written from."""

import json
import os
import re
import stat
import subprocess
import sys

import pytest

import veltrix
from veltrix import Component, Polygon, Rectangle, Reference
from veltrix.extension import _ViewportScene

from raster_packets import raster_of, read_raster
from viewport_scenes import damage_bulk_chunk


@pytest.fixture
def design(technology):
    """A two-level hierarchy of rectangles and polygons, placed singly and in a grid, with labels."""
    leaf = Component("leaf", technology)
    leaf.add((1, 0), Rectangle((0, 0), (2, 1)), Polygon([(0, 2), (3, 2), (3, 4), (1, 5)]))
    leaf.add(veltrix.Label("pin", (1, 1)))
    top = Component("top", technology)
    top.add(Reference(leaf, (10, 0)), Reference(leaf, (0, 20), columns=3, rows=2, spacing=(5, 7)))
    top.add((2, 0), Rectangle((-5, -5), (40, 40)))
    return top


@pytest.fixture
def layout_file(tmp_path, design):
    path = tmp_path / "design.gds"
    veltrix.write_layout(str(path), design)
    return path


def opened(path, cache_dir, **kwargs):
    return _ViewportScene.open(path, cache_dir=cache_dir, **kwargs)


def test_second_open_is_a_cache_hit_of_the_same_file(layout_file, tmp_path):
    cache = tmp_path / "cache"
    first = opened(layout_file, cache)
    meta = first.metadata()
    assert meta["file_backed"] and not meta["cache_hit"]
    sidecar = meta["sidecar_path"]
    assert os.path.dirname(sidecar) == str(cache) and sidecar.endswith(".vevs")
    name = os.path.basename(sidecar)[: -len(".vevs")]
    assert name == format(int(name, 16), "x")  # the key in lower-case hex, no leading zeros
    assert stat.S_IMODE(os.stat(cache).st_mode) == 0o700
    # A top cell this light has no direct field, so no field file.
    assert os.listdir(cache) == [name + ".vevs"] and meta["direct_field_path"] == ""

    second = opened(layout_file, cache)
    assert second.metadata()["cache_hit"] and second.metadata()["file_backed"]
    assert second.metadata()["sidecar_path"] == sidecar
    for table in ("cells", "layers", "placements", "labels", "tree"):
        assert getattr(second, table)() == getattr(first, table)()
    # Equal but for the hit, and what the tables read so far kept in memory.
    settled = {k: v for k, v in second.metadata().items() if not k.startswith("retained_")}
    assert settled == {k: v for k, v in dict(meta, cache_hit=True).items() if not k.startswith("retained_")}


def test_changed_source_or_request_rebuilds(layout_file, tmp_path, design):
    cache = tmp_path / "cache"
    sidecar = opened(layout_file, cache).metadata()["sidecar_path"]

    leaf_scene = opened(layout_file, cache, top_cell="leaf").metadata()
    assert not leaf_scene["cache_hit"] and leaf_scene["sidecar_path"] != sidecar
    assert leaf_scene["name"] == "leaf"

    # The same path rewritten: same sidecar name, rebuilt.
    design.add((3, 0), Rectangle((0, 0), (1, 1)))
    veltrix.write_layout(str(layout_file), design)
    stamp = os.stat(layout_file).st_mtime_ns
    os.utime(layout_file, ns=(stamp + 10**9, stamp + 10**9))
    rebuilt = opened(layout_file, cache)
    assert not rebuilt.metadata()["cache_hit"] and rebuilt.metadata()["sidecar_path"] == sidecar
    assert (3, 0) in [tuple(layer["layer"]) for layer in rebuilt.layers()]
    assert opened(layout_file, cache).metadata()["cache_hit"]


@pytest.mark.parametrize("damage", ["truncate", "flip header", "flip manifest", "empty", "garbage"])
def test_damaged_sidecar_is_rebuilt_and_published_again(layout_file, tmp_path, damage):
    cache = tmp_path / "cache"
    clean = opened(layout_file, cache)
    sidecar = clean.metadata()["sidecar_path"]
    del clean
    data = bytearray(open(sidecar, "rb").read())
    if damage == "truncate":
        data = data[: len(data) // 2]
    elif damage == "flip header":
        data[20] ^= 0x40
    elif damage == "flip manifest":
        data[-200] ^= 0x01
    elif damage == "empty":
        data = b""
    else:
        data = os.urandom(len(data))
    with open(sidecar, "wb") as f:
        f.write(data)
    again = opened(layout_file, cache)
    assert not again.metadata()["cache_hit"] and again.metadata()["file_backed"]
    assert again.cells() and opened(layout_file, cache).metadata()["cache_hit"]


def test_damaged_bulk_chunk_is_found_when_read(layout_file, tmp_path):
    """A bulk section is checked chunk by chunk when first read, not when the file is opened."""
    cache = tmp_path / "cache"
    sidecar = opened(layout_file, cache).metadata()["sidecar_path"]
    damage_bulk_chunk(sidecar, 9)  # coordinates
    scene = opened(layout_file, cache)
    assert scene.metadata()["cache_hit"]
    with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 9 coordinates, chunk from record 0\)\.$"):
        scene.geometry()
    with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 9 coordinates, chunk from record 0\)\.$"):
        scene.cells()


@pytest.mark.parametrize("section, name", [(5, "geometries"), (6, "placements"), (9, "coordinates"),
                                           (15, "spatial index buckets")])
def test_a_scene_that_finds_its_sidecar_damaged_gives_it_up_and_the_next_open_rebuilds(
        layout_file, tmp_path, section, name):
    """A bulk chunk passes the open and fails when first read: the scene that found it keeps failing
    on its own mapping, the file leaves the cache, and the next open draws as a scene in memory does."""
    cache = tmp_path / "cache"
    sidecar = opened(layout_file, cache).metadata()["sidecar_path"]
    damage_bulk_chunk(sidecar, section)
    damaged = opened(layout_file, cache)
    assert damaged.metadata()["cache_hit"]
    failure = rf"^Viewport scene sidecar validation failed: chunk hash check \(section {section} {name}, "
    window, size = (-10.0, -10.0, 50.0, 50.0), (60, 60)
    reads = [lambda s: raster_of(s, window, size), lambda s: s.geometry(), lambda s: s.placements()]
    failures = []
    for read in reads:
        try:
            read(damaged)
        except RuntimeError as error:
            failures.append(str(error))
    assert failures and re.match(failure, failures[0]), failures
    assert not os.path.exists(sidecar)
    # Still the same failure for the scene that found it: it reads its own mapping, not a new file.
    with pytest.raises(RuntimeError, match=failure):
        damaged.geometry()

    rebuilt = opened(layout_file, cache)
    assert not rebuilt.metadata()["cache_hit"] and rebuilt.metadata()["file_backed"]
    assert rebuilt.metadata()["sidecar_path"] == sidecar and os.path.exists(sidecar)
    in_memory = opened(layout_file, "")
    assert read_raster(raster_of(rebuilt, window, size)).pixels == read_raster(raster_of(in_memory, window, size)).pixels
    assert rebuilt.geometry()["coordinates"].tolist() == in_memory.geometry()["coordinates"].tolist()
    assert rebuilt.placements() == in_memory.placements()
    reused = opened(layout_file, cache)
    assert reused.metadata()["cache_hit"]
    assert read_raster(raster_of(reused, window, size)).pixels == read_raster(raster_of(in_memory, window, size)).pixels
    with pytest.raises(RuntimeError, match=failure):  # the damaged scene is unchanged by all this
        damaged.geometry()


def test_a_sidecar_turned_away_at_the_open_leaves_the_cache_even_when_no_rebuild_follows(layout_file, tmp_path):
    cache = tmp_path / "cache"
    sidecar = opened(layout_file, cache).metadata()["sidecar_path"]
    data = bytearray(open(sidecar, "rb").read())
    data[-200] ^= 0x01  # the manifest, checked at the open
    with open(sidecar, "wb") as f:
        f.write(data)
    # The layout itself damaged with its size and times kept, so that it no longer streams.
    stamp = os.stat(layout_file)
    with open(layout_file, "r+b") as f:
        f.write(b"\xff" * 64)
    os.utime(layout_file, ns=(stamp.st_atime_ns, stamp.st_mtime_ns))
    with pytest.raises(RuntimeError):
        opened(layout_file, cache)
    assert not os.path.exists(sidecar)


@pytest.mark.parametrize("cached", [False, True])
def test_scene_of_the_file_equals_the_scene_of_the_component(layout_file, tmp_path, design, cached):
    from_file = opened(layout_file, tmp_path / "cache" if cached else "")
    from_component = _ViewportScene.from_component(design)
    for table in ("cells", "layers", "placements", "labels", "tree"):
        assert getattr(from_file, table)() == getattr(from_component, table)(), table
    ours, theirs = from_file.geometry(), from_component.geometry()
    keep = ("cell", "layer", "source_type", "bounds")
    assert [{k: r[k] for k in keep} for r in ours["records"]] == [{k: r[k] for k in keep} for r in theirs["records"]]
    assert ours["coordinates"].tolist() == theirs["coordinates"].tolist()
    meta_file, meta_component = from_file.metadata(), from_component.metadata()
    for key in ("bounds", "cell_count", "layer_count", "geometry_count", "placement_count", "instance_count",
                "hierarchy_depth", "effective_geometry_count"):
        assert meta_file[key] == meta_component[key], key


@pytest.mark.filterwarnings("ignore:Setting default technology")
def test_heavy_flat_top_cell_keeps_its_direct_field_beside_the_sidecar(tmp_path, technology):
    flat = Component("flat", technology)
    # 14 index entries a rectangle: past the field's threshold of 10^6.
    flat.add((1, 0), *(Rectangle((3 * (k % 300), 3 * (k // 300)), (3 * (k % 300) + 2, 3 * (k // 300) + 2))
                       for k in range(72_000)))
    path = tmp_path / "flat.gds"
    veltrix.write_layout(str(path), flat)
    cache = tmp_path / "cache"
    first = opened(path, cache).metadata()
    field = first["direct_field_path"]
    assert field == first["sidecar_path"][: -len(".vevs")] + ".vevl" and os.path.isfile(field)
    assert not first["direct_field_cache_hit"] and first["direct_field_plane_count"] == 1
    second = opened(path, cache).metadata()
    assert second["cache_hit"] and second["direct_field_cache_hit"] and second["direct_field_path"] == field
    assert (second["direct_field_width"], second["direct_field_height"]) == (
        first["direct_field_width"], first["direct_field_height"])
    in_memory = opened(path, "").metadata()
    assert in_memory["direct_field_path"] == "" and in_memory["direct_field_plane_count"] == 1


def test_caching_off_builds_in_memory(layout_file, tmp_path, technology):
    for scene in (opened(layout_file, ""), opened(layout_file, tmp_path / "unused", technology=technology)):
        meta = scene.metadata()
        assert not meta["file_backed"] and not meta["cache_hit"] and meta["sidecar_path"] == ""
        assert meta["cell_count"] == 2
    assert not (tmp_path / "unused").exists()


def test_default_cache_directory_follows_the_environment(layout_file, tmp_path):
    """XDG_CACHE_HOME, then HOME (an empty XDG_CACHE_HOME is ignored); run in a child so that the
    environment is read afresh."""
    script = ("import sys\nfrom veltrix.extension import _ViewportScene\n"
              "print(_ViewportScene.open(sys.argv[1]).metadata()['sidecar_path'])")
    for xdg, expected in ((str(tmp_path / "xdg"), tmp_path / "xdg" / "veltrix" / "live-viewer"),
                          ("", tmp_path / "home" / ".cache" / "veltrix" / "live-viewer")):
        env = dict(os.environ, XDG_CACHE_HOME=xdg, HOME=str(tmp_path / "home"))
        run = subprocess.run([sys.executable, "-c", script, str(layout_file)], env=env, capture_output=True,
                             text=True, check=True)
        assert os.path.dirname(run.stdout.strip()) == str(expected)


def test_without_a_home_the_cache_and_the_staging_files_go_where_tmpdir_points(layout_file, tmp_path):
    """The scratch files of a build and the fallback cache directory both follow TMPDIR; a per-user
    directory there that others may enter is not used, nor is anything made in it."""
    script = ("import sys, json\nfrom veltrix.extension import _ViewportScene\n"
              "try:\n    meta = _ViewportScene.open(sys.argv[1]).metadata()\n"
              "    print(json.dumps([meta['file_backed'], meta['sidecar_path']]))\n"
              "except RuntimeError as error:\n    print(json.dumps(str(error)))")

    def open_with(tmpdir):
        env = dict(os.environ, XDG_CACHE_HOME="", HOME="", TMPDIR=str(tmpdir))
        run = subprocess.run([sys.executable, "-c", script, str(layout_file)], env=env, capture_output=True,
                             text=True, check=True)
        return json.loads(run.stdout)

    scratch = tmp_path / "scratch"
    scratch.mkdir()
    user = scratch / f"veltrix-{os.geteuid()}"
    file_backed, sidecar = open_with(scratch)
    assert file_backed and os.path.dirname(sidecar) == str(user / "live-viewer")
    assert stat.S_IMODE(os.stat(user).st_mode) == 0o700 and os.listdir(scratch) == [user.name]

    shared = tmp_path / "shared"
    (shared / user.name).mkdir(parents=True)
    os.chmod(shared / user.name, 0o777)
    assert open_with(shared) == [False, ""]
    assert os.listdir(shared / user.name) == []

    # A TMPDIR that is no directory: the build has nowhere for its staging files.
    assert open_with(layout_file).endswith(": Unable to create viewport geometry staging file.")


def test_failures_and_their_messages(tmp_path, layout_file):
    cache = tmp_path / "cache"
    with pytest.raises(RuntimeError):
        opened(tmp_path / "missing.gds", cache)  # the reader's error; no cache is made for it
    with pytest.raises(RuntimeError, match="Viewport top cell 'nope' was not found in the layout."):
        opened(layout_file, cache, top_cell="nope")
    # Refused as every name holding a NUL is, rather than looked for and reported cut short.
    with pytest.raises(ValueError, match="^embedded null character$"):
        opened(layout_file, cache, top_cell="top\0leaf")

    # Where the sidecar must go stands a directory: the file cannot be published.
    sidecar = opened(layout_file, cache).metadata()["sidecar_path"]
    os.remove(sidecar)
    os.mkdir(sidecar)
    with pytest.raises(RuntimeError, match="Unable to publish the viewport sidecar."):
        opened(layout_file, cache)
    assert not [n for n in os.listdir(cache) if ".tmp." in n]  # nothing half-written is left


def test_empty_layout_has_no_cells(tmp_path):
    path = tmp_path / "empty.gds"
    veltrix.write_layout(str(path))
    with pytest.raises(RuntimeError, match="Viewport layout contains no cells."):
        opened(path, tmp_path / "cache")
