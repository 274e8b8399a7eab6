"""Python side of the Verilog-A export of time steppers: the port list and the emission dispatch."""

_DEFAULT_IMPEDANCE = 50.0


class _UnsupportedCarrierExport(Exception):
    """Raised by an emitter that cannot write its stepper per carrier channel."""


class _Signal:
    """A Verilog-A signal: real part text, and imaginary part text or None for a real signal."""

    __slots__ = ("real", "imag")

    def __init__(self, real, imag=None):
        self.real = real
        self.imag = imag

    def __repr__(self):
        return f"_Signal({self.real!r}, {self.imag!r})"


class _CarrierContext:
    """The carrier-channel offset expression and the carrier frequency of a per-channel emission."""

    __slots__ = ("expression", "carrier_frequency", "reference_frequency")

    def __init__(self, expression, carrier_frequency, reference_frequency):
        self.expression = expression
        self.carrier_frequency = carrier_frequency
        self.reference_frequency = reference_frequency


class _Port:
    __slots__ = ("key", "name", "classification", "mode", "impedance")

    def __init__(self, key, name, classification, mode, impedance):
        self.key = key
        self.name = name
        self.classification = classification
        self.mode = mode
        self.impedance = impedance


def _split_key(key):
    # Keys read "name@mode", maybe followed by "#" and digits; a key without a mode is mode 0.
    name, at, rest = key.rpartition("@")
    if not at:
        return key, 0
    mode_text = rest.split("#", 1)[0]
    try:
        return name, int(mode_text)
    except ValueError:
        return key, 0


def _component_port(stepper, name):
    component = getattr(stepper, "_verilog_a_component", None)
    ports = getattr(component, "ports", None)
    try:
        return ports[name] if ports is not None else None
    except (KeyError, TypeError):
        return None


def _electrical_impedance(port):
    # Every electrical port carries an impedance, so the module does not depend on the z0 option
    # for ports whose component declares none.
    spec = getattr(port, "spec", None)
    for value in (getattr(port, "impedance", None), getattr(spec, "impedance", None)):
        if value is None or callable(value):
            continue
        try:
            impedance = float(value)
        except (TypeError, ValueError):
            continue
        if impedance > 0.0:
            return impedance
    return _DEFAULT_IMPEDANCE


def _ports(stepper, prefix):
    """The stepper's keys as module ports, in key order."""
    del prefix
    ports = []
    for key in stepper.keys:
        name, mode = _split_key(key)
        port = _component_port(stepper, name)
        classification = getattr(port, "classification", "optical")
        if classification == "electrical":
            ports.append(_Port(key, name, "electrical", mode, _electrical_impedance(port)))
        else:
            ports.append(_Port(key, name, "optical", mode, None))
    return ports


def _emit_time_stepper(stepper, builder, inputs, prefix, carrier):
    """Fill `builder` with the stepper's equations; one output signal per input, in order."""
    emit = getattr(stepper, "_emit_verilog_a", None)
    if emit is None:
        raise NotImplementedError(f"Verilog-A export is not supported for '{type(stepper).__name__}'.")
    return emit(builder, inputs, carrier)
