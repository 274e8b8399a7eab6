"""The rule that lets the build compile several C++ test files in one translation unit: each file
keeps its names in a namespace of its own and holds nothing another file of the unit could see.
Every way one file could change what another computes in a shared unit is refused, by file and line."""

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
]


def plant(root, files):
    files = {"support/helpers.hpp": HEADER, **files}
    for name, text in files.items():
        path = root / "tests" / "cpp" / name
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


def test_the_tree_keeps_the_rule_and_the_command_names_violations(tmp_path):
    assert check_test_units.check(str(ROOT)) == []
    plant(tmp_path, {"geo/planted_test.cpp": "#pragma pack(push, 1)\n" + OWN + END})
    run = subprocess.run([sys.executable, str(ROOT / "tools" / "check_test_units.py"), str(tmp_path)],
                         capture_output=True, text=True)
    assert run.returncode == 1
    assert "tests/cpp/geo/planted_test.cpp:1: #pragma in a test file" in run.stderr
