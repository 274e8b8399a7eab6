"""The test-unit rule checked by the compiler: small pairs of test files, built with the project's own
CMake functions both ways, each file alone and the pair in one unit. A pair the check accepts computes
the same both ways, line for line in the order the files' start-up code records it (the order test
cases register in); each pair it refuses computes otherwise in the unit, builds only one way, or
breaks both builds where nothing but the check says why."""

import importlib.util
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
spec = importlib.util.spec_from_file_location("check_test_units", ROOT / "tools" / "check_test_units.py")
check_test_units = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_test_units)

pytestmark = pytest.mark.skipif(not (shutil.which("cmake") and shutil.which("g++")), reason="needs cmake and g++")

RESULTS = """#pragma once
namespace tessel::test_support {
struct Result {
  const char* name;
  long value;
};
inline Result results[8];
inline int result_count = 0;
// Called from the test files' static initialisers; the program prints what they recorded.
inline long record(const char* name, long value) {
  results[result_count++] = Result{name, value};
  return value;
}
}  // namespace tessel::test_support
"""
SCALE = "#pragma once\nnamespace tessel {\ninline long scale(long v) { return 2 * v; }\n}  // namespace tessel\n"
WEIGHTS = "#pragma once\nnamespace tessel::test_support {\ninline long weight(long v) { return v; }\n}  // namespace tessel::test_support\n"
MAIN = """#include <cstdio>
#include "tests/cpp/support/results.hpp"
int main() {
  for (int k = 0; k < tessel::test_support::result_count; ++k) {
    std::printf("%s %ld\\n", tessel::test_support::results[k].name, tessel::test_support::results[k].value);
  }
}
"""


def recorded(name, expression):
    return f'const long recorded_{name} = test_support::record("{name}", {expression});\n'


def own_namespace_file(namespace, includes, body):
    lines = "".join(f"#include {h}\n" if h.startswith("<") else f'#include "{h}"\n' for h in ["../support/results.hpp", *includes])
    return f"{lines}\nnamespace tessel::{namespace} {{\nnamespace {{\n{body}}}  // namespace\n}}  // namespace tessel::{namespace}\n"


