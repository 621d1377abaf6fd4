#!/usr/bin/env bash
# The include check on a small tree that breaks the layers in each way it
# can (a layer reaching up, a model header past the network's seam, a file
# outside the engine) next to includes that keep them: it must list exactly
# the breaking ones and fail.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
got=$("$here/scripts/check-layers" "$here/tests/fixtures/scripts/layers")
status=$?
if [ $status -ne 1 ]; then
  echo "check-layers exited $status, not 1"
  exit 1
fi
diff <(echo "$got") "$here/tests/fixtures/scripts/layers_expected.txt" || exit 1
