#!/usr/bin/env bash
# Writes the gfortran rows of the output-channel files as a test fixture.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../fixtures/kernel/output_rows.txt"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -o "$tmp/rows" "$here/output_rows.f90"
LC_ALL=C "$tmp/rows" >"$out"
echo "wrote $out"
