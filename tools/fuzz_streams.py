"""Seeds and loading of the fuzzer's stream inputs: vxf files of the old versions 1 to 6, built byte by
byte, and files of the current version holding components and technologies, all loaded the way a user
lists and loads a file's designs (`load_vxf` and the `VxfStream` type) rather than by object table."""

import os
import pathlib
import struct
import sys

import solvane

import veltrix

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python" / "persistence"))
from vxf6_bytes import Vxf6Bytes, Vxf6File  # noqa: E402  (the tests' builders of old-version files)
from vxf6_records import component_record  # noqa: E402


def cbor(value):
    """Binary JSON (CBOR) of the values a solver medium's dictionary holds."""

    def head(major, n):
        if n < 24:
            return bytes([major << 5 | n])
        for extra, size in ((24, "B"), (25, ">H"), (26, ">I"), (27, ">Q")):
            if n < 1 << (8 * struct.calcsize(size)):
                return bytes([major << 5 | extra]) + struct.pack(size, n)
        raise ValueError(n)

    if value is None:
        return b"\xf6"
    if isinstance(value, bool):
        return b"\xf5" if value else b"\xf4"
    if isinstance(value, int):
        return head(0, value) if value >= 0 else head(1, -1 - value)
    if isinstance(value, float):
        return b"\xfb" + struct.pack(">d", value)
    if isinstance(value, str):
        raw = value.encode()
        return head(3, len(raw)) + raw
    if isinstance(value, dict):
        return head(5, len(value)) + b"".join(cbor(k) + cbor(v) for k, v in value.items())
    return head(4, len(value)) + b"".join(cbor(v) for v in value)


