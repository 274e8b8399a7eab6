#!/usr/bin/env python3
"""Checks the layering of src/ against its one table, src/layers.txt.

Includes: a file under src/<folder>/ may include headers of its own folder and of the folders of
earlier ranks, by "folder/..." or <folder/...>; never a "../" path, and Python or NumPy headers
only under src/python/.

Symbols (when a build directory is given): the static library of a folder may call or use only
symbols defined in its own library or in the libraries of earlier ranks, and no symbol is defined
strongly in two libraries. The symbols come from `nm` of the built libraries.

Configuration: the geometry kernels run without the interpreter lock while another thread may
change `config`, so they take the grid and tolerance as values. Their folder neither includes the
configuration header nor uses the configuration record.

Usage: check_layers.py [BUILD_DIR]   exits 1 and names every violation.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
TABLE = os.path.join(SRC, "layers.txt")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PYTHON_HEADERS = re.compile(r"^(Python\.h|numpy/|datetime\.h|structmember\.h)")
# Library file of each folder; the binding's library is named after what it is.
LIBRARY_NAMES = {"python": "libveltrix_frame.a"}
# nm kinds that define a symbol for good: text, initialised and zeroed data, read-only data.
STRONG = set("TDBRG")
# Folders whose code runs without the interpreter lock and so must not read the global
# configuration; its header, and the mangled name of the record `tessel::global_config`.
CONFIG_FREE = {"geometry"}
CONFIG_HEADER = "core/global_config.hpp"
CONFIG_SYMBOL = "_ZN6tessel13global_configE"


def read_table():
    ranks = {}
    with open(TABLE, encoding="utf-8") as table:
        rank = 0
        for line in table:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            for folder in line:
                if folder in ranks:
                    sys.exit(f"{TABLE}: folder '{folder}' appears twice")
                ranks[folder] = rank
            rank += 1
    return ranks


def check_includes(ranks):
    problems = []
    for folder in sorted(os.listdir(SRC)):
        top = os.path.join(SRC, folder)
        if not os.path.isdir(top):
            continue
        if folder not in ranks:
            problems.append(f"src/{folder}: folder missing from src/layers.txt")
            continue
        own = ranks[folder]
        for dirpath, _, files in sorted(os.walk(top)):
            for name in sorted(files):
                if not name.endswith((".hpp", ".cpp", ".h", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, text in enumerate(source, 1):
                        match = INCLUDE.match(text)
                        if not match:
                            continue
                        target = match.group(2)
                        where = f"{rel}:{number}"
                        if "../" in target or target.startswith(".."):
                            problems.append(f"{where}: includes \"{target}\" by a relative path")
                            continue
                        if folder != "python" and PYTHON_HEADERS.match(target):
                            problems.append(f"{where}: includes {target} outside src/python")
                            continue
                        if folder in CONFIG_FREE and target == CONFIG_HEADER:
                            problems.append(f"{where}: src/{folder} reads no configuration; take the grid and "
                                            f"tolerance as values")
                            continue
                        head = target.split("/", 1)[0]
                        if "/" not in target or head not in ranks:
                            continue
                        if head != folder and ranks[head] >= own:
                            problems.append(f"{where}: includes \"{target}\" from a layer that is not below "
                                            f"'{folder}'")
    return problems


def library_symbols(path):
    """Defined (strong and weak) and undefined symbols of a static library, by mangled name."""
    output = subprocess.run(["nm", "-P", "--no-sort", path], check=True, capture_output=True,
                            text=True).stdout
    strong, defined, undefined = {}, set(), set()
    for line in output.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0].endswith(":") or fields[0].endswith("]:"):
            continue
        symbol, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(symbol)
            continue
        defined.add(symbol)
        # Local symbols (lower-case kinds) belong to one object file and cannot collide.
        if kind in STRONG:
            strong[symbol] = strong.get(symbol, 0) + 1
    return strong, defined, undefined - defined


def check_symbols(ranks, build):
    problems = []
    libraries = {}
    for folder in ranks:
        path = os.path.join(build, LIBRARY_NAMES.get(folder, f"libveltrix_{folder}.a"))
        if os.path.exists(path):
            libraries[folder] = library_symbols(path)
        elif os.path.isdir(os.path.join(SRC, folder)):
            problems.append(f"{path}: library of src/{folder} not built")
    owners = {}
    for folder, (strong, _, _) in libraries.items():
        for symbol, count in strong.items():
            if count > 1:
                problems.append(f"{folder}: {demangle(symbol)} is defined {count} times")
            owners.setdefault(symbol, []).append(folder)
    for symbol, folders in owners.items():
        if len(folders) > 1:
            problems.append(f"{demangle(symbol)} is defined in {', '.join(sorted(folders))}")
    for folder, (_, _, undefined) in libraries.items():
        if folder in CONFIG_FREE and CONFIG_SYMBOL in undefined:
            problems.append(f"{folder}: uses {demangle(CONFIG_SYMBOL)}; take the grid and tolerance as values")
        for symbol in sorted(undefined):
            for owner in owners.get(symbol, ()):
                if owner != folder and ranks[owner] >= ranks[folder]:
                    problems.append(f"{folder}: uses {demangle(symbol)} of '{owner}', which is not below it")
    return problems


def demangle(symbol):
    try:
        return subprocess.run(["c++filt", symbol], check=True, capture_output=True,
                              text=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return symbol


def main(argv):
    ranks = read_table()
    problems = check_includes(ranks)
    if len(argv) > 1:
        problems += check_symbols(ranks, argv[1])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} violation(s) of src/layers.txt", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
