#!/usr/bin/env python3
"""Groups C++ sources into unity translation units that compile as each file does alone.

Compiling several files as one translation unit shares the parse of the headers they include
(for the test files, the test framework and the engine: most of their compile time). In one unit a
file sees what the files before it declared and included, which can change what it means without
an error: a test's helper `box(int, ...)` in an anonymous namespace would win an overload over the
engine's `box` in the next file, and a header one file includes may add an overload another file
never saw. So two files share a unit only when neither looks up a name that the other, or a header
the other includes, declares as something it does not already know by that name:

- what a name stands for: a type or namespace is one entity wherever declared; a function or
  variable is told apart by the file that declares it (overloads from two headers are two
  entities, a helper in an anonymous namespace is its file's own); a using-declaration stands for
  its target, a function defined outside an anonymous namespace for the declaration in its header;
- what a file looks up: every unqualified name in it (members and names qualified by another
  namespace or class are out of reach), and the names the project headers it includes call (a call
  there may find a new overload by argument lookup);
- a using-directive the other file lacks brings its namespace's names in too; a file that defines a
  macro, an operator in an unnamed namespace or a `using enum` at namespace scope compiles alone;
- an outside header (standard library, third party) that only one of the files includes, directly
  or through its project headers, may declare any name at global scope, and any macro, in the
  files the compiler reads for it that the other file does not read anyway (through its own
  outside headers or the precompiled header): the other file must look up none of them (none of
  their identifiers at all, when it has a using-directive of a namespace not the project's).
  Without a compiler to tell those names, such files are kept apart.

The names come from a small scanner over the tokens (comments, strings and preprocessor lines
removed) that keeps declarations at namespace scope and skips the bodies of functions and classes.
Where it cannot tell, it keeps files apart.

Usage: unity_groups.py SIZE ROOT LIST_FILE [--compiler CXX --flags F;F --precompiled H;H --cache FILE]
  LIST_FILE names one source per line; ROOT is the source tree (its src/ and tests/cpp/ resolve
  includes). Prints a CMake list "file;group;file;group..." of the files that share a unit, in
  groups of at most SIZE files taken first fit in path order; a file left out compiles alone.
  The compiler, with the target's language and include flags, tells the names of outside headers;
  the target's precompiled headers are seen by every file.
"""

import argparse
import json
import os
import re
import subprocess
from concurrent.futures import ThreadPoolExecutor

TOKEN = re.compile(r"""
    (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*(?:.|\n)*?\*/)
  | (?P<number>\.?\d(?:[\w.]|'(?=\w)|[eEpP][+-])*)
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<punct>::|->|>>|.)
""", re.VERBOSE)

# Preprocessor lines, with their continuations; the conditional branches themselves are all scanned.
PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n\\]|\\.)*", re.MULTILINE | re.DOTALL)
DEFINE = re.compile(r"^[ \t]*#[ \t]*define\b", re.MULTILINE)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
OUTSIDE_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*<([^>]+)>', re.MULTILINE)
# Names reserved to the implementation everywhere; a program's own names cannot be among them.
RESERVED = re.compile(r"__|_[A-Z]")
LINE_MARKER = re.compile(r'^# \d+ "([^"]*)"', re.MULTILINE)
MACRO = re.compile(r"^#[ \t]*define[ \t]+([A-Za-z_]\w*)", re.MULTILINE)
SCOPE_TOKEN = re.compile(r""""(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|[A-Za-z_]\w*|[{};()*]""")


