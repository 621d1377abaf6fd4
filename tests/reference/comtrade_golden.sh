#!/usr/bin/env bash
# Builds the gfortran program of expected recorder files and writes them as
# the file writers' test fixtures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../fixtures/models/control/comtrade"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
gfortran -O0 -ffree-line-length-none -o "$tmp/golden" "$here/comtrade_golden.f90"
mkdir -p "$out"
(cd "$out" && LC_ALL=C "$tmp/golden")
echo "wrote $(ls "$out")"
