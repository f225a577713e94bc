#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Draws docs/gallery/exr-windows.png: an OpenEXR output with overscan as the renderer writes it,
# its display window (the frame, uv 0 to 1) and data window (the stored pixels, the overscan
# border beyond the frame) outlined where the file's own header puts them. Needs the built
# radialwarp-render, OpenImageIO's oiiotool and ImageMagick's convert.
#   tools/exr-windows-diagram.sh [BUILD_DIR] [OUTPUT]
set -eu
build=${1:-build}
out=${2:-docs/gallery/exr-windows.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

args="--first-order -0.3 --overscan 0.15 --size 390x260 --samples 3"
# shellcheck disable=SC2086 # the arguments are words
"$build/radialwarp-render" $args --quiet -o "$work/frame.exr"
# The same pixels as one image (PNG has no windows), for the picture.
# shellcheck disable=SC2086
"$build/radialwarp-render" $args --quiet -o "$work/frame.png"

# The windows as the file records them: data origin and size, display size (from 0, 0).
# shellcheck disable=SC2046 # six numbers
set -- $(oiiotool "$work/frame.exr" --echo "{TOP.x} {TOP.y} {TOP.width} {TOP.height} {TOP.full_width} {TOP.full_height}")
dx=$((-$1)) dy=$((-$2)) w=$3 h=$4 fw=$5 fh=$6
x1=$((dx + fw - 1)) y1=$((dy + fh - 1))

m=24       # margin around the image
top=56     # room for the labels above
font=DejaVu-Sans
convert "$work/frame.png" \
  -fill 'rgba(0,0,0,0.45)' -stroke none \
  -draw "rectangle 0,0 $((w - 1)),$((dy - 1))" \
  -draw "rectangle 0,$((y1 + 1)) $((w - 1)),$((h - 1))" \
  -draw "rectangle 0,$dy $((dx - 1)),$y1" \
  -draw "rectangle $((x1 + 1)),$dy $((w - 1)),$y1" \
  -fill none -stroke '#ffd400' -strokewidth 2 -draw "rectangle $dx,$dy $x1,$y1" \
  -background white -gravity north -splice 0x$top -gravity south -splice 0x$m \
  -gravity east -splice ${m}x0 -gravity west -splice ${m}x0 \
  -fill none -stroke '#00a0e0' -strokewidth 2 \
  -draw "rectangle $((m - 1)),$((top - 1)) $((m + w)),$((top + h))" \
  -gravity northwest -stroke none -font $font -pointsize 13 \
  -fill '#0078b0' -annotate +$m+8 "data window: ${w}x${h} from ($((-dx)), $((-dy))), uv -0.15 ... 1.15" \
  -fill '#a08000' -annotate +$m+28 "display window (the frame): ${fw}x${fh} from (0, 0), uv 0 ... 1" \
  -fill white -annotate +$((m + dx + 6))+$((top + dy + 4)) "uv (0, 1)" \
  -fill white -annotate +$((m + x1 - 56))+$((top + y1 - 18)) "uv (1, 0)" \
  -fill white -annotate +$((m + 4))+$((top + 4)) "border" \
  -strip "$out"
echo "$out: ${w}x${h} data, ${fw}x${fh} display"
