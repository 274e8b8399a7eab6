# Entry points: `make demo` and `make test` set up a fresh machine, build, then run.

VENV      := .venv
PYTHON    := $(VENV)/bin/python
BUILD     := build
BUILD_SAN := build-sanitize
JOBS      ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/ccache
export CCACHE_BASEDIR := $(CURDIR)
# Precompiled headers are cached too (the compiler checks their definitions and times itself); the
# launcher keys a precompiled header on its headers' content (cmake/ccache_launcher.sh).
export CCACHE_SLOPPINESS := pch_defines,time_macros

CMAKE_FLAGS := -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=$(CURDIR)/cmake/ccache_launcher.sh \
               -DPython3_EXECUTABLE=$(CURDIR)/$(PYTHON) -DPython3_FIND_VIRTUALENV=ONLY

# The C++ test cases are compiled several files of a folder to a translation unit, which a whole
# build, CI's and the first `make test`, pays less for. The rule that a test computes the same either
# way is checked by tools/check_test_units.py (run by `make test`), a scan of the test sources that
# refuses the forms known to break it, and by tests/python/tools/test_check_test_units_compiled.py,
# which builds planted pairs of files both ways. `UNITY=OFF` compiles them file by file: for editing
# and rebuilding, where a touched test file then recompiles alone; the first such build compiles
# every test file afresh (the compiler cache holds only the units). A touched header recompiles, in either build, the precompiled header
# of every test library whose prelude holds it (every header any of the library's files includes)
# and with it every test object of those libraries, besides the library sources that include it.
# Switching configures once.
UNITY     ?= ON
UNITY_STAMP = $(BUILD)/.unity-$(UNITY)

test_path = $(1)/python:$(CURDIR)/stand_ins
# The test suites use every job: the C++ cases in shards side by side, the Python suite in workers.
SHARDS    = tools/run_test_shards.sh $(JOBS)

.PHONY: all setup build build-sanitize build-sanitize-native test demo bench fuzz test-sanitize test-sanitize-native clean

all: build

setup:
	@tools/setup.sh

$(UNITY_STAMP):
	@mkdir -p $(BUILD) && rm -f $(BUILD)/.unity-* && touch $@

$(BUILD)/build.ninja: Makefile CMakeLists.txt cmake/ThirdParty.cmake $(UNITY_STAMP) | setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release -DVELTRIX_UNITY=$(UNITY)
	@touch $@

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	$(PYTHON) tools/check_test_units.py
	$(PYTHON) tools/check_layers.py $(BUILD)
	$(SHARDS) $(BUILD)/veltrix_tests --gtest_brief=1
	$(BUILD)/veltrix_frame_tests --gtest_brief=1
	PYTHONPATH=$(call test_path,$(CURDIR)/$(BUILD)) \
	    $(PYTHON) -m pytest -q -p no:cacheprovider -n $(JOBS) tests/python

demo: build
	VELTRIX_DEMO_OUTPUT=$(CURDIR)/$(BUILD)/demo-output PYTHONPATH=$(call test_path,$(CURDIR)/$(BUILD)) $(PYTHON) demo/demo.py

# Speed against reference libraries, in an environment of its own (not part of `make test`).
# `BENCH` names the modules to run (`make bench BENCH="bench_layout_io bench_network_conversions"`);
# empty runs them all.
BENCH_VENV := .venv-bench
BENCH     ?=
bench: build
	@VELTRIX_VENV=$(CURDIR)/$(BENCH_VENV) VELTRIX_REQUIREMENTS=$(CURDIR)/tools/bench-requirements.txt tools/setup.sh
	OPENBLAS_NUM_THREADS=1 PYTHONPATH=$(call test_path,$(CURDIR)/$(BUILD)) $(BENCH_VENV)/bin/python bench/run.py $(BENCH)

# AddressSanitizer and UndefinedBehaviorSanitizer over the C++ tests and the Python suite. The
# interpreter itself is not instrumented, so the runtime is preloaded and leak reports are off.
ASAN_LIB := $(shell g++ -print-file-name=libasan.so)
UBSAN_LIB := $(shell g++ -print-file-name=libubsan.so)
# The sanitizer build links the release build's compiled test cases (VELTRIX_TEST_CASES_FROM)
# against its own instrumented libraries, so the release build comes first.
SAN_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRIX_SANITIZE=ON -DVELTRIX_TEST_CASES_FROM=$(CURDIR)/$(BUILD)
build-sanitize: build
	cmake -S . -B $(BUILD_SAN) $(CMAKE_FLAGS) $(SAN_FLAGS)
	cmake --build $(BUILD_SAN) -j $(JOBS)

