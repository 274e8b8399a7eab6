"""A short session with veltrix: configuration, properties, an expression and an interpolator,
saved to a vxf file and a JSON store document and loaded back; then a few drawn structures and a
waveguide with bends, written out as SVG pictures, and extruded into solids by the basic
technology; then a small chip of referenced cells, arrays and connected ports, queried, drawn,
stored and flattened, and its GDSII file opened as a viewport scene and rastered into a PNG picture; then a small RC filter swept over its resistance and its S matrix fitted
with a passive pole-residue model; then a short transient of a laser, a modulator driven by a bit
pattern, a waveguide and a photodiode stepped as one circuit, its received signal summarised by its
eye levels and drawn as an SVG plot; then a fan-out of eight waveguides routed around a block by
the auto-router and drawn as an SVG picture; last, four thermal phase shifters whose heater ends are
wired to a row of pads at the chip edge by the electrical router, on two metal layers joined by
vias, and drawn as an SVG picture.

The pictures go to the folder named by VELTRIX_DEMO_OUTPUT (`make demo` sets build/demo-output),
or to veltrix-demo in the temporary folder."""

import collections
import itertools
import math
import os
import re
import struct
import sys
import tempfile
import time
import warnings
import zlib

import numpy as np

import veltrix
import veltrix.extension as ext

# The route sections and device ends of the routing tests, shared with the routing benchmark.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python", "routing"))
import route_sections  # noqa: E402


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
    transient(folder)
    routing(folder)
    heaters(folder)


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
    raster_picture(chip, technology, folder)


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


def raster_picture(chip, technology, folder, columns=512):
    """Opens the chip's GDSII file as a viewport scene, with its sidecar under the demo's folder,
    asks the scene for a raster of the whole chip and writes it as a PNG picture."""
    veltrix.config.default_technology = technology  # the technology the scene's layers are keyed on
    scene = ext._ViewportScene.open(os.path.join(folder, "chip.gds"), cache_dir=os.path.join(folder, "viewport-cache"))
    (x0, y0), (x1, y1) = chip.bounds()
    margin = 0.05 * max(x1 - x0, y1 - y0)
    x0, y0, x1, y1 = x0 - margin, y0 - margin, x1 + margin, y1 + margin
    scale = (x1 - x0) / columns  # square pixels, micrometres each
    rows = min(max(math.ceil((y1 - y0) / scale), 1), 512)
    y1 = y0 + rows * scale
    packet = scene.raster(x0, y0, x1, y1, generation=1, content_width=columns, content_height=rows,
                          viewport_width=columns, viewport_height=rows, viewport_pixel_x=0, viewport_pixel_y=0,
                          effective_dpr=1.0, display_mode="filled", max_depth=0, hidden_layers=None)
    image = raster_image(packet)
    assert len(image) == rows and len(image[0]) == columns

    def alpha_at(x, y):
        return image[math.floor((y - y0) / scale)][math.floor((x - x0) / scale)][3]

    # The centre of the first straight waveguide is drawn; the gap between the array's rows and the
    # margin around the chip are not.
    assert alpha_at(5, 0) > 0 and alpha_at(5, 10) == 0 and alpha_at(x0 + scale / 2, y0 + scale / 2) == 0
    path = os.path.join(folder, "chip-raster.png")
    write_png(path, image)
    covered = sum(1 for row in image for pixel in row if pixel[3])
    cached = "read from its sidecar" if scene.metadata()["cache_hit"] else "sidecar written"
    print(f"viewport raster: {columns} x {rows} pixels of the chip ({cached}), {covered} covered, "
          f"{len(packet)} packet bytes, wrote {os.path.basename(path)}")


def raster_image(packet):
    """The content pixels of a raster packet as rows of (R, G, B, A) with premultiplied colour, lowest
    world y first, without the packet's one-pixel border."""
    magic, _, kind, _, _, _, total = struct.unpack_from("<4sIHHIQQ", packet, 0)
    assert magic == b"VELV" and kind == 3 and total == len(packet)
    _, _, offset, _ = struct.unpack_from("<IIQQ", packet, 32)
    width, height = struct.unpack_from("<II", packet, offset + 32)
    status = struct.unpack_from("<I", packet, offset + 68)[0]
    assert status == 1, f"raster status {status}: no image"
    pixels = packet[offset + 80:]
    return [[tuple(pixels[(r * width + c) * 4:(r * width + c) * 4 + 4]) for c in range(1, width - 1)]
            for r in range(1, height - 1)]


