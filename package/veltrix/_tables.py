"""Live views of a technology's layers, extrusion specifications and ports, and its HTML form.

The views hold only the technology. Every read goes through the technology's private attribute
(`_layers`, `_extrusion_specs` or `_ports`), whose getter returns a new collection, and every
write reads that collection, changes it and assigns it back, so the technology validates and
stores each change itself.
"""

from __future__ import annotations

import html
from collections.abc import Iterable, Iterator, MutableMapping, MutableSequence
from typing import Any

__all__ = ["LayerTable", "ExtrusionTable", "PortSpecTable", "_technology_html"]


def _html_table(headers: Iterable[str], rows: Iterable[Iterable[Any]]) -> str:
    head = "".join(f"<th>{html.escape(h)}</th>" for h in headers)
    body = "".join(
        "<tr>" + "".join(f"<td>{html.escape(str(cell))}</td>" for cell in row) + "</tr>"
        for row in rows
    )
    return f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"


class _NamedTable(MutableMapping):
    """A mapping view of one name -> specification attribute of a technology."""

    _attribute = ""
    _noun = ""

    def __init__(self, technology: Any) -> None:
        self._technology = technology

    def _read(self) -> dict:
        return getattr(self._technology, self._attribute)

    def _write(self, items: dict) -> None:
        setattr(self._technology, self._attribute, items)

    def __getitem__(self, name: str) -> Any:
        return self._read()[name]

    def __setitem__(self, name: str, value: Any) -> None:
        items = self._read()
        items[name] = value
        self._write(items)

    def __delitem__(self, name: str) -> None:
        items = self._read()
        del items[name]
        self._write(items)

    def __iter__(self) -> Iterator[str]:
        return iter(self._read())  # a snapshot: writes during iteration are safe

    def __len__(self) -> int:
        return len(self._read())

    def __contains__(self, name: object) -> bool:
        return name in self._read()

    def update(self, other: Any = (), /, **kwargs: Any) -> None:
        """Update from a mapping or pairs with a single write to the technology."""
        items = self._read()
        items.update(other, **kwargs)
        self._write(items)

    def __repr__(self) -> str:
        items = self._read()
        if not items:
            return f"{type(self).__name__}: no {self._noun}"
        return f"{type(self).__name__}:\n" + "\n".join(f"  {k!r}: {v!r}" for k, v in items.items())

    def _repr_html_(self) -> str:
        return _html_table(("Name", "Specification"), ((k, repr(v)) for k, v in self._read().items()))


class LayerTable(_NamedTable):
    """The layers of a technology by name (a live view)."""

    _attribute = "_layers"
    _noun = "layers"


class PortSpecTable(_NamedTable):
    """The port specifications of a technology by name (a live view)."""

    _attribute = "_ports"
    _noun = "port specifications"


class ExtrusionTable(MutableSequence):
    """The extrusion specifications of a technology, in order (a live view)."""

    def __init__(self, technology: Any) -> None:
        self._technology = technology

    def _read(self) -> list:
        return self._technology._extrusion_specs

    def _write(self, items: list) -> None:
        self._technology._extrusion_specs = items

    def __getitem__(self, index: int | slice) -> Any:
        return self._read()[index]

    def __setitem__(self, index: int | slice, value: Any) -> None:
        items = self._read()
        items[index] = value
        self._write(items)

    def __delitem__(self, index: int | slice) -> None:
        items = self._read()
        del items[index]
        self._write(items)

    def __len__(self) -> int:
        return len(self._read())

    def __iter__(self) -> Iterator[Any]:
        return iter(self._read())

    def __reversed__(self) -> Iterator[Any]:
        return reversed(self._read())

    def __contains__(self, value: object) -> bool:
        return value in self._read()

    def insert(self, index: int, value: Any) -> None:
        items = self._read()
        items.insert(index, value)
        self._write(items)

    def extend(self, values: Iterable[Any]) -> None:
        """Append several specifications with a single write to the technology."""
        items = self._read()
        items.extend(list(values))
        self._write(items)

    def __eq__(self, other: object) -> bool:
        if isinstance(other, (ExtrusionTable, list, tuple)):
            return self._read() == list(other)
        return NotImplemented

    __hash__ = None  # mutable view

    def __repr__(self) -> str:
        items = self._read()
        if not items:
            return "ExtrusionTable: no extrusion specifications"
        return "ExtrusionTable:\n" + "\n".join(f"  {i}: {v!r}" for i, v in enumerate(items))

    def _repr_html_(self) -> str:
        return _html_table(("#", "Extrusion specification"),
                           ((i, repr(v)) for i, v in enumerate(self._read())))


def _technology_html(technology: Any) -> str:
    """HTML form of a technology: name, version and its layer, extrusion and port tables."""
    layers = technology._layers
    extrusions = technology._extrusion_specs
    ports = technology._ports
    parts = [
        f"<h3>{html.escape(str(technology.name))}</h3>",
        f"<p>Version: {html.escape(str(technology.version))}</p>",
        f"<h4>Layers ({len(layers)})</h4>",
        _html_table(("Name", "Specification"), ((k, repr(v)) for k, v in layers.items())),
        f"<h4>Extrusion specifications ({len(extrusions)})</h4>",
        _html_table(("#", "Extrusion specification"), ((i, repr(v)) for i, v in enumerate(extrusions))),
        f"<h4>Ports ({len(ports)})</h4>",
        _html_table(("Name", "Specification"), ((k, repr(v)) for k, v in ports.items())),
    ]
    return "<div>" + "".join(parts) + "</div>"
