#!/usr/bin/env python3
"""Checks the rule under which the build compiles several C++ test files in one translation unit.

The rule: a test computes the same, and the build succeeds or fails alike, whether its file is
compiled alone (`make build UNITY=OFF`) or with other files of its folder in one unit
(veltrix_test_units, the default build). The headers are kept out of it: every source of a test
library sees all the headers the library's sources include, precompiled ahead of its own code
(cmake/TestPrelude.cmake). For the rest, this script reads the source text, not as the compiler
does, and refuses the forms known to make a file's results or its build depend on its unit; what
the scan cannot read as the compiler would (digraphs, line splices, includes the prelude does not
follow) it refuses too. `make test` runs it. tests/python/tools/test_check_test_units.py plants a
file of each form and sees it refused with its file and line; test_check_test_units_compiled.py
builds planted pairs with the project's CMake functions, each file alone and the pair in one unit,
and sees the refused pairs differ and the accepted ones agree. A form neither knows of can still
pass.

Test files (tests/cpp/**/*.cpp named *_test.cpp):
- everything outside the preprocessor lines lies in the file's own namespace, opened as one
  qualified name `namespace tessel::test_<name> {` or inside a namespace of the engine,
  `namespace tessel::layout::test_<name> {` (`veltrix::` for the binding's tests under
  tests/cpp/python/), where <name> is the file name without `.cpp` and a trailing `_test`; where
  two test files would get the same name, both take their folder's name first
  (`test_<folder>_<name>`). A using-directive, a namespace alias or a test outside it is therefore
  an error too. The namespaces around it are ones the engine or a test-support header opens, never
  another file's (lookup would climb into that file's names in a unit). The shared support
  namespaces (`test_support` and any other `test_` namespace a test-support header opens) are
  reserved: a file whose name would give it one is refused. The frame tests' program,
  tests/cpp/python/main.cpp, is compiled alone and exempt;
- no `#define`, `#undef`, `#pragma` or `_Pragma`;
- no explicit specialisation (`template <>`) and no partial specialisation of a class template;
- no `extern "C"` and no asm label: such a name ignores the file's namespace, and two files' ones
  are one name in a unit.

Test-support sources (tests/cpp/**/*.cpp not named *_test.cpp), which define what a test-support
header declares, in the header's namespace: the build compiles each alone, so the namespace rule
and the one on C names do not hold for them; the others of test files do. (Both builds link them
in their place among the test files, so code they run at start-up runs at the same point either
way; the build refuses test cases in them, which would register as a support source's.)

Test-support headers (every other file under tests/cpp, whatever its extension: `.hpp`, `.h`,
`.hh`, a table of rows kept in a file; one that is not UTF-8 text is refused):
- no `#undef`, no `#pragma` other than `once`, no `_Pragma`;
- no macro whose replacement calls an unqualified name (one the unit around it would look up);
  macro parameters and the names of other macros (written in capitals) are not looked up;
- an explicit or partial specialisation only of the header's own classes: one of its template
  arguments is a class the header itself defines;
- no state of which each file compiled alone has a copy of its own and a unit one for all its
  files: no unnamed namespace, nothing `static` at namespace scope, and every namespace-scope
  variable inline or constexpr (a `const` one has a copy per translation unit, and its value may
  hold state: a shared pointer to a vector, a lambda with a static counter);
- every function defined at namespace scope inline, constexpr, consteval or a template (not an
  explicit specialisation): any other is defined once per file, which links only while all its
  users share a unit.

All of them:
- no name of a test file's namespace (`test_<other>::`, a using-directive or alias naming it) but
  the file's own and the shared support namespaces: it compiles only in a unit that holds the
  other file;
- no `__COUNTER__`, `__BASE_FILE__` or `__INCLUDE_LEVEL__`: each counts or names per translation
  unit, so a file's values change with the files before it in its unit;
- no namespace-scope `thread_local` but a constinit or constexpr one: the compiler initialises all
  of a unit's dynamic thread_local variables together, on the first use of any;
- no brace inside a conditional block (`#if ... #endif`; a header's include guard aside), so that
  the check counts the braces the compiler sees;
- no digraph (`%:`, `<%`, `%>`, `<:`, `:>`) and no line continued by a backslash outside a
  directive (a `//` comment so continued hides the next line from the compiler, not from the
  scan);
- every include written as the prelude reads it, `#include <...>` or `#include "..."` on one line:
  no computed include (`#include MACRO`), `#include_next` or `#import`, which the prelude does not
  follow;
- every include at file scope, outside all braces, parentheses and brackets: the prelude includes
  what a source includes ahead of its code, at file scope, so an include inside a braced initialiser
  (the rows of a table kept in a file) or a namespace would be read there too.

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
    "while", "_Pragma", "__VA_ARGS__", "__VA_OPT__",
}
PROJECT_NAMESPACES = ("tessel", "veltrix")
# Reserved even where no header opens it yet.
SUPPORT_NAMESPACES = ("test_support",)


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


def conditional_blocks(found, guard=False):
    """(first line, last line) of the code lines of each outermost #if ... #endif, 0-based; with
    `guard`, a header's include guard (#ifndef G, #define G first, its #endif last) is none."""
    if guard and len(found) > 2 and found[0][1] == "ifndef" and found[1][1] == "define" and found[-1][1] == "endif" \
            and found[1][2].split()[:1] == found[0][2].split()[:1]:
        depth = 0
        for index, (_, name, _, _) in enumerate(found):
            depth += 1 if name in ("if", "ifdef", "ifndef") else -1 if name == "endif" else 0
            if depth == 0:
                break
        if index == len(found) - 1:
            found = found[1:-1]
    blocks, stack = [], []
    for line, name, rest, spans in found:
        if name in ("if", "ifdef", "ifndef"):
            stack.append(spans[-1] + 1)
        elif name == "endif" and stack:
            first = stack.pop()
            if not stack:
                blocks.append((first, spans[0] - 1))
    if stack:
        blocks.append((stack[0], 1 << 30))
    return blocks


