"""Base data model of the solver: immutable keyword-built records with a data-only dict form."""

from __future__ import annotations

import math
from collections.abc import Mapping
from typing import Any, Callable

__all__ = ["REQUIRED", "Field", "DataModel"]


class _Required:
    """Marker default of a field that every constructor call must give."""

    def __repr__(self) -> str:
        return "REQUIRED"


REQUIRED = _Required()

# Non-finite floats have no strict JSON form; the dict form writes them as these texts and the
# float fields read them back.
NON_FINITE_TEXT = {math.inf: "Infinity", -math.inf: "-Infinity"}
NAN_TEXT = "NaN"


class Field:
    """One data field of a model: its name, its default (or REQUIRED) and its converter.

    A converter takes (value, where) and returns the normalised, immutable value, or raises
    TypeError/ValueError naming `where` ("Class.field").
    """

    __slots__ = ("name", "default", "convert")

    def __init__(self, name: str, default: Any, convert: Callable[[Any, str], Any]):
        self.name = name
        self.default = default
        self.convert = convert


class DataModel:
    """Base class of every data object of the package.

    Models are built from keyword arguments only, validate and normalise every field once, and are
    immutable afterwards (sequences become tuples). Two models are equal when they are of the same
    class and hold equal field values. `to_dict` gives a form made of JSON types only, and
    `DataModel.from_dict` rebuilds a model from it through the package's table of model classes.
    """

    _fields: tuple[Field, ...] = ()

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        cls = type(self)
        if args:
            raise TypeError(f"{cls.__name__}() takes keyword arguments only.")
        names = {f.name for f in cls._fields}
        unknown = [k for k in kwargs if k not in names]
        if unknown:
            raise TypeError(
                f"{cls.__name__}() got unexpected keyword argument(s): {', '.join(map(repr, unknown))}."
            )
        for f in cls._fields:
            if f.name in kwargs:
                value = f.convert(kwargs[f.name], f"{cls.__name__}.{f.name}")
            elif f.default is REQUIRED:
                raise TypeError(f"{cls.__name__}() missing required keyword argument '{f.name}'.")
            else:
                value = f.default
            object.__setattr__(self, f.name, value)
        self._check()

    def _check(self) -> None:
        """Checks that involve several fields; subclasses raise ValueError here."""

    # --- immutability -----------------------------------------------------------------------

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"{type(self).__name__} objects are immutable; use updated_copy().")

    def __delattr__(self, name: str) -> None:
        raise AttributeError(f"{type(self).__name__} objects are immutable.")

    # --- values, equality, text ---------------------------------------------------------------

    def _values(self) -> tuple:
        return tuple(getattr(self, f.name) for f in self._fields)

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return self._values() == other._values()

    def __hash__(self) -> int:
        return hash((type(self).__name__, self._values()))

    def __repr__(self) -> str:
        items = ", ".join(f"{f.name}={getattr(self, f.name)!r}" for f in self._fields)
        return f"{type(self).__name__}({items})"

    # --- copies -------------------------------------------------------------------------------

    def copy(self, deep: bool = True) -> DataModel:
        """A new model with the same values; with `deep` nested models are copied too."""
        values = self._values()
        if deep:
            values = tuple(_deep_copy_value(v) for v in values)
        result = object.__new__(type(self))
        for f, v in zip(self._fields, values):
            object.__setattr__(result, f.name, v)
        return result

    def __copy__(self) -> DataModel:
        return self.copy(False)

    def __deepcopy__(self, memo: dict | None = None) -> DataModel:
        return self.copy(True)

    def updated_copy(self, **changes: Any) -> DataModel:
        """A new model with some fields changed (validated like a constructor call)."""
        kwargs = {f.name: getattr(self, f.name) for f in self._fields}
        kwargs.update(changes)
        return type(self)(**kwargs)

    # --- dict form ----------------------------------------------------------------------------

    def to_dict(self) -> dict:
        """Data-only form: the class name under "type", then every field as JSON types."""
        result: dict[str, Any] = {"type": type(self).__name__}
        for f in self._fields:
            result[f.name] = _to_data(getattr(self, f.name))
        return result

    @classmethod
    def from_dict(cls, data: Mapping) -> DataModel:
        """Rebuild a model from its dict form.

        Only the classes of the package's model table are ever built; any problem with the data
        (an unknown "type", an unknown or invalid field) raises ValueError. Called on a subclass,
        the result must be an instance of that subclass.
        """
        model = _from_data(data, "data")
        if not isinstance(model, DataModel):
            raise ValueError("Model data must be a mapping with a 'type' member.")
        if not isinstance(model, cls):
            raise ValueError(f"Model data describes a {type(model).__name__}, not a {cls.__name__}.")
        return model


def _deep_copy_value(value: Any) -> Any:
    if isinstance(value, DataModel):
        return value.copy(True)
    if isinstance(value, tuple):
        return tuple(_deep_copy_value(v) for v in value)
    return value


def _to_data(value: Any) -> Any:
    if isinstance(value, DataModel):
        return value.to_dict()
    if isinstance(value, tuple):
        return [_to_data(v) for v in value]
    if isinstance(value, float) and not math.isfinite(value):
        return NAN_TEXT if math.isnan(value) else NON_FINITE_TEXT[value]
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    raise TypeError(f"Value of type {type(value).__name__} has no data form.")


def _from_data(data: Any, where: str) -> Any:
    if isinstance(data, Mapping):
        from solvane.model_types import MODEL_TYPES  # the one table of buildable classes

        type_name = data.get("type")
        if not isinstance(type_name, str) or type_name not in MODEL_TYPES:
            raise ValueError(f"Unknown model type {type_name!r} in {where}.")
        model_cls = MODEL_TYPES[type_name]
        kwargs = {}
        for key, value in data.items():
            if key == "type":
                continue
            if not isinstance(key, str):
                raise ValueError(f"Field names must be strings in {where}.")
            kwargs[key] = _from_data(value, f"{where}.{key}")
        try:
            return model_cls(**kwargs)
        except (TypeError, ValueError) as exc:
            raise ValueError(f"Invalid {type_name} data in {where}: {exc}") from exc
    if isinstance(data, (list, tuple)):
        return tuple(_from_data(v, f"{where}[{i}]") for i, v in enumerate(data))
    if data is None or isinstance(data, (bool, int, float, str)):
        return data
    raise ValueError(f"Value of type {type(data).__name__} is not model data ({where}).")
