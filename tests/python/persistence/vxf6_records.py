"""Records of the vxf versions 1 to 6 for the Python tests of the legacy reader: technologies, port
specifications, ports, rectangles, labels, references and components, whose Python-held parts
(parametric data, update keyword sets) are stored as plain Python values."""

from vxf6_bytes import Vxf6Bytes


def parametric_data(record, function=None, kwargs=None, random_variables=None):
    """Parametric data: the function, the keyword arguments and the random variables."""
    return record.value(function).value(kwargs).value(random_variables)


def update_kwargs(record, technology=None, component=None, model=None, s_matrix=None):
    """An update keyword set: technology, component and model updates and the S matrix arguments."""
    return record.value(technology).value(component).value(model).value(s_matrix)


def technology_record(version, name, technology_version, ports=(), function=None, kwargs=None):
    """Kind 3 without layers, extrusions or background media; `ports` are (name, location) pairs of
    port specifications."""
    record = Vxf6Bytes().byte(3).text(name).text(technology_version).unsigned(0).unsigned(0)
    record.unsigned(len(ports))
    for port_name, location in ports:
        record.text(port_name).location(location)
    if version >= 3:
        record.unsigned(0).byte(0)  # no connected layers, no media
    return parametric_data(record, function, kwargs).base(version)


def port_spec_record(version, description, width):
    """Kind 7: a single-mode specification without path profiles."""
    record = Vxf6Bytes().byte(7).byte(0).text(description).signed(width).signed(-width).signed(width)
    return record.unsigned(1).byte(0).real(2.5).unsigned(0).base(version)


def port_record(version, x, y, direction, spec):
    """Kind 10: a port at (x, y) in length units on the specification at location `spec`."""
    return Vxf6Bytes().byte(10).byte(0).signed(x).signed(y).real(direction).location(spec).base(version)


def rectangle_record(version, cx, cy, width, height):
    """Kind 8, type 0: an unrotated rectangle."""
    record = Vxf6Bytes().byte(8).byte(0).byte(0).signed(cx).signed(cy).signed(width).signed(height)
    return record.base(version)


def label_record(version, text, x, y):
    """Kind 12: a label with default rotation, scaling and anchor."""
    return Vxf6Bytes().byte(12).byte(0).text(text).signed(x).signed(y).base(version)


def reference_record(version, component, x, y, connections=(), model_updates=None):
    """Kind 14: an unrotated single placement; `connections` are (near port, near index, far port,
    far index) joining the reference to itself."""
    record = Vxf6Bytes().byte(14).byte(0).location(component).signed(x).signed(y)
    for near_port, near_index, far_port, far_index in connections:
        record.byte(2).text(near_port).unsigned(near_index).text(far_port).unsigned(far_index)
    record.byte(0)
    return update_kwargs(record, model=model_updates).base(version)


def component_record(version, name, technology, ports=(), structures=(), labels=(), references=(),
                     function=None, kwargs=None, terminals=(), data=None):
    """Kind 13. `ports` and `terminals` are (name, location) pairs; `structures` and `labels` are
    ((layer, datatype), [locations]) groups; `references` are locations. `data`, when given, holds
    the encoded parametric data in place of `function` and `kwargs`."""
    record = Vxf6Bytes().byte(13).text(name).location(technology)
    for entries in (ports, (), terminals):  # no 3D ports
        record.unsigned(len(entries))
        for entry_name, location in entries:
            record.text(entry_name).location(location)
    record.unsigned(0).unsigned(0)  # the ignored integer, no models
    record.text("")
    if version >= 3:
        record.text("")
    for groups in (structures, labels):
        record.unsigned(len(groups))
        for (layer, datatype), locations in groups:
            record.layer(layer, datatype).unsigned(len(locations))
            for location in locations:
                record.location(location)
    record.unsigned(len(references))
    for location in references:
        record.location(location)
    if data is not None:
        return record.append(data).base(version)
    return parametric_data(record, function, kwargs).base(version)
