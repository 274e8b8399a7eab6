"""Which C++ files the build compiles in one translation unit: never two where one would see a
name of the other (or of the other's headers) that it does not see alone."""

import importlib.util
import os
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
spec = importlib.util.spec_from_file_location("unity_groups", ROOT / "tools" / "unity_groups.py")
unity_groups = importlib.util.module_from_spec(spec)
spec.loader.exec_module(unity_groups)

HEADERS = {
    "src/geo/box.hpp": "#pragma once\nnamespace tessel {\nstruct Box { long x0, y0, x1, y1; };\n"
                       "Box box(long x0, long y0, long x1, long y1);\n}\n",
    "src/geo/scale_int.hpp": "#pragma once\nnamespace tessel {\nint scale(int v);\n}\n",
    "src/geo/scale_real.hpp": "#pragma once\nnamespace tessel {\ndouble scale(double v);\n}\n",
    "src/geo/count.hpp": "#pragma once\n#include <vector>\nnamespace tessel {\n"
                         "inline long count_of(const std::vector<int>& v) { return long(size(v)); }\n}\n",
    "src/geo/colour.hpp": "#pragma once\nnamespace tessel {\nenum class Colour { red = 1, green };\n}\n",
    "tests/cpp/support/helpers.hpp": "#pragma once\nnamespace tessel::helpers {\n"
                                     "inline int twice(int v) { return 2 * v; }\n}\n",
    "tests/cpp/support/nested.hpp": "#pragma once\nnamespace tessel::layout::support {\n"
                                    "inline int depth() { return 1; }\n}\n",
}