# (folder, its files, a word of the check's reason or None where it keeps to the rule). The files of
# a pair are included into the unit in name order, the one that reaches the other first.
PAIRS = [
    # Within the rule: the same names in both files, and an overload in a header only the first
    # includes, which the second's call finds both ways (the prelude has it).
    ("kept", {
        "narrow.hpp": "#pragma once\nnamespace tessel {\ninline long scale(int v) { return 3 * v; }\n}  // namespace tessel\n",
        "kept_a_test.cpp": own_namespace_file("test_kept_a", ["narrow.hpp"],
                                     "long square(long v) { return v * v; }\n" + recorded("kept_a_square", "square(4)")),
        "kept_b_test.cpp": own_namespace_file("test_kept_b", ["../support/scale.hpp"],
                                     "int square(int v) { return v * v + 1; }\n" + recorded("kept_b_square", "square(4)")
                                     + recorded("kept_b_scale", "scale(4)")),
    }, None),
    # The forms the check asks for instead: an inline lambda's counter is one for the program both
    # ways, an inline function links file by file, a constinit thread_local runs no initialiser.
    ("inlined", {
        "counted.hpp": "#pragma once\nnamespace tessel::counted {\ninline const auto next = [] {\n  static long calls = 0;\n"
                       "  return ++calls;\n};\ninline long thrice(long v) { return 3 * v; }\n}  // namespace tessel::counted\n",
        "inlined_a_test.cpp": own_namespace_file("test_inlined_a", ["counted.hpp"], "constinit thread_local long slot = 7;\n"
                                                 + recorded("inlined_a_calls", "counted::next()")
                                                 + recorded("inlined_a_thrice", "counted::thrice(slot)")),
        "inlined_b_test.cpp": own_namespace_file("test_inlined_b", ["counted.hpp"], "constinit thread_local long slot = 8;\n"
                                                 + recorded("inlined_b_calls", "counted::next()")
                                                 + recorded("inlined_b_thrice", "counted::thrice(slot)")),
    }, None),
    # The second file's namespace inside the first's: its call climbs into the first's names.
    ("nested", {
        "nested_a_test.cpp": own_namespace_file("test_nested_a", [], "long scale(int v) { return 5 * v; }\n"
                                       + recorded("nested_a_scale", "scale(1)")),
        "nested_b_test.cpp": own_namespace_file("test_nested_a::test_nested_b", ["../support/scale.hpp"],
                                       recorded("nested_b_scale", "scale(4)")),
    }, "sits in tessel::test_nested_a"),
    # The second file names the first's namespace: it compiles only in the unit.
    ("named", {
        "named_a_test.cpp": own_namespace_file("test_named_a", [], "long square(long v) { return v * v; }\n"
                                      + recorded("named_a_square", "square(3)")),
        "named_b_test.cpp": own_namespace_file("test_named_b", [], recorded("named_b_square", "test_named_a::square(4)")),
    }, "names another test file's namespace"),
    # The pragma operator of the first file packs the second's classes.
    ("packed", {
        "packed_a_test.cpp": own_namespace_file("test_packed_a", [], '_Pragma("pack(1)")\nstruct Tight {\n  char c;\n  long v;\n};\n'
                                       + recorded("packed_a_size", "sizeof(Tight)")),
        "packed_b_test.cpp": own_namespace_file("test_packed_b", [], "struct Loose {\n  char c;\n  long v;\n};\n"
                                       + recorded("packed_b_size", "sizeof(Loose)")),
    }, "_Pragma in a test file"),
    # A counter of a header in an unnamed namespace: one for each file alone, one for the unit.
    ("counted", {
        "tally.hpp": "#pragma once\nnamespace tessel::tally {\nnamespace {\nint calls = 0;\n}  // namespace\n}  // namespace tessel::tally\n",
        "counted_a_test.cpp": own_namespace_file("test_counted_a", ["tally.hpp"], recorded("counted_a_calls", "++tally::calls")),
        "counted_b_test.cpp": own_namespace_file("test_counted_b", ["tally.hpp"], recorded("counted_b_calls", "++tally::calls")),
    }, "unnamed namespace"),
    # A file whose name gives it the shared support namespace adds a better overload to it.
    ("reserved", {
        "support_test.cpp": '#include "../support/weights.hpp"\n\nnamespace tessel::test_support {\n'
                            "long weight(int v) { return 10 * v; }\n}  // namespace tessel::test_support\n",
        "weighed_test.cpp": own_namespace_file("test_weighed", ["../support/weights.hpp"], recorded("weighed", "test_support::weight(4)")),
    }, "shared support namespace"),
    # Braces in blocks the compiler leaves out: the check reads the overload as inside the file's
    # namespace, the compiler puts it in namespace tessel.
    ("hidden", {
        "hidden_a_test.cpp": '#include "../support/results.hpp"\n\nnamespace tessel::test_hidden_a {\n#if 0\n{\n#endif\n}\n'
                             "namespace tessel {\nlong scale(int v) { return 5 * v; }\n}  // namespace tessel\n#if 0\n}\n#endif\n",
        "hidden_b_test.cpp": own_namespace_file("test_hidden_b", ["../support/scale.hpp"], recorded("hidden_b_scale", "scale(4)")),
    }, "brace inside a conditional block"),
    # A header's macro that counts or names per translation unit: the unit's second file counts on
    # from the first and sits one include deeper.
    ("counter", {
        "fresh.hpp": "#pragma once\n#define FRESH_ID() (__COUNTER__)\n#define FILE_DEPTH() (__INCLUDE_LEVEL__)\n",
        "counter_a_test.cpp": own_namespace_file("test_counter_a", ["fresh.hpp"], recorded("counter_a_id", "FRESH_ID()")),
        "counter_b_test.cpp": own_namespace_file("test_counter_b", ["fresh.hpp"], recorded("counter_b_id", "FRESH_ID()")
                                                 + recorded("counter_b_depth", "FILE_DEPTH()")),
    }, "counts or names per translation unit"),
    # A const lambda of a header with a static counter: a copy for each file alone, one in the unit.
    ("shared", {
        "seen.hpp": "#pragma once\nnamespace tessel::seen {\nconst auto next = [] {\n  static long calls = 0;\n  return ++calls;\n};\n"
                    "}  // namespace tessel::seen\n",
        "shared_a_test.cpp": own_namespace_file("test_shared_a", ["seen.hpp"], recorded("shared_a_calls", "seen::next()")),
        "shared_b_test.cpp": own_namespace_file("test_shared_b", ["seen.hpp"], recorded("shared_b_calls", "seen::next()")),
    }, "neither inline nor constexpr"),
    # A function a header defines without inline: defined twice file by file, once in the unit.
    ("linked", {
        "thrice.hpp": "#pragma once\nnamespace tessel::thrice {\nlong thrice(long v) { return 3 * v; }\n}  // namespace tessel::thrice\n",
        "linked_a_test.cpp": own_namespace_file("test_linked_a", ["thrice.hpp"], recorded("linked_a", "thrice::thrice(4)")),
        "linked_b_test.cpp": own_namespace_file("test_linked_b", ["thrice.hpp"], recorded("linked_b", "thrice::thrice(5)")),
    }, "without inline"),
    # The second file's first use of its thread_local runs the first file's initialiser in the unit.
    ("threaded", {
        "threaded_a_test.cpp": own_namespace_file("test_threaded_a", [],
                                                  'thread_local long slot = test_support::record("threaded_a_slot", 1);\n'),
        "threaded_b_test.cpp": own_namespace_file("test_threaded_b", [],
                                                  'thread_local long slot = test_support::record("threaded_b_slot", 2);\n'
                                                  + recorded("threaded_b_used", "slot")),
    }, "thread_local neither constinit"),
    # C names and asm labels ignore the files' namespaces. Two files' overridable (weak) hooks of one C
    # name: file by file the linker keeps the first for both, in the unit they are one redefined
    # function. Two local functions' labels: one symbol defined twice in the unit.
    ("clinkage", {
        "clinkage_a_test.cpp": own_namespace_file("test_clinkage_a", [],
                                                  'extern "C" __attribute__((weak)) long planted_hook() { return 1; }\n'
                                                  + recorded("clinkage_a", "planted_hook()")),
        "clinkage_b_test.cpp": own_namespace_file("test_clinkage_b", [],
                                                  'extern "C" __attribute__((weak)) long planted_hook() { return 2; }\n'
                                                  + recorded("clinkage_b", "planted_hook()")),
    }, 'extern "C" or an asm label'),
    ("labelled", {
        "labelled_a_test.cpp": own_namespace_file("test_labelled_a", [], 'long callback() asm("planted_label");\n'
                                                  "long callback() { return 1; }\nlong (*volatile address)() = callback;\n"
                                                  + recorded("labelled_a", "address()")),
        "labelled_b_test.cpp": own_namespace_file("test_labelled_b", [], 'long callback() asm("planted_label");\n'
                                                  "long callback() { return 2; }\nlong (*volatile address)() = callback;\n"
                                                  + recorded("labelled_b", "address()")),
    }, 'extern "C" or an asm label'),
    # A support source's start-up code runs between the test files named around it, in both builds:
    # the unit of the files before it is linked ahead of it, the unit of those after it behind.
    ("started", {
        "started_a_test.cpp": own_namespace_file("test_started_a", [], recorded("started_a", "test_support::result_count")),
        "started_b_support.cpp": '#include "../support/results.hpp"\n\nnamespace tessel::test_support {\n'
                                 'const long recorded_started = record("started_support", result_count);\n'
                                 "}  // namespace tessel::test_support\n",
        "started_c_test.cpp": own_namespace_file("test_started_c", [], recorded("started_c", "test_support::result_count")),
    }, None),
    # A subfolder's files come among the folder's by path, file by file: the folder's files after it
    # are a unit of their own behind the subfolder's, so the three register in the same order.
    ("ordered", {
        "grid_test.cpp": own_namespace_file("test_grid", [], recorded("ordered_grid", "test_support::result_count")),
        "nested/deep_test.cpp": '#include "../../support/results.hpp"\n\nnamespace tessel::test_deep {\nnamespace {\n'
                                + recorded("ordered_deep", "test_support::result_count")
                                + "}  // namespace\n}  // namespace tessel::test_deep\n",
        "zone_test.cpp": own_namespace_file("test_zone", [], recorded("ordered_zone", "test_support::result_count")),
    }, None),
    # A digraph directive the check does not read: the first file turns the second's asserts on.
    ("digraph", {
        "digraph_a_test.cpp": '#include "../support/results.hpp"\n%:undef NDEBUG\n\nnamespace tessel::test_digraph_a {\n'
                              "namespace {\n" + recorded("digraph_a", "1") + "}  // namespace\n}  // namespace tessel::test_digraph_a\n",
        "digraph_b_test.cpp": own_namespace_file("test_digraph_b", ["<cassert>"], "long evaluated = 0;\n"
                                                 "long check() {\n  assert(++evaluated > 0);\n  return evaluated;\n}\n"
                                                 + recorded("digraph_b_evaluated", "check()")),
    }, "digraph '%:'"),
    # A // comment continued by a backslash: the check reads the brace after it, the compiler does not.
    ("spliced", {
        "spliced_a_test.cpp": '#include "../support/results.hpp"\n\nnamespace tessel::test_spliced_a {  // \\\n{\n}\n'
                              "namespace tessel {\nlong scale(int v) { return 5 * v; }\n}  // namespace tessel\n// \\\n}\n",
        "spliced_b_test.cpp": own_namespace_file("test_spliced_b", ["../support/scale.hpp"], recorded("spliced_b_scale", "scale(4)")),
    }, "continued by a backslash"),
    # A computed include the prelude does not read: the second file sees its overload only in the unit.
    ("computed", {
        "names.hpp": '#pragma once\n#define NARROW_HEADER "narrow.hpp"\n',
        "narrow.hpp": "#pragma once\nnamespace tessel {\ninline long scale(int v) { return 3 * v; }\n}  // namespace tessel\n",
        "computed_a_test.cpp": '#include "../support/results.hpp"\n#include "names.hpp"\n#include NARROW_HEADER\n\n'
                               "namespace tessel::test_computed_a {\n}  // namespace tessel::test_computed_a\n",
        "computed_b_test.cpp": own_namespace_file("test_computed_b", ["../support/scale.hpp"], recorded("computed_b_scale", "scale(4)")),
    }, "an include the prelude does not read"),
    # A header of another extension is read as one: a function defined without inline links only in
    # the unit, an unnamed namespace's counter is one for the unit's files.
    ("hhlinked", {
        "thrice.hh": "#pragma once\nnamespace tessel::thrice_hh {\nlong thrice(long v) { return 3 * v; }\n}  // namespace tessel::thrice_hh\n",
        "hhlinked_a_test.cpp": own_namespace_file("test_hhlinked_a", ["thrice.hh"], recorded("hhlinked_a", "thrice_hh::thrice(4)")),
        "hhlinked_b_test.cpp": own_namespace_file("test_hhlinked_b", ["thrice.hh"], recorded("hhlinked_b", "thrice_hh::thrice(5)")),
    }, "without inline"),
    ("hhcounted", {
        "tally.hh": "#pragma once\nnamespace tessel::tally_hh {\nnamespace {\nint calls = 0;\n}  // namespace\n}  // namespace tessel::tally_hh\n",
        "hhcounted_a_test.cpp": own_namespace_file("test_hhcounted_a", ["tally.hh"], recorded("hhcounted_a", "++tally_hh::calls")),
        "hhcounted_b_test.cpp": own_namespace_file("test_hhcounted_b", ["tally.hh"], recorded("hhcounted_b", "++tally_hh::calls")),
    }, "unnamed namespace"),
    # The rows of a table included inside its braced initialiser: the prelude includes them at file
    # scope, where they break both builds.
    ("tabled", {
        "rows.inc": "2, 3,\n",
        "tabled_a_test.cpp": own_namespace_file("test_tabled_a", [], 'const long rows[] = {\n#include "rows.inc"\n};\n'
                                                + recorded("tabled_a", "rows[0] + rows[1]")),
        "tabled_b_test.cpp": own_namespace_file("test_tabled_b", [], recorded("tabled_b", "1")),
    }, "not at file scope"),
]
# Pairs whose names collide in one unit: that unit does not build, the files alone do.
COLLIDE_IN_A_UNIT = {"clinkage", "labelled"}
# Pairs that build neither way.
BREAK_BOTH_BUILDS = {"tabled"}