def legacy_seed(version, time_domain=False):
    """A file of an old version: a technology with a layer, an extrusion and a port specification (with
    its electrical part) over a medium; a leaf component with a port, a terminal, a rectangle, a
    polygon and a label; a top component placing the leaf twice through a repeated, connected
    reference. Python values are stored as None (tag 0), except one keyword argument that names the
    label record (tag 10), so that values load objects through the loader too. With `time_domain`, the
    leaf's keyword arguments also hold a time-domain model."""
    f = Vxf6File(version)
    k = 1000  # lengths are stored in database units, 10^5 to the micrometre
    medium = solvane.ConstantMedium(permittivity=2.25)
    medium_bytes = cbor(medium.to_dict()) if version <= 3 else veltrix._solvane_to_bytes(medium)
    medium_at = f.add(Vxf6Bytes().byte(2).text(medium_bytes))

    def media(record):
        if version >= 3:
            record.byte(1)
        return record.location(medium_at)

    def named(record, version_needed, name):
        return record.text(name) if version >= version_needed else record

    none = Vxf6Bytes().byte(0)
    layer = f.add(Vxf6Bytes().byte(4).byte(0).layer(1, 0).text("core").append(b"\x10\x20\x30\xff").byte(1)
                  .base(version))
    # A mask: layer (1, 0) dilated and moved, joined with layer (2, 0).
    mask = f.add(Vxf6Bytes().byte(6).byte(0).byte(0).byte(0).unsigned(1).byte(3).byte(1).signed(2 * k).signed(1 * k)
                 .signed(-1 * k).layer(1, 0).unsigned(1).byte(0).byte(1).layer(2, 0).base(version))
    extrusion = f.add(media(Vxf6Bytes().byte(5).byte(1)).signed(0).signed(22 * k).real(10.0).location(mask)
                      .base(version))
    electrical = f.add(Vxf6Bytes().byte(17).points([(0, -5 * k), (0, 5 * k)]).points([(-5 * k, 0), (5 * k, 0), (5 * k, 5 * k)]))
    spec = Vxf6Bytes().byte(7).byte(7).text("strip").signed(100 * k).signed(-20 * k).signed(42 * k).signed(1000 * k)
    spec.unsigned(2).unsigned(1).byte(1).real(2.4).unsigned(1)
    named(spec, 3, "core").signed(100 * k).signed(0).layer(1, 0)
    port_spec = f.add(spec.location(electrical).base(version))
    technology = Vxf6Bytes().byte(3).text("Seed").text("1.0")
    technology.unsigned(1).text("core").location(layer)
    technology.unsigned(1).location(extrusion)
    technology.unsigned(1).text("strip").location(port_spec)
    if version >= 3:
        technology.unsigned(1).layer(1, 0).layer(2, 0)
    media(technology).append(none).append(none).append(none).base(version)
    technology_at = f.add(technology)
    f.technology(technology_at, "Seed", "1.0")

    rectangle = f.add(Vxf6Bytes().byte(8).byte(0).byte(1).signed(10 * k).signed(5 * k).signed(20 * k).signed(10 * k).real(30.0)
                      .base(version))
    polygon = f.add(Vxf6Bytes().byte(8).byte(2).byte(0).points([(0, 0), (40 * k, 0), (40 * k, 40 * k), (0, 40 * k)]).unsigned(1)
                    .points([(10 * k, 10 * k), (10 * k, 20 * k), (20 * k, 20 * k)]).base(version))
    circle = f.add(Vxf6Bytes().byte(8).byte(1).byte(2).signed(15 * k).signed(10 * k).signed(0).signed(0).real(0.0)
                   .real(270.0).base(version))
    label = Vxf6Bytes().byte(12).byte(0b1110).text("leaf").signed(3 * k).signed(4 * k).real(90.0).real(2.0).byte(6)
    if version == 6:
        label.text("").text("").unsigned(1).text("note").unsigned(2).byte(1).signed(-7).byte(4).unsigned(2) \
            .byte(3).text("a").byte(2).real(0.5)
    else:
        label.base(version)
    label_at = f.add(label)
    port = f.add(Vxf6Bytes().byte(10).byte(4).signed(0).signed(20 * k).real(180.0).signed(50 * k).location(port_spec)
                 .base(version))
    terminal = f.add(Vxf6Bytes().byte(18).byte(0).layer(1, 0).location(rectangle).base(version))

    def component(name, data=None, **contents):
        data = data if data is not None else Vxf6Bytes().byte(0).byte(0).byte(0)  # three None values
        return f.add(component_record(version, name, technology_at, data=data, **contents))

    # A pole-residue matrix of one pole, with a delay from version 6, whose port P0 is the leaf's.
    pole_residue = Vxf6Bytes().byte(16).unsigned(1).pair(-1e9, 6e9).unsigned(1)
    pole_residue.text("P0@0").text("P0@0").pair(1e9, 0).pair(0.5, 0)
    if version >= 6:
        pole_residue.unsigned(1).text("P0@0").text("P0@0").real(1e-12)
    pole_residue.unsigned(1).text("P0").byte(1).location(port).unsigned(0).real(6.25).base(version)
    pole_residue_at = f.add(pole_residue)
    # Parametric data: function None, keyword arguments {"label": <the label record>, "model": <the
    # pole-residue record>}, no random variables.
    data = Vxf6Bytes().byte(0).byte(7).unsigned(3 if time_domain else 2)
    data.byte(5).text("label").byte(10).byte(12).location(label_at)
    data.byte(5).text("model").byte(10).byte(16).location(pole_residue_at)
    if time_domain:
        # A time-domain model over that matrix: its reader runs, though the value has no Python type
        # yet, so this seed's leaf does not load.
        model_at = f.add(Vxf6Bytes().byte(19).location(pole_residue_at).real(0.25e-12).base(version))
        data.byte(5).text("tdm").byte(10).byte(19).location(model_at)
    data.byte(0)
    leaf = component("LEAF", ports=[("P0", port)], terminals=[("T0", terminal)],
                     structures=[((1, 0), [rectangle, polygon])], labels=[((2, 0), [label_at])], data=data)
    # A reference repeated 2 by 3, turned by 90 degrees, connected to itself.
    reference = Vxf6Bytes().byte(14).byte(0b1010).location(leaf).signed(100 * k).signed(0).real(90.0)
    reference.unsigned(2).unsigned(3).signed(60 * k).signed(80 * k)
    reference.byte(2).text("P0").unsigned(0).text("P0").unsigned(1).byte(0)
    reference.byte(0).byte(0).byte(0).byte(0).base(version)
    reference_at = f.add(reference)
    top = component("TOP", structures=[((3, 0), [circle])], references=[reference_at])
    f.component(top, "TOP")
    f.component(leaf, "LEAF", explicit=False)
    return bytes(f)


def legacy_seeds():
    return [legacy_seed(version) for version in range(1, 7)] + [legacy_seed(6, time_domain=True)]


def current_seeds(target, technology, components):
    """Files of the current version holding components and technologies, as `write_vxf` stores them."""
    seeds = []
    for contents in ((technology,), components, (technology, *components)):
        veltrix.write_vxf(target, *contents)
        with open(target, "rb") as f:
            seeds.append(f.read())
    return seeds


def load_streamed(path):
    """What a user does to list and load a file's designs; every loaded object is returned."""
    loaded = veltrix.load_vxf(path, only_explicit=False, set_config=False)
    objects = list(loaded["components"]) + list(loaded["technologies"])
    stream = veltrix.VxfStream(path)
    try:
        contents = stream.contents(only_explicit=False)
        for name in sorted(contents["components"]):
            objects += stream.load_component(name)
        for name, version in sorted(contents["technologies"]):
            objects += stream.load_technology(name, version)
        objects += stream.load_component(only_explicit=True) + stream.load_technology(only_explicit=True)
    finally:
        stream.close()
    return objects