def names_by_file(output):
    """The names of the preprocessor's `output` by the file each line comes from (its line
    markers): file -> (identifiers at global scope, every identifier), macros counted as both. At
    global scope means outside every namespace, class and function body (`extern "C"` blocks and
    unscoped enumerations are global), and not a parameter (a name in parentheses counts only as a
    pointer declarator, `(*name)`); a namespace's own name is one entity wherever it is declared.
    After a using-directive at global scope, every identifier counts."""
    stack = []  # per open block: whether the names in it are still global
    pending = None  # what the next "{" opens: "namespace", "extern", "enum" or "scoped"
    parens = 0  # open parentheses at the current brace level
    previous = before = ""
    everything = False
    current = ""
    out = {}
    for line in output.splitlines():
        if line.startswith("#"):
            marker = LINE_MARKER.match(line)
            if marker:
                current = marker.group(1)
            else:
                macro = MACRO.match(line)
                if macro:
                    for names in out.setdefault(current, (set(), set())):
                        names.add(macro.group(1))
            continue
        at_global, every = out.setdefault(current, (set(), set()))
        for t in SCOPE_TOKEN.findall(line):
            if t == "{":
                stack.append(pending in ("extern", "enum"))
                pending, parens = None, 0
            elif t == "}":
                if stack:
                    stack.pop()
                pending, parens = None, 0
            elif t == ";":
                pending, parens = None, 0
            elif t == "(":
                parens += 1
            elif t == ")":
                parens = max(0, parens - 1)
            elif t == "*":
                pass
            elif t[0] in "\"'":
                if previous == "extern":
                    pending = "extern"
            else:
                if t == "namespace":
                    everything = everything or (previous == "using" and all(stack))
                    pending = "namespace"
                elif t == "enum":
                    pending = "enum"
                elif t in ("class", "struct") and previous == "enum":
                    pending = "scoped"
                every.add(t)
                declared = previous != "namespace" and (parens == 0 or (previous == "*" and before == "("))
                if everything or (all(stack) and declared):
                    at_global.add(t)
            before, previous = previous, t
    if everything:
        for at_global, every in out.values():
            at_global |= every
    return {f: ({t for t in g if not RESERVED.match(t)}, {t for t in e if not RESERVED.match(t)})
            for f, (g, e) in out.items()}


CPP_KEYWORDS = set("""alignas alignof auto bool break case catch char char8_t char16_t char32_t class
    const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default
    delete do double dynamic_cast else enum explicit export extern false float for friend goto if
    inline int long mutable namespace new noexcept nullptr operator private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert static_cast
    struct switch template this thread_local throw true try typedef typeid typename union unsigned
    using virtual void volatile wchar_t while final override""".split())
# Test framework macros that define what the framework names itself (class names of test cases
# are global, so equal ones are already an error of the linked program).
TEST_MACROS = {"TEST", "TEST_F", "TEST_P", "TYPED_TEST", "TYPED_TEST_P", "TYPED_TEST_SUITE",
               "TYPED_TEST_SUITE_P", "REGISTER_TYPED_TEST_SUITE_P",
               "GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST"}


def unqualified(tokens, k):
    """Whether tokens[k] is a name looked up from its scope: not a member, nor qualified by another
    namespace or class."""
    if not is_ident(tokens[k]):
        return False
    before = tokens[k - 1] if k > 0 else ""
    if before in (".", "->"):
        return False
    return not (before == "::" and k > 1 and is_ident(tokens[k - 2]) and tokens[k - 2] != "tessel")


class Group:
    """A bracketed run of tokens, kept as one token by the statement scanner."""

    def __init__(self, opener, inner):
        self.opener = opener
        self.inner = inner


def tokens_of(text):
    text = PREPROCESSOR.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    out = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ("line_comment", "block_comment") or m.group(0).isspace():
            continue
        if kind in ("raw", "string", "char"):
            out.append('""')
        elif kind == "punct" and m.group(0) == ">>":
            out.extend([">", ">"])
        else:
            out.append(m.group(0))
    return out


def is_ident(t):
    return isinstance(t, str) and (t[0].isalpha() or t[0] == "_") and t not in CPP_KEYWORDS


