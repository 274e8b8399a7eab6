"""The prelude of a test-case library: every header its sources include, which its precompiled
header holds, so that every source sees the same headers whichever files share its unit."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
SCRIPT = ROOT / "cmake" / "TestPrelude.cmake"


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
