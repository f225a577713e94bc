#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A sequence of half zip OpenEXR plates warped to OpenEXR by one radialwarp-render --frames
process, beside an OpenCV remap loop and one oiiotool --frames --st_warp process, in one run.

    /usr/bin/python3 bench/compare_sequence.py [--render build/radialwarp-render] [--frames 24]
                                               [--size 2048x1152] [--runs 3]

Steps:
 1. FRAMES half-float zip OpenEXR plates of SIZE (oiiotool: a noise pattern of its own seed per
    frame), and the warp's ST map (`radialwarp-render --texture uv --depth float`).
 2. Each job RUNS times, in turns, each a process of its own:
    - ours: `radialwarp-render --texture plate.####.exr --frames 1-N -o ours.####.exr` (half, zip);
    - OpenCV: a Python loop that makes the pixel map once from the ST map (x = s*W - 0.5,
      y = (1 - t)*H - 0.5; pixels the map leaves uncovered, blue 0, sent outside the plate to get
      black), then for each frame cv2.imread, cv2.remap (INTER_LINEAR, float maps, constant black
      border) and cv2.imwrite (half, zip);
    - oiiotool: `oiiotool --frames 1-N plate.#.exr map.exr --st_warp:filter=triangle:flip_t=1 -d
      half --compression zip -o oiio.#.exr` (the map's coverage not applied: where the map covers
      nothing its pixels are not black, which the check below leaves out).
 3. A check that the three did the same warp: on the first frame, the mean and largest difference
    of OpenCV's and oiiotool's pixels from ours where the map covers the plate, away from its edge.
Reported: each job's median wall-clock and processor seconds (user + system of the whole process,
start-up included), per frame too; ours / OpenCV in processor seconds, oiiotool / ours in wall
time; the OpenCV loop's own split (read, remap, write) in processor seconds; ours' --stats lines;
and the machine's load (uptime) before and after.

Needs Debian's /usr/bin/python3 with python3-opencv and python3-numpy (a pyenv python has
neither) and OpenImageIO's tools (openimageio-tools). OpenCV reads and writes OpenEXR only with
OPENCV_IO_ENABLE_OPENEXR=1, which the loop's process is given.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sequence import cpu_seconds, run, uptime  # noqa: E402

# The OpenCV job, run as a process of its own: argv = map, plates (%04d), outputs (%04d), frames.
OPENCV_LOOP = r"""
import sys, time
import cv2
import numpy as np

st_map, plates, outputs, frames = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
m = cv2.imread(st_map, cv2.IMREAD_UNCHANGED)  # B, G, R = coverage, t, s
h, w = m.shape[:2]
map_x = (m[:, :, 2].astype(np.float64) * w - 0.5).astype(np.float32)
map_y = ((1.0 - m[:, :, 1].astype(np.float64)) * h - 0.5).astype(np.float32)
map_x[m[:, :, 0] == 0] = -2.0  # uncovered: outside the plate, black
map_y[m[:, :, 0] == 0] = -2.0
params = [cv2.IMWRITE_EXR_TYPE, cv2.IMWRITE_EXR_TYPE_HALF,
          cv2.IMWRITE_EXR_COMPRESSION, cv2.IMWRITE_EXR_COMPRESSION_ZIP]
split = {"read": 0.0, "remap": 0.0, "write": 0.0}
for f in range(1, frames + 1):
    t0 = time.process_time()
    plate = cv2.imread(plates % f, cv2.IMREAD_UNCHANGED)
    t1 = time.process_time()
    out = cv2.remap(plate, map_x, map_y, cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                    borderValue=0)
    t2 = time.process_time()
    if not cv2.imwrite(outputs % f, out, params):
        sys.exit("cannot write " + outputs % f)
    t3 = time.process_time()
    split["read"] += t1 - t0
    split["remap"] += t2 - t1
    split["write"] += t3 - t2
print(" ".join("%s %.4f" % (k, v / frames) for k, v in split.items()))
"""

# Compares frame 1 of the others with ours: argv = map, ours, then name=file pairs.
COMPARE = r"""
import sys
import cv2
import numpy as np

m = cv2.imread(sys.argv[1], cv2.IMREAD_UNCHANGED)
ours = cv2.imread(sys.argv[2], cv2.IMREAD_UNCHANGED).astype(np.float64)
h, w = m.shape[:2]
# Covered, and at least two texels inside the plate: where the filters' edges do not matter.
x, y = m[:, :, 2] * w - 0.5, (1.0 - m[:, :, 1]) * h - 0.5
inside = (m[:, :, 0] == 1) & (x >= 2) & (x <= w - 3) & (y >= 2) & (y <= h - 3)
for pair in sys.argv[3:]:
    name, path = pair.split("=", 1)
    other = cv2.imread(path, cv2.IMREAD_UNCHANGED).astype(np.float64)
    d = np.abs(other - ours)[inside]
    print("%s %.6f %.6f" % (name, d.mean(), d.max()))
"""

