"""The rule that lets the build compile several C++ test files in one translation unit: each file
keeps its names in a namespace of its own and holds nothing another file of the unit could see. A
planted file of each form the check knows to break it is refused, by file and line, and files
within the rule pass."""

import importlib.util
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
spec = importlib.util.spec_from_file_location("check_test_units", ROOT / "tools" / "check_test_units.py")
check_test_units = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_test_units)

HEADER = '#pragma once\n#include "geo/box.hpp"\nnamespace tessel::helpers {\ninline int twice(int v) { return 2 * v; }\n}\n'
# Two shared support namespaces (the second opened by a header only), and a namespace of the engine
# opened nested, in which a file's namespace may sit.
SUPPORT = "#pragma once\nnamespace tessel::test_support {\ninline int zero() { return 0; }\n}\nnamespace tessel::test_shapes {\n}\n"
ENGINE = "#pragma once\nnamespace tessel {\nnamespace layout {\nstruct Cell {};\n}  // namespace layout\n}  // namespace tessel\n"
OWN = "namespace tessel::test_planted {\nnamespace {\n"
END = "}  // namespace\n}  // namespace tessel::test_planted\n"

# (file under tests/cpp, its text, the line refused, a word of the reason)
REFUSED = [
    ("geo/planted_test.cpp",
     '#include "geo/box.hpp"\nnamespace tessel {\nbool operator==(const Box& a, const Box& b) { return a.x0 == b.x0; }\n}\n',
     2, "namespace tessel opened outside"),
    ("geo/planted_test.cpp",
     "namespace tessel {\nnamespace {\nint unrelated() { return 0; }\n}\nstatic Box box(int a, int b, int c, int d);\n}\n",
     1, "namespace tessel opened outside"),
    ("geo/planted_test.cpp",
     '#include "geo/box.hpp"\n\nnamespace tessel {\nBox box(long x0, long y0, long x1, long y1 = 0);\n}\n',
     3, "namespace tessel opened outside"),
    ("geo/planted_test.cpp", "#include <cmath>\nusing namespace std;\n" + OWN + "float root(float v) { return sqrt(v); }\n" + END,
     2, "using-directive outside"),
    ("geo/planted_test.cpp", '#include "support/helpers.hpp"\n\n\nusing namespace tessel::helpers;\n' + OWN + END,
     4, "using-directive outside"),
    ("geo/planted_test.cpp", "#pragma pack(push, 1)\n" + OWN + "struct Packed { char c; int i; };\n" + END,
     1, "#pragma"),
    ("geo/planted_test.cpp", "#undef NDEBUG\n#include <cassert>\n" + OWN + END, 1, "#undef"),
    ("geo/planted_test.cpp", OWN + "#define SQUARE(x) ((x) * (x))\n" + END, 3, "#define"),
    ("support/planted.hpp", "#pragma once\n#define EXPECT_VALID(box) EXPECT_TRUE(valid(box))\n", 2, "'valid'"),
    ("support/planted.hpp", "#pragma once\n#define EXPECT_TWICE(v) \\\n    EXPECT_EQ(twice(v), 2 * (v))\n", 2, "'twice'"),
    ("geo/planted_test.cpp", '#include "geo/trait.hpp"\n' + OWN + "}\ntemplate <>\nstruct Trait<float> { static constexpr int value = 2; };\n}\n",
     5, "specialisation"),
    ("geo/planted_test.cpp", OWN + "template <typename T>\nstruct Local {};\ntemplate <typename T>\nstruct Local<T*> {};\n" + END,
     5, "specialisation"),
    ("support/planted.hpp", '#pragma once\n#include "geo/trait.hpp"\nnamespace tessel {\ntemplate <>\nstruct Trait<float> {};\n}\n',
     4, "specialisation of no class"),
    ("geo/planted_test.cpp", "namespace tessel::test_other {\nint f();\n}\n", 1, "outside the file's own namespace"),
    ("geo/planted_test.cpp", OWN + END + "namespace fs = std::filesystem;\n", 5, "'namespace'"),
    ("geo/planted_test.cpp", OWN + END + "TEST(Planted, OutsideTheNamespace) {}\n", 5, "'TEST'"),
    # A test-support source compiles alone, in its header's namespace, but holds no macro either.
    ("geo/kernel_support.cpp", '#include "support/helpers.hpp"\n#define TWICE(v) twice(v)\n', 2, "#define"),
    # The file's namespace under another file's: in a unit, lookup climbs into that file's names.
    ("geo/planted_test.cpp", "namespace tessel::test_other::test_planted {\nint f();\n}\n", 1, "sits in tessel::test_other,"),
    ("geo/planted_test.cpp", "namespace tessel::layout::test_cell::test_planted {\nint f();\n}\n", 1,
     "sits in tessel::layout::test_cell,"),
    ("geo/planted_test.cpp", "namespace tessel::solver::test_planted {\nint f();\n}\n", 1, "neither the engine"),
    # Another file's names: compiled alone, the file does not compile.
    ("geo/planted_test.cpp", OWN + "int four() { return test_other::square(2); }\n" + END, 3, "'test_other' names another"),
    ("geo/planted_test.cpp", OWN + "\nint four() { return ::tessel::test_other::square(2); }\n" + END, 4, "'test_other'"),
    ("geo/planted_test.cpp", OWN + "using namespace test_other;\n" + END, 3, "'test_other'"),
    ("geo/planted_test.cpp", OWN + "namespace other = tessel::test_other;\n" + END, 3, "'test_other'"),
    ("support/planted.hpp", "#pragma once\n#define EXPECT_SQUARE(v) EXPECT_EQ(::tessel::test_other::square(v), (v) * (v))\n",
     2, "'test_other' names a test file's namespace"),
    # The pragma operator, which changes layouts or floating-point rules of every later file.
    ("geo/planted_test.cpp", OWN + '_Pragma("pack(1)")\nstruct Packed { char c; int i; };\n' + END, 3, "_Pragma in a test file"),
    ("geo/planted_test.cpp", OWN + 'int f() { return 1; }\n_Pragma("GCC optimize(\\"fast-math\\")")\n' + END, 4, "_Pragma"),
    ("support/planted.hpp", '#pragma once\n#define PACKED _Pragma("pack(1)")\n', 2, "_Pragma in a test-support header"),
    ("support/planted.hpp", '#pragma once\n_Pragma("GCC optimize(\\"fast-math\\")")\n', 2, "_Pragma"),
    # State in a header: alone each file has a copy of its own, in a unit the files share one.
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nnamespace {\nint calls = 0;\n}\n}\n", 3, "unnamed namespace"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstatic int calls = 0;\n}\n", 3, "namespace-scope static"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\n\nstatic int next() { static int calls = 0; return ++calls; }\n}\n",
     4, "namespace-scope static"),
    ("support/planted.hpp", "#pragma once\n#include <vector>\nnamespace tessel::helpers {\nstd::vector<int> seen;\n}\n", 4,
     "neither inline nor constexpr"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nconst char* last_name = nullptr;\n}\n", 3, "neither inline"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstruct Tally { int n; } tally;\n}\n", 3, "neither inline"),
    ("support/planted.hpp", "#pragma once\n\nint calls = 0;\n", 3, "neither inline"),
    ("support/planted.hpp", "#pragma once\n#include <string>\nnamespace tessel::helpers {\nstd::string last_name(8, 'x');\n}\n", 4,
     "neither inline"),
    # What a conditional block holds may be left out: `inline` there makes nothing inline.
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\n#if 0\ninline\n#endif\nint calls = 0;\n}\n", 4,
     "neither inline"),
    # A file's name that gives it a shared support namespace, which it would add overloads to.
    ("geo/support_test.cpp", "namespace tessel::test_support {\nint weight(int v) { return 10 * v; }\n}\n", 1,
     "shared support namespace"),
    ("geo/shapes_test.cpp", "#include <vector>\n\nnamespace tessel::test_shapes {\n}\n", 3, "shared support namespace"),
    # Braces the compiler may not see: the check would read another nesting than the compiler.
    ("geo/planted_test.cpp", "namespace tessel::test_planted {\n#if 0\n{\n#endif\n}\nnamespace tessel {\n"
                             "int scale(int v) { return 5 * v; }\n}\n#if 0\n}\n#endif\n", 3, "brace inside a conditional"),
    ("geo/planted_test.cpp", OWN + "#ifdef __linux__\nint f() { return 1; }\n#endif\n" + END, 4, "brace inside a conditional"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\n#ifdef NDEBUG\n}\nnamespace tessel {\n#endif\n"
                            "inline long twice(long v) { return 2 * v; }\n}\n", 4, "brace inside a conditional"),
    ("support/planted.hpp", "#ifndef PLANTED_HPP\n#define PLANTED_HPP\nnamespace tessel::helpers {\n#if 0\n{\n#endif\n}\n#endif\n",
     5, "brace inside a conditional"),
    # Macros that count or name per translation unit: a unit gives its second file other values.
    ("support/planted.hpp", "#pragma once\n#define FRESH_ID() (__COUNTER__)\n", 2, "'__COUNTER__' counts or names per"),
    ("support/planted.hpp", "#pragma once\n#define OUTPUT_FOLDER() ::tessel::helpers::folder_of(__BASE_FILE__)\n", 2,
     "'__BASE_FILE__'"),
    ("support/planted.hpp", "#pragma once\n#define NESTED() (__INCLUDE_LEVEL__ > 0)\n", 2, "'__INCLUDE_LEVEL__'"),
    ("geo/planted_test.cpp", OWN + "constexpr int first = __COUNTER__;\n" + END, 3, "per translation unit"),
    # A const variable of a header has a copy in each translation unit, and may still hold state.
    ("support/planted.hpp", "#pragma once\n#include <memory>\n#include <vector>\nnamespace tessel::helpers {\n"
                            "const std::shared_ptr<std::vector<int>> seen = std::make_shared<std::vector<int>>();\n}\n", 5,
     "neither inline nor constexpr"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nconst auto next = [] { static int calls = 0; return ++calls; };\n}\n",
     3, "neither inline nor constexpr"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nconst int limit = 4;\n}\n", 3, "neither inline"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nextern const int limit = 4;\n}\n", 3, "neither inline"),
    # A function a header defines without inline links only while all its users share a unit.
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nint thrice(int v) { return 3 * v; }\n}\n", 3,
     "without inline"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstruct Counter {\n  Counter();\n  int next();\n};\n"
                            "int Counter::next() { return 1; }\n}\n", 7, "without inline"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstruct Counter {\n  Counter();\n};\n"
                            "Counter::Counter() = default;\n}\n", 6, "without inline"),
    ("support/planted.hpp", '#pragma once\nnamespace tessel::helpers {\nextern "C" {\nint plain_function(int v) { return v; }\n}\n}\n',
     4, "without inline"),
    # A thread_local initialised at run time: a unit initialises all its files' ones on the first use of any.
    ("geo/planted_test.cpp", OWN + "thread_local std::vector<int> seen = {1, 2};\n" + END, 3, "thread_local neither constinit"),
    ("geo/planted_test.cpp", OWN + "struct Slot {\n  static thread_local int value;\n};\n"
                             "thread_local int Slot::value = next_value();\n" + END, 6, "thread_local"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\ninline thread_local int calls = next_id();\n}\n", 3,
     "thread_local neither constinit"),
    # C names ignore the file's namespace: two files' callbacks collide in a unit.
    ("geo/planted_test.cpp", OWN + 'extern "C" int planted_callback(int v) { return v; }\n' + END, 3, 'extern "C"'),
    ("geo/planted_test.cpp", OWN + 'extern "C" {\nint planted_callback(int v) { return v; }\n}\n' + END, 3, 'extern "C"'),
    ("geo/planted_test.cpp", OWN + 'int callback(int v) asm("planted_callback");\n' + END, 3, "asm label"),
    ("geo/planted_test.cpp", OWN + 'int callback(int v) __asm__("planted_callback");\n' + END, 3, "asm label"),
    # A header of any extension is read as one.
    ("support/planted.hh", "#pragma once\nnamespace tessel::helpers {\nint thrice(int v) { return 3 * v; }\n}\n", 3,
     "without inline"),
    ("support/planted.hh", "#pragma once\nnamespace tessel::helpers {\nnamespace {\nint calls = 0;\n}\n}\n", 3, "unnamed namespace"),
    ("support/planted", "#pragma once\nnamespace tessel::helpers {\nstatic int calls = 0;\n}\n", 3, "namespace-scope static"),
    # An include not at file scope: the prelude includes it at file scope, ahead of the file's code.
    ("geo/planted_test.cpp", OWN + "const int rows[] = {\n#include \"geo/rows.inc\"\n};\n" + END, 4, "not at file scope"),
    ("geo/planted_test.cpp", OWN + "#include <vector>\n" + END, 3, "not at file scope"),
    ("geo/planted_test.cpp", OWN + "const Table table(\n  #  include \"geo/rows.inc\"\n);\n" + END, 4, "not at file scope"),
    ("geo/kernel_support.cpp", "namespace tessel::helpers {\nconst int sizes[] = {1,\n#include \"geo/rows.inc\"\n};\n}\n", 3,
     "not at file scope"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\ninline const int rows[][2] = {\n#include \"rows.inc\"\n};\n}\n",
     4, "the check reads an included file as code at file scope"),
    # Spellings the compiler reads otherwise than the check: digraphs and line splices.
    ("geo/planted_test.cpp", OWN + "%:undef NDEBUG\n" + END, 3, "digraph '%:'"),
    ("support/planted.hpp", "#pragma once\n%:define TWICE(v) twice(v)\n", 2, "digraph '%:'"),
    ("geo/planted_test.cpp", "namespace tessel::test_planted <%\nint f() { return 1; }\n%>\n", 1, "digraph '<%'"),
    ("geo/planted_test.cpp", OWN + "int first(int (&v)<:2:>) { return v[0]; }\n" + END, 3, "digraph '<:'"),
    ("geo/planted_test.cpp", "namespace tessel::test_planted {  // \\\n{\n}\nnamespace tessel {\n"
                             "int scale(int v) { return 5 * v; }\n}\n// \\\n}\n", 1, "continued by a backslash"),
    ("geo/planted_test.cpp", '#include "support/helpers.hpp"  // \\\n' + OWN + END, 1, "continued by a backslash"),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\n/* \\\n*/\n}\n", 3, "continued by a backslash"),
    # Includes the prelude does not see: the files of a library would see other headers alone.
    ("geo/planted_test.cpp", "#include_next <vector>\n" + OWN + END, 1, "#include_next"),
    ("geo/planted_test.cpp", "#include PLANTED_HEADER\n" + OWN + END, 1, "an include the prelude does not read"),
    ("geo/planted_test.cpp", '#include \\\n    "support/helpers.hpp"\n' + OWN + END, 1, "an include the prelude does not read"),
    ("support/planted.hpp", '#pragma once\n#define HELPERS "support/helpers.hpp"\n#include HELPERS\n', 3,
     "an include the prelude does not read"),
    ("geo/kernel_support.cpp", "#import <vector>\nnamespace tessel::helpers {\n}\n", 1, "#import"),
]

