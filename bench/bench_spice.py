"""The SPICE schematic of an LVS check beside KLayout writing an equivalent netlist: one top cell
holding a chain of 10,000 two-terminal cells (10,001 nets, the ends being the top's pins).

Ours is build/spice_schematic_time (the writer has no Python binding yet), which builds the chain
as components with metal pads and times `write_spice_schematic` twice over: first with cleared
netlist caches, as the first write of a check runs, so the physical extraction of the netlist is
included; then the best of repeated writes with warm caches, where the netlist comes from the cache
(its warm fetch alone is reported too). The peer is KLayout's `Netlist.write` of the same chain
built as a `klayout.db.Netlist` in this process, timed in the same run: its netlist is given, not
extracted, so the warm write is the same work and carries the target; the cold row shows what the
extraction adds (KLayout's own extraction is compared in bench_connectivity). A check before
timing makes sure both files hold one subcircuit instance line per cell, and that KLayout's SPICE
reader finds every instance and net in ours.

Target: the warm write takes at most KLayout's time (ratio 1.0); the cold row has none.
"""

import json
import os
import subprocess
import tempfile

import klayout.db as kdb

from child_rows import bench_program
from timing import best_time

INSTANCES = 10_000
REPEAT = 5
TARGET_RATIO = 1.0
BUDGET_SECONDS = 120


def ours(path):
    """The bench program's report for INSTANCES cells, written to `path`."""
    run = subprocess.run([str(bench_program("spice_schematic_time")), str(INSTANCES), str(REPEAT), str(path)],
                         capture_output=True, text=True, timeout=BUDGET_SECONDS)
    if run.returncode != 0:
        raise RuntimeError(f"writing the schematic in the bench program failed:\n{run.stderr}")
    return json.loads(run.stdout)


def klayout_netlist():
    """The chain as KLayout's netlist: cell "Res" with pins a and b, instance i from net i to i + 1."""
    netlist = kdb.Netlist()
    cell = kdb.Circuit()
    cell.name = "Res"
    netlist.add(cell)
    pin_a, pin_b = cell.create_pin("a"), cell.create_pin("b")
    top = kdb.Circuit()
    top.name = "Top"
    netlist.add(top)
    nets = [top.create_net(f"N{i}") for i in range(INSTANCES + 1)]
    top.connect_pin(top.create_pin("in"), nets[0])
    top.connect_pin(top.create_pin("out"), nets[-1])
    for i in range(INSTANCES):
        instance = top.create_subcircuit(cell, str(i))
        instance.connect_pin(pin_a, nets[i])
        instance.connect_pin(pin_b, nets[i + 1])
    return netlist


def klayout_write(netlist, path):
    netlist.write(str(path), kdb.NetlistSpiceWriter())


def _instance_lines(path):
    with open(path) as f:
        return sum(1 for line in f if line[:1] in ("X", "x"))


def _read_back(path):
    """(subcircuits, nets) of the top circuit as KLayout's SPICE reader gives them."""
    netlist = kdb.Netlist()
    netlist.read(str(path), kdb.NetlistSpiceReader())
    top = netlist.circuit_by_name("TOP")
    return sum(1 for _ in top.each_subcircuit()), sum(1 for _ in top.each_net())


def run_table():
    print(f"{'operation':<28} {'size':>16} {'veltrix ms':>11} {'KLayout ms':>11} {'ratio':>7} {'target':>7}",
          flush=True)
    with tempfile.TemporaryDirectory(prefix="veltrix_bench_spice_") as directory:
        ours_path = os.path.join(directory, "ours.cir")
        peer_path = os.path.join(directory, "peer.cir")
        netlist = klayout_netlist()
        klayout_write(netlist, peer_path)
        try:
            report = ours(ours_path)
        except subprocess.TimeoutExpired:
            report = None
        if report is not None:
            counts = (_instance_lines(ours_path), _instance_lines(peer_path))
            assert counts == (INSTANCES, INSTANCES), f"instance lines (ours, KLayout): {counts}"
            read = _read_back(ours_path)
            assert read == (INSTANCES, INSTANCES + 1), f"KLayout reads (subcircuits, nets) {read} from ours"
        peer = best_time(lambda: klayout_write(netlist, peer_path), REPEAT)

    size = f"{INSTANCES} instances"
    ok = True
    rows = [("SPICE schematic, warm caches", "warm_seconds", TARGET_RATIO),
            ("SPICE schematic, cold", "cold_seconds", None)]
    for name, key, target in rows:
        missed = []
        if report is None:
            line = f"{name:<28} {size:>16} {'>' + str(BUDGET_SECONDS * 1000):>11} {peer * 1e3:11.1f} {'-':>7}"
            if target is not None:
                missed.append(f"over the {BUDGET_SECONDS} s budget")
        else:
            seconds = report[key]
            ratio = seconds / peer
            line = f"{name:<28} {size:>16} {seconds * 1e3:11.1f} {peer * 1e3:11.1f} {ratio:7.2f}"
            if target is not None and ratio > target:
                fetch = report["netlist_seconds"]
                missed.append(f"ratio {ratio:.2f}: the cached netlist takes {fetch * 1e3:.1f} ms of "
                              f"{seconds * 1e3:.1f} ms, nodes, lines and placements the rest")
        line += f" {'<=' + format(target, 'g') if target is not None else '-':>7}"
        print(line + ("  MISSED " + "; ".join(missed) if missed else ""), flush=True)
        ok = ok and not missed
    return ok


def cases():
    return []
