#!/usr/bin/env bash
# A source check run on a small tree of its own: it must list exactly the
# lines of the expected file and exit 1.
# Usage: checker_test.sh CHECK FIXTURE_TREE EXPECTED   (paths below the
# source tree).
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
got=$("$here/$1" "$here/$2")
status=$?
if [ $status -ne 1 ]; then
  echo "$1 exited $status, not 1"
  exit 1
fi
diff <(echo "$got") "$here/$3" || exit 1