# Files that keep to the rule: nothing in them is refused.
ACCEPTED = [
    ("geo/planted_test.cpp",
     '#include "support/helpers.hpp"\n// using namespace std; #define X in a comment\n' + OWN +
     'using namespace helpers;\nconst char* text = "#undef NDEBUG } namespace tessel {";\n'
     'const char* raw = R"x(template <> struct Trait<float> {})x";\nconstexpr long big = 1\'000\'000;\n'
     "int square(int v) { return v * v; }\nbool operator==(const Box& a, const Box& b) { return a.x0 == b.x0; }\n"
     "TEST(Planted, Square) { EXPECT_EQ(square(3), 9); }\n" + END),
    ("geo/planted_test.cpp", "namespace tessel::layout::test_planted {\nint depth() { return 1; }\n}\n"),
    ("support/planted.hpp", '#pragma once\n#define EXPECT_TWICE(v) EXPECT_EQ(::tessel::helpers::twice(v), 2 * (v))\n'
                            '#define EXPECT_CALLED(f, v) EXPECT_TRUE(f(v))\n'),
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstruct Own {};\n}\nnamespace tessel {\n"
                            "template <>\nstruct Trait<helpers::Own> {};\n}\n"),
    ("geo/kernel_support.cpp", '#include "support/helpers.hpp"\nnamespace tessel::helpers {\nint thrice(int v) { return 3 * v; }\n}\n'),
    # Its own namespace named, the shared support namespace, and a namespace of a test-support header around it.
    ("geo/planted_test.cpp", OWN + "int one() { return 1; }\nint two() { return test_planted::one() + test_support::zero(); }\n"
                             "using namespace test_support;\n" + END),
    ("geo/planted_test.cpp", "namespace tessel::helpers::test_planted {\nint depth() { return twice(1); }\n}\n"),
    # A conditional block without braces.
    ("geo/planted_test.cpp", OWN + "#ifdef __linux__\nconstexpr bool on_linux = true;\n#else\nconstexpr bool on_linux = false;\n"
                             "#endif\n" + END),
    ("support/planted.hpp", "#ifndef PLANTED_HPP\n#define PLANTED_HPP\nnamespace tessel::helpers {\ninline int once() { return 1; }\n}\n"
                            "#endif  // PLANTED_HPP\n"),
    # Namespace-scope declarations that hold no state of a file's own.
    ("support/planted.hpp", "#pragma once\n#include <functional>\n#include <vector>\nnamespace tessel::helpers {\n"
                            "inline int calls = 0;\ninline std::vector<int> seen;\nconstexpr int limit = 4;\ninline const int other = 5;\n"
                            "inline char* const fixed = nullptr;\nextern int defined_in_a_source;\nint twice(int v);\n"
                            "inline int next() { static int count = 0; return ++count; }\n"
                            "struct Counter { static int value; static inline int other = 0; int f() { static int x; return x; } };\n"
                            "enum class Kind { a, b };\nstruct Forward;\nusing Grid = std::vector<int>;\n"
                            "template <typename T>\nT doubled(T v) { return 2 * v; }\n"
                            "template <typename T>\nconstexpr bool is_small = sizeof(T) < 4;\n"
                            "void configure(std::vector<int> sizes = {}, int limit = 3);\n"
                            "inline constexpr auto square = [](int v) { return v * v; };\n"
                            "bool operator<(const Counter& a, const Counter& b);\nvoid removed(int) = delete;\n"
                            "inline const std::function<int(int)> identity = [](int v) { return v; };\n"
                            "PLANTED_CASES(Sizes, testing::Values(1, 2));\n"
                            "extern \"C\" {\nint plain_function(int);\n}\n}\n"),
    # Functions a header may define in every file: inline, constexpr, consteval, a template's members.
    ("support/planted.hpp", "#pragma once\nnamespace tessel::helpers {\nstruct Counter {\n  Counter();\n  int next();\n};\n"
                            "inline Counter::Counter() = default;\ninline int Counter::next() { return 1; }\n"
                            "constexpr int cube(int v) { return v * v * v; }\nconsteval int four() { return 4; }\n"
                            "template <typename T>\nstruct Holder {\n  T get();\n};\n"
                            "template <typename T>\nT Holder<T>::get() { return T(); }\n"
                            "[[nodiscard]] inline int marked() { return 1; }\n}\n"),
    # Macros that name the invoking file and line (the same alone and in a unit), continued lines in
    # a directive, and digraph-like text in literals and comments.
    ("support/planted.hpp", "#pragma once\n#define HERE() ::tessel::helpers::where(__FILE__, __LINE__)\n"
                            "#define EXPECT_TWICE(v) \\\n    EXPECT_EQ(::tessel::helpers::twice(v), 2 * (v))\n"
                            "namespace tessel::helpers {\ninline const char* text = \"<% %> %: __COUNTER__ \\\\\";  // <% %:\n"
                            "inline std::vector<::tessel::helpers::Counter> counters;\n}\n"),
    ("geo/planted_test.cpp", '#include "support/helpers.hpp"\n' + OWN +
                             'const char* note = "extern \\"C\\" asm(x)";  // extern "C" in a comment\n'
                             "extern const int limit;\nconstinit thread_local int calls = 0;\n"
                             "constexpr thread_local int most = 4;\nint rounds() { thread_local int n = 0; return ++n; }\n" + END),
    # A support source's namespace-scope variables: both builds link it in its place among the test
    # files, so what it runs at start-up runs at the same point either way.
    ("geo/kernel_support.cpp", "namespace tessel::helpers {\nconstexpr int limit = 4;\nconstinit int calls = 0;\n"
                               "extern int elsewhere;\nint thrice(int v) { return 3 * v; }\n"
                               "const std::vector<int>& table() {\n  static const std::vector<int> t = {1};\n  return t;\n}\n"
                               "const int default_grid = set_grid(5);\n}\n"),
    # Includes at file scope: after a namespace closed, in a conditional block, past brackets in
    # literals and comments; the rows of a table kept in a file, read as a header.
    ("geo/planted_test.cpp", "#include <vector>\n#ifdef __linux__\n#include <unistd.h>\n#endif\n" + OWN
                             + "const char* open = \"{(\";  // [{\n" + END + "#include \"support/helpers.hpp\"\n"),
    ("geo/rows.inc", "{1, 2},\n{3, 4},\n"),
]


