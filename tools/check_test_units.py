#!/usr/bin/env python3
"""Checks the rule that lets the build compile several C++ test files in one translation unit.

CMake's unity build puts the test files of a folder together a few at a time. Nothing a test
computes may depend on which files share a unit, so no file of a unit may see a name, macro or
specialisation of another. The headers are no way in: every source of a test library sees all the
headers the library's sources include, precompiled ahead of its own code (cmake/TestPrelude.cmake).
Instead of modelling C++ lookup, the rule forbids what else could leak:

Test files (tests/cpp/**/*.cpp):
- everything outside the preprocessor lines lies in the file's own namespace, opened as one
  qualified name `namespace tessel::test_<name> {` or inside a namespace of the engine,
  `namespace tessel::layout::test_<name> {` (`veltrix::` for the binding's tests under
  tests/cpp/python/), where <name> is the file name without `.cpp` and a trailing `_test`; where
  two test files would get the same name, both take their folder's name first
  (`test_<folder>_<name>`). A using-directive, a namespace alias or a test outside it is therefore
  an error too. The frame tests' program, tests/cpp/python/main.cpp, is compiled alone and exempt;
- no `#define`, `#undef` or `#pragma`;
- no explicit specialisation (`template <>`) and no partial specialisation of a class template.

Test-support sources (tests/cpp/**/*.cpp not named *_test.cpp), which define what a test-support
header declares, in the header's namespace: the build compiles each alone, so the namespace rule
does not hold for them; the others of test files do.

Test-support headers (tests/cpp/**/*.hpp):
- no `#undef`, no `#pragma` other than `once`;
- no macro whose replacement calls an unqualified name (one the unit around it would look up);
  macro parameters and the names of other macros (written in capitals) are not looked up;
- an explicit or partial specialisation only of the header's own classes: one of its template
  arguments is a class the header itself defines.

Usage: check_test_units.py [ROOT]   exits 1 and names every violation as file:line: reason.
"""

import os
import re
import sys
from collections import Counter

IDENT = re.compile(r"[A-Za-z_]\w*")
KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "case", "catch", "char", "class", "co_await",
    "co_return", "co_yield", "const", "const_cast", "consteval", "constexpr", "constinit", "decltype",
    "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "extern", "float",
    "for", "if", "int", "long", "new", "noexcept", "not", "operator", "or", "reinterpret_cast", "return",
    "requires", "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "throw", "typeid", "typename", "union", "unsigned", "using", "void", "volatile",
    "while", "__VA_ARGS__", "__VA_OPT__",
}
PROJECT_NAMESPACES = ("tessel", "veltrix")


LITERAL_START = re.compile(r"//|/\*|[\"']")
LITERAL_BODY = {'"': re.compile(r'(?:\\.|[^"\\\n])*"?'), "'": re.compile(r"(?:\\.|[^'\\\n])*'?")}


def blank_literals(text):
    """The text with comments, string and character literals replaced by spaces (newlines kept),
    so that braces, keywords and directives are found only in code."""
    out, pos, n = [], 0, len(text)
    while True:
        m = LITERAL_START.search(text, pos)
        if not m:
            break
        i, start = m.start(), m.group(0)
        if start == "//":
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif start == "/*":
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        else:
            # The identifier characters just before: a prefix (u8, L, R, ...) or, before a ', the
            # digits of a number whose digits it separates.
            k = i
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
                k -= 1
            word = text[k:i]
            if start == "'" and word[:1].isdigit():
                out.append(text[pos:i + 1])
                pos = i + 1
                continue
            raw = re.match(r'"([^()\\\s]{0,16})\(', text[i:i + 20]) if start == '"' and word.endswith("R") else None
            if raw:
                close = text.find(")" + raw.group(1) + '"', i)
                end = n if close < 0 else close + len(raw.group(1)) + 2
            else:
                end = LITERAL_BODY[start].match(text, i + 1).end()
        lexeme = text[i:end]
        out.append(text[pos:i])
        out.append(re.sub(r"[^\n]", " ", lexeme) if "\n" in lexeme else " " * len(lexeme))
        pos = end
    out.append(text[pos:])
    return "".join(out)


def directives(code):
    """(line number, directive, rest) of each preprocessor line, continuations joined."""
    lines = code.split("\n")
    result = []
    k = 0
    while k < len(lines):
        start = k
        line = lines[k]
        while line.endswith("\\") and k + 1 < len(lines):
            k += 1
            line = line[:-1] + " " + lines[k]
        m = re.match(r"\s*#\s*(\w*)(.*)", line)
        if m:
            result.append((start + 1, m.group(1), m.group(2).strip(), list(range(start, k + 1))))
        k += 1
    return result


def without_directives(code, found):
    lines = code.split("\n")
    for _, _, _, spans in found:
        for k in spans:
            lines[k] = " " * len(lines[k])
    return "\n".join(lines)


def line_of(code, pos):
    return code.count("\n", 0, pos) + 1


def specialisations(code):
    """(position, arguments) of every explicit or partial specialisation of a class template."""
    found = []
    for m in re.finditer(r"\btemplate\s*<", code):
        depth, j = 1, m.end()
        while j < len(code) and depth:
            depth += {"<": 1, ">": -1}.get(code[j], 0)
            j += 1
        params = code[m.end():j - 1].strip()
        rest = code[j:]
        head = re.match(r"\s*(?:struct|class|union)\s+((?:::)?\w+(?:\s*::\s*\w+)*)\s*<", rest)
        if not params or head:
            args = ""
            if head:
                depth, k = 1, head.end()
                while k < len(rest) and depth:
                    depth += {"<": 1, ">": -1}.get(rest[k], 0)
                    k += 1
                args = rest[head.end():k - 1]
            found.append((m.start(), args))
    return found


