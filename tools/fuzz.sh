#!/usr/bin/env bash
# Runs the stored-data, layout-file, viewport sidecar and Touchstone fuzzer (tools/fuzz.py) against a sanitizer build. An input that kills the
# process is kept in tests/fuzz/crashers/, named by its checksum, and the run fails.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS [SEED]
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
seconds=$2
seed=${3:-$(date +%s)}
work=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-fuzz.XXXXXXXX")
trap 'rm -rf "$work"' EXIT

PYTHONPATH="$build/python:$root/stand_ins" \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONMALLOC=malloc \
  "$root/.venv/bin/python" "$root/tools/fuzz.py" --seconds "$seconds" --seed "$seed" --work "$work"
status=$?
if [ $status -ne 0 ]; then
  if [ -f "$work/current" ]; then
    mkdir -p "$root/tests/fuzz/crashers"
    tag=$(head -c1 "$work/current")
    suffix=vxf
    [ "$tag" = J ] && suffix=json
    [ "$tag" = L ] && suffix=layout
    [ "$tag" = S ] && suffix=vxfs  # a vxf file of designs, loaded through load_vxf and VxfStream
    [ "$tag" = T ] && suffix=snp   # a Touchstone file
    [ "$tag" = W ] && suffix=viewport  # a layout with one of its viewport sidecars
    name=$(tail -c +2 "$work/current" | sha256sum | cut -c1-16)
    tail -c +2 "$work/current" > "$root/tests/fuzz/crashers/$name.$suffix"
    echo "fuzz: the input that failed is kept as tests/fuzz/crashers/$name.$suffix (seed $seed)" >&2
  fi
  exit $status
fi