def write_png(path, image):
    """Writes rows of premultiplied (R, G, B, A), lowest first, as an RGB PNG over a white ground."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    lines = b"".join(b"\0" + bytes(min(255, channel + 255 - a) for r, g, b, a in row for channel in (r, g, b))
                     for row in reversed(image))
    header = struct.pack(">IIBBBBB", len(image[0]), len(image), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(lines, 9))
                  + chunk(b"IEND", b""))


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


class Device(ext.TimeStepper):
    """One device of the transient: a library kernel with its parameters in its state arrays."""

    def __init__(self, kernel, size, state, cstate=None):
        super().__init__()
        self.size = size
        self.bind_native(kernel, [f"P{port}@0" for port in range(size)], state=state, cstate=cstate)


class Circuit(ext.TimeStepper):
    """A circuit kernel stepped as one native step; it holds the kernel and its devices, which the
    step's context points into."""

    def __init__(self, kernel, devices, keys):
        super().__init__()
        self.kernel, self.devices = kernel, devices
        address, context, _, _ = kernel._native_step
        self.bind_native(address, keys, context=context)


def transmitter_and_receiver():
    """A 1 mW laser, a push-pull modulator at quadrature, two sections of waveguide and a 1 kOhm
    photodiode receiver with a first-order bandwidth, connected in a row."""
    laser = np.zeros(13)
    laser[0], laser[2] = 1e-3, 0.05  # power, phase step per sample
    modulator = np.zeros(14)
    # drive scale, drive smoothing, bias phase, phase per volt, loss exponent; then the arm weights
    modulator[0], modulator[1], modulator[2], modulator[3], modulator[6] = 1.0, 0.5, -np.pi / 2, np.pi / 4, -0.05
    modulator[9] = modulator[10] = 0.5
    guide = np.zeros(20)
    # field factor, length factor, propagation constant, sections, modes, no dispersion filters
    guide[0], guide[1], guide[2], guide[3], guide[6], guide[7], guide[12:14] = 0.99, 1.0, 0.3, 0.02, 2, 1, -1
    flat = [1, 0, 0.0, 0.0, 0.0]  # a one-point table of zeros: no nonlinearity, no slow states
    receiver = np.zeros(26)
    # divisor, responsivity, transimpedance, dark current, thermal noise; averaging, noise bandwidth,
    # charge, filter order and coefficient; the noise generator's seed
    receiver[0], receiver[1], receiver[2], receiver[6], receiver[7] = 1.0, 0.8, 1e3, 1e-8, 1e-23
    receiver[8], receiver[9], receiver[10], receiver[11], receiver[12] = 0.1, 1e-11, 1.602e-19, 1, 0.6
    receiver[24:26] = np.array([2026, 0], np.uint64).view(float)
    return [Device("cw_laser", 1, laser, np.zeros(2, complex)), Device("mzm", 3, modulator),
            Device("analytic_waveguide", 2, np.concatenate([guide] + 4 * [flat]), np.zeros(4, complex)),
            Device("photodiode", 2, receiver, np.zeros(1, complex))]


def transient(folder, bits=48, samples_per_bit=8):
    """Steps the transmitter and receiver over a bit pattern and reports the received eye."""
    devices = transmitter_and_receiver()
    instances = [(device.step_single, device._native_step, device.size, None) for device in devices]
    links = [(0, 0, 1, 0), (1, 1, 2, 0), (2, 1, 3, 0)]
    kernel = ext._CircuitKernel(instances, [], links, [(0, 1, 2), (1, 3, 1)], [], 2, 1e-12, 1e-9, 1)
    pattern = np.random.default_rng(2026).integers(0, 2, bits)
    drive = veltrix.TimeSeries({"drive": np.repeat(2.0 * pattern - 1.0, samples_per_bit)}, 1e-12)
    received = Circuit(kernel, devices, ("drive", "received")).step(drive, show_progress=False)["received"].real

    centres = received[samples_per_bit // 2::samples_per_bit][1:]  # the first bit is still settling
    ones, zeros = centres[pattern[1:] == 1], centres[pattern[1:] == 0]
    print(f"transient: {len(received)} samples, eye levels {ones.mean():.4f} V (one) and {zeros.mean():.4f} V "
          f"(zero), eye opening {ones.min() - zeros.max():.4f} V")
    assert ones.min() > zeros.max()
    with open(os.path.join(folder, "transient.svg"), "w", encoding="utf-8") as out:
        out.write(plot(received * 1e3, drive.time_step * 1e12, "time (ps)", "received (mV)"))


def plot(values, step, x_label, y_label, width=640, height=320, margin=50):
    """A line plot of equally spaced values as an SVG picture with its two axes and their ranges."""
    low, high = float(values.min()), float(values.max())
    span = high - low or 1.0
    right, bottom = width - margin / 2, height - margin
    xs = margin + (right - margin) * np.arange(len(values)) / max(len(values) - 1, 1)
    ys = bottom - (bottom - margin / 2) * (values - low) / span
    points = " ".join(f"{x:.1f},{y:.1f}" for x, y in zip(xs, ys))
    end = (len(values) - 1) * step
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="11">\n'
            f'<rect width="{width}" height="{height}" fill="white"/>\n'
            f'<path d="M{margin},{margin / 2}V{bottom}H{right}" fill="none" stroke="black"/>\n'
            f'<polyline points="{points}" fill="none" stroke="#1f5fa8" stroke-width="1.2"/>\n'
            f'<text x="{margin}" y="{bottom + 15}" text-anchor="middle">0</text>\n'
            f'<text x="{right}" y="{bottom + 15}" text-anchor="middle">{end:g}</text>\n'
            f'<text x="{(margin + right) / 2}" y="{bottom + 32}" text-anchor="middle">{x_label}</text>\n'
            f'<text x="{margin - 5}" y="{bottom}" text-anchor="end">{low:.3g}</text>\n'
            f'<text x="{margin - 5}" y="{margin / 2 + 4}" text-anchor="end">{high:.3g}</text>\n'
            f'<text x="{margin}" y="14">{y_label}</text>\n'
            f'</svg>\n')


