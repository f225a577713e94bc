#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The Python module's render against the command's render stage, on one 4096x4096 job.

    PYTHONPATH=build python3 bench/python_render.py [BUILD_DIR] [SIDE] [RUNS]

Both render the same noisy 8-bit texture (the command from its PNG file, the module from an
array of the same codes) through the default warp on every core, RUNS times each in turns. The
command's figure is the render line of --stats (the render stage alone, writing excluded); the
module's is the whole render() call (the array's conversion into a texture, the scene, the render
and the result array). Prints each median and their ratio; the ratio is the figure.
"""

import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    side = int(sys.argv[2]) if len(sys.argv) > 2 else 4096
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sys.path.insert(0, str(build))
    import radialwarp

    codes = np.random.default_rng(1).integers(0, 256, (side, side, 3), dtype=np.uint8)
    with tempfile.TemporaryDirectory() as folder:
        texture = os.path.join(folder, "noise.png")
        radialwarp.write_image(texture, codes)
        command, module = [], []
        for _ in range(runs):
            done = subprocess.run(
                [str(build / "radialwarp-render"), "--texture", texture, "--stats", "--quiet",
                 "-o", os.path.join(folder, "out.exr")], capture_output=True, text=True, check=True)
            command.append(float(re.search(r"^render: ([0-9.]+) s", done.stderr, re.M).group(1)))
            start = time.perf_counter()
            radialwarp.render(codes, quiet=True)
            module.append(time.perf_counter() - start)
    c, m = statistics.median(command), statistics.median(module)
    print(f"{side}x{side}, {runs} runs each, load {os.getloadavg()[0]:.1f}")
    print(f"command render stage: median {c:.3f} s (min {min(command):.3f}, max {max(command):.3f})")
    print(f"radialwarp.render():  median {m:.3f} s (min {min(module):.3f}, max {max(module):.3f})")
    print(f"ratio module/command: {m / c:.3f}")


if __name__ == "__main__":
    main()
