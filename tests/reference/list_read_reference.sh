#!/usr/bin/env bash
# Runs the list-directed cases through gfortran and writes the expected
# results that the reader's table test compares against.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fix="$here/../fixtures/input"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -o "$tmp/list_read_reference" "$here/list_read_reference.f90"
(cd "$tmp" && ./list_read_reference "$fix/list_read_cases.txt") > "$fix/list_read_expected.txt"
echo "wrote $fix/list_read_expected.txt ($(wc -l < "$fix/list_read_expected.txt") cases)"
