"""A short session with veltrix: configuration, properties, an expression and an interpolator,
saved to a vxf file and a JSON store document and loaded back; then a few drawn structures and a
waveguide with bends, written out as SVG pictures, and extruded into solids by the basic
technology; then a small chip of referenced cells, arrays and connected ports, queried, drawn,
stored and flattened; last, a small RC filter swept over its resistance and its S matrix fitted
with a passive pole-residue model.

The pictures go to the folder named by VELTRIX_DEMO_OUTPUT (`make demo` sets build/demo-output),
or to veltrix-demo in the temporary folder."""

import collections
import os
import re
import tempfile

import numpy as np

import veltrix
import veltrix.extension as ext


def main():
    print(f"veltrix {veltrix.__version__}")
    print(veltrix.config)

    props = veltrix.Properties(owner="demo", width=0.5, layers=[1, 2])
    props.add_gds_property(1, "waveguide")
    print(repr(props))

    taper = veltrix.Expression("u", [("w0", 0.5), ("w1", 2.0), ("width", "w0 + (w1 - w0) * u^2")])
    print(taper)
    widths = [taper(u)[-1] for u in np.linspace(0.0, 1.0, 5)]
    print("taper widths:", ", ".join(f"{w:.4f}" for w in widths))

    index = veltrix.Interpolator([1.50, 1.55, 1.60], [2.470, 2.452, 2.434], method="cubicspline")
    print(repr(index))
    print("effective index at 1.525 um:", float(index(1.525)))
    print("linear:", veltrix.Interpolator([0, 1, 2], [0, 10, 20])([0.5, 1.5, 3.0]))

    save_and_reload([props, taper, index, {"design": "taper", "widths": widths}])
    folder = output_folder()
    draw(folder)
    hierarchy(folder)
    sweep_and_fit()


def output_folder():
    folder = os.environ.get("VELTRIX_DEMO_OUTPUT")
    if not folder:
        folder = os.path.join(tempfile.gettempdir(), "veltrix-demo")
    os.makedirs(folder, exist_ok=True)
    return folder


def draw(folder):
    """Draws a few structures and a waveguide with bends and writes each as an SVG picture."""
    waveguide = (
        veltrix.Path((0, 0), 0.5)
        .segment((10, 0))
        .turn(90, 5)
        .segment((15, 20))
        .turn(-90, 5, euler_fraction=0.5)
        .s_bend((60, 30))
        .arc(-90, 0, 8, width=(0.5, 1.5, "smooth"))
    )
    taper = veltrix.Path((0, -10), 0.5).segment((20, -10), width=(3.0, "linear"))
    shapes = {
        "rectangle": veltrix.Rectangle((0, 0), (8, 4)),
        "ring": veltrix.Circle(5, (0, 0), inner_radius=4, sector=(0, 270)),
        "polygon": veltrix.Polygon([(0, 0), (6, 0), (6, 6), (3, 9), (0, 6)], holes=[[(2, 2), (2, 4), (4, 4), (4, 2)]]),
        "waveguide": waveguide,
        "taper": taper,
    }
    for name, shape in shapes.items():
        picture = shape._repr_svg_()
        assert picture.startswith("<?xml") and picture.rstrip().endswith("</svg>"), name
        with open(os.path.join(folder, f"{name}.svg"), "w", encoding="utf-8") as out:
            out.write(picture)
    outline = waveguide.to_polygon()
    merged = veltrix.boolean(outline, [taper], "+")
    print(f"waveguide: {waveguide.size} sections, length {waveguide.length():.3f} um, "
          f"outline of {len(outline.vertices)} vertices, {len(merged)} merged polygon(s)")
    print(f"wrote {len(shapes)} SVG pictures to {folder}")
    extrude(waveguide)


def extrude(waveguide):
    """Extrudes the waveguide by the sloped-wall specifications of the basic technology."""
    technology = veltrix.basic_technology(sidewall_angle=10)
    print(technology)
    for spec in technology.extrusion_specs:
        if spec.sidewall_angle:
            solids = spec.extrude(waveguide)
            kinds = sorted({type(solid).__name__ for solid in solids})
            print(f"mask {spec.mask_spec}: {len(solids)} solid(s) ({', '.join(kinds)}) "
                  f"between {spec.limits[0]:g} and {spec.limits[1]:g} um")