def braces_in_conditional_blocks(code, blocks):
    """The line of the first brace of each conditional block that holds one."""
    lines = code.split("\n")
    found = []
    for first, last in blocks:
        for k in range(first, min(last, len(lines) - 1) + 1):
            if "{" in lines[k] or "}" in lines[k]:
                found.append((k + 1, "a brace inside a conditional block (#if ... #endif): "
                                     "the check would count braces the compiler may not see"))
                break
    return found


def blank_lines(code, blocks):
    lines = code.split("\n")
    for first, last in blocks:
        for k in range(first, min(last, len(lines) - 1) + 1):
            lines[k] = " " * len(lines[k])
    return "\n".join(lines)


def word_matches(pattern, code):
    """The matches of a pattern that starts with a word, where the word starts (a pattern led by
    the plain word is searched much faster than one led by \\b)."""
    return [m for m in pattern.finditer(code) if not m.start() or not (code[m.start() - 1].isalnum()
                                                                      or code[m.start() - 1] == "_")]


def pragma_operators(code, where):
    return [(line_of(code, m.start()), f"_Pragma in {where}") for m in word_matches(PRAGMA_OPERATOR, code)]


PRAGMA_OPERATOR = re.compile(r"_Pragma\b")
NAMESPACE_HEAD = re.compile(r"\s*(?:inline\s+)?namespace\b\s*((?:\w+\s*::\s*(?:inline\s+)?)*\w+)?\s*$")
NAMESPACE_OPENING = re.compile(r"namespace\s+[\w:\s]*\{")
REFERENCES = (
    re.compile(r"(test_\w+)\s*::"),
    re.compile(r"using\s+namespace\s+(?:\w+\s*::\s*)*(test_\w+)\b"),
    re.compile(r"namespace\s+\w+\s*=\s*(?:\w+\s*::\s*)*(test_\w+)\b"),
)


def foreign_namespaces(code, allowed):
    """(line, name) of every reference to a test file's namespace but the names allowed; the
    opening of a namespace is not a reference (the namespace rule judges it)."""
    candidates = [(m.start(), m.group(1)) for pattern in REFERENCES for m in word_matches(pattern, code)
                  if m.group(1) not in allowed]
    openings = [m.span() for m in word_matches(NAMESPACE_OPENING, code)] if candidates else []
    found = [(pos, name) for pos, name in candidates if not any(a <= pos < b for a, b in openings)]
    return [(line_of(code, pos), name) for pos, name in sorted(found)]


TOKENS = re.compile(r"[{}();]")
BRACES = re.compile(r"[{}]")


