#!/usr/bin/env bash
# Times CI from a cold compiler cache, the way its figure in docs/building.md is measured: a fresh clone
# of COMMIT (default HEAD) in a scratch folder with an empty compiler cache of its own, pinned to
# the machine's last CORES cores (default 2) with JOBS equal, running the commands of .ci/run one by one
# (`make build` ahead of `make test`, so that the release build and the suites are timed apart; the
# work is that of `make test`). Then a second clone in another folder runs `make test` with the
# cache the first one left, and the compiler cache's count of that build is printed.
# Usage: tools/time_ci.sh [COMMIT] [CORES]. Prints the minutes of each stage and the machine's load
# average at the start and the end; the scratch folder is removed at the end.
set -euo pipefail
commit=${1:-HEAD}
cores=${2:-2}
[ "$cores" -ge 1 ] 2>/dev/null || { echo "time_ci: core count '$cores' is not a positive number" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
sha=$(git -C "$repo" rev-parse --short "$commit")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-time-ci-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export CCACHE_DIR=$scratch/ccache
all=$(nproc --all)
[ "$cores" -le "$all" ] || { echo "time_ci: the machine has $all cores" >&2; exit 2; }
cpus="$((all - cores))-$((all - 1))"
pin=(taskset -c "$cpus")

load() { cut -d' ' -f1-3 /proc/loadavg; }
minutes() { awk -v s="$1" 'BEGIN { printf "%.1f", s / 60 }'; }
# Runs one stage in a clone and prints its minutes.
stage() {
  local folder=$1 name=$2; shift 2
  local start=$SECONDS
  (cd "$folder" && "${pin[@]}" "$@" >"$scratch/$name.log" 2>&1) \
    || { echo "time_ci: '$*' failed in $folder, its output: $scratch/$name.log" >&2; tail -20 "$scratch/$name.log" >&2; exit 1; }
  local took=$((SECONDS - start))
  echo "$name: $(minutes $took) min"
  total=$((total + took))
}
clone() {
  git clone -q --no-local "$repo" "$1"
  git -C "$1" checkout -q "$sha"
}

echo "commit $sha, pinned to cores $cpus (JOBS=$cores) of $all, load average $(load) at the start"
clone "$scratch/cold"
total=0
stage "$scratch/cold" "set-up and release build (make build)" make build "JOBS=$cores"
stage "$scratch/cold" "suites (make test)" make test "JOBS=$cores"
stage "$scratch/cold" "demo (make demo)" make demo "JOBS=$cores"
stage "$scratch/cold" "sanitizer stage (make test-sanitize-native)" make test-sanitize-native "JOBS=$cores"
echo "whole run from a cold cache: $(minutes $total) min, load average $(load) at the end"

clone "$scratch/warm"
ccache --zero-stats >/dev/null
total=0
stage "$scratch/warm" "second clone, make test with the first one's cache" make test "JOBS=$cores"
echo "its compiles: $(ccache --print-stats | awk -F'\t' '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hits += $2 } $1 == "cache_miss" { misses = $2 } END { printf "%d cache hits, %d misses", hits, misses }')"
