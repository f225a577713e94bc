#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""What colour conversions through OpenColorIO cost radialwarp-render on the 4096x4096 job, in one
run on this machine: each job beside the same job without the conversion, interleaved.

    python3 bench/colour_cost.py [--render build/radialwarp-render] [--size 4096] [--runs 5]

The textures: a noisy 8-bit RGB PNG of SIZE x SIZE and the same values as a half OpenEXR file
(oiiotool, fixed seed). The pairs (A with the conversion, B without):
  - read:    the OpenEXR plate as ARRI LogC3 (EI800), converted once per texel as it is read,
             beside the plate read as scene_linear; to OpenEXR half
  - exact:   the same read with --colour-exact (OpenColorIO's lossless processor)
  - write:   the PNG texture to OpenEXR half in ACEScg, converted once per pixel as it is written,
             beside the default (scene_linear, no conversion)
  - display: the PNG texture to an 8-bit PNG through the sRGB display's ACES view, beside the
             default sRGB PNG (the exact tables)
Reported: median wall-clock seconds of each, the median of A over B pair by pair, the extra
seconds, peak memory (/usr/bin/time -f %M), and the machine's load before and after.
"""

import argparse
import os
import statistics
import sys
import tempfile

from whole_process import run, timed, uptime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", default="build/radialwarp-render")
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--runs", type=int, default=5)
    a = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="radialwarp_colour_bench") as work:
        png = os.path.join(work, "noise.png")
        exr = os.path.join(work, "plate.exr")
        n = a.size
        run(["oiiotool", "--pattern", "noise:type=uniform:min=0:max=1:seed=28", f"{n}x{n}", "3",
             "-d", "uint8", "-o", png])
        run(["oiiotool", png, "-d", "half", "-o", exr])
        out = lambda name: os.path.join(work, name)
        common = ["--quiet"]
        pairs = [
            ("read", [exr, "--texture-colorspace", "ARRI LogC3 (EI800)", "-o", out("a.exr")],
             [exr, "-o", out("b.exr")]),
            ("exact", [exr, "--texture-colorspace", "ARRI LogC3 (EI800)", "--colour-exact", "-o",
                       out("a.exr")], [exr, "-o", out("b.exr")]),
            ("write", [png, "--output-colorspace", "ACEScg", "-o", out("a.exr")],
             [png, "-o", out("b.exr")]),
            ("display", [png, "--display", "sRGB - Display", "--view", "ACES 1.0 - SDR Video",
                         "-o", out("a.png")], [png, "-o", out("b.png")]),
        ]
        print(f"load before: {uptime()}")
        print(f"{'job':8} {'A s':>8} {'B s':>8} {'A/B':>6} {'A-B s':>7} {'A MiB':>7} {'B MiB':>7}")
        for name, with_conversion, without in pairs:
            times = {"A": [], "B": []}
            memory = {"A": [], "B": []}
            ratios = []
            for _ in range(a.runs):
                pair = {}
                for key, args in (("A", with_conversion), ("B", without)):
                    seconds, mib = timed([a.render, "--texture"] + args + common, work)
                    times[key].append(seconds)
                    memory[key].append(mib)
                    pair[key] = seconds
                ratios.append(pair["A"] / pair["B"])
            ma, mb = statistics.median(times["A"]), statistics.median(times["B"])
            print(f"{name:8} {ma:8.3f} {mb:8.3f} {statistics.median(ratios):6.2f} {ma - mb:7.3f} "
                  f"{statistics.median(memory['A']):7.0f} {statistics.median(memory['B']):7.0f}")
        print(f"load after: {uptime()}")
        print(f"cores: {os.cpu_count()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
