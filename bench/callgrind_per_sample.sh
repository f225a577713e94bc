#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Instructions per shading sample under callgrind: the whole sample through the host (set
# "uvCoord", pull "outColor"), the bare remap-and-texture pair it evaluates, and a sample of the
# renderer's (a checker scene through radialWarp, one thread, one sample per pixel). Each figure is
# the difference of two runs that differ only in the number of samples, divided by that
# difference, so start-up and set-up cancel out.
#   bench/callgrind_per_sample.sh [BUILD_DIR]     (default: build; needs valgrind)
set -eu
build=${1:-build}
program=$build/sample_cost
[ -x "$program" ] || { echo "callgrind_per_sample.sh: $program not found (build the sample_cost target)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "callgrind_per_sample.sh: valgrind not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
low=10000
high=110000
instructions() { # MODE COUNT
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$program" "$1" "$2" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; exit 1; }
  sed -n 's/^summary: *//p' "$work/out"
}
for mode in network bare; do
  a=$(instructions "$mode" "$low")
  b=$(instructions "$mode" "$high")
  echo "$mode: $(( (b - a) / (high - low) )) instructions per sample"
done
renderer=$build/render_sample_cost
[ -x "$renderer" ] || { echo "callgrind_per_sample.sh: $renderer not found (build the render_sample_cost target)" >&2; exit 1; }
program=$renderer
instructions() { # SIDE
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$program" "$1" >/dev/null 2>"$work/log" ||
    { cat "$work/log" >&2; exit 1; }
  sed -n 's/^summary: *//p' "$work/out"
}
a=$(instructions 128)
b=$(instructions 384)
echo "render: $(( (b - a) / (384 * 384 - 128 * 128) )) instructions per sample"
