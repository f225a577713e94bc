#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the seed corpus of fuzz_texture_decode: tiny valid images of each format the memory
reader takes (PNG, OpenEXR, TIFF, JPEG, DPX) in several layouts and sample types, through oiiotool.
Run once; the files are committed.

    python3 fuzz/make_texture_seeds.py fuzz/corpus/fuzz_texture_decode
"""

import os
import subprocess
import sys

# name, channels, oiiotool data format, extra output options
SEEDS = [
    ("grey8.png", 1, "uint8", []),
    ("grey_alpha8.png", 2, "uint8", []),
    ("rgb8.png", 3, "uint8", []),
    ("rgba16.png", 4, "uint16", []),
    ("rgb8_adam7.png", 3, "uint8", ["--attrib", "png:interlace", "1"]),
    ("rgb_half_zip.exr", 3, "half", ["--compression", "zip"]),
    ("rgba_float_piz.exr", 4, "float", ["--compression", "piz"]),
    ("grey_half_tiled.exr", 1, "half", ["--tile", "4", "4"]),
    ("rgb16_zip.tif", 3, "uint16", ["--compression", "zip"]),
    ("rgba8_lzw.tif", 4, "uint8", ["--compression", "lzw"]),
    ("grey_float.tif", 1, "float", []),
    ("rgb8_tiled.tif", 3, "uint8", ["--tile", "16", "16"]),
    ("rgb8.jpg", 3, "uint8", ["--compression", "jpeg:90"]),
    ("grey8.jpg", 1, "uint8", []),
    ("rgb10.dpx", 3, "uint10", []),
    ("rgb10_big_endian.dpx", 3, "uint10", ["--attrib", "oiio:Endian", "big"]),
    ("grey10_packed.dpx", 1, "uint10", []),
    ("rgba12_packed.dpx", 4, "uint12", []),
    ("rgb16.dpx", 3, "uint16", []),
    ("rgba8.dpx", 4, "uint8", []),
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/fuzz_texture_decode"
    os.makedirs(out, exist_ok=True)
    for name, channels, data_format, extra in SEEDS:
        # A gradient across the image, different in each channel, 9x7 pixels.
        colours = ",".join(str(0.2 + 0.2 * c) for c in range(channels))
        zeros = ",".join("0" for _ in range(channels))
        subprocess.run(
            ["oiiotool", "--pattern", f"fill:left={zeros}:right={colours}", "9x7", str(channels),
             "-d", data_format, *extra, "-o", os.path.join(out, name)],
            check=True)


if __name__ == "__main__":
    main()