# Bilinear lookups of noise in [0, 1] agree to within a few thousandths on average (OpenCV weighs
# the texels in 1/32 of a texel, the outputs are half); a wrong warp differs by about 1/3.
MEAN_LIMIT = 0.01


def timed(args, env):
    """Wall-clock and processor seconds of one process, its standard output and error."""
    cpu = cpu_seconds()
    start = time.monotonic()
    done = subprocess.run(args, check=True, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    return time.monotonic() - start, cpu_seconds() - cpu, done.stdout, done.stderr


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", default=os.path.join(here, "..", "build", "radialwarp-render"))
    parser.add_argument("--frames", type=int, default=24)
    parser.add_argument("--size", default="2048x1152")
    parser.add_argument("--runs", type=int, default=3)
    a = parser.parse_args()
    python = "/usr/bin/python3"
    env = dict(os.environ, OPENCV_IO_ENABLE_OPENEXR="1")

    with tempfile.TemporaryDirectory(prefix="radialwarp_compare_sequence.") as tmp:
        plate = os.path.join(tmp, "plate.%04d.exr")
        make = ["oiiotool"]
        for f in range(1, a.frames + 1):
            make += ["--pattern", "noise:type=uniform:min=0:max=1:seed=%d" % f, a.size, "3",
                     "-d", "half", "--compression", "zip", "-o", plate % f]
        run(make)
        st_map = os.path.join(tmp, "map.exr")
        run([a.render, "--quiet", "--texture", "uv", "--size", a.size, "--depth", "float",
             "-o", st_map])
        loop = os.path.join(tmp, "opencv_loop.py")
        with open(loop, "w") as f:
            f.write(OPENCV_LOOP)
        compare = os.path.join(tmp, "compare.py")
        with open(compare, "w") as f:
            f.write(COMPARE)
        out = {job: os.path.join(tmp, job + ".%04d.exr") for job in ("ours", "opencv", "oiiotool")}
        jobs = {
            "ours": [a.render, "--stats", "--quiet", "--texture", plate.replace("%04d", "####"),
                     "--frames", "1-%d" % a.frames, "-o", out["ours"].replace("%04d", "####")],
            "opencv": [python, loop, st_map, plate, out["opencv"], str(a.frames)],
            "oiiotool": ["oiiotool", "--frames", "1-%d" % a.frames, plate.replace("%04d", "#"),
                         st_map, "--st_warp:filter=triangle:flip_t=1", "-d", "half",
                         "--compression", "zip", "-o", out["oiiotool"].replace("%04d", "#")],
        }
        times = {job: {"wall": [], "cpu": []} for job in jobs}
        stats, split = "", ""
        print("load before:", uptime())
        for _ in range(a.runs):
            for job, args in jobs.items():
                wall, cpu, stdout, stderr = timed(args, env)
                times[job]["wall"].append(wall)
                times[job]["cpu"].append(cpu)
                if job == "ours":
                    stats = stderr
                elif job == "opencv":
                    split = stdout
        print("load after: ", uptime())

        differences = subprocess.run(
            [python, compare, st_map, out["ours"] % 1, "opencv=" + out["opencv"] % 1,
             "oiiotool=" + out["oiiotool"] % 1], check=True, env=env, stdout=subprocess.PIPE,
            text=True).stdout.split("\n")
        print("%d frames of %s, half zip OpenEXR in and out, %d runs of each job in turns"
              % (a.frames, a.size, a.runs))
        for line in filter(None, differences):
            name, mean, largest = line.split()
            print("frame 1, %s against ours where the map covers the plate: mean difference %s, "
                  "largest %s" % (name, mean, largest))
            if float(mean) > MEAN_LIMIT:
                sys.exit("%s's warp is not ours: mean difference %s" % (name, mean))
        medians = {}
        for job in jobs:
            medians[job] = {k: statistics.median(v) for k, v in times[job].items()}
            print("%-8s wall %6.2f s (%5.1f ms a frame; runs %s), CPU %6.2f s (%.3f s a frame; "
                  "runs %s)"
                  % (job, medians[job]["wall"], 1000 * medians[job]["wall"] / a.frames,
                     ", ".join("%.2f" % v for v in times[job]["wall"]), medians[job]["cpu"],
                     medians[job]["cpu"] / a.frames,
                     ", ".join("%.2f" % v for v in times[job]["cpu"])))
        print("OpenCV loop's CPU seconds a frame (last run): " + split.strip())
        print("CPU: ours / OpenCV %.2fx; wall: oiiotool / ours %.1fx (ours %.1fx faster)"
              % (medians["ours"]["cpu"] / medians["opencv"]["cpu"],
                 medians["oiiotool"]["wall"] / medians["ours"]["wall"],
                 medians["oiiotool"]["wall"] / medians["ours"]["wall"]))
        print("ours' --stats (last run):\n" + stats.strip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