def hierarchy(folder):
    """Builds a small chip: a waveguide cell placed as an array, a second cell connected to it by
    its ports, a query of the ports, an SVG picture and a round trip through both stores."""
    technology = veltrix.basic_technology()
    strip = technology.ports["Strip"]
    straight = veltrix.Component("straight", technology)
    straight.add("WG_CORE", veltrix.Path((0, 0), 0.5).segment((10, 0)))
    straight.add("WG_CLAD", veltrix.Path((0, 0), 2.5).segment((10, 0)))
    straight.add_port([veltrix.Port((0, 0), 0, strip), veltrix.Port((10, 0), 180, strip)])

    bend = veltrix.Component("bend", technology)
    bend.add("WG_CORE", veltrix.Path((0, 0), 0.5).turn(90, 5))
    bend.add_port([veltrix.Port((0, 0), 0, strip), veltrix.Port((5, 5), -90, strip)])

    chip = veltrix.Component("chip", technology)
    array = chip.add_reference(veltrix.Reference(straight, columns=3, rows=2, spacing=(10, 20)))
    turn = chip.add_reference(bend)
    turn.connect("P0", array.get_ports("P1")[2])
    chip.add_virtual_connection(array, "P1", turn, "P0", 2, 0)
    found = chip.query("straight", "P1")
    assert len(found) == 6 and found[2].is_connected_to(turn.get_ports("P0")[0])
    low, high = chip.bounds()
    print(f"chip: {len(chip.references)} references, {len(chip.get_structures('WG_CORE'))} core structures, "
          f"bounds {low} to {high}, {len(found)} ports named P1")
    picture = chip._repr_svg_()
    assert picture.startswith("<?xml"), picture[:80]
    # The picture places the straight cell at the six positions of its array and the bend once,
    # and marks the virtual connection.
    placed = collections.Counter(re.findall(r'<use [^>]*href="#([^"]+)"', picture))
    cells = sorted(count for name, count in placed.items() if not name.endswith("-symbol"))
    assert cells == [1, 6] and placed["connection-symbol"] >= 1, placed
    with open(os.path.join(folder, "chip.svg"), "w", encoding="utf-8") as out:
        out.write(picture)
    save_and_reload([chip])
    flat = chip.copy(deep=True).flatten()
    print(f"flattened: {flat.structure_count()} structures, no references: {flat.references == []}")
    write_and_load_layouts(chip, technology, folder)


def write_and_load_layouts(chip, technology, folder):
    """Writes the chip as GDSII and OASIS and loads both files back: the same cells and the same
    covered area on every layer."""
    for name in ("chip.gds", "chip.oas"):
        path = os.path.join(folder, name)
        veltrix.write_layout(path, chip)
        loaded = veltrix.load_layout(path, technology)
        assert sorted(loaded) == sorted({chip.name} | {c.name for c in chip.dependencies()}), sorted(loaded)
        copy = loaded[chip.name]
        for layer in chip.layers():
            difference = veltrix.boolean(chip.get_structures(layer), copy.get_structures(layer), "^")
            assert sum(p.area() for p in difference) < 1e-9, layer
        print(f"{name}: {os.path.getsize(path)} bytes, {len(loaded)} cells loaded back with the same geometry")


def save_and_reload(design):
    """Writes the design's stored values to a vxf file and a JSON store document and reads both back."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "design.vxf")
        veltrix.write_vxf(path, *design)
        loaded = veltrix.load_full_vxf(path)
        print(f"vxf: {os.path.getsize(path)} bytes, {len(loaded)} objects loaded")
    for original, copy in zip(design, loaded):
        assert copy == original, (original, copy)
    _, document = ext._export(*design)
    imported, _ = ext._import(byte_repr=document)
    print(f"JSON store: {len(document)} bytes, {len(imported)} top-level objects loaded")
    for original, copy in zip(design, imported):
        assert copy == original, (original, copy)
    print("reloaded design equals the original")


class RCFilter(veltrix.LumpedModel):
    """A series resistor followed by a shunt capacitor between the ports "in" and "out"."""

    def __init__(self, resistance=50.0, capacitance=0.2e-12, port_map=None):
        super().__init__(resistance=resistance, capacitance=capacitance, port_map=port_map)

    def start_mna(self, component, frequencies, **kwargs):
        g = 1.0 / self.parametric_kwargs["resistance"]
        # Time convention exp(-i 2 pi f t): a capacitor admits -i 2 pi f C.
        y = -2j * np.pi * np.asarray(frequencies) * self.parametric_kwargs["capacitance"]
        n = len(frequencies)
        return veltrix.MNAMatrix(frequencies, {("in", "in"): [g] * n, ("in", "out"): [-g] * n,
                                               ("out", "in"): [-g] * n, ("out", "out"): g + y})


def sweep_and_fit():
    """Sweeps the filter's resistance over corner and random samples, then fits one sample's S matrix
    with a passive pole-residue model and checks it against the data."""
    from veltrix.monte_carlo import s_matrix

    component = veltrix.Component("rc_filter", veltrix.basic_technology())
    component.add_model(RCFilter(port_map={"in": ("in", 50.0), "out": ("out", 50.0)}), "rc")
    frequencies = np.linspace(1e9, 40e9, 120)
    variables, results = s_matrix(component, frequencies, ("resistance", "model", {"value_range": (40.0, 60.0)}),
                                  random_samples=4, corner_samples=-1, random_seed=7, show_progress=False)
    print(f"sweep of {variables[0].name}: {len(results)} S matrices at",
          ", ".join(f"{resistance:.2f}" for resistance, _ in results), "ohm")
    data = results[0][-1]
    model, error = veltrix.pole_residue_fit(data, max_poles=6, real=True, feedthrough=True, passive=True,
                                            silence_warnings=True)
    print(f"fit: {len(model.poles)} poles, RMS error {error:.2e}, passive: {model.is_passive()}")
    assert model.is_passive() and error < 1e-3
    assert abs(model.get_rms_error(data) - error) < 1e-12


if __name__ == "__main__":
    main()
