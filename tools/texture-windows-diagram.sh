#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Draws docs/gallery/texture-windows.png: what a texture lookup reads around an OpenEXR plate whose
# data window (the stored pixels) is not its display window (the frame, uv 0 to 1). The picture
# is a render of such a plate by radialwarp-render (work off, nearest, with a border around the
# frame), both windows outlined where the plate's header puts them. Needs the built
# radialwarp-render and OpenImageIO's oiiotool (with the DejaVu fonts).
#   tools/texture-windows-diagram.sh [BUILD_DIR] [OUTPUT]
set -eu
build=${1:-build}
out=${2:-docs/gallery/texture-windows.png}
font=${FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 240x160 frame; 120x80 pixels of data from (160, -20): inside the frame and beyond it.
oiiotool --pattern checker:width=10:height=10:color1=0.85,0.55,0.2:color2=0.25,0.45,0.8 120x80 3 \
  -d half --origin +160-20 --fullsize 240x160+0+0 -o "$work/plate.exr"
# uv -0.25 ... 1.25: a border of 60 by 40 pixels around the frame. A PNG has no windows: the
# picture shows every pixel.
"$build/radialwarp-render" --texture "$work/plate.exr" --work off --filter nearest \
  --overscan 0.25 --size 360x240 --alpha drop --quiet -o "$work/render.png"

s=2        # scale
m=20       # margin
top=96     # room for the labels
w=$((360 * s)) h=$((240 * s))
# The windows in the render's pixels: the frame from (60, 40), the data from (220, 20).
fx0=$((m + 60 * s)) fy0=$((top + 40 * s)) fx1=$((m + 300 * s - 1)) fy1=$((top + 200 * s - 1))
dx0=$((m + 220 * s)) dy0=$((top + 20 * s)) dx1=$((m + 340 * s - 1)) dy1=$((top + 100 * s - 1))
t=":font=$font:size=15"
# oiiotool --paste puts the first image (the render) onto the second (a white page).
oiiotool "$work/render.png" --resize:filter=box ${w}x${h} \
  --create $((w + 2 * m))x$((h + top + m)) 3 --fill:color=1,1,1 0,0,$((w + 2 * m)),$((h + top + m)) \
  --paste +$m+$top \
  --box:color=1,0.83,0:fill=0 $fx0,$fy0,$fx1,$fy1 --box:color=1,0.83,0:fill=0 $((fx0 + 1)),$((fy0 + 1)),$((fx1 - 1)),$((fy1 - 1)) \
  --box:color=0,0.63,0.88:fill=0 $dx0,$dy0,$dx1,$dy1 --box:color=0,0.63,0.88:fill=0 $((dx0 + 1)),$((dy0 + 1)),$((dx1 - 1)),$((dy1 - 1)) \
  --text:x=$m:y=22:color=0,0.47,0.69$t "data window (blue): the stored pixels, read where they are" \
  --text:x=$m:y=44:color=0.63,0.5,0$t "display window (yellow): the frame, uv 0 ... 1; transparent black beyond the data" \
  --text:x=$m:y=66:color=0.2,0.2,0.2$t "beyond both: the nearest pixel of the rectangle around both (data edge, or black)" \
  --text:x=$((fx0 + 8)):y=$((fy1 - 10)):color=1,1,1$t "uv (0, 0)" \
  -d uint8 -o "$out"
echo "$out"
