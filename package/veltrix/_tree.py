"""Text tree of a component hierarchy, as shown by `Component.tree_view`."""

from __future__ import annotations

from typing import Any

__all__ = ["_Tree"]


def _label(component: Any) -> str:
    return str(component.name) or "Unnamed Component"


def _children(component: Any, by_reference: bool) -> list[tuple[Any, int]]:
    """(child component, count) pairs in reference order; without `by_reference` each component
    appears once, with the number of references to it."""
    children = [r.component for r in component.references if r.component is not None]
    if by_reference:
        return [(c, 1) for c in children]
    counts: dict[int, list] = {}
    for c in children:
        entry = counts.setdefault(id(c), [c, 0])
        entry[1] += 1
    return [(c, n) for c, n in counts.values()]


class _Tree:
    """Tree view of a component and the components it references.

    With `by_reference` every reference gets its own branch; otherwise references to the same
    component are grouped into one branch with their count. A component that references one of
    its own ancestors is marked and not expanded again. `interactive` is kept for front ends that
    can show a collapsible tree; the text form ignores it.
    """

    def __init__(self, component: Any, by_reference: bool = False, interactive: bool = False):
        self.component = component
        self.by_reference = bool(by_reference)
        self.interactive = bool(interactive)

    def lines(self) -> list[str]:
        lines = [_label(self.component)]
        # Components on the path from the root; they stay alive in `path`, so ids are stable.
        path = [self.component]
        self._walk(self.component, "", path, lines)
        return lines

    def _walk(self, component: Any, prefix: str, path: list, lines: list[str]) -> None:
        children = _children(component, self.by_reference)
        for i, (child, count) in enumerate(children):
            last = i == len(children) - 1
            text = _label(child) + (f" ×{count}" if count > 1 else "")
            cyclic = any(child is p for p in path)
            if cyclic:
                text += " (reference cycle)"
            lines.append(prefix + ("└── " if last else "├── ") + text)
            if not cyclic:
                path.append(child)
                self._walk(child, prefix + ("    " if last else "│   "), path, lines)
                path.pop()

    def __repr__(self) -> str:
        return "\n".join(self.lines())

    __str__ = __repr__
