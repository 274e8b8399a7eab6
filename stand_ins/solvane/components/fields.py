"""Field converters of the data models: each checks one kind of value and returns it immutable."""

from __future__ import annotations

import math
import operator
from typing import Any, Callable

from .base import NAN_TEXT, NON_FINITE_TEXT

Converter = Callable[[Any, str], Any]

_TEXT_TO_FLOAT = {text: value for value, text in NON_FINITE_TEXT.items()}
_TEXT_TO_FLOAT[NAN_TEXT] = math.nan


def to_float(value: Any, where: str) -> float:
    if isinstance(value, str) and value in _TEXT_TO_FLOAT:
        return _TEXT_TO_FLOAT[value]
    if isinstance(value, (bool, str, bytes, bytearray, complex)):
        raise TypeError(f"'{where}' must be a real number, not {type(value).__name__}.")
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError(f"'{where}' must be a real number, not {type(value).__name__}.") from None


def real(*, minimum: float | None = None, above: float | None = None, finite: bool = True,
         allow_nan: bool = False) -> Converter:
    """A float; `minimum` is inclusive, `above` exclusive."""

    def convert(value: Any, where: str) -> float:
        x = to_float(value, where)
        if math.isnan(x):
            if allow_nan:
                return x
            raise ValueError(f"'{where}' must not be NaN.")
        if finite and math.isinf(x):
            raise ValueError(f"'{where}' must be finite.")
        if minimum is not None and x < minimum:
            raise ValueError(f"'{where}' must be at least {minimum}.")
        if above is not None and x <= above:
            raise ValueError(f"'{where}' must be greater than {above}.")
        return x

    return convert


def integer(*, minimum: int | None = None, maximum: int | None = None) -> Converter:
    def convert(value: Any, where: str) -> int:
        if isinstance(value, bool):
            raise TypeError(f"'{where}' must be an integer, not bool.")
        try:
            n = operator.index(value)
        except TypeError:
            raise TypeError(f"'{where}' must be an integer, not {type(value).__name__}.") from None
        if (minimum is not None and n < minimum) or (maximum is not None and n > maximum):
            raise ValueError(f"'{where}' must be in the range [{minimum}, {maximum}].")
        return n

    return convert


def boolean(value: Any, where: str) -> bool:
    if not isinstance(value, bool):
        try:
            import numpy

            if isinstance(value, numpy.bool_):
                return bool(value)
        except ImportError:  # pragma: no cover - numpy is always present where this runs
            pass
        raise TypeError(f"'{where}' must be True or False.")
    return value


def text(value: Any, where: str) -> str:
    if not isinstance(value, str):
        raise TypeError(f"'{where}' must be a string, not {type(value).__name__}.")
    return str(value)


def choice(*options: Any) -> Converter:
    def convert(value: Any, where: str) -> Any:
        for option in options:
            if option is None:
                if value is None:
                    return None
            elif isinstance(option, str):
                if isinstance(value, str) and value == option:
                    return option
            elif not isinstance(value, (bool, str)) and hasattr(value, "__index__"):
                if operator.index(value) == option:
                    return option
        raise ValueError(f"'{where}' must be one of {', '.join(map(repr, options))}; got {value!r}.")

    return convert


def optional(inner: Converter) -> Converter:
    def convert(value: Any, where: str) -> Any:
        return None if value is None else inner(value, where)

    return convert


def instance(cls: type) -> Converter:
    def convert(value: Any, where: str) -> Any:
        if not isinstance(value, cls):
            raise TypeError(f"'{where}' must be a {cls.__name__}, not {type(value).__name__}.")
        return value

    return convert


def _items(value: Any, where: str) -> list:
    if isinstance(value, (str, bytes, bytearray, dict)):
        raise TypeError(f"'{where}' must be a sequence, not {type(value).__name__}.")
    try:
        return list(value)
    except TypeError:
        raise TypeError(f"'{where}' must be a sequence, not {type(value).__name__}.") from None


def sequence(inner: Converter, *, length: int | None = None, min_length: int = 0) -> Converter:
    """A tuple of converted items, of a fixed length or of at least `min_length` items."""

    def convert(value: Any, where: str) -> tuple:
        items = _items(value, where)
        if length is not None and len(items) != length:
            raise ValueError(f"'{where}' must have {length} items; got {len(items)}.")
        if len(items) < min_length:
            raise ValueError(f"'{where}' must have at least {min_length} items; got {len(items)}.")
        return tuple(inner(item, f"{where}[{i}]") for i, item in enumerate(items))

    return convert


finite = real()
non_negative = real(minimum=0.0, finite=False)
positive = real(above=0.0)
vector3 = sequence(finite, length=3)
size3 = sequence(non_negative, length=3)
point2 = sequence(finite, length=2)
axis = integer(minimum=0, maximum=2)
direction = choice("+", "-")
frequencies = sequence(positive, min_length=1)


def interval(value: Any, where: str) -> tuple[float, float]:
    """Two finite numbers in increasing order (equal allowed)."""
    lo, hi = sequence(finite, length=2)(value, where)
    if lo > hi:
        raise ValueError(f"'{where}' must be in increasing order; got ({lo}, {hi}).")
    return lo, hi


def planar_size(value: Any, where: str) -> tuple[float, float, float]:
    """A size with exactly one zero component: a plane normal to that axis."""
    size = size3(value, where)
    if sum(1 for s in size if s == 0.0) != 1:
        raise ValueError(f"'{where}' must have exactly one zero component (a plane).")
    return size