def macro_calls(rest):
    """The unqualified names a macro's replacement calls."""
    m = re.match(r"(\w+)(\(([^)]*)\))?\s*(.*)", rest)
    if not m:
        return []
    params = {p.strip().rstrip(".") for p in (m.group(3) or "").split(",")} | {"__VA_ARGS__"}
    body = m.group(4)
    names = []
    for call in re.finditer(r"(::\s*)?\b([A-Za-z_]\w*)\s*\(", body):
        name = call.group(2)
        before = body[:call.start()].rstrip()
        qualified = call.group(1) or before.endswith("::") or before.endswith(".") or before.endswith("->")
        if qualified or name in params or name in KEYWORDS or name.isupper() or before.endswith("#"):
            continue
        names.append(name)
    return names


def namespace_names(test_files, tests_dir):
    """The own namespace of each test file: after its name, and its folder's where names meet."""
    def stem(path):
        base = os.path.basename(path)[:-len(".cpp")]
        return base[:-len("_test")] if base.endswith("_test") else base

    counts = Counter(stem(p) for p in test_files)
    names = {}
    for p in test_files:
        s = stem(p)
        if counts[s] > 1:
            s = os.path.basename(os.path.dirname(p)) + "_" + s
        project = "veltrix" if os.path.relpath(p, tests_dir).split(os.sep)[0] == "python" else "tessel"
        names[p] = f"{project}::test_{s}"
    return names


def check_test_file(path, text, own):
    problems = []
    project, leaf = own.split("::") if own else ("", "")
    code = blank_literals(text)
    found = directives(code)
    for line, name, rest, _ in found:
        if name in ("define", "undef", "pragma"):
            problems.append((line, f"#{name} in a test file"))
    code = without_directives(code, found)
    for pos, _ in specialisations(code):
        problems.append((line_of(code, pos), "a template specialisation in a test file"))
    if not own:
        return problems

    # Depth 0 holds only the file's own namespace, opened as one qualified name.
    opening = re.compile(r"namespace\s+(\w+(?:\s*::\s*\w+)*)\s*\{")
    braces, word_start = re.compile(r"[{}]"), re.compile(r"\S")
    depth, i, n = 0, 0, len(code)
    while i < n:
        if depth > 0:
            m = braces.search(code, i)
            if not m:
                break
            depth += 1 if m.group(0) == "{" else -1
            i = m.end()
            continue
        m = word_start.search(code, i)
        if not m:
            break
        i = m.start()
        m = opening.match(code, i)
        name = re.sub(r"\s+", "", m.group(1)) if m else None
        if name and re.fullmatch(re.escape(project) + r"(::\w+)*::" + re.escape(leaf), name):
            depth, i = 1, m.end()
            continue
        line = line_of(code, i)
        if re.match(r"using\s+namespace\b", code[i:i + 64]):
            problems.append((line, f"a using-directive outside the file's own namespace {own}"))
        elif m:
            problems.append((line, f"namespace {name} opened outside the file's own namespace {own}"))
        else:
            word = IDENT.match(code, i)
            what = word.group(0) if word else code[i]
            problems.append((line, f"'{what}' outside the file's own namespace {own}"))
        # Skip the declaration: to its semicolon, or over its braces (and a semicolon after them).
        end = re.compile(r"[{};]")
        depth_here = 0
        while i < n:
            m = end.search(code, i)
            if not m:
                i = n
                break
            i = m.end()
            if m.group(0) == "{":
                depth_here += 1
            elif m.group(0) == "}":
                depth_here -= 1
                if depth_here == 0:
                    m = re.compile(r"\s*;").match(code, i)
                    i = m.end() if m else i
                    break
            elif depth_here == 0:
                break
    return problems


def check_header(path, text):
    problems = []
    code = blank_literals(text)
    found = directives(code)
    for line, name, rest, _ in found:
        if name == "undef":
            problems.append((line, "#undef in a test-support header"))
        elif name == "pragma" and rest != "once":
            problems.append((line, f"#pragma {rest} in a test-support header"))
        elif name == "define":
            for called in macro_calls(rest):
                problems.append((line, f"a macro calls the unqualified name '{called}'"))
    code = without_directives(code, found)
    own_classes = set(re.findall(r"\b(?:struct|class|union)\s+(\w+)\s*(?:final\s*)?[:{]", code))
    for pos, args in specialisations(code):
        if not own_classes & set(IDENT.findall(args)):
            problems.append((line_of(code, pos), "a specialisation of no class this header defines"))
    return problems


def check(root):
    tests_dir = os.path.join(root, "tests", "cpp")
    test_files, support, headers = [], [], []
    for folder, _, files in os.walk(tests_dir):
        for f in files:
            if os.path.join(folder, f) == os.path.join(tests_dir, "python", "main.cpp"):
                continue
            if f.endswith("_test.cpp"):
                test_files.append(os.path.join(folder, f))
            elif f.endswith(".cpp"):
                support.append(os.path.join(folder, f))
            elif f.endswith(".hpp") or f.endswith(".h"):
                headers.append(os.path.join(folder, f))
    test_files.sort()
    headers.sort()
    names = namespace_names(test_files, tests_dir)
    messages = []
    for path in test_files + sorted(support) + headers:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if path in names or path.endswith(".cpp"):
            problems = check_test_file(path, text, names.get(path))
        else:
            problems = check_header(path, text)
        rel = os.path.relpath(path, root)
        messages += [f"{rel}:{line}: {reason}" for line, reason in problems]
    return messages


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    messages = check(root)
    for message in messages:
        print(message, file=sys.stderr)
    if messages:
        print(f"check_test_units: {len(messages)} violation(s) of the test-unit rule", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