def closing_brace(code, i):
    depth = 0
    for m in BRACES.finditer(code, i):
        depth += 1 if m.group(0) == "{" else -1
        if depth == 0:
            return m.start()
    return len(code)


def render(code, spans):
    """A declaration's text, each block inside it shown as {}."""
    return " {} ".join(code[a:b] for a, b in spans)


def namespace_scope(code, declarations_too=True):
    """The namespaces opened, (position, path), an unnamed one as the component "", and every
    declaration at namespace scope, (position, spans of its text outside the blocks it holds,
    whether it is a function defined with a body)."""
    opened, declarations, stack = [], [], []
    path, spans, start, paren, i = (), [], 0, 0, 0

    def finish(end, body=False):
        nonlocal spans, start
        spans.append((start, end))
        if any(code[a:b].strip() for a, b in spans):
            first = next(a + len(code[a:b]) - len(code[a:b].lstrip()) for a, b in spans if code[a:b].strip())
            declarations.append((first, spans, body))
        spans = []

    while True:
        m = TOKENS.search(code, i)
        if not m:
            break
        c, j = m.group(0), m.start()
        i = j + 1
        if c == "(":
            paren += 1
        elif c == ")":
            paren = max(paren - 1, 0)
        elif c == ";":
            if not paren:
                finish(j)
                start = j + 1
        elif c == "}":
            # Closes a namespace or linkage block: what is left before it is a declaration too.
            finish(j)
            start, paren = j + 1, 0
            if stack:
                path = stack.pop()
        else:
            head = render(code, spans + [(start, j)])
            ns = NAMESPACE_HEAD.match(head) if not paren else None
            if ns or (not paren and re.fullmatch(r"\s*extern\s*", head)):
                stack.append(path)
                if ns:
                    names = re.sub(r"\binline\b|\s", "", ns.group(1) or "").split("::")
                    path = path + tuple(names)
                    opened.append((start + len(head) - len(head.lstrip()), path))
                spans, start = [], j + 1
                continue
            k = closing_brace(code, j)
            spans.append((start, j))
            start = i = k + 1
            if declarations_too and not paren and is_function_head(head):
                spans.append((start, start))
                finish(start, body=True)
    finish(len(code))
    return opened, declarations


def strip_prefix(text):
    """The declaration without template heads, attributes and operator names, which hold the
    brackets and signs that would be misread as its own."""
    text = re.sub(r"\[\[.*?\]\]|\balignas\s*\([^()]*\)", " ", text)
    text = re.sub(r"\boperator\s*(?:\(\s*\)|\[\s*\]|[^\w\s(]+)", " operator ", text)
    while True:
        m = re.match(r"\s*template\s*<", text)
        if not m:
            return text.strip()
        depth, j = 1, m.end()
        while j < len(text) and depth:
            depth += {"<": 1, ">": -1}.get(text[j], 0)
            j += 1
        text = text[j:]


def top_level(text):
    """The text with what brackets hold left out, the brackets kept."""
    out, depth = [], 0
    for ch in text:
        if ch in "(<":
            depth += 1
            if depth == 1:
                out.append(ch)
        elif ch in ")>" and depth:
            depth -= 1
            if depth == 0:
                out.append(ch)
        elif not depth:
            out.append(ch)
    return "".join(out)


def declarator_part(text):
    """The declaration before its initializer (the first `=` outside parentheses)."""
    depth = 0
    for k, ch in enumerate(text):
        depth += {"(": 1, ")": -1}.get(ch, 0)
        if ch == "=" and not depth and text[k - 1:k] not in ("=", "<", ">", "!") and text[k + 1:k + 2] != "=":
            return text[:k]
    return text


def parenthesised(text):
    """What the first parentheses outside angle brackets hold (what brackets inside them hold left
    out)."""
    angle = 0
    for j, ch in enumerate(text):
        if ch == "<":
            angle += 1
        elif ch == ">" and angle:
            angle -= 1
        elif ch == "(" and not angle:
            depth = 0
            for k in range(j, len(text)):
                depth += {"(": 1, ")": -1}.get(text[k], 0)
                if not depth:
                    return top_level(text[j + 1:k])
            return top_level(text[j + 1:])
    return ""


def is_function_head(head):
    text = strip_prefix(head)
    if re.match(r"(?:struct|class|union|enum)\b", text):
        return False
    part = declarator_part(text)
    return part == text and "(" in top_level(part)


