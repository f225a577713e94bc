#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The render core of radialwarp-render beside ImageMagick's -distort Barrel doing the same job: one
# SIDE x SIDE texture warped by R = r + A*r^2 + B*r^3 about the centre (r normalised to half the
# side, as both programs do), bilinear lookups, all cores.
#
#   ImageMagick: Barrel "0 B A 1" (R = r*(0*r^3 + B*r^2 + A*r + 1)), -filter point -interpolate
#     bilinear (plain bilinear, not its default EWA resampling), between MPC files so that reading
#     and writing cost next to nothing; its core time is that command's time minus the time of a
#     plain copy between the same files.
#   radialwarp-render: the render time that --stats reports (file reading is outside it), writing
#     DPX: its bytes are not compressed, so the workers, who compress a PNG's or an OpenEXR's bands
#     between their tiles, only shade.
#
# Each side runs RUNS times; the medians are compared. Beyond the unit circle radialWarp gives
# its fill colour and ImageMagick its virtual pixels (black here); that does not change the work.
#   bench/compare_imagemagick.sh [BUILD_DIR [SIDE [RUNS]]]    (defaults: build 4096 5)
# IMAGEMAGICK=PROGRAM names ImageMagick's program (default: magick, else convert-im6.q16).
set -eu
build=${1:-build}
side=${2:-4096}
runs=${3:-5}
a=0.5
b=-0.45
render=$build/radialwarp-render
[ -x "$render" ] || { echo "compare_imagemagick.sh: $render not found (build the project first)" >&2; exit 1; }
# ImageMagick itself: $IMAGEMAGICK, else `magick` (version 7), else Debian's own binary of version 6
# (a `convert` earlier on the PATH may be a wrapper of something else).
im=""
for candidate in "${IMAGEMAGICK:-}" magick convert-im6.q16 /usr/bin/convert; do
  if [ -n "$candidate" ] && command -v "$candidate" >/dev/null &&
    "$candidate" -version 2>/dev/null | grep -q '^Version: ImageMagick'; then
    im=$candidate
    break
  fi
done
[ -n "$im" ] || { echo "compare_imagemagick.sh: ImageMagick (magick or convert-im6.q16) not found" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A noisy texture, so that neither side gains from flat colour.
"$im" -size "${side}x${side}" xc:gray +noise Random -type TrueColor -depth 8 "$work/texture.png"
"$im" "$work/texture.png" "$work/texture.mpc"

seconds() { # command... : wall-clock seconds of one run
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "compare_imagemagick.sh: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

copy=""
distort=""
ours=""
for run in $(seq "$runs"); do
  copy="$copy $(seconds "$im" "$work/texture.mpc" "$work/copy.mpc")"
  distort="$distort $(seconds "$im" "$work/texture.mpc" -virtual-pixel black -filter point \
    -interpolate bilinear -distort Barrel "0 $b $a 1" "$work/barrel.mpc")"
  line=$("$render" -o "$work/ours.dpx" --texture "$work/texture.png" --size "${side}x${side}" \
    --first-order "$a" --second-order "$b" --filter bilinear --threads 0 --stats 2>&1 |
    sed -n 's/^render: \([0-9.]*\) s.*/\1/p')
  [ -n "$line" ] || { echo "compare_imagemagick.sh: radialwarp-render printed no render time" >&2; exit 1; }
  ours="$ours $line"
done
copy_m=$(echo "$copy" | tr ' ' '\n' | sed '/^$/d' | median)
distort_m=$(echo "$distort" | tr ' ' '\n' | sed '/^$/d' | median)
ours_m=$(echo "$ours" | tr ' ' '\n' | sed '/^$/d' | median)
core=$(awk -v a="$distort_m" -v b="$copy_m" 'BEGIN { print a - b }')
echo "cores: $(nproc), side: $side, runs: $runs (medians)"
printf '%s: distort %.3f s, copy %.3f s, core %.3f s\n' "$($im -version | sed -n '1s/^Version: //p' | cut -d' ' -f1-2)" "$distort_m" "$copy_m" "$core"
printf 'radialwarp-render: render core %.3f s\n' "$ours_m"
printf 'ratio (ImageMagick core / ours): %.2f\n' "$(awk -v a="$core" -v b="$ours_m" 'BEGIN { print a / b }')"