# (file a, file b, whether they may share a unit, why)
CASES = [
    ("namespace tessel { namespace {\nint box(int a, int b, int c, int d) { return a + b + c + d; }\n"
     "}\nTEST(A, Box) { EXPECT_EQ(box(1, 2, 3, 4), 10); }\n}\n",
     '#include "geo/box.hpp"\nnamespace tessel {\nTEST(B, Box) { const Box b = box(1, 2, 3, 4); }\n}\n',
     False, "a helper would win the overload of the engine's function the other calls"),
    ("namespace tessel { namespace {\nint square(int v) { return v * v; }\n}\n"
     "TEST(A, Square) { EXPECT_EQ(square(3), 9); }\n}\n",
     '#include "geo/box.hpp"\nnamespace tessel {\nTEST(B, Box) { const Box b = box(1, 2, 3, 4); }\n}\n',
     True, "names the other never looks up"),
    ("#include <vector>\nnamespace tessel { namespace {\nlong size(const std::vector<int>&) { return 0; }\n"
     "}\n}\n",
     '#include "geo/count.hpp"\nnamespace tessel {\nTEST(B, Count) { count_of({1, 2}); }\n}\n',
     False, "a header the other includes calls the name (found by argument lookup alone)"),
    ('#include "geo/scale_int.hpp"\nnamespace tessel {\nTEST(A, Scale) { scale(2); }\n}\n',
     '#include "geo/scale_real.hpp"\nnamespace tessel {\nTEST(B, Scale) { scale(2); }\n}\n',
     False, "overloads of one name declared by two headers"),
    ('#include "geo/scale_int.hpp"\nnamespace tessel {\nTEST(A, Scale) { scale(2); }\n}\n',
     '#include "geo/scale_int.hpp"\nnamespace tessel {\nTEST(B, Scale) { scale(3); }\n}\n',
     True, "the same declarations from the same header"),
    ('#include "support/helpers.hpp"\nnamespace tessel {\nusing namespace helpers;\n'
     "TEST(A, Twice) { twice(2); }\n}\n",
     "namespace tessel { namespace {\nint twice(int v) { return v + v; }\n}\n"
     "TEST(B, Twice) { twice(2); }\n}\n",
     False, "a using-directive brings names into the other's scope"),
    ('#include "support/helpers.hpp"\nnamespace tessel {\nnamespace {\nusing helpers::twice;\n}\n'
     "TEST(A, Twice) { twice(2); }\n}\n",
     '#include "support/helpers.hpp"\nnamespace tessel {\nnamespace {\nusing helpers::twice;\n}\n'
     "TEST(B, Twice) { twice(3); }\n}\n",
     True, "both take the same name from the same place"),
    ('#include "support/nested.hpp"\nnamespace tessel::layout {\nTEST(A, Depth) { support::depth(); }\n}\n',
     "namespace tessel { namespace support { int level(); } }\n"
     "namespace tessel::layout {\nTEST(B, Level) { support::level(); }\n}\n",
     False, "a nested namespace would hide the one the other qualifies by"),
    ("#include <vector>\nnamespace tessel { namespace {\nint at(int v) { return v; }\n}\n}\n",
     "#include <vector>\nnamespace tessel {\nTEST(B, At) { std::vector<int> v{1}; v.at(0); std::size(v); }\n}\n",
     True, "members and names qualified by another namespace are out of reach"),
    ("#define LIMIT 4\nnamespace tessel {\nTEST(A, Limit) { EXPECT_EQ(LIMIT, 4); }\n}\n",
     "namespace tessel {\nTEST(B, Nothing) {}\n}\n",
     False, "a file that defines a macro compiles alone"),
    ("#include <vector>\nnamespace tessel {\nstruct Item { int v; };\n"
     "bool operator==(const Item& a, const Item& b) { return a.v == b.v; }\n"
     "namespace {\nlong size(const std::vector<int>&) { return 0; }\n}\n}\n",
     "#include <vector>\nnamespace tessel {\nTEST(B, Size) { std::vector<int> v{1, 2, 3}; size(v); }\n}\n",
     False, "an operator's name is no initializer: what follows it is still read"),
    ("namespace tessel { namespace {\nint first() { return 1; }\nint helper(int v) { return v; }\n}\n}\n",
     "namespace tessel { namespace {\nint helper(long v) { return 2; }\n}\nTEST(B, Helper) { helper(1L); }\n}\n",
     False, "a declaration after a function body"),
    ("#include <math.h>\nnamespace tessel {\nTEST(A, Root) { sqrt(4.0); }\n}\n",
     "#include <cstdlib>\nnamespace tessel {\nTEST(B, Abs) { abs(2.5); }\n}\n",
     False, "an outside header only one includes declares a name the other looks up"),
    ("#include <bitset>\nnamespace tessel {\nTEST(A, Bits) { std::bitset<4> bits; }\n}\n",
     "namespace tessel { namespace {\nint twice_the_amount(int amount_given) { return 2 * amount_given; }\n}\n"
     "TEST(TwiceSuite, TwiceCase) { twice_the_amount(2); }\n}\n",
     True, "an outside header only one includes, none of whose names the other looks up"),
    ('#include "geo/colour.hpp"\nnamespace tessel {\nusing enum Colour;\nTEST(A, Green) { Colour c = green; }\n}\n',
     "namespace {\nconstexpr int red = 5;\n}\nnamespace tessel {\nTEST(B, Red) { EXPECT_EQ(red, 5); }\n}\n",
     False, "a using-enum at namespace scope brings in names the scanner does not know"),
]

# The compiler tells the names of outside headers, as the build has it do.
OUTSIDE = unity_groups.OutsideHeaders(os.environ.get("CXX", "g++"), ["-std=c++20"], [])


def write_tree(root, a, b):
    for path, text in HEADERS.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_text(text)
    files = []
    for name, text in (("a_test.cpp", a), ("b_test.cpp", b)):
        path = root / "tests" / "cpp" / "unit" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        files.append(str(path))
    return files


@pytest.mark.parametrize("a, b, together, why", CASES, ids=[case[3] for case in CASES])
def test_files_share_a_unit_only_where_neither_sees_the_others_names(tmp_path, a, b, together, why):
    files = write_tree(tmp_path, a, b)
    assert (unity_groups.unity_groups(files, str(tmp_path), 8, OUTSIDE) == [sorted(files)]) is together
    # The order does not matter.
    files = write_tree(tmp_path, b, a)
    assert (unity_groups.unity_groups(files, str(tmp_path), 8, OUTSIDE) == [sorted(files)]) is together


