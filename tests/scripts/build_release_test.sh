#!/usr/bin/env bash
# The build step of ./run-case on a built tree: it configures nothing and
# compiles and links nothing, so a rerun costs only make's look over the
# program's files. With "flags", also: a tree the step configures afresh
# (the program alone) compiles the program with exactly the flags of this
# tree, which ./run-tests configured with the tests and benchmarks, so
# neither script rebuilds the other's objects; and a tree whose set-up was
# cut short is set up again.
#   build_release_test.sh SOURCE_DIR BINARY_DIR [flags]
set -uo pipefail
src=$1
bin=$2
fail=0
for pass in 1 2; do
  out=$(KAVEL_BUILD_DIR="$bin" "$src/scripts/build-release" kavel 2>&1)
  status=$?
  if [ $status -ne 0 ]; then
    echo "build step, pass $pass, exited $status:"
    echo "$out"
    exit 1
  fi
done
# The second pass: make's progress lines only.
if grep -E -e '-- Configuring|Building CXX|Linking CXX|Scanning dependencies' <<<"$out"; then
  echo "the second build step did the work above"
  fail=1
fi
grep -q 'Built target kavel$' <<<"$out" || { echo "no 'Built target kavel' in:"; echo "$out"; fail=1; }

if [ "${3:-}" = flags ]; then
  fresh=$(mktemp -d)
  trap 'rm -rf "$fresh"' EXIT
  # "help" lists the targets and builds none.
  if ! KAVEL_BUILD_DIR="$fresh" "$src/scripts/build-release" help >"$fresh.log" 2>&1; then
    cat "$fresh.log"
    rm -f "$fresh.log"
    exit 1
  fi
  rm -f "$fresh.log"
  # A set-up cut short as CMake writes the build files (Ctrl-C on a first
  # run) leaves the cache and no Makefile: the next build step sets the
  # tree up again instead of failing in make for ever after.
  rm -f "$fresh/Makefile"
  : >"$fresh/Makefile.tmp3f9c"
  if ! again=$(KAVEL_BUILD_DIR="$fresh" "$src/scripts/build-release" help 2>&1) || ! grep -q '\.\.\. kavel$' <<<"$again"; then
    echo "the build step on a tree whose set-up was cut short:"
    echo "$again"
    fail=1
  fi
  for t in kavel_engine kavel_case kavel; do
    for f in flags.make link.txt; do
      [ -f "$bin/CMakeFiles/$t.dir/$f" ] || continue
      if ! diff <(grep -v '^#' "$bin/CMakeFiles/$t.dir/$f") <(grep -v '^#' "$fresh/CMakeFiles/$t.dir/$f"); then
        echo "$t's $f differs between $bin and a tree the build step configures"
        fail=1
      fi
    done
  done
fi
exit $fail