def plant(root, files):
    files = {"tests/cpp/support/helpers.hpp": HEADER, "tests/cpp/support/shared.hpp": SUPPORT, "src/layout/cell.hpp": ENGINE,
             **{"tests/cpp/" + name: text for name, text in files.items()}}
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


@pytest.mark.parametrize("name,text,line,reason", REFUSED)
def test_each_way_of_reaching_another_file_is_refused_with_file_and_line(tmp_path, name, text, line, reason):
    plant(tmp_path, {name: text})
    messages = check_test_units.check(str(tmp_path))
    assert messages, text
    assert messages[0].startswith(f"tests/cpp/{name}:{line}: "), messages
    assert reason in messages[0], messages


@pytest.mark.parametrize("name,text", ACCEPTED)
def test_files_within_the_rule_pass(tmp_path, name, text):
    plant(tmp_path, {name: text})
    assert check_test_units.check(str(tmp_path)) == []


def test_test_files_of_one_name_take_their_folder_names():
    names = check_test_units.namespace_names(["/t/a/route_search_test.cpp", "/t/b/route_search_test.cpp",
                                              "/t/python/codec_test.cpp"], "/t")
    assert names == {"/t/a/route_search_test.cpp": "tessel::test_a_route_search",
                     "/t/b/route_search_test.cpp": "tessel::test_b_route_search",
                     "/t/python/codec_test.cpp": "veltrix::test_codec"}


def test_a_file_that_is_not_text_is_refused(tmp_path):
    plant(tmp_path, {})
    (tmp_path / "tests" / "cpp" / "geo").mkdir()
    (tmp_path / "tests" / "cpp" / "geo" / "layout.gds").write_bytes(b"\x00\x06\x00\x02\xff\xfe")
    assert check_test_units.check(str(tmp_path)) == ["tests/cpp/geo/layout.gds:1: not UTF-8 text (byte 4): every file "
                                                     "under tests/cpp is read as a test source or header"]


def test_the_tree_keeps_the_rule_and_the_command_names_violations(tmp_path):
    assert check_test_units.check(str(ROOT)) == []
    plant(tmp_path, {"geo/planted_test.cpp": "#pragma pack(push, 1)\n" + OWN + END})
    run = subprocess.run([sys.executable, str(ROOT / "tools" / "check_test_units.py"), str(tmp_path)],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "tests/cpp/geo/planted_test.cpp:1: #pragma in a test file" in run.stderr