def routing(folder, pins=8):
    """Routes a fan-out from a row of device ends at 10 um pitch to one at 25 um pitch, around a
    block in the way, with one auto-routing call, checks that the waveguides keep apart, and draws
    the result."""
    # The sections and device ends are made without a technology of their own.
    veltrix.config.default_technology = veltrix.basic_technology()
    chip = veltrix.Component("fan_out", veltrix.config.default_technology)
    end = route_sections.terminal()
    nets = []
    for i in range(pins):
        source = chip.add_reference(route_sections.place(end, (0, 10 * (i - (pins - 1) / 2)), 180))
        target = chip.add_reference(route_sections.place(end, (160, 25 * (i - (pins - 1) / 2)), 0))
        nets.append(((source, "P0", 0), (target, "P0", 0)))
    block = veltrix.Rectangle((70, -12), (90, 12))
    factories = route_sections.SectionFactories()
    arguments = route_sections.route_auto_arguments(chip, nets, factories, obstacles=[block], bend90_cost=20.0,
                                                    net_reorder=True)
    start = time.perf_counter()
    result = ext._route_auto(*arguments)
    seconds = time.perf_counter() - start
    assert result["successful_nets"] == pins, [r["failure_message"] for r in result["routes"]]

    # Each route is one component of bends and straights; its outlines as placed in the chip.
    routes = {ref.component.name: [s.to_polygon() for s in ref.get_structures(route_sections.CORE)]
              for ref in chip.references if ref.component.name.startswith("route_auto_")}
    assert sorted(routes) == sorted(f"route_auto_{k}" for k in range(pins)), sorted(routes)
    for (a, first), (b, second) in itertools.combinations(routes.items(), 2):
        assert not veltrix.boolean(first, second, "*"), (a, b)
    for name, outline in routes.items():
        assert not veltrix.boolean(outline, [block], "*"), name
    bends = sum(r["num_bends_90"] for r in result["routes"])
    print(f"routing: {result['successful_nets']}/{pins} nets routed around the block with {bends} bends in "
          f"{seconds * 1e3:.0f} ms, {len(factories.calls)} sections made, no two waveguides touching")
    ends = [s.to_polygon() for ref in chip.references if ref.component.name == "terminal"
            for s in ref.get_structures(route_sections.CORE)]
    with open(os.path.join(folder, "routing.svg"), "w", encoding="utf-8") as out:
        out.write(layout_picture({"#c0c0c0": [block.to_polygon()], "#303030": ends,
                                  "#1f5fa8": [p for outline in routes.values() for p in outline]}))


