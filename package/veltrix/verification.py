"""DRC and LVS results, and the process runner through which the extension starts the engines."""

import os
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field

__all__ = ["DRCCategory", "DRCResults", "LVSResults"]

# How often a waiting run refreshes its progress line, in seconds.
_PROGRESS_INTERVAL = 0.5


def _stop_process_group(process):
    # The child leads its own session, so whatever it started goes with it.
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        process.kill()
    process.communicate()


def _run_process(arguments, label, working_directory, timeout, show_progress):
    """Run one outside program and return (exit code, output text).

    ``arguments`` is the argument vector, program first; it is passed as it stands, never through a
    shell. Standard output and standard error are captured together and decoded as UTF-8 with
    undecodable bytes replaced. A run still going after ``timeout`` seconds (None: no limit) is
    killed with everything it started and raises TimeoutError. With ``show_progress`` a line naming
    ``label`` and the elapsed time is kept up to date on standard output and cleared at the end.
    """
    if not isinstance(arguments, (list, tuple)) or not arguments:
        raise TypeError("'arguments' must be a non-empty list of str.")
    if not all(isinstance(a, str) for a in arguments):
        raise TypeError("'arguments' must be a non-empty list of str.")
    if timeout is not None and not timeout > 0:
        raise ValueError("'timeout' must be positive or None.")

    start = time.monotonic()
    process = subprocess.Popen(list(arguments), cwd=working_directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, shell=False,
                               start_new_session=True)
    shown = 0
    try:
        while True:
            wait = _PROGRESS_INTERVAL if show_progress else None
            if timeout is not None:
                remaining = start + timeout - time.monotonic()
                if remaining <= 0:
                    _stop_process_group(process)
                    raise TimeoutError(f"{label} did not finish within {timeout:g} s; it was stopped.")
                wait = remaining if wait is None else min(wait, remaining)
            try:
                output, _ = process.communicate(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                if show_progress:
                    line = f"\r{label}\u2026 {time.monotonic() - start:.0f} s"
                    sys.stdout.write(line)
                    sys.stdout.flush()
                    shown = max(shown, len(line))
    except BaseException:
        if process.poll() is None:
            _stop_process_group(process)
        raise
    finally:
        if shown:
            sys.stdout.write("\r" + " " * (shown - 1) + "\r")
            sys.stdout.flush()
    return process.returncode, output.decode("utf-8", "replace")


def _dump_dict(data, kind):
    if not isinstance(data, dict):
        raise TypeError(f"The {kind} results document must be a dict, not {type(data).__name__}.")
    return data


@dataclass(frozen=True)
class DRCCategory:
    """A rule category; sub-categories have dotted names such as 'width.metal1'."""
    name: str
    description: str


@dataclass
class DRCResults:
    """Results of a design-rule check or of a loaded DRC database.

    ``markers`` holds at most the requested number of violations (dicts with "kind", the geometry
    of that kind in micrometres, "category" and "cell"); ``total`` counts all of them.
    """
    description: str = ""
    generator: str = ""
    top_cell: str = ""
    categories: list = field(default_factory=list)
    cells: list = field(default_factory=list)
    total: int = 0
    markers: list = field(default_factory=list)
    log: str = ""
    exit_code: int = 0
    data: dict = field(default_factory=dict, repr=False)

    @classmethod
    def _from_dump(cls, data, output, exit_code):
        data = _dump_dict(data, "DRC")
        categories = [DRCCategory(c.get("name", ""), c.get("description", "")) for c in data.get("categories", [])]
        return cls(description=data.get("description", ""), generator=data.get("generator", ""),
                   top_cell=data.get("top_cell", ""), categories=categories, cells=list(data.get("cells", [])),
                   total=int(data.get("total", 0)), markers=list(data.get("markers", [])), log=output,
                   exit_code=exit_code, data=data)

    @property
    def passed(self):
        """True when the check found no violation."""
        return self.total == 0

    @property
    def truncated(self):
        """True when fewer markers were read than the check found."""
        return len(self.markers) < self.total

    def markers_by_category(self):
        """The markers grouped under their category names, in category order."""
        groups = {c.name: [] for c in self.categories}
        for marker in self.markers:
            groups.setdefault(marker.get("category"), []).append(marker)
        return groups


def _circuits_by_name(netlist):
    # A circuit without a text name cannot be looked up and is left out.
    circuits = netlist.get("circuits", []) if isinstance(netlist, dict) else []
    return {c["name"]: c for c in circuits if isinstance(c, dict) and isinstance(c.get("name"), str)}


@dataclass
class LVSResults:
    """Results of a layout-versus-schematic check or of a loaded LVS database.

    ``layout`` and ``schematic`` are the two netlists as documents (coordinates in micrometres);
    ``comparisons`` holds one entry per circuit pair with its status ("match", "nomatch",
    "mismatch", "warning", "skipped" or None).
    """
    unit: float = 0.0
    layout: dict = field(default_factory=dict, repr=False)
    schematic: dict = field(default_factory=dict, repr=False)
    comparisons: list = field(default_factory=list)
    messages: list = field(default_factory=list)
    extraction_messages: list = field(default_factory=list)
    log: str = ""
    exit_code: int = 0
    data: dict = field(default_factory=dict, repr=False)

    @classmethod
    def _from_dump(cls, data, output, exit_code):
        data = _dump_dict(data, "LVS")
        return cls(unit=data.get("unit", 0.0), layout=data.get("layout") or {}, schematic=data.get("schematic") or {},
                   comparisons=list(data.get("comparisons", [])), messages=list(data.get("messages", [])),
                   extraction_messages=list(data.get("extraction_messages", [])), log=output,
                   exit_code=exit_code, data=data)

    @property
    def passed(self):
        """True when there was something to compare and every circuit pair matched (warnings allowed)."""
        return bool(self.comparisons) and all(c.get("status") in ("match", "warning") for c in self.comparisons)

    @property
    def layout_circuits(self):
        """The extracted circuits by name."""
        return _circuits_by_name(self.layout)

    @property
    def schematic_circuits(self):
        """The schematic circuits by name."""
        return _circuits_by_name(self.schematic)

    @property
    def mismatches(self):
        """The comparisons whose circuits did not match."""
        return [c for c in self.comparisons if c.get("status") not in ("match", "warning")]