# CI's sanitizer stage, which must fit beside the release build on two cores: the code that handles
# native memory instrumented (the readers and stored data, network models with their fitting,
# conversions and passivity, time domain, viewport, routing, result databases) and the tests of
# those folders, C++ and Python (the fuzzers' kept inputs among them).
# The other libraries and the binding are the release build's, linked uninstrumented; the
# instrumented ones are compiled at -O0, which halves their compile time again.
NATIVE_FOLDERS := layout_io persistence network viewport routing verification
NATIVE_PYTHON := persistence layout_io pole_residue circuit/network time_domain circuit/time_domain viewport \
                 routing verification
BUILD_NATIVE := build-sanitize-native
empty :=
space := $(empty) $(empty)
build-sanitize-native: build
	cmake -S . -B $(BUILD_NATIVE) $(CMAKE_FLAGS) $(SAN_FLAGS) \
	    "-DVELTRIX_SANITIZE_ONLY=$(subst $(space),;,$(NATIVE_FOLDERS))" \
	    "-DVELTRIX_TEST_FOLDERS=$(subst $(space),;,$(NATIVE_FOLDERS))" -DVELTRIX_SANITIZE_OPTIMIZE=-O0
	cmake --build $(BUILD_NATIVE) -j $(JOBS) --target veltrix_tests extension

# The stage leaves out the few tests that repeat one load, sort, sweep or drawing over many thread
# counts, sizes or random models, about half of the stage's test time under the instrumentation; the
# tests beside each of them run the same code once or twice over (damaged copies, held groups and
# search budgets, chunked sorts and merges, worked models, a raster of each file).
# `make test-sanitize` runs them all.
NATIVE_CPP_LEAVE_OUT := GdsPolygonRuns.LoadsAlikeOnAnyThreadsAndDelivery \
                        GdsCompactedRuns.LoadsAlikeOnAnyThreadsAndSpillBudget \
                        GdsCompactedRuns.HeldSpillLoadsAsTheSpillFile \
                        GdsCompactedRuns.GroupsSortedInChunksLoadAsSortedInMemory \
                        ViewportDirectFieldImage.SizeFollowsTheViewportAndTheField \
                        OasPolygonRuns.LoadsAlikeOnAnyThreads \
                        CompactSpill.SlicedSortsEqualOneSort CompactSpill.SortOfSeveralChunksIsOneSort \
                        PassivityVerdict.AgreesWithADenseSweepOnRandomModels \
                        NetworkConversionBits.ResultsKeepTheirRecordedBitsOnAnyThreadCount
NATIVE_PYTHON_LEAVE_OUT := viewport/test_viewport_klayout_files.py::test_few_large_triangles_draw_at_every_raster_size \
                           viewport/test_viewport_klayout_files.py::test_collinear_lattices_are_drawn_at_every_raster_size
test-sanitize-native: build-sanitize-native
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(SHARDS) $(BUILD_NATIVE)/veltrix_tests --gtest_brief=1 \
	    "--gtest_filter=-$(subst $(space),:,$(strip $(NATIVE_CPP_LEAVE_OUT)))"
	PYTHONPATH=$(call test_path,$(CURDIR)/$(BUILD_NATIVE)) \
	    LD_PRELOAD="$(ASAN_LIB) $(UBSAN_LIB)" ASAN_OPTIONS=detect_leaks=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONMALLOC=malloc \
	    $(PYTHON) -m pytest -q -p no:cacheprovider -n $(JOBS) $(addprefix tests/python/,$(NATIVE_PYTHON)) \
	    $(addprefix --deselect=tests/python/,$(NATIVE_PYTHON_LEAVE_OUT))

test-sanitize: build-sanitize
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 $(SHARDS) $(BUILD_SAN)/veltrix_tests --gtest_brief=1
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(BUILD_SAN)/veltrix_frame_tests --gtest_brief=1
	PYTHONPATH=$(call test_path,$(CURDIR)/$(BUILD_SAN)) \
	    LD_PRELOAD="$(ASAN_LIB) $(UBSAN_LIB)" ASAN_OPTIONS=detect_leaks=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONMALLOC=malloc \
	    $(PYTHON) -m pytest -q -p no:cacheprovider -n $(JOBS) tests/python

# Seeded random mutation of vxf files (designs in the old versions 1 to 6 too), JSON store documents,
# layout files and Touchstone files under the sanitizers; an input that kills the process is kept in
# tests/fuzz/crashers/, which the Python suite loads again.
FUZZ_SECONDS ?= 300
fuzz: build-sanitize
	tools/fuzz.sh $(CURDIR)/$(BUILD_SAN) $(FUZZ_SECONDS) $(FUZZ_SEED)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_NATIVE)
