"""The prelude of a test-case library: every header its sources include, which its precompiled
header holds, so that every source sees the same headers whichever files share its unit; and the
library's units and precompiled header built from it, alike in every checkout, warnings shown."""

import os
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
SCRIPT = ROOT / "cmake" / "TestPrelude.cmake"
LISTS = (ROOT / "CMakeLists.txt").read_text()


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)
    return path


@pytest.fixture
def tree(tmp_path):
    write(tmp_path / "src" / "core" / "grid.hpp", "#pragma once\n")
    write(tmp_path / "src" / "layout" / "cell.hpp", "#pragma once\n")
    write(tmp_path / "tests" / "cpp" / "support" / "points.hpp", "#pragma once\n")
    write(tmp_path / "tests" / "cpp" / "layout" / "cell_fixtures.hpp", "#pragma once\n")
    # The layout folder also has a header of the name of one under src/: beside the file wins.
    write(tmp_path / "tests" / "cpp" / "layout" / "core" / "grid.hpp", "#pragma once\n")
    return tmp_path


def run(tree, sources, output):
    listing = tree / "sources.txt"
    listing.write_text("".join(f"{s}\n" for s in sources))
    return subprocess.run(["cmake", f"-DSOURCES_FILE={listing}", f"-DOUTPUT={output}", f"-DSOURCE_DIR={tree}",
                           "-P", str(SCRIPT)], capture_output=True, text=True)


def included(output):
    return [line[len("#include "):] for line in output.read_text().splitlines() if line.startswith("#include ")]


def test_every_header_of_every_source_once_in_the_order_first_met(tree):
    layout = tree / "tests" / "cpp" / "layout"
    # Given out of order: the sources are read in name order.
    second = write(layout / "cell_test.cpp", '#include <map>\n  #  include "layout/cell.hpp"\n'
                   '#include "cell_fixtures.hpp"\n#include <vector>\nint x;\n')
    first = write(layout / "bounds_test.cpp", '#include <gtest/gtest.h>\n\n#include <vector>\n'
                  '#include "../support/points.hpp"\n#include "layout/cell.hpp"\n#include "core/grid.hpp"\n'
                  '// #include "not/a/header.hpp" is a comment\n')
    output = tree / "out" / "prelude.hpp"
    output.parent.mkdir()
    result = run(tree, [second, first], output)
    assert result.returncode == 0, result.stderr
    # Named relative to the source root, so that the prelude reads the same in every checkout.
    assert included(output) == [
        "<gtest/gtest.h>", "<vector>",
        '"tests/cpp/support/points.hpp"',
        '"src/layout/cell.hpp"',
        '"tests/cpp/layout/core/grid.hpp"',
        "<map>",
        '"tests/cpp/layout/cell_fixtures.hpp"',
    ]


def test_a_header_found_nowhere_is_an_error_naming_the_source(tree):
    source = write(tree / "tests" / "cpp" / "layout" / "lost_test.cpp", '#include "layout/missing.hpp"\n')
    output = tree / "prelude.hpp"
    result = run(tree, [source], output)
    assert result.returncode != 0
    # CMake folds its messages over lines.
    assert f'{source}: included "layout/missing.hpp" is neither beside it nor under src/' in " ".join(result.stderr.split())
    assert not output.exists()


def test_the_prelude_is_rewritten_only_when_its_headers_change(tree):
    source = write(tree / "tests" / "cpp" / "layout" / "cell_test.cpp", '#include "layout/cell.hpp"\n')
    output = tree / "prelude.hpp"
    assert run(tree, [source], output).returncode == 0
    os.utime(output, ns=(1_000_000_000, 1_000_000_000))
    # An edit that adds no include leaves the file as it was, time included.
    source.write_text('#include "layout/cell.hpp"\nint changed;\n')
    assert run(tree, [source], output).returncode == 0
    assert output.stat().st_mtime_ns == 1_000_000_000
    source.write_text('#include "layout/cell.hpp"\n#include <optional>\n')
    assert run(tree, [source], output).returncode == 0
    assert output.stat().st_mtime_ns != 1_000_000_000
    assert included(output) == ['"src/layout/cell.hpp"', "<optional>"]


def library_lists():
    """A project of one test library made with the project's own functions and its setting of the
    precompiled headers' wrapper, built in units as `make build` does."""
    functions = [re.search(rf"^function\({name}\b.*?^endfunction\(\)", LISTS, re.M | re.S).group(0)
                 for name in ("veltrix_test_units", "veltrix_test_prelude")]
    return "\n".join([
        re.search(r"^cmake_minimum_required\(.*\)$", LISTS, re.M).group(0),
        "project(cases LANGUAGES CXX)",
        "set(CMAKE_CXX_STANDARD 20)",
        re.search(r"^set\(CMAKE_PCH_PROLOGUE .*\)$", LISTS, re.M).group(0),
        "set(VELTRIX_UNITY ON)",
        "set(VELTRIX_UNITY_SIZE 16)",
        *functions,
        'file(GLOB sources "${CMAKE_SOURCE_DIR}/tests/cpp/shapes/*.cpp")',
        "add_library(cases OBJECT ${sources})",
        "target_compile_options(cases PRIVATE -Wall -Wextra)",
        "veltrix_test_prelude(cases)",
        "veltrix_test_units(cases)",
    ]) + "\n"


@pytest.fixture(scope="module")
def built_library(tmp_path_factory):
    if not (shutil.which("g++") and shutil.which("ninja")):
        pytest.skip("needs g++ and ninja")
    root = tmp_path_factory.mktemp("library") / "checkout"
    write(root / "CMakeLists.txt", library_lists())
    write(root / "cmake" / "TestPrelude.cmake", SCRIPT.read_text())
    # A test-support header with a warning of its own, which only the prelude compiles.
    write(root / "tests" / "cpp" / "shapes" / "square.hpp",
          "#pragma once\nnamespace tessel::test_support {\ninline int side() { int left_unused = 2; return 3; }\n}\n")
    for name in ("area_test.cpp", "edge_test.cpp"):
        write(root / "tests" / "cpp" / "shapes" / name, '#include "square.hpp"\n'
              f"namespace tessel::test_{name[:4]} {{\nint twice() {{ return 2 * test_support::side(); }}\n}}\n")
    build = root / "build"
    configure = subprocess.run(["cmake", "-S", str(root), "-B", str(build), "-G", "Ninja", "-DCMAKE_CXX_COMPILER=g++"],
                               capture_output=True, text=True)
    assert configure.returncode == 0, configure.stdout + configure.stderr
    compiled = subprocess.run(["cmake", "--build", str(build)], capture_output=True, text=True)
    assert compiled.returncode == 0, compiled.stdout + compiled.stderr
    return root, build, compiled.stdout


def test_warnings_inside_the_project_headers_of_a_prelude_are_shown(built_library):
    _, _, output = built_library
    assert re.search(r"square\.hpp:3:\d+: warning: unused variable .left_unused.", output), output


def test_what_the_test_compiles_read_names_no_path_of_the_checkout(built_library):
    # The compiler cache makes the paths of a command line relative to the checkout, not those
    # inside files: a unit, prelude or wrapper naming the checkout would miss in every other clone.
    root, build, _ = built_library
    generated = [*build.glob("test_units/**/*.cpp"), *build.glob("test_preludes/*.hpp"),
                 *build.glob("CMakeFiles/*/cmake_pch.hxx")]
    assert len(generated) == 3, generated
    for path in generated:
        assert str(root) not in path.read_text(), path
    unit, = build.glob("test_units/**/*.cpp")
    assert '#include "tests/cpp/shapes/area_test.cpp"' in unit.read_text()