NOT_VARIABLES = {"using", "typedef", "static_assert", "friend", "namespace", "template", "extern", "concept",
                 "asm", "export"}


def variable_words(text):
    """The words of a namespace-scope declaration before its initializer where it declares a
    variable, or None where it declares something else (a function, a type, an alias, a macro's
    invocation)."""
    text = strip_prefix(text)
    part = top_level(declarator_part(text))
    words = IDENT.findall(part)
    # `extern` declares a variable defined elsewhere, unless it has an initialiser: then it defines it.
    if not words or (words[0] in NOT_VARIABLES and not (words[0] == "extern" and part != text)):
        return None
    if words[0].isupper() and "(" in part:
        # A macro's invocation (a test, a suite of cases): what it declares is the macro's.
        return None
    if words[0] in ("struct", "class", "union", "enum"):
        # A class or enumeration, defined or declared, is a variable only with a declarator after it.
        after = part.rsplit("{}", 1)[1] if "{}" in part else re.sub(
            r"^(?:enum\s+(?:class|struct)|struct|class|union|enum)\s+[\w:]+(?:<>)?\s*(?::[\w:\s<>,]*)?", "", part)
        if not IDENT.search(after):
            return None
    elif "(" in part and (declarator_part(text) == text or re.fullmatch(r"=\s*(?:delete|default)\s*",
                                                                          text[len(declarator_part(text)):])):
        # A function, unless the parentheses hold values: a variable initialised by them.
        inside = parenthesised(declarator_part(text))
        items = inside.split(",") if inside else []
        if not any(not item.strip() or re.match(r"\s*(?:[-+]?[\d.]|true\b|false\b|nullptr\b)", item)
                   for item in items):
            return None
    return words


def namespace_state(text):
    """Why a declaration at namespace scope of a test-support header is state that each file
    compiled alone has a copy of and a unit one for all its files, or None. A variable is inline or
    constexpr: a `const` one has internal linkage, a copy in each translation unit, and its value
    may still hold state (a pointer to a vector, a lambda with a static counter)."""
    words = IDENT.findall(top_level(declarator_part(strip_prefix(text))))
    if not words or (words[0] in NOT_VARIABLES and words[0] != "extern"):
        return None
    if "static" in words:
        return "a namespace-scope static in a test-support header"
    words = variable_words(text)
    if words is None or "inline" in words or "constexpr" in words:
        return None
    return "a namespace-scope variable neither inline nor constexpr in a test-support header"


def definition_not_inline(text):
    """Why a function defined at namespace scope of a test-support header is defined once per
    translation unit, or None. Only an inline, constexpr or consteval function or a template (not an
    explicit specialisation) may be defined in every file that includes the header: any other links
    only while all its users are compiled as one unit."""
    head = re.sub(r"^\s*(?:\[\[.*?\]\]\s*)*", "", text)
    template = re.match(r"template\s*<\s*(\S)", head)
    if template and template.group(1) != ">":
        return None
    words = IDENT.findall(top_level(strip_prefix(text)))
    if not words or words[0].isupper() or {"inline", "constexpr", "consteval", "static"} & set(words):
        return None
    return "a function defined in a test-support header without inline: it links only while every file " \
           "that includes the header is in one unit"


def dynamic_thread_local(text):
    """Why a namespace-scope thread_local may run its initialiser with others of the unit, or None:
    the compiler initialises all of a translation unit's dynamic thread_local variables together,
    on the first use of any. One that is constinit or constexpr has no initialiser that runs."""
    words = variable_words(text)
    if words and "thread_local" in words and not {"constinit", "constexpr"} & set(words):
        return "a namespace-scope thread_local neither constinit nor constexpr: a unit initialises all its " \
               "files' ones on the first use of any"
    return None


PER_UNIT_MACROS = re.compile(r"__(?:COUNTER|BASE_FILE|INCLUDE_LEVEL)__\b")
# Digraphs: %: is #, <% and %> are braces, <: and :> brackets (<:: before a name is < ::).
DIGRAPHS = re.compile(r"%:|<%|%>|<:(?!:[^:>])|:>")
C_LINKAGE = re.compile(r'extern\s*"C"')
ASM_LABELS = re.compile(r"(?:asm|__asm|__asm__)\b")
# How the prelude reads an include line (cmake/TestPrelude.cmake).
PRELUDE_INCLUDE = re.compile(r'[ \t]*#[ \t]*include[ \t]*[<"]')
SPLICE = re.compile(r"\\[ \t]*$")
BRACKETS = re.compile(r"[{}()\[\]]")