def match(tokens, i):
    """Index after the bracket closing the one at tokens[i]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = [pairs[tokens[i]]]
    i += 1
    while i < len(tokens) and stack:
        t = tokens[i]
        if t in pairs:
            stack.append(pairs[t])
        elif t == stack[-1]:
            stack.pop()
        i += 1
    return i


def initializer(stmt):
    """Whether a statement holds an `=` of its own, not one of an operator's name (`operator==`,
    `operator<=`, `operator=`)."""
    for k, t in enumerate(stmt):
        if t == "=" and "operator" not in stmt[max(0, k - 3):k]:
            return True
    return False


def strip_prefix(stmt):
    """Drops template heads and attributes from the front of a statement."""
    while stmt:
        if stmt[0] == "template" and len(stmt) > 1 and stmt[1] == "<":
            depth, j = 0, 1
            while j < len(stmt):
                if stmt[j] == "<":
                    depth += 1
                elif stmt[j] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            stmt = stmt[j + 1:]
        elif isinstance(stmt[0], Group) and stmt[0].opener == "[":
            stmt = stmt[1:]
        elif stmt[0] in ("inline", "static", "constexpr", "const", "extern", "thread_local",
                         "constinit", "consteval", "typename", "export"):
            stmt = stmt[1:]
        else:
            break
    return stmt


class FileNames:
    """What a file declares at namespace scope, every identifier it uses, its using-directives."""

    def __init__(self, text):
        # A file that defines a macro could change the headers the files after it include, or
        # lose its definition to theirs: it compiles alone.
        self.alone = DEFINE.search(text) is not None
        self.text = text
        self.tokens = tokens_of(text)
        # Member names and names qualified by another namespace or class are out of reach of
        # another file's namespace-scope names.
        self.used = {t for k, t in enumerate(self.tokens) if unqualified(self.tokens, k)}
        self.declared = set()
        self.decls = []             # (name, namespace path, in an unnamed namespace, kind, target)
        self.directives = set()
        self.namespaces = []        # open namespaces, innermost last ("" when unnamed)
        self._scan()

    def _add(self, name, kind, target=None):
        """Records a declaration at namespace scope: a "type", "namespace", "value" (function,
        variable, enumerator) or "using" declaration of `target`."""
        if name in CPP_KEYWORDS:
            return
        self.declared.add(name)
        path = "::".join(n for n in self.namespaces if n)
        self.decls.append((name, path, "" in self.namespaces, kind, target))

    def _declare(self, stmt):
        stmt = strip_prefix(stmt)
        if not stmt:
            return
        head = stmt[0]
        if head in TEST_MACROS:
            return
        if head == "INSTANTIATE_TEST_SUITE_P":
            # Generators named after prefix and suite are file-local (static) functions.
            args = stmt[1].inner if len(stmt) > 1 and isinstance(stmt[1], Group) else []
            self._add("instantiation:" + " ".join(t for t in args[:3] if isinstance(t, str)), "value")
            return
        if head == "using":
            if len(stmt) > 1 and stmt[1] == "namespace":
                self.directives.add("".join(t for t in stmt[2:] if isinstance(t, str)))
            elif len(stmt) > 1 and stmt[1] == "enum":
                # The enumerators it brings in are not known here.
                self.alone = True
            elif "=" in stmt:
                self._add(stmt[1], "type")
            else:
                # A using-declaration names what is declared elsewhere.
                target = "".join(t for t in stmt[1:] if isinstance(t, str)).removeprefix("::")
                names = [t for t in stmt if is_ident(t)]
                self._add(names[-1], "using", target.removeprefix("tessel::"))
            return
        if head == "namespace":  # alias
            if len(stmt) > 1 and is_ident(stmt[1]):
                self._add(stmt[1], "type")
            return
        if head == "typedef":
            names = [t for t in stmt if is_ident(t)]
            if names:
                self._add(names[-1], "type")
            for g in stmt:
                if isinstance(g, Group) and g.opener == "(":
                    for t in g.inner:
                        if is_ident(t):
                            self._add(t, "type")
            return
        if head in ("struct", "class", "union", "enum"):
            rest = [t for t in stmt[1:] if is_ident(t) and t not in ("class", "struct", "final")]
            if rest:
                self._add(rest[0], "type")
            # Declarators after the body: `struct X {...} x;`
            if "{}" in stmt:
                after = stmt[stmt.index("{}") + 1:]
                for t in after:
                    if is_ident(t):
                        self._add(t, "value")
            return
        if any(t == "operator" for t in stmt if isinstance(t, str)):
            # An operator private to the file would be found by every expression after it; one
            # outside an unnamed namespace is the one a header declares, as for functions.
            if "" in self.namespaces:
                self.alone = True
            return
        top = list(stmt)
        eq = top.index("=") if "=" in top else len(top)
        at = None
        for k, t in enumerate(top[:eq]):
            if isinstance(t, Group) and t.opener == "(" and k > 0 and is_ident(top[k - 1]):
                at = k - 1
                break
        else:
            names = [k for k in range(eq) if is_ident(top[k])]
            if names:
                at = names[-1]
        # `Type::member` defines what a class or namespace declared elsewhere.
        if at is not None and not (at > 0 and top[at - 1] in ("::", "~")):
            self._add(top[at], "value")
        # Further declarators: `, name =`, `, name{...}`, `, name;`
        for k in range(eq, len(top) - 1):
            if top[k] == "," and is_ident(top[k + 1]) and \
                    (k + 2 == len(top) or top[k + 2] in ("=", "{}") or
                     (isinstance(top[k + 2], Group) and top[k + 2].opener == "[")):
                self._add(top[k + 1], "value")

    def _scan(self):
        tokens, i, stmt = self.tokens, 0, []
        while i < len(tokens):
            t = tokens[i]
            if t == "}":
                if self.namespaces:
                    self.namespaces.pop()
                stmt, i = [], i + 1
            elif t == ";":
                self._declare(stmt)
                stmt, i = [], i + 1
            elif t in ("(", "["):
                j = match(tokens, i)
                stmt.append(Group(t, tokens[i + 1:j - 1]))
                i = j
            elif t == "{":
                plain = [s for s in stmt if isinstance(s, str)]
                if "namespace" in plain[:2] and "=" not in plain:
                    named = [p for p in plain if is_ident(p) and p not in ("inline", "namespace")]
                    # A namespace is a name too: one that a later file qualifies by would find it.
                    for name in named:
                        self._add(name, "namespace")
                        self.namespaces.append(name)
                    del self.namespaces[len(self.namespaces) - len(named):]
                    self.namespaces.append("::".join(named) if named else "")
                    stmt, i = [], i + 1
                    continue
                if plain[:2] == ["extern", '""']:
                    self.namespaces.append("")
                    stmt, i = [], i + 1
                    continue
                j = match(tokens, i)
                lead = strip_prefix(stmt)
                if lead and lead[0] == "enum" and not (len(lead) > 1 and lead[1] in ("class", "struct")):
                    body, expect = tokens[i + 1:j - 1], True
                    depth = 0
                    for b in body:
                        if b in ("(", "[", "{"):
                            depth += 1
                        elif b in (")", "]", "}"):
                            depth -= 1
                        elif depth == 0 and b == ",":
                            expect = True
                        elif depth == 0 and expect and is_ident(b):
                            self._add(b, "value")
                            expect = False
                is_type = lead and lead[0] in ("struct", "class", "union", "enum")
                has_call = any(isinstance(s, Group) and s.opener == "(" for s in stmt)
                if not is_type and not initializer(stmt) and has_call:
                    self._declare(stmt)  # a function definition
                    stmt = []
                else:
                    stmt.append("{}")
                i = j
            else:
                stmt.append(t)
                i += 1


def included_headers(path, roots, seen):
    """The project headers a file includes, transitively, in the order first met."""
    try:
        text = open(path, encoding="utf-8", errors="replace").read()
    except OSError:
        return
    for inc in INCLUDE.findall(text):
        for base in [os.path.dirname(path)] + roots:
            cand = os.path.normpath(os.path.join(base, inc))
            if os.path.isfile(cand):
                break
        else:
            continue
        if cand not in seen:
            seen.add(cand)
            yield cand
            yield from included_headers(cand, roots, seen)


def entity_name(path, name):
    """A declaration's name as every file spells it, without the package's namespace."""
    full = f"{path}::{name}" if path else name
    return full.removeprefix("::").removeprefix("tessel::")


def entities(names, origin):
    """Name -> what each declaration of a scanned file stands for. Types and namespaces are one
    entity wherever declared; functions and variables are told apart by the file that declares
    them (overloads in two headers are two entities); a using-declaration stands for its target."""
    out = {}
    for name, ns, unnamed, kind, target in names.decls:
        q = entity_name(ns, name)
        if kind == "using":
            e = ("using", target)
        elif unnamed:
            e = ("own", origin, q)
        elif kind in ("type", "namespace"):
            e = (kind, q)
        else:
            e = ("value", origin, q)
        out.setdefault(name, set()).add(e)
    return out


class Headers:
    """Per project header: the names its code calls, and what it declares."""

    def __init__(self, tests_root):
        self.tests_root = tests_root
        self.calls, self.entities, self.outside = {}, {}, {}

    def add(self, path):
        if path in self.calls:
            return
        names = FileNames(open(path, encoding="utf-8", errors="replace").read())
        toks = names.tokens
        calls = {toks[k] for k in range(len(toks) - 1) if toks[k + 1] == "(" and unqualified(toks, k)}
        # Calls of test support to what it declares in its own namespaces find those first; they
        # are not in reach of a file's helpers.
        if path.startswith(self.tests_root):
            calls -= {d[0] for d in names.decls if d[1] not in ("", "tessel")}
        self.calls[path], self.entities[path] = calls, entities(names, path)
        self.outside[path] = set(OUTSIDE_INCLUDE.findall(names.text))


class OutsideHeaders:
    """What an outside header (the standard library's, a third party's) can bring into a unit: the
    files the compiler reads for it, and per file the macros it defines and the identifiers at
    global scope, which is what unqualified lookup reaches from the project's namespace, or every
    identifier, for a file whose using-directives may bring a library's namespaces in. A library's
    own namespaces are otherwise reached by argument lookup only on the library's types, which a
    file using them includes the library's headers for. A file the other side reads as well brings
    it nothing new (its declarations are the same). The compiler preprocesses each header once; the
    names are kept in `cache_path` for as long as the files it read are unchanged."""

    def __init__(self, compiler, flags, precompiled, cache_path=None):
        self.command = [compiler, *flags, "-x", "c++", "-E", "-dD", "-"]
        self.precompiled = list(precompiled)
        self.cache_path = cache_path
        self.cache = {"headers": {}, "files": {}}
        if cache_path and os.path.isfile(cache_path):
            try:
                cache = json.load(open(cache_path, encoding="utf-8"))
                if isinstance(cache.get("headers"), dict) and isinstance(cache.get("files"), dict):
                    self.cache = cache
            except (OSError, ValueError, AttributeError):
                pass
        self.headers = {}  # header -> frozenset of files, or None when the compiler failed
        self.file_names = {}  # file -> (at global scope, every identifier)
        self.base = frozenset()  # the files of the precompiled headers
        self._new = {}

    def _key(self, headers):
        return json.dumps([self.command, headers])

    def _fresh(self, files):
        try:
            return all(os.path.getmtime(f) == self.cache["files"][f]["mtime"] for f in files)
        except (OSError, KeyError, TypeError):
            return False

    def _preprocess(self, headers):
        """The files the compiler reads for `headers` included together, with their names; None
        when it fails on them."""
        key = self._key(headers)
        files = self.cache["headers"].get(key)
        if isinstance(files, list) and self._fresh(files):
            return files, {}
        text = "".join(f"#include <{h}>\n" for h in headers)
        try:
            run = subprocess.run(self.command, input=text, capture_output=True, text=True, check=False)
        except OSError:
            return None
        if run.returncode != 0:
            return None
        names = {f: n for f, n in names_by_file(run.stdout).items() if os.path.isfile(f)}
        return sorted(names), names

    def _record(self, key, result):
        files, names = result
        self.cache["headers"][key] = files
        for f, (at_global, every) in names.items():
            self.cache["files"][f] = {"mtime": os.path.getmtime(f), "global": sorted(at_global),
                                      "every": sorted(every)}

    def resolve(self, headers):
        """Finds the files of every header of `headers` not yet known, several compilers at once."""
        wanted = sorted(set(headers) - set(self.headers) - set(self.precompiled))
        if not wanted:
            return
        jobs = ([self.precompiled] if self.precompiled else []) + [[h] for h in wanted]
        with ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
            results = list(pool.map(self._preprocess, jobs))
        for job, result in zip(jobs, results):
            if result is not None:
                self._record(self._key(job), result)
        if self.precompiled:
            base = results.pop(0)
            self.base = frozenset(base[0]) if base is not None else None
        for h, result in zip(wanted, results):
            self.headers[h] = None if result is None or self.base is None else frozenset(result[0])
        if self.cache_path:
            os.makedirs(os.path.dirname(self.cache_path) or ".", exist_ok=True)
            temporary = f"{self.cache_path}.{os.getpid()}"
            with open(temporary, "w", encoding="utf-8") as out:
                json.dump(self.cache, out)
            os.replace(temporary, self.cache_path)

    def files(self, header):
        """The files the compiler reads for `header`: none for a precompiled one, None when they
        cannot be told."""
        if header in self.precompiled:
            return frozenset()
        return self.headers.get(header)

    def seen(self, headers):
        """The files a file including `headers` reads anyway (the precompiled headers' among them);
        None when one of them cannot be told."""
        out = set(self.base or ())
        for h in headers:
            files = self.files(h)
            if files is None:
                return None
            out |= files
        return frozenset(out)

    def new_names(self, header, seen, every):
        """The names `header` brings to a file that reads `seen` already: at global scope, or every
        one when `every`; None when they cannot be told."""
        files = self.files(header)
        if files is None or seen is None or self.base is None:
            return None
        key = (header, seen, every)
        if key not in self._new:
            slot = "every" if every else "global"
            out = set()
            for f in files - seen:
                entry = self.cache["files"].get(f)
                if entry is None:
                    self._new[key] = None
                    break
                out.update(entry[slot])
            else:
                self._new[key] = frozenset(out)
        return self._new[key]


def scan_files(files, root, outside=None):
    """Scans each file: what every name it declares or its headers declare stands for, the names
    its using-directives bring in, every name it looks up, and the outside headers it and its
    project headers include, with their names when `outside` (an `OutsideHeaders`) can tell them."""
    tests_root = os.path.join(root, "tests", "cpp")
    roots = [os.path.join(root, "src"), tests_root]
    headers = Headers(tests_root)
    info = {}
    for f in files:
        names = FileNames(open(f, encoding="utf-8", errors="replace").read())
        names.visible = names.used | names.declared
        names.outside = set(OUTSIDE_INCLUDE.findall(names.text))
        from_headers = {}
        for h in included_headers(f, roots, set()):
            headers.add(h)
            names.visible |= headers.calls[h]
            names.outside |= headers.outside[h]
            for n, ents in headers.entities[h].items():
                from_headers.setdefault(n, set()).update(ents)
        own = entities(names, f)
        # A using-declaration stands for what the headers declare by its target.
        for n, ents in list(own.items()) + list(from_headers.items()):
            for e in list(ents):
                if e[0] == "using":
                    found = {h for hs in from_headers.values() for h in hs if h[-1] == e[1] and h[0] != "using"}
                    if found:
                        ents.discard(e)
                        ents.update(found)
        # A function the file defines outside an unnamed namespace is the one its headers declare.
        for n, ents in own.items():
            for e in list(ents):
                if e[0] == "value" and any(h[0] == "value" and h[2] == e[2] for h in from_headers.get(n, ())):
                    ents.discard(e)
        names.entities = from_headers
        for n, ents in own.items():
            names.entities.setdefault(n, set()).update(ents)
        # A using-directive makes every name of its namespace visible where it stands.
        names.brought = set()
        for d in names.directives:
            last = d.split("::")[-1]
            for n, ents in names.entities.items():
                if any(e[-1].split("::")[-2:-1] == [last] for e in ents):
                    names.brought.add(n)
        info[f] = names
    if outside is not None:
        outside.resolve({h for names in info.values() for h in names.outside})
    # A using-directive of one of the project's own namespaces brings no library's names in.
    project = {name for table in [names.entities for names in info.values()] for name, ents in table.items()
               if any(e[0] == "namespace" for e in ents)}
    for names in info.values():
        names.headers = outside
        names.seen = outside.seen(names.outside) if outside is not None else None
        names.outside_directives = {d for d in names.directives if d.removeprefix("::").split("::")[0] not in project}
    return info


def clashes(a, b):
    """The names that keep two files apart: a name one of them (or a header it includes) declares,
    that the other looks up and does not already know as the same entities."""
    out = set()
    for x, y in ((a, b), (b, a)):
        for n in x.entities.keys() & y.visible:
            if x.entities[n] - y.entities.get(n, set()):
                out.add(n)
        if not y.directives >= x.directives:
            out |= x.brought & y.visible
        # An outside header only one of them includes may declare what the other looks up; where
        # its names are not known, it keeps them apart.
        for h in x.outside - y.outside:
            names = x.headers.new_names(h, y.seen, bool(y.outside_directives)) if x.headers is not None else None
            if names is None or names & y.visible:
                out.add(f"<{h}>")
    return out


def unity_groups(files, root, size, outside=None):
    """The groups of two or more files, first fit in path order; the other files compile alone.
    Without `outside`, files that include different outside headers are kept apart."""
    files = sorted(files)
    info = scan_files(files, root, outside)
    groups = []
    for f in files:
        if info[f].alone:
            continue
        for g in groups:
            if len(g) < size and not any(clashes(info[f], info[o]) for o in g):
                g.append(f)
                break
        else:
            groups.append([f])
    return [g for g in groups if len(g) > 1]


def main():
    parser = argparse.ArgumentParser(description="Groups C++ sources into unity translation units.")
    parser.add_argument("size", type=int)
    parser.add_argument("root")
    parser.add_argument("list_file")
    parser.add_argument("--compiler", help="the C++ compiler that preprocesses outside headers")
    parser.add_argument("--flags", default="", help="its language and include flags, ';'-separated")
    parser.add_argument("--precompiled", default="", help="the target's precompiled headers, ';'-separated")
    parser.add_argument("--cache", help="file that keeps the names of outside headers")
    args = parser.parse_args()
    files = [line.strip() for line in open(args.list_file) if line.strip()]
    outside = None
    if args.compiler:
        outside = OutsideHeaders(args.compiler, [f for f in args.flags.split(";") if f],
                                 [h for h in args.precompiled.split(";") if h], args.cache)
    out = []
    for k, g in enumerate(unity_groups(files, args.root, args.size, outside)):
        for f in g:
            out += [f, str(k)]
    print(";".join(out), end="")


if __name__ == "__main__":
    main()
