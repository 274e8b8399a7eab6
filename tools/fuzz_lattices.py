"""The fuzzer's family of huge lattices: stored references (vxf files and JSON store documents) whose
column and row counts are set around and far past what an operation may expand, then loaded and
used. What loads must give bounds, pictures, netlists, placed ports and elements, or a clear error,
quickly and without allocating per element (the hang watchdog and the sanitizer's allocator catch
the rest)."""

import json
import warnings

import veltrix
import veltrix.extension as ext

# Counts that a stored lattice is given: small ones, ones whose products pass the expansion bound
# (4097 x 4097 just does), the largest counts (2^31 - 1) and past them, and values no lattice may hold.
COUNTS = [0, 1, 2, 3, 4097, 31623, 2**24 + 1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**64, -1, 1.5, "3", None]


def lattice_seeds(target, components):
    """vxf files (written through `target`) of the design's top cell with its lattice set to large
    storable counts, and its JSON store document; each a pair (is_json, bytes)."""
    top = components[0]
    reference = top.references[0]
    kept = reference.columns, reference.rows
    seeds = [(True, ext._export(top)[1])]
    for columns, rows in ((31623, 31623), (2**31 - 1, 2**31 - 1), (2**24 + 1, 1), (4097, 4097)):
        reference.columns, reference.rows = columns, rows
        veltrix.write_vxf(target, top)
        with open(target, "rb") as f:
            seeds.append((False, f.read()))
    reference.columns, reference.rows = kept
    return seeds


def lattice_input(rng, seeds, mutate_bytes):
    """One input: a seed whose stored lattices get random counts (JSON) or whose bytes are mutated
    (vxf, whose counts are large already). Returns (is_json, bytes)."""
    is_json, data = rng.choice(seeds)
    if not is_json:
        if rng.random() < 0.5:
            data = mutate_bytes(rng, data, [seed for json_seed, seed in seeds if not json_seed])
        return False, data
    document = json.loads(data)
    for value in document.get("data", {}).values():
        for stored in value.get("references", []) if isinstance(value, dict) else []:
            stored["columns"] = rng.choice(COUNTS)
            stored["rows"] = rng.choice(COUNTS)
    return True, json.dumps(document).encode()


def quietly(call):
    """The call's result, or None for the clear error (RuntimeError) of a refused expansion."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return call()
        except RuntimeError:
            return None


# Operations that place elements one by one take time and memory in proportion to the elements, as
# asked, up to the bound past which they refuse. Lattices between these two are legitimate work too
# large for the fuzzer's time limit under the sanitizers, so only their bounds and single elements
# are used.
EXPANDED_LIMIT = 2**24
AFFORDABLE = 2**16


def placed_elements(component, known=None, depth=0):
    """The most elements that placing `component` in full puts down along one path of its
    hierarchy (1 for a component without references)."""
    known = {} if known is None else known
    if id(component) in known:
        return known[id(component)]
    most = 1
    if depth < 64:
        for reference in component.references:
            inner = placed_elements(reference.component, known, depth + 1)
            most = max(most, reference.columns * reference.rows * inner)
    known[id(component)] = most
    return most


def exercise_lattices(objects):
    """Uses the components that loaded the way a user looks at a placed array: measures, draws,
    netlists and the placed ports and elements of every reference. Expansions past the bound must
    be refused at once; affordable ones must succeed or fail cleanly."""
    for component in objects:
        if not isinstance(component, veltrix.Component):
            continue
        quietly(component.bounds)
        if not AFFORDABLE < placed_elements(component) <= EXPANDED_LIMIT:
            quietly(component._repr_svg_)
            quietly(component.get_netlist)
            quietly(component.get_instance_maps)
        for reference in component.references:
            quietly(reference.bounds)
            placed = reference.columns * reference.rows * placed_elements(reference.component)
            if not AFFORDABLE < placed <= EXPANDED_LIMIT:
                quietly(reference._repr_svg_)
                quietly(reference.get_ports)
                quietly(reference.get_repetition)
            quietly(lambda: reference.get_repetition(reference.columns * reference.rows - 1))