def includes_not_at_file_scope(code, found, where):
    """(line, reason) of every include inside braces, parentheses or brackets. `code` is the text
    with literals and directives blanked, so only the brackets the compiler reads are counted. The
    prelude includes what a source includes at file scope, where a braced initialiser's rows break
    both builds; the check itself reads every file it includes as code at file scope."""
    why = "the check reads an included file as code at file scope" if where == "a test-support header" else \
        "the prelude includes it at file scope, ahead of the file's code"
    lines = [line for line, name, _, _ in found if name in ("include", "include_next", "import")]
    if not lines:
        return []
    starts = [0]
    for m in re.finditer("\n", code):
        starts.append(m.end())
    problems, depth, tokens = [], 0, BRACKETS.finditer(code)
    token = next(tokens, None)
    for line in sorted(lines):
        start = starts[min(line, len(starts)) - 1]
        while token is not None and token.start() < start:
            depth += 1 if token.group(0) in "{([" else -1
            token = next(tokens, None)
        if depth > 0:
            problems.append((line, f"an include not at file scope (inside braces, parentheses or brackets) in {where}: {why}"))
    return problems


def spellings(text, code, found, where):
    """What the compiler reads otherwise than the check or the prelude: macros that count or name
    per translation unit, digraphs, line splices outside a directive (a `//` comment continued onto
    the next line), and includes the prelude does not see."""
    problems = [(line_of(code, m.start()), f"'{m.group(0)}' counts or names per translation unit, not per file, "
                 f"in {where}") for m in word_matches(PER_UNIT_MACROS, code)]
    problems += [(line_of(code, m.start()), f"the digraph '{m.group(0)}' in {where}: the check reads "
                  "'#', braces and brackets only as written") for m in DIGRAPHS.finditer(code)]
    lines = text.split("\n")
    continued = {k for _, _, _, spans in found for k in spans[:-1]}
    problems += [(k + 1, f"a line continued by a backslash outside a directive in {where}: the check reads "
                  "lines as written") for k, line in enumerate(lines) if SPLICE.search(line) and k not in continued]
    for line, name, rest, spans in found:
        if name in ("include_next", "import"):
            problems.append((line, f"#{name} in {where}: the prelude does not follow it"))
        elif name == "include" and (len(spans) > 1 or not PRELUDE_INCLUDE.match(lines[spans[0]])):
            problems.append((line, f"an include the prelude does not read (a computed one, or continued onto the "
                                   f"next line) in {where}"))
    return problems


def linkage_names(text, code):
    """C language linkage and asm labels: names that ignore namespaces, so two files' ones collide
    in a unit."""
    found = [m.start() for m in word_matches(C_LINKAGE, text) if code.startswith("extern", m.start())]
    found += [m.start() for m in word_matches(ASM_LABELS, code)]
    return [(line_of(code, pos), "extern \"C\" or an asm label in a test file: such a name ignores the file's "
             "namespace and collides with another file's in a unit") for pos in sorted(found)]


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


class Tree:
    """What the rule reads of the whole tree: the namespaces the engine and the test-support
    headers open (those a test file's namespace may sit in) and the shared support namespaces."""

    def __init__(self, engine_paths, header_paths):
        self.enclosing = {p[:k] for p in engine_paths | header_paths for k in range(1, len(p) + 1)}
        self.support = set(SUPPORT_NAMESPACES) | {c for p in header_paths for c in p if c.startswith("test_")}


def opened_namespaces(text):
    code = blank_literals(text)
    return namespace_scope(without_directives(code, directives(code)), declarations_too=False)[0]


