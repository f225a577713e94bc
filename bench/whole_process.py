#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process time and peak memory of radialwarp-render on a large noisy texture, beside
ImageMagick's convert doing the same warp, its start-up, and the memory of large renders, in one
run on this machine.

    python3 bench/whole_process.py [--render build/radialwarp-render] [--fit build/radialwarp-fit]
                                   [--size 4096] [--runs 3] [--big 16384] [--big-runs 1]

Steps:
 0. Start-up: `radialwarp-render --version` beside `radialwarp-fit --version` (a program that
    links no image library), 20 runs each: median wall-clock time, peak memory, and the shared
    libraries the program loads (ldd).
 1. A noisy 8-bit RGB PNG texture of SIZE x SIZE (ImageMagick's random noise, fixed seed).
 2. A check that ImageMagick's Barrel distortion "0 B A 1" is our warp R = r + A r^2 + B r^3
    (both normalise r so that the unit circle touches the edges of a square image): a small
    smooth texture rendered by both, our filtering done on the codes as ImageMagick does
    (--texture-colorspace linear --output-colorspace linear), compared where R < 0.98 (inside,
    both sample the texture; outside, our fill and ImageMagick's virtual pixels differ by design).
 3. Each job RUNS times, interleaved: ours to OpenEXR (half, the default) and to PNG (8-bit), and
    ImageMagick's whole `convert TEX.png -virtual-pixel Black -filter point -interpolate Bilinear
    -distort Barrel "0 B A 1" OUT` to PNG and to OpenEXR (ImageMagick: `magick`, else Debian's
    `convert-im6.q16`, or --imagemagick). Reported: median wall-clock seconds, ImageMagick's
    medians over ours, median peak memory (/usr/bin/time -f %M), output sizes, and the machine's
    load (uptime) before and after.
 4. Peak memory and time of BIG x BIG checker renders (no texture) to PNG and to OpenEXR, BIG_RUNS
    times each.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

A, B = 0.5, -0.45  # the node's default first and second order


def imagemagick(named=None):
    """ImageMagick's program: `named`, else `magick` (version 7), else Debian's own binary of
    version 6 (a `convert` earlier on the PATH may be a wrapper of something else)."""
    for candidate in ([named] if named else ["magick", "convert-im6.q16", "/usr/bin/convert"]):
        path = shutil.which(candidate)
        if path:
            out = subprocess.run([path, "-version"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL).stdout.decode(errors="replace")
            if out.startswith("Version: ImageMagick"):
                return path
    sys.exit("whole_process.py: ImageMagick (magick or convert-im6.q16) not found")


IM = "convert"


def run(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def raw_rgb(path):
    """8-bit RGB samples of an image file, through ImageMagick."""
    return run([IM, path, "-depth", "8", "rgb:-"]).stdout


def uptime():
    return run(["uptime"]).stdout.decode().strip()


def timed(args, work):
    """Runs args under /usr/bin/time; (wall-clock seconds, peak resident memory in MiB)."""
    report = os.path.join(work, "time.txt")
    start = time.perf_counter()
    run(["/usr/bin/time", "-o", report, "-f", "%M"] + args)
    seconds = time.perf_counter() - start
    with open(report) as f:
        kib = int(f.read().split()[-1])
    return seconds, kib / 1024.0


def libraries(program):
    out = run(["ldd", program]).stdout.decode()
    return sum(1 for line in out.splitlines() if line.strip())


def startup(render, fit, work, runs=20):
    rows = []
    for name, program in (("radialwarp-render --version", render),
                          ("radialwarp-fit --version", fit)):
        samples = [timed([program, "--version"], work) for _ in range(runs)]
        rows.append((name, statistics.median(s for s, _ in samples),
                     statistics.median(m for _, m in samples), libraries(program)))
    print(f"\nstart-up, {runs} runs each; load: {uptime()}\n")
    print("| program | median ms | peak MiB | libraries (ldd) |")
    print("|---|---|---|---|")
    for name, sec, mib, libs in rows:
        print(f"| {name} | {1000 * sec:.1f} | {mib:.1f} | {libs} |")
    print(f"\nradialwarp-render / radialwarp-fit: {rows[0][1] / rows[1][1]:.2f}x the time")


def check_mapping(render, work):
    n = 256
    tex = os.path.join(work, "check_tex.png")
    run([IM, "-seed", "7", "-size", f"{n}x{n}", "plasma:", "-depth", "8",
         "-define", "png:color-type=2", tex])
    # An untagged 8-bit TIFF: ImageMagick takes its codes as they are (a PNG tagged gAMA 1.0 it
    # would convert).
    ours = os.path.join(work, "check_ours.tif")
    theirs = os.path.join(work, "check_im.png")
    run([render, "--quiet", "--texture", tex, "--texture-colorspace", "linear",
         "--output-colorspace", "linear", "--depth", "8", "-o", ours])
    run([IM, tex, "-virtual-pixel", "Black", "-filter", "point", "-interpolate",
         "Bilinear", "-distort", "Barrel", f"0 {B} {A} 1", theirs])
    a, b = raw_rgb(ours), raw_rgb(theirs)
    worst, total, count, off = 0, 0, 0, 0
    for j in range(n):
        y = 1.0 - 2.0 * (j + 0.5) / n
        for i in range(n):
            x = 2.0 * (i + 0.5) / n - 1.0
            r = math.hypot(x, y)
            if r + A * r * r + B * r ** 3 >= 0.98:
                continue
            for c in range(3):
                k = (j * n + i) * 3 + c
                d = abs(a[k] - b[k])
                worst = max(worst, d)
                total += d
                count += 1
                off += d > 1
    return worst, total / count, off / count, count // 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--render", default="build/radialwarp-render")
    parser.add_argument("--fit", default="build/radialwarp-fit")
    parser.add_argument("--big", type=int, default=16384, help="side of the checker renders")
    parser.add_argument("--big-runs", type=int, default=1)
    parser.add_argument("--size", type=int, default=4096)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", default=None, help="folder for the files (default: a temporary one)")
    parser.add_argument("--imagemagick", default=None,
                        help="ImageMagick's program (default: magick, else convert-im6.q16)")
    o = parser.parse_args()
    global IM
    IM = imagemagick(o.imagemagick)
    print(f"ImageMagick: {IM}")
    render = os.path.abspath(o.render)
    work = o.work or tempfile.mkdtemp(prefix="radialwarp_bench.")
    os.makedirs(work, exist_ok=True)
    startup(render, os.path.abspath(o.fit), work)

    tex = os.path.join(work, "tex.png")
    run([IM, "-seed", "1", "-size", f"{o.size}x{o.size}", "xc:", "+noise", "Random",
         "-depth", "8", "-define", "png:color-type=2", tex])
    worst, mean, off, pixels = check_mapping(render, work)
    print(f"mapping check ({pixels} pixels inside R < 0.98, 256x256 plasma texture): "
          f"largest difference {worst} codes, mean {mean:.3f}, {100 * off:.2f}% of values off "
          f"by more than 1")

    jobs = {
        "radialwarp-render -> EXR half": [render, "--quiet", "--texture", tex, "-o",
                                          os.path.join(work, "ours.exr")],
        "radialwarp-render -> PNG 8-bit": [render, "--quiet", "--texture", tex, "-o",
                                           os.path.join(work, "ours.png")],
        "ImageMagick convert -> PNG": [IM, tex, "-virtual-pixel", "Black", "-filter",
                                       "point", "-interpolate", "Bilinear", "-distort", "Barrel",
                                       f"0 {B} {A} 1", os.path.join(work, "im.png")],
        "ImageMagick convert -> EXR": [IM, tex, "-virtual-pixel", "Black", "-filter",
                                       "point", "-interpolate", "Bilinear", "-distort", "Barrel",
                                       f"0 {B} {A} 1", os.path.join(work, "im.exr")],
    }
    outputs = {"radialwarp-render -> EXR half": "ours.exr",
               "radialwarp-render -> PNG 8-bit": "ours.png",
               "ImageMagick convert -> PNG": "im.png",
               "ImageMagick convert -> EXR": "im.exr"}
    times = {name: [] for name in jobs}
    peaks = {name: [] for name in jobs}
    before = uptime()
    for _ in range(o.runs):
        for name, args in jobs.items():
            seconds, mib = timed(args, work)
            times[name].append(seconds)
            peaks[name].append(mib)
    after = uptime()

    im = statistics.median(times["ImageMagick convert -> PNG"])
    im_exr = statistics.median(times["ImageMagick convert -> EXR"])
    im_size = os.path.getsize(os.path.join(work, "im.png"))
    print(f"\n{o.size}x{o.size} noisy 8-bit PNG texture ({os.path.getsize(tex)} bytes), "
          f"{o.runs} runs each, interleaved; {os.cpu_count()} cores")
    print(f"load before: {before}")
    print(f"load after:  {after}\n")
    texture_mib = o.size * o.size * 3 / 2**20
    print("| job | median s | runs (s) | ImageMagick's PNG job / this | its EXR job / this | peak MiB "
          "| output bytes | vs ImageMagick's PNG |")
    print("|---|---|---|---|---|---|---|---|")
    for name in jobs:
        med = statistics.median(times[name])
        size = os.path.getsize(os.path.join(work, outputs[name]))
        runs = ", ".join(f"{t:.2f}" for t in times[name])
        print(f"| {name} | {med:.2f} | {runs} | {im / med:.2f}x | {im_exr / med:.2f}x | "
              f"{statistics.median(peaks[name]):.0f} | {size} | {size / im_size:.2f}x |")
    print(f"\n(the texture itself takes {texture_mib:.0f} MiB in memory)")

    big = {"checker -> PNG 8-bit": "big.png", "checker -> EXR half": "big.exr"}
    print(f"\n{o.big}x{o.big} checker renders, {o.big_runs} run(s) each; load before: {uptime()}\n")
    print("| job | median s | peak MiB | output bytes |")
    print("|---|---|---|---|")
    for name, out in big.items():
        path = os.path.join(work, out)
        samples = [timed([render, "--quiet", "--size", f"{o.big}x{o.big}", "-o", path], work)
                   for _ in range(o.big_runs)]
        print(f"| {name} | {statistics.median(s for s, _ in samples):.2f} | "
              f"{statistics.median(m for _, m in samples):.0f} | {os.path.getsize(path)} |")
        os.remove(path)
    print(f"\nload after: {uptime()}")
    print(f"\nfiles in {work}")


if __name__ == "__main__":
    sys.exit(main())
