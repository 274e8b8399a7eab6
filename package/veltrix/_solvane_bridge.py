"""Conversion of solver objects to and from the bytes and text that the native core keeps.

The byte form is data only: two zero bytes, then the compact JSON text (UTF-8, sorted keys) of the
object's dict form. Reading rebuilds the object through the solver's own table of model classes;
nothing is ever unpickled or evaluated.
"""

from __future__ import annotations

import json
from typing import Any

from solvane.components.base import DataModel

__all__ = ["_solvane_to_bytes", "_solvane_from_bytes", "_solvane_to_str"]

PREFIX = b"\0\0"


def _solvane_to_bytes(obj: Any) -> bytes:
    """Serialized form of a solver object."""
    if not isinstance(obj, DataModel):
        raise TypeError(f"Expected a solvane model, not {type(obj).__name__}.")
    text = json.dumps(obj.to_dict(), sort_keys=True, separators=(",", ":"), ensure_ascii=False,
                      allow_nan=False)
    return PREFIX + text.encode("utf-8")


def _reject_duplicates(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    result = dict(pairs)
    if len(result) != len(pairs):
        raise ValueError("duplicate member names")
    return result


def _reject_constant(name: str) -> Any:
    raise ValueError(f"non-standard JSON constant {name}")


def _solvane_from_bytes(data: Any) -> DataModel:
    """Solver object rebuilt from its serialized form (bytes, bytearray or memoryview)."""
    try:
        raw = memoryview(data).tobytes()
    except TypeError:
        raise TypeError(f"Expected a bytes-like object, not {type(data).__name__}.") from None
    try:
        if not raw.startswith(PREFIX):
            raise ValueError("missing two-zero-byte prefix")
        content = json.loads(raw[len(PREFIX):].decode("utf-8"),
                             object_pairs_hook=_reject_duplicates, parse_constant=_reject_constant)
        if not isinstance(content, dict):
            raise ValueError("expected a JSON object")
        return DataModel.from_dict(content)
    except (ValueError, RecursionError) as exc:  # UnicodeDecodeError and JSONDecodeError included
        raise ValueError(f"Solvane data is invalid or corrupted: {exc}") from exc


def _solvane_to_str(obj: Any) -> str:
    """Text form of a solver object."""
    return repr(obj)