def check_test_file(path, text, own, tree):
    problems = []
    project, leaf = own.split("::") if own else ("", "")
    code = blank_literals(text)
    found = directives(code)
    for line, name, rest, _ in found:
        if name in ("define", "undef", "pragma"):
            problems.append((line, f"#{name} in a test file"))
    where = "a test file" if own else "a test-support source"
    problems += pragma_operators(code, "a test file")
    problems += spellings(text, code, found, where)
    problems += [(line, f"'{name}' names another test file's namespace, which only a unit holding that file "
                        "has") for line, name in foreign_namespaces(code, tree.support | {leaf})]
    if own:
        problems += linkage_names(text, code)
    code = without_directives(code, found)
    problems += includes_not_at_file_scope(code, found, where)
    problems += braces_in_conditional_blocks(code, conditional_blocks(found))
    for pos, _ in specialisations(code):
        problems.append((line_of(code, pos), "a template specialisation in a test file"))
    for pos, spans, _ in namespace_scope(code)[1]:
        text_of = render(code, spans)
        reason = dynamic_thread_local(text_of)
        if reason:
            problems.append((line_of(code, pos), reason))
    if not own:
        return problems
    if leaf in tree.support:
        m = re.search(r"\bnamespace\s+[\w:\s]*\b" + leaf + r"\s*\{", code)
        problems.append((line_of(code, m.start()) if m else 1,
                         f"the file's namespace {own} is a shared support namespace: rename the file"))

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
            enclosing = tuple(name.split("::")[:-1])
            if enclosing not in tree.enclosing | {(project,)}:
                problems.append((line_of(code, i), f"namespace {name}: the file's namespace sits in "
                                 f"{'::'.join(enclosing)}, which neither the engine nor a test-support header opens"))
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


def check_header(path, text, tree):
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
    problems += pragma_operators(code, "a test-support header")
    problems += spellings(text, code, found, "a test-support header")
    problems += [(line, f"'{name}' names a test file's namespace, which only a unit holding that file has")
                 for line, name in foreign_namespaces(code, tree.support)]
    code = without_directives(code, found)
    problems += includes_not_at_file_scope(code, found, "a test-support header")
    blocks = conditional_blocks(found, guard=True)
    problems += braces_in_conditional_blocks(code, blocks)
    own_classes = set(re.findall(r"\b(?:struct|class|union)\s+(\w+)\s*(?:final\s*)?[:{]", code))
    for pos, args in specialisations(code):
        if not own_classes & set(IDENT.findall(args)):
            problems.append((line_of(code, pos), "a specialisation of no class this header defines"))
    opened, declarations = namespace_scope(code)
    for pos, path_opened in opened:
        if path_opened[-1] == "":
            problems.append((line_of(code, pos), "an unnamed namespace in a test-support header"))
    # What a conditional block holds may be left out by the compiler: a declaration is judged as
    # read whole and as read without it.
    certain = blank_lines(code, blocks)
    for pos, spans, body in declarations:
        whole, kept = render(code, spans), render(certain, spans)
        reason = namespace_state(whole) or namespace_state(kept) or dynamic_thread_local(whole)
        if not reason and (body or re.search(r"=\s*default\s*$", whole)):
            reason = definition_not_inline(whole) or definition_not_inline(kept)
        if reason:
            problems.append((line_of(code, pos), reason))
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
            else:
                # Whatever its extension, a file here may be included by a test file.
                headers.append(os.path.join(folder, f))
    test_files.sort()
    headers.sort()
    texts, unreadable = {}, []
    for path in test_files + support + headers:
        try:
            with open(path, encoding="utf-8") as f:
                texts[path] = f.read()
        except UnicodeDecodeError as error:
            unreadable.append(f"{os.path.relpath(path, root)}:1: not UTF-8 text (byte {error.start}): every file under "
                              "tests/cpp is read as a test source or header")
    test_files = [p for p in test_files if p in texts]
    support = [p for p in support if p in texts]
    headers = [p for p in headers if p in texts]
    engine = set()
    for folder, _, files in os.walk(os.path.join(root, "src")):
        for f in files:
            if f.endswith((".hpp", ".h", ".cpp")):
                with open(os.path.join(folder, f), encoding="utf-8") as source:
                    engine |= {p for _, p in opened_namespaces(source.read())}
    tree = Tree(engine, {p for h in headers for _, p in opened_namespaces(texts[h])})
    names = namespace_names(test_files, tests_dir)
    messages = sorted(unreadable)
    for path in test_files + sorted(support) + headers:
        if path in names or path.endswith(".cpp"):
            problems = check_test_file(path, texts[path], names.get(path), tree)
        else:
            problems = check_header(path, texts[path], tree)
        rel = os.path.relpath(path, root)
        messages += [f"{rel}:{line}: {reason}" for line, reason in sorted(problems, key=lambda p: p[0])]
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