def test_outside_headers_whose_names_are_unknown_keep_files_apart(tmp_path):
    a = "#include <bitset>\nnamespace tessel {\nTEST(BitsSuite, BitsCase) {}\n}\n"
    b = "namespace tessel {\nTEST(QuietSuite, QuietCase) {}\n}\n"
    files = write_tree(tmp_path, a, b)
    # Without a compiler the names are unknown; with one, the other file looks up none of them.
    assert unity_groups.unity_groups(files, str(tmp_path), 8) == []
    assert unity_groups.unity_groups(files, str(tmp_path), 8, OUTSIDE) == [sorted(files)]
    # A header the compiler cannot read has no known names either.
    files = write_tree(tmp_path, a.replace("bitset", "no_such_header_anywhere.h"), b)
    assert unity_groups.unity_groups(files, str(tmp_path), 8, OUTSIDE) == []


def test_the_names_of_outside_headers_are_kept_between_runs(tmp_path, monkeypatch):
    cache = str(tmp_path / "names.json")
    compiler = os.environ.get("CXX", "g++")
    first = unity_groups.OutsideHeaders(compiler, ["-std=c++20"], ["vector"], cache)
    first.resolve(["math.h", "vector"])
    at_global = first.new_names("math.h", first.seen([]), False)
    assert "abs" in at_global and at_global <= first.new_names("math.h", first.seen([]), True)
    # The precompiled header's files are no news to anyone, nor math.h's to a file reading it.
    assert first.files("vector") == frozenset()
    assert first.new_names("math.h", first.seen(["math.h"]), True) == frozenset()

    def no_compiler(*args, **kwargs):
        raise OSError("the compiler is not run again")

    monkeypatch.setattr(unity_groups.subprocess, "run", no_compiler)
    again = unity_groups.OutsideHeaders(compiler, ["-std=c++20"], ["vector"], cache)
    again.resolve(["math.h"])
    assert again.new_names("math.h", again.seen([]), False) == at_global
    # Other flags are another question, which the kept names do not answer.
    other = unity_groups.OutsideHeaders(compiler, ["-std=c++17"], ["vector"], cache)
    other.resolve(["math.h"])
    assert other.new_names("math.h", other.seen([]), False) is None


PREPROCESSED = """# 1 "a.h"
#define LIMIT 4
namespace std { int abs(int); }
using std::abs;
extern "C" { double sqrt(double); }
enum { RED, GREEN };
enum class Shade { DARK };
struct Box { int member; };
# 1 "b.h"
int twice(int value) { int local = 2 * value; return local; }
"""


def test_names_at_global_scope_by_file():
    names = unity_groups.names_by_file(PREPROCESSED)
    assert names["a.h"][0] >= {"LIMIT", "abs", "sqrt", "RED", "GREEN", "Shade", "Box"}
    assert not names["a.h"][0] & {"DARK", "member"} and {"DARK", "member"} <= names["a.h"][1]
    assert "twice" in names["b.h"][0] and "local" not in names["b.h"][0]
    # After a using-directive at global scope every name may be reached.
    assert "DARK" in unity_groups.names_by_file(PREPROCESSED + "using namespace std;\n")["a.h"][0]


def test_groups_are_capped_and_taken_first_fit_in_path_order(tmp_path):
    files = []
    for k in range(5):
        path = tmp_path / "tests" / "cpp" / f"t{k}_test.cpp"
        path.parent.mkdir(parents=True, exist_ok=True)
        # t0 and t2 share a helper name; the others declare names of their own.
        name = "helper" if k in (0, 2) else f"helper{k}"
        path.write_text(f"namespace tessel {{ namespace {{\nint {name}() {{ return {k}; }}\n}}\n"
                        f"TEST(T{k}, Run) {{ {name}(); }}\n}}\n")
        files.append(str(path))
    groups = unity_groups.unity_groups(list(reversed(files)), str(tmp_path), 2)
    names = [[pathlib.Path(f).stem for f in g] for g in groups]
    assert names == [["t0_test", "t1_test"], ["t2_test", "t3_test"]]


def test_the_scanner_skips_bodies_strings_and_comments():
    text = r'''
// int commented(int);
namespace tessel {
namespace {
const char* raw = R"(int in_raw_string() { })";
struct Holder { int member(); };
enum Plain { first_value, second_value = 2 };
int defined(int v) { int local_variable = v; return local_variable; }
}  // namespace
int Holder::member() { return 0; }
constexpr int limit = 3, other_limit = 4;
}  // namespace tessel
'''
    names = unity_groups.FileNames(text)
    assert names.declared == {"tessel", "raw", "Holder", "Plain", "first_value", "second_value",
                              "defined", "limit", "other_limit"}