def save_input(work, data):
    path = os.path.join(work, "input.stream.vxf")
    with open(path, "wb") as f:
        f.write(data)
    return path


class FuzzAttenuator(veltrix.Model):
    """A circuit model of the seeds: stored as its class name and keyword arguments."""

    def __init__(self, loss=0.5):
        super().__init__(loss=loss)


class FuzzSeries(veltrix.LumpedModel):
    """A lumped circuit model of the seeds: its port map is stored too."""

    def __init__(self, g0=0.01, port_map=None):
        super().__init__(g0=g0, port_map=port_map)


class FuzzDelay(veltrix.extension.TimeStepper):
    """A time stepper of the seeds: stored as its class name and keyword arguments."""

    def __init__(self, delay=1):
        super().__init__(delay=delay)


def register_model_classes():
    """Stored models and time steppers are rebuilt from the classes of the registries."""
    veltrix.extension.register_model_class(FuzzAttenuator, FuzzSeries)
    veltrix.extension.register_time_stepper_class(FuzzDelay)


def model_with_stepper():
    model = FuzzAttenuator(loss=0.75)
    model.time_stepper = FuzzDelay(delay=3)
    model.time_stepper.properties.note = "stepper"
    return model


def circuit_objects():
    """An S matrix (with ports without objects), a terminal matrix of each kind, a pole-residue
    matrix (with delays and ports without objects), time series (with keys, and the keyless one),
    circuit models, plain, lumped and holding a time stepper, and a time stepper alone."""
    register_model_classes()
    frequencies = [2e9, 1e9, 3e9]
    s_matrix = veltrix.SMatrix(frequencies, {("A@0", "B@0"): [0.5, 0.25j, -1 + 1j], ("B@0", "A@0"): [0.1, 0.2, 0.3],
                                             ("A@0", "A@0"): [0, 0, 1e-300]})
    elements = {("a", "a"): [1, 2j, 3], ("a", "b"): [-1, -2j, -3], ("b", "b"): [1, 1, 1]}
    to_gnd = {("a", "gnd"): [1, 1, 1], ("gnd", "gnd"): [2, 2, 2]}
    pole_residue = veltrix.PoleResidueMatrix([-1e9 + 6e9j, -1e9 - 6e9j],
                                             {("A@0", "B@0"): [1e9, 1e9, 0.1], ("B@0", "A@0"): [2e8j, -2e8j, 0]},
                                             delays={("A@0", "B@0"): 1e-12})
    return [s_matrix, veltrix.YMatrix(frequencies, elements), veltrix.ZMatrix(frequencies, elements),
            veltrix.MNAMatrix(frequencies, {**elements, **to_gnd}), pole_residue,
            veltrix.TimeSeries({"A@0": [1, 2j, -3], "B@0": [0.5]}, 1e-12, -4), veltrix.TimeSeries({}, 1e-12),
            FuzzAttenuator(loss=0.25),
            FuzzSeries(g0=0.02, port_map={"P1": ("a", 50), "P2": ("b", "a", complex(75, -1))}),
            model_with_stepper(), FuzzDelay(delay=2)]


def small_design():
    """A technology and two components of the current version: a leaf with a port, a terminal,
    shapes, a label and two circuit models, and a top cell placing it through a repeated reference."""
    medium = solvane.ConstantMedium(permittivity=2.25)
    spec = veltrix.PortSpec("strip", 1, (-0.2, 0.4), path_profiles={"core": (1, 0, (1, 0))},
                            voltage_path=[(0, -0.5), (0, 0.5)], current_path=[(-0.5, 0), (0.5, 0), (0.5, 0.5)])
    technology = veltrix.Technology("Seed", "1", {"core": veltrix.LayerSpec((1, 0), "core")}, [], {"strip": spec},
                                    {"optical": medium}, [((1, 0), (2, 0))])
    leaf = veltrix.Component("LEAF", technology)
    leaf.add((1, 0), veltrix.Rectangle((0, 0), (2, 1)), veltrix.Polygon([(0, 0), (4, 0), (4, 4)]))
    leaf.add((2, 0), veltrix.Label("leaf", (1, 1)))
    leaf.add_port(veltrix.Port((0, 0.5), 0, spec), "P0")
    leaf.add_terminal(veltrix.Terminal((1, 0), veltrix.Rectangle((3, 3), (4, 4))), "T0")
    register_model_classes()
    leaf.add_model(FuzzAttenuator(loss=0.1), "optical", set_active="optical")
    leaf.add_model(FuzzSeries(port_map={"P0": ("T0", 50)}), "circuit", set_active="electrical")
    top = veltrix.Component("TOP", technology)
    top.add(veltrix.Reference(leaf, (10, 0), 90, columns=2, rows=3, spacing=(6, 8)))
    top.add((3, 0), veltrix.Circle(1.5, (0, 0), sector=(0, 270)))
    return technology, [top, leaf]
