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

Constants: the length unit's factor (1e5 length units per micrometre) is written only in
core/units.hpp, and pi comes from std::numbers (its multiples from core/circle_constants.hpp). A
literal of either elsewhere in src/, or a constant of another name declared from them, is a copy;
the few literals with the same digits and another meaning are listed with their reason.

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

# The one home of each constant; copies anywhere else in src/ are refused.
UNIT_HOME = "src/core/units.hpp"
PI_HOME = "src/core/circle_constants.hpp"
UNIT_NAMES = r"(?:tessel::)?(?:whole_units_per_user_length|units_per_user_length|user_length_per_unit)"
# 1e5 and 1e-5 in any spelling (exponent, digits, separators, suffixes), never part of a longer number.
UNIT_LITERAL = re.compile(r"(?<![\w.'])(?:1(?:\.0*)?[eE]\+?0*5|1(?:\.0*)?[eE]-0*5|100'?000(?:\.0*)?|0?\.00001)"
                          r"[uUlLfF]{0,3}(?![\w.'])")
UNIT_ALIAS = re.compile(r"\bconstexpr\b[^;=()]*=\s*" + UNIT_NAMES + r"\s*;")
PI_LITERAL = re.compile(r"(?<![\w.])(?:3\.14159|6\.2831853|1\.5707963|0\.31830988)\d*|\bM_(?:PI|PI_2|PI_4|1_PI|2_PI)\b"
                        r"|\bacos\(\s*-1(?:\.0*)?\s*\)")
PI_DECLARATION = re.compile(r"\bconstexpr\b[^;=()]*\b(?:pi|two_pi|half_pi|inv_pi)\s*=")
# Each kind of copy: the literal, the file it may stand in, what it copies and what to use instead.
CONSTANT_COPIES = (
    (UNIT_LITERAL, UNIT_HOME, "the length unit's factor", f"the constants of {UNIT_HOME}"),
    (PI_LITERAL, PI_HOME, "pi", f"std::numbers::pi or {PI_HOME}"),
)
# Literals with the digits of a copy and another meaning: (file name, a fragment of the line, why).
# Keyed by the file's name rather than its folder, so that moving a file keeps its entries. An entry
# that no longer matches a line is reported, so that the list stays true.
CONSTANT_EXCEPTIONS = [
    ("basic_technology.hpp", "= 100000;", "default lengths of 1 um, in length units like the defaults beside them"),
    ("insert_corners.hpp", "max_trombone_loops = 100000", "a number of loops"),
    ("name_pattern.hpp", "max_program_size = 100000", "a number of pattern steps"),
    ("route_sections.cpp", "* 1e-5 + tiny", "the relative tolerance of a joint between sections"),
    ("circuit_kernel_solvers.cpp", "1e-5 * std::max", "the relative step of a numerical derivative"),
]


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


def source_files(top):
    """The C++ sources below `top` in a fixed order, each as (path, path relative to the root)."""
    for dirpath, _, files in sorted(os.walk(top)):
        for name in sorted(files):
            if name.endswith((".hpp", ".cpp", ".h", ".inc")):
                path = os.path.join(dirpath, name)
                yield path, os.path.relpath(path, ROOT)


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
        for path, rel in source_files(top):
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


# The opening of a raw string literal: R"delimiter( after an optional encoding prefix.
RAW_PREFIX = re.compile(r"(?:^|[^\w])(?:u8|[uUL])?R$")
RAW_OPENING = re.compile(r'"([^()\\ ]{0,16})\(')


def code_only(text):
    """The text with comments and the contents of string and character literals blanked out, line
    breaks kept, so that a search finds code only (messages and embedded macros are texts)."""
    out = []
    i, n = 0, len(text)

    def blank(j):
        out.append(re.sub(r"[^\n]", " ", text[i:j]))
        return j

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = blank(n if j < 0 else j)
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = blank(n if j < 0 else j + 2)
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            if c == '"' and RAW_PREFIX.search(text[max(0, i - 3):i]):
                match = RAW_OPENING.match(text, i)
                close = text.find(")" + match.group(1) + '"', match.end()) if match else -1
                i = blank(n if close < 0 else close + len(match.group(1)) + 2)
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = blank(min(j + 1, n))
        else:
            out.append(c)
            i += 1
    return "".join(out)


def constant_exception(path, line):
    name = os.path.basename(path)
    for index, (file_name, fragment, _) in enumerate(CONSTANT_EXCEPTIONS):
        if file_name == name and fragment in line:
            return index
    return None


def check_constants():
    problems = []
    used = set()
    for path, rel in source_files(SRC):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        original = text.split("\n")
        for number, line in enumerate(code_only(text).split("\n"), 1):
            where = f"{rel}:{number}"
            for pattern, home, what, instead in CONSTANT_COPIES:
                match = pattern.search(line)
                if not match or rel == home:
                    continue
                exception = constant_exception(path, original[number - 1])
                if exception is not None:
                    used.add(exception)
                    continue
                problems.append(f"{where}: '{match.group(0)}' copies {what}; use {instead} (or list the literal "
                                f"in CONSTANT_EXCEPTIONS of tools/check_layers.py with its reason)")
            if rel != UNIT_HOME and UNIT_ALIAS.search(line):
                problems.append(f"{where}: declares another name for the length unit's factor; use those of "
                                f"{UNIT_HOME}")
            if rel != PI_HOME and PI_DECLARATION.search(line):
                problems.append(f"{where}: declares its own pi; use std::numbers::pi or {PI_HOME}")
    for index, (file_name, fragment, _) in enumerate(CONSTANT_EXCEPTIONS):
        if index not in used:
            problems.append(f"tools/check_layers.py: the exception for '{fragment}' in {file_name} matches no line")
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
    problems = check_includes(ranks) + check_constants()
    if len(argv) > 1:
        problems += check_symbols(ranks, argv[1])
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"check_layers: {len(problems)} violation(s) of src/layers.txt or of the constants' homes",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
