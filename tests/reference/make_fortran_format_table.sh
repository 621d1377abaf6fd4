#!/usr/bin/env bash
# Builds the gfortran reference table of edit descriptors and list-directed
# records and writes it as the formatter's test fixture.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../fixtures/kernel/fortran_format_table.txt"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -ffree-line-length-none -o "$tmp/table" "$here/fortran_format_table.f90"
LC_ALL=C "$tmp/table" >"$out"
echo "wrote $out ($(wc -l <"$out") lines)"
