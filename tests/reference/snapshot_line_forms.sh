#!/usr/bin/env bash
# Builds the gfortran reference of the snapshot file's fixed-form records
# and writes it as a test fixture.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../fixtures/snapshot"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -ffree-line-length-none -o "$tmp/forms" "$here/snapshot_line_forms.f90"
(cd "$out" && LC_ALL=C "$tmp/forms")
echo "wrote line_forms.txt in $out"