def heaters(folder, shifters=4):
    """Wires both ends of each heater strip to its own pad in a row at the chip's lower edge with one
    electrical routing call: heater contacts on the lower metal, pads on the upper one, so every
    route changes layer through a via; a block and a keep-out stand in the way. Checks that each route starts on
    its contact and ends on its pad, and draws the result."""
    heater, lower, upper, blocked = (47, 0), (21, 0), (22, 0), (60, 0)
    width = 3.0  # wire width and spacing of both metals, um
    via_half = 2.5  # half the side of the square via, um
    bounds = ((0, 0), (300, 200))
    chip = veltrix.Component("heaters", veltrix.basic_technology())
    centres = [(30.0 + 34 * k, 20.0) for k in range(2 * shifters)]
    pads = [veltrix.Rectangle(np.subtract(c, 10), np.add(c, 10)) for c in centres]
    chip.add(upper, *pads)
    # Other circuitry on both metals, and a keep-out of the upper metal only, which wires down to the
    # left pads may cross on the lower one.
    block = veltrix.Rectangle((135, 38), (165, 55))
    keep_out = veltrix.Rectangle((45, 60), (80, 85))
    chip.add(blocked, block, keep_out)
    nets = []
    for i in range(shifters):
        y = 70 + 30 * i
        chip.add(heater, veltrix.Rectangle((90, y - 1), (210, y + 1)))
        # The left ends fan out to the left pads and the right ends to the right ones, outermost
        # heater to outermost pad, so no two routes need to cross.
        for x, k in ((90, shifters - 1 - i), (210, shifters + i)):
            contact = veltrix.Rectangle((x - 3, y - 3), (x + 3, y + 3))
            chip.add(lower, contact)
            nets.append(((x, y), 0, centres[k], 1, [(0, contact), (1, pads[k])], None, None, 5.0))
    start = time.perf_counter()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", RuntimeWarning)
        result = ext._electrical_route([(lower, width, width), (upper, width, width)], [[block], [block, keep_out]],
                                       [([0, 1], [0, 1], via_half, via_half)], nets, bounds, 8, 8, 0, 0, 1, 0)
    seconds = time.perf_counter() - start

    wires, vias = ([], []), []
    for n, (net, routed) in enumerate(zip(nets, result)):
        if routed is None:
            print(f"heater net {n}: not routed")
            continue
        _, paths, placed = routed
        length = sum(float(np.hypot(*np.subtract(b, a))) for _, points in paths for a, b in zip(points, points[1:]))
        print(f"heater net {n}: routed, {len(paths)} paths, {len(placed)} vias, length {length:.1f} um")
        # The route starts on its heater contact, ends on its pad and changes layer only at its vias.
        assert paths[0][0] == 0 and paths[0][1][0] == net[0], (n, paths)
        assert paths[-1][0] == 1 and paths[-1][1][-1] == net[2], (n, paths)
        ends = {(rule, point) for rule, points in paths for point in (points[0], points[-1])}
        for point, _ in placed:
            assert (0, point) in ends and (1, point) in ends, (n, point)
            vias.append(veltrix.Rectangle(np.subtract(point, via_half), np.add(point, via_half)).to_polygon())
        for rule, points in paths:
            if len(points) > 1:
                wire = veltrix.Path(points[0], width)
                for point in points[1:]:
                    wire.segment(point)
                wires[rule].append(wire.to_polygon())
    messages = [str(w.message) for w in caught]
    assert not messages and None not in result, (messages, result)
    print(f"heaters: {len(nets)}/{len(nets)} heater ends wired to their pads with {len(vias)} vias "
          f"in {seconds * 1e3:.0f} ms")

    def drawn(layer):
        return [s.to_polygon() for s in chip.get_structures(layer)]

    groups = {"#f2f2f2": [veltrix.Rectangle(*bounds).to_polygon()], "#a0a0a0": drawn(blocked),
              "#d9534f": drawn(heater), "#e0b040": drawn(upper), "#1f5fa8": drawn(lower) + wires[0],
              "#3a9a4a": wires[1], "#303030": vias}
    path = os.path.join(folder, "heaters.svg")
    with open(path, "w", encoding="utf-8") as out:
        out.write(layout_picture(groups))
    with open(path, encoding="utf-8") as written:
        picture = written.read()
    assert picture.rstrip().endswith("</svg>") and picture.count("<polygon") == sum(map(len, groups.values()))


def layout_picture(groups, width=640, margin=20):
    """Polygons filled with the colour of their group, y up, scaled to fit a picture `width` wide."""
    corners = np.array([corner for polygons in groups.values() for p in polygons for corner in p.bounds()])
    low, high = corners.min(axis=0), corners.max(axis=0)
    scale = (width - 2 * margin) / max(high[0] - low[0], 1e-9)
    height = int((high[1] - low[1]) * scale + 2 * margin)
    lines = [f'<?xml version="1.0" encoding="UTF-8"?>',
             f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             f'viewBox="0 0 {width} {height}">',
             f'<rect width="{width}" height="{height}" fill="white"/>']
    for colour, polygons in groups.items():
        for polygon in polygons:
            xs = margin + (polygon.vertices[:, 0] - low[0]) * scale
            ys = height - margin - (polygon.vertices[:, 1] - low[1]) * scale
            points = " ".join(f"{x:.2f},{y:.2f}" for x, y in zip(xs, ys))
            lines.append(f'<polygon points="{points}" fill="{colour}"/>')
    lines.append("</svg>\n")
    return "\n".join(lines)


if __name__ == "__main__":
    main()