def project_functions():
    """The text of the project's functions that make test libraries: where CMakeLists.txt or a
    module of cmake/ defines them."""
    texts = [ROOT / "CMakeLists.txt", *sorted((ROOT / "cmake").glob("*.cmake"))]
    found = {}
    for path in texts:
        for m in re.finditer(r"^function\((veltrix_test_units|veltrix_test_prelude)\b.*?^endfunction\(\)", path.read_text(),
                             re.M | re.S):
            found.setdefault(m.group(1), m.group(0))
    assert set(found) == {"veltrix_test_units", "veltrix_test_prelude"}, found
    return "\n\n".join(found.values())


def cmake_lists():
    """The project's lists: the functions, and the pairs' libraries and programs in two folders, one
    built file by file (VELTRIX_UNITY off, as `make build UNITY=OFF`) and one in units. The folders
    keep the properties the functions give the sources apart."""
    required = re.search(r"^cmake_minimum_required\(.*\)$", (ROOT / "CMakeLists.txt").read_text(), re.M).group(0)
    pairs = " ".join(folder for folder, _, _ in PAIRS)
    top = f"""{required}
project(pairs LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(VELTRIX_UNITY_SIZE 16)

{project_functions()}

add_subdirectory(alone)
add_subdirectory(unit)
"""
    way = """set(VELTRIX_UNITY {unity})
foreach(pair IN ITEMS {pairs})
  file(GLOB_RECURSE sources "${{CMAKE_SOURCE_DIR}}/tests/cpp/${{pair}}/*.cpp")
  add_library(${{pair}}_{way}_cases OBJECT ${{sources}})
  veltrix_test_prelude(${{pair}}_{way}_cases)
  veltrix_test_units(${{pair}}_{way}_cases)
  add_executable(${{pair}}_{way} "${{CMAKE_SOURCE_DIR}}/main.cpp")
  target_link_libraries(${{pair}}_{way} PRIVATE ${{pair}}_{way}_cases)
endforeach()
"""
    return {"CMakeLists.txt": top, "alone/CMakeLists.txt": way.format(unity="OFF", way="alone", pairs=pairs),
            "unit/CMakeLists.txt": way.format(unity="ON", way="unit", pairs=pairs)}


