#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A sequence of plates rendered by one radialwarp-render --frames process, beside one process per
frame, in one run on this machine.

    python3 bench/sequence.py [--render build/radialwarp-render] [--frames 48] [--size 2048x1152]
                              [--runs 3] [--output exr] [--before OTHER/radialwarp-render]

Steps:
 1. FRAMES half-float OpenEXR plates of SIZE (oiiotool: a noise pattern of its own seed per frame,
    zip compressed, as plates come).
 2. Each job RUNS times, interleaved: `radialwarp-render --texture plate.####.exr --frames 1-N
    -o out.####.EXT`, and the same N frames as N processes one after another
    (`radialwarp-render --texture plate.0001.exr -o out.0001.EXT`, ...).
 3. A check that both wrote the same pixels (idiff, no tolerance) for every frame.
Reported: the median wall-clock seconds and frames per second of each, their ratio, and the
machine's load (uptime) before and after.

With --before, step 2 is instead the sequence by the other build of radialwarp-render (another
checkout's, say main's before a change) and by this one, in turns, and step 3 checks that both
wrote the same bytes for every frame. Reported: the median wall-clock and processor seconds
(user + system, of the whole process) of each, their ratios, the --stats lines of this build's
last run, and the load before and after.
"""

import argparse
import filecmp
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time


def run(args):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(args):
    """Wall-clock and processor seconds of one process, and its standard error."""
    cpu = cpu_seconds()
    start = time.monotonic()
    done = run(args)
    return time.monotonic() - start, cpu_seconds() - cpu, done.stderr.decode()


def before_and_after(a, tmp, plate):
    jobs = {"before": a.before, "after": a.render}
    outputs = {job: os.path.join(tmp, job + ".%04d." + a.output) for job in jobs}
    times = {job: {"wall": [], "cpu": []} for job in jobs}
    stats = ""
    print("load before:", uptime())
    for _ in range(a.runs):
        for job, render in jobs.items():
            wall, cpu, stats_text = timed(
                [render, "--stats", "--quiet", "--texture", os.path.join(tmp, "plate.####.exr"),
                 "--frames", "1-%d" % a.frames, "-o", outputs[job].replace("%04d", "####")])
            times[job]["wall"].append(wall)
            times[job]["cpu"].append(cpu)
            if job == "after":
                stats = stats_text
    print("load after: ", uptime())
    for f in range(1, a.frames + 1):
        if not filecmp.cmp(outputs["before"] % f, outputs["after"] % f, shallow=False):
            sys.exit("frame %d differs between the two builds" % f)
    print("%d frames of %s, %s out, %d runs; every frame's file byte-identical in both"
          % (a.frames, a.size, a.output, a.runs))
    medians = {}
    for job in jobs:
        medians[job] = {k: statistics.median(v) for k, v in times[job].items()}
        print("%-7s wall median %6.2f s (runs: %s), CPU median %6.2f s (%.3f s a frame; runs: %s)"
              % (job, medians[job]["wall"], ", ".join("%.2f" % v for v in times[job]["wall"]),
                 medians[job]["cpu"], medians[job]["cpu"] / a.frames,
                 ", ".join("%.2f" % v for v in times[job]["cpu"])))
    print("after / before: wall %.2fx, CPU %.2fx"
          % (medians["after"]["wall"] / medians["before"]["wall"],
             medians["after"]["cpu"] / medians["before"]["cpu"]))
    print("this build's --stats:\n" + stats.strip())


def uptime():
    return subprocess.run(["uptime"], stdout=subprocess.PIPE, text=True).stdout.strip()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--render", default=os.path.join(here, "..", "build", "radialwarp-render"))
    parser.add_argument("--frames", type=int, default=48)
    parser.add_argument("--size", default="2048x1152")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--output", default="exr")
    parser.add_argument("--before", help="another build's radialwarp-render to compare with")
    a = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="radialwarp_sequence_bench.") as tmp:
        plate = os.path.join(tmp, "plate.%04d.exr")
        make = ["oiiotool"]
        for f in range(1, a.frames + 1):
            make += ["--pattern", "noise:type=uniform:min=0:max=1:seed=%d" % f, a.size, "3",
                     "-d", "half", "--compression", "zip", "-o", plate % f]
        run(make)
        if a.before:
            before_and_after(a, tmp, plate)
            return 0
        seq_out = os.path.join(tmp, "seq.%04d." + a.output)
        one_out = os.path.join(tmp, "one.%04d." + a.output)
        sequence = [a.render, "--quiet", "--texture", os.path.join(tmp, "plate.####.exr"),
                    "--frames", "1-%d" % a.frames, "-o", seq_out.replace("%04d", "####")]
        print("load before:", uptime())
        times = {"sequence": [], "processes": []}
        for _ in range(a.runs):
            start = time.monotonic()
            run(sequence)
            times["sequence"].append(time.monotonic() - start)
            start = time.monotonic()
            for f in range(1, a.frames + 1):
                run([a.render, "--quiet", "--texture", plate % f, "-o", one_out % f])
            times["processes"].append(time.monotonic() - start)
        print("load after: ", uptime())
        for f in range(1, a.frames + 1):
            run(["idiff", "-fail", "0", "-failpercent", "0", seq_out % f, one_out % f])
        print("%d frames of %s, %s out, %d runs; all frames identical (idiff)"
              % (a.frames, a.size, a.output, a.runs))
        medians = {}
        for job, values in times.items():
            medians[job] = statistics.median(values)
            print("%-10s median %7.2f s  %6.2f frames/s  (runs: %s)"
                  % (job, medians[job], a.frames / medians[job],
                     ", ".join("%.2f" % v for v in values)))
        print("one process is %.2fx the frames per second of one process per frame"
              % (medians["processes"] / medians["sequence"]))


if __name__ == "__main__":
    sys.exit(main())
