#!/usr/bin/env bash
# One short run of a fuzz target under the sanitizers:
#   run_fuzzer.sh PROGRAM TARGET SECONDS SOURCE_DIR WORK_DIR
# It starts from the target's seeds (tests/fuzz/seeds/TARGET) and from the
# inputs found before (tests/fixtures/fuzz/TARGET); new inputs go to a
# corpus in WORK_DIR. A finding fails the run, which names the input: copy
# it into tests/fixtures/fuzz/TARGET/, where the ordinary tests replay it,
# and fix the fault.
set -euo pipefail
program=$1 target=$2 seconds=$3 src=$4 work=$5
corpus=$work/corpus/$target
findings=$work/findings/$target
mkdir -p "$corpus" "$findings"
dirs=("$corpus" "$src/tests/fuzz/seeds/$target")
[ -d "$src/tests/fixtures/fuzz/$target" ] && dirs+=("$src/tests/fixtures/fuzz/$target")
# A snapshot of the compiled case is some 180 KB; the other targets' inputs
# are a few lines.
max_len=4096
[ "$target" = snapshot_reader ] && max_len=262144
args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len="$max_len" -close_fd_mask=3
      -print_final_stats=1 -artifact_prefix="$findings/")
[ -f "$src/tests/fuzz/dict/$target.dict" ] && args+=(-dict="$src/tests/fuzz/dict/$target.dict")
# Arrays are allocated without exceptions: memory that cannot be had is a
# null pointer the engine reports, as it is without the sanitizers.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1
export UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1
if ! "$program" "${args[@]}" "${dirs[@]}" </dev/null; then
  echo "Fuzz target $target: a finding, kept in $findings/"
  echo "Copy it into tests/fixtures/fuzz/$target/ (the ordinary tests replay it) and fix the fault."
  exit 1
fi
