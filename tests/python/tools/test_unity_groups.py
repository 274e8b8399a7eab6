"""Which C++ files the build compiles in one translation unit: never two where one would see a
name of the other (or of the other's headers) that it does not see alone."""

import importlib.util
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
    ("namespace tessel { namespace {\nint at(int v) { return v; }\n}\n}\n",
     "#include <vector>\nnamespace tessel {\nTEST(B, At) { std::vector<int> v{1}; v.at(0); std::size(v); }\n}\n",
     True, "members and names qualified by another namespace are out of reach"),
    ("#define LIMIT 4\nnamespace tessel {\nTEST(A, Limit) { EXPECT_EQ(LIMIT, 4); }\n}\n",
     "namespace tessel {\nTEST(B, Nothing) {}\n}\n",
     False, "a file that defines a macro compiles alone"),
]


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
    assert (unity_groups.unity_groups(files, str(tmp_path), 8) == [sorted(files)]) is together
    # The order does not matter.
    files = write_tree(tmp_path, b, a)
    assert (unity_groups.unity_groups(files, str(tmp_path), 8) == [sorted(files)]) is together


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
