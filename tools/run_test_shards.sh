#!/usr/bin/env bash
# Runs a GoogleTest binary as N shards side by side (GoogleTest's own sharding: every test runs in
# exactly one shard), each shard's output printed whole once all have ended, in shard order.
# Exits non-zero if any shard failed. Usage: run_test_shards.sh N BINARY [ARGS...]
set -uo pipefail
shards=$1; shift
[ "$shards" -ge 1 ] 2>/dev/null || { echo "run_test_shards: shard count '$shards' is not a positive number" >&2; exit 2; }
out=$(mktemp -d "${TMPDIR:-/tmp}/veltrix-shards-XXXXXX") || exit 2
trap 'rm -rf "$out"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$out/$i" 2>&1 &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || { echo "shard $i of $shards exited with status $?" >>"$out/$i"; status=1; }
done
for ((i = 0; i < shards; i++)); do cat "$out/$i"; done
exit $status
