#!/usr/bin/env bash
# The test-file check on a small tree with a file that keeps its names
# apart next to one for each way a file can leave them out (no namespace of
# its own, a constant or a macro before it, an include inside it, code after
# it): it must list exactly the ones that leave them out and fail.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
got=$("$here/scripts/check-test-files" "$here/tests/fixtures/scripts/test_files")
status=$?
if [ $status -ne 1 ]; then
  echo "check-test-files exited $status, not 1"
  exit 1
fi
diff <(echo "$got") "$here/tests/fixtures/scripts/test_files_expected.txt" || exit 1
