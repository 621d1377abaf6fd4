#!/usr/bin/env bash
# KAVEL_JOBS bounds the jobs of ./run-tests and ./run-case alike: every
# build and every test run they start gets it, and without it the number of
# processors; a number that is no count of jobs stops them before they
# install or build anything. The scripts run in a copy of the project's
# scripts, on a fake cmake, ctest and nproc (16 processors) that only log
# what they are asked.
#   jobs_test.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
repo=$work/repo
mkdir -p "$repo/scripts" "$work/bin" "$work/study"
cp "$src/run-tests" "$src/run-case" "$repo/"
cp "$src/scripts/build-release" "$repo/scripts/"
printf '#!/usr/bin/env bash\necho "install-deps $*" >>"$FAKE_LOG"\n' >"$repo/scripts/install-deps"
# cmake --build leaves a program that writes nothing, for ./run-case to run.
cat >"$work/bin/cmake" <<'FAKE'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_LOG"
if [ "$1" = --build ]; then
  mkdir -p "$2"
  printf '#!/bin/sh\nexit 0\n' >"$2/kavel"
  chmod +x "$2/kavel"
fi
exit 0
FAKE
printf '#!/usr/bin/env bash\necho "ctest $*" >>"$FAKE_LOG"\n' >"$work/bin/ctest"
printf '#!/bin/sh\necho 16\n' >"$work/bin/nproc"
chmod +x "$work/bin/"* "$repo/scripts/install-deps"
touch "$work/study/case.map" "$work/study/case.answers"
export FAKE_LOG=$work/log PATH="$work/bin:$PATH"
fail=0

# run NAME JOBS_SETTING WANT_STATUS WANT_J COMMAND...: the command's
# status, and every -j in the log is WANT_J (with at least one there), or
# nothing was run when WANT_J is "none".
run() {
  local name=$1 setting=$2 want=$3 want_j=$4
  shift 4
  rm -f "$FAKE_LOG"
  touch "$FAKE_LOG"
  if [ "$setting" = unset ]; then
    out=$(env -u KAVEL_JOBS KAVEL_FUZZ_SECONDS=5 "$@" 2>&1)
  else
    out=$(env KAVEL_JOBS="$setting" KAVEL_FUZZ_SECONDS=5 "$@" 2>&1)
  fi
  status=$?
  if [ $status -ne "$want" ]; then
    echo "$name: exit $status, not $want:"
    echo "$out"
    fail=1
  fi
  if [ "$want_j" = none ]; then
    if [ -s "$FAKE_LOG" ]; then
      echo "$name: ran before refusing:"
      cat "$FAKE_LOG"
      fail=1
    fi
    return
  fi
  local js
  js=$(grep -o -e '-j [0-9]*' "$FAKE_LOG" | sort -u)
  if [ "$js" != "-j $want_j" ]; then
    echo "$name: jobs '$js', not '-j $want_j', in:"
    cat "$FAKE_LOG"
    fail=1
  fi
}

# ./run-tests: the Release, sanitizer and fuzz builds and their three test
# runs.
run "run-tests, KAVEL_JOBS=2" 2 0 2 "$repo/run-tests"
[ "$(grep -c -e '-j 2' "$FAKE_LOG")" -eq 6 ] || { echo "run-tests: not 6 builds and test runs:"; cat "$FAKE_LOG"; fail=1; }
run "run-tests, no KAVEL_JOBS" unset 0 16 "$repo/run-tests"
run "run-case, KAVEL_JOBS=3" 3 0 3 "$repo/run-case" "$work/study"
run "run-case, no KAVEL_JOBS" unset 0 16 "$repo/run-case" "$work/study"
for bad in 0 -1 two 1.5 " 2"; do
  run "run-tests, KAVEL_JOBS='$bad'" "$bad" 2 none "$repo/run-tests"
  grep -q "the number of jobs must be a whole number from 1 up" <<<"$out" || { echo "no message: $out"; fail=1; }
  run "run-case, KAVEL_JOBS='$bad'" "$bad" 2 none "$repo/run-case" "$work/study"
done
exit $fail
