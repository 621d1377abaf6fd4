#!/usr/bin/env bash
# Builds the gfortran reference of the dimension and parameter section
# records and writes its three files as test fixtures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../fixtures/input"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -ffree-line-length-none -o "$tmp/formats" "$here/dimension_parameter_formats.f90"
(cd "$out" && LC_ALL=C "$tmp/formats")
echo "wrote ndcheck_report.txt, wrdim_table.txt, writeparm_sections.txt in $out"