def build_pairs(root):
    """(the check's messages by folder, what each program recorded, (name, value) in the order
    recorded, or None where it did not build)."""
    files = {**cmake_lists(), "main.cpp": MAIN, "tests/cpp/support/results.hpp": RESULTS,
             "tests/cpp/support/scale.hpp": SCALE, "tests/cpp/support/weights.hpp": WEIGHTS}
    for folder, pair, _ in PAIRS:
        files.update({f"tests/cpp/{folder}/{name}": text for name, text in pair.items()})
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    (root / "cmake").mkdir()
    for module in (ROOT / "cmake").glob("*.cmake"):
        shutil.copy(module, root / "cmake")

    messages = {}
    for message in check_test_units.check(str(root)):
        messages.setdefault(message.split("/")[2], []).append(message)

    build = root / "build"
    ninja = shutil.which("ninja")
    generator = ["-G", "Ninja"] if ninja else []
    configure = subprocess.run(["cmake", "-S", str(root), "-B", str(build), *generator, "-DCMAKE_CXX_COMPILER=g++",
                                "-DCMAKE_BUILD_TYPE=Release"], capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    # Some programs are meant not to build: the others are built all the same.
    keep_going = ["-k", "0"] if ninja else ["-k"]
    subprocess.run(["cmake", "--build", str(build), "-j", "3", "--", *keep_going], capture_output=True, text=True)
    results = {}
    for folder, _, _ in PAIRS:
        for way in ("alone", "unit"):
            program = build / way / f"{folder}_{way}"
            if not program.exists():
                results[folder, way] = None
                continue
            run = subprocess.run([str(program)], capture_output=True, text=True, check=True)
            results[folder, way] = [(name, int(value)) for name, value in (line.split() for line in run.stdout.splitlines())]
    return messages, results


# One build for all pairs (one test, so that parallel workers do not each build them).
def test_the_compiler_agrees_with_the_check_on_each_pair(tmp_path):
    messages, results = build_pairs(tmp_path)
    wrong = []
    for folder, pair, reason in PAIRS:
        alone, unit = results[folder, "alone"], results[folder, "unit"]
        refused = messages.get(folder, [])
        if reason is None:
            if refused or alone is None or alone != unit:
                wrong.append(f"{folder}: refused {refused}, alone {alone}, in one unit {unit}")
        elif folder in BREAK_BOTH_BUILDS:
            if not any(reason in message for message in refused) or alone is not None or unit is not None:
                wrong.append(f"{folder}: refused {refused} (expected '{reason}'), alone {alone}, in one unit {unit}")
        # The unit builds wherever the files build alone (it holds the same code and more names), but
        # where names that ignore namespaces collide.
        elif not any(reason in message for message in refused) or alone == unit \
                or (unit is None) != (folder in COLLIDE_IN_A_UNIT):
            wrong.append(f"{folder}: refused {refused} (expected '{reason}'), alone {alone}, in one unit {unit}")
    assert not wrong, "\n".join(wrong)
    # The call of the second file of the kept pair finds the overload of the header only the first
    # includes, alone as in the unit: the prelude gives every file of a library all its headers.
    assert results["kept", "alone"] == [("kept_a_square", 4 * 4), ("kept_b_square", 4 * 4 + 1), ("kept_b_scale", 3 * 4)]
    # The inline lambda's counter counts both files' calls, file by file as in the unit.
    assert results["inlined", "alone"] == [("inlined_a_calls", 1), ("inlined_a_thrice", 3 * 7), ("inlined_b_calls", 2),
                                           ("inlined_b_thrice", 3 * 8)]
    # Start-up code runs in path order, a support source's and a subfolder's among the others.
    assert results["started", "alone"] == [("started_a", 0), ("started_support", 1), ("started_c", 2)]
    assert results["ordered", "alone"] == [("ordered_grid", 0), ("ordered_deep", 1), ("ordered_zone", 2)]


# A plural name (snapping_tests.cpp) makes a test-support source of a file of test cases, which would
# register apart from its neighbours: the project's functions refuse it, in both builds.
@pytest.mark.parametrize("unity", ["ON", "OFF"])
def test_test_cases_in_a_file_not_named_as_a_test_file_are_refused(tmp_path, unity):
    required = re.search(r"^cmake_minimum_required\(.*\)$", (ROOT / "CMakeLists.txt").read_text(), re.M).group(0)
    lists = f"""{required}
project(plural LANGUAGES CXX)
set(VELTRIX_UNITY {unity})
set(VELTRIX_UNITY_SIZE 16)

{project_functions()}

file(GLOB_RECURSE sources "${{CMAKE_SOURCE_DIR}}/tests/cpp/*.cpp")
add_library(cases OBJECT ${{sources}})
veltrix_test_prelude(cases)
veltrix_test_units(cases)
"""
    files = {"CMakeLists.txt": lists, "tests/cpp/snapping/grid_test.cpp": "namespace tessel::test_grid {\n}\n",
             "tests/cpp/snapping/snapping_tests.cpp": "namespace tessel::test_snapping {\n\nTEST_F(Snapping, KeepsTheGrid) {}\n}\n"}
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_text(text)
    (tmp_path / "cmake").mkdir()
    for module in (ROOT / "cmake").glob("*.cmake"):
        shutil.copy(module, tmp_path / "cmake")
    configure = subprocess.run(["cmake", "-S", str(tmp_path), "-B", str(tmp_path / "build"), "-DCMAKE_CXX_COMPILER=g++"],
                               capture_output=True, text=True)
    assert configure.returncode != 0
    # CMake wraps the message's lines.
    message = " ".join(configure.stderr.split())
    assert 'tests/cpp/snapping/snapping_tests.cpp: test cases ("TEST_F(Snapping, KeepsTheGrid) {}") in a file not named ' \
           "*_test.cpp" in message, configure.stderr
