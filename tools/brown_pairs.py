#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Samples a Brown-Conrady lens model into pairs for `radialwarp-fit --pairs`.

The model, in pixels of a W x H image about its centre, with coordinates normalised by half the
image width (x = (px - W/2) / (W/2), y = (py - H/2) / (W/2), r^2 = x^2 + y^2):

    x_d = x (1 + k1 r^2 + k2 r^4) + 2 p1 x y + p2 (r^2 + 2 x^2)
    y_d = y (1 + k1 r^2 + k2 r^4) + p1 (r^2 + 2 y^2) + 2 p2 x y

It maps an undistorted point to where the lens put it. A node that undistorts the plate shows,
at each undistorted output point, the plate at its distorted point: so each pair is
"u v u' v'" = the undistorted point and the distorted point, in the node's texture space
(u = px / W, v = py / H). The points are the centres of an n x n grid over the image; with
--inside, only those inside the circle the node covers (twice their uv distance from the centre at
most 1).
"""

import argparse
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--k1", type=float, default=0.0, help="radial coefficient of r^2")
    parser.add_argument("--k2", type=float, default=0.0, help="radial coefficient of r^4")
    parser.add_argument("--p1", type=float, default=0.0, help="decentering coefficient")
    parser.add_argument("--p2", type=float, default=0.0, help="decentering coefficient")
    parser.add_argument("--size", default="2048x2048", help="image size WxH (default 2048x2048)")
    parser.add_argument("--grid", type=int, default=33, help="n for an n x n grid (default 33)")
    parser.add_argument(
        "--inside", action="store_true", help="only points inside the node's unit circle"
    )
    args = parser.parse_args()
    width, height = (int(side) for side in args.size.split("x"))
    n = args.grid

    out = sys.stdout
    out.write(
        "# Brown-Conrady k1 %r k2 %r p1 %r p2 %r, %dx%d, %dx%d grid%s\n"
        % (args.k1, args.k2, args.p1, args.p2, width, height, n, n,
           ", inside the unit circle" if args.inside else "")
    )
    out.write("u v u_distorted v_distorted\n")
    half = width / 2.0
    for j in range(n):
        for i in range(n):
            u, v = (i + 0.5) / n, (j + 0.5) / n
            if args.inside and 4.0 * ((u - 0.5) ** 2 + (v - 0.5) ** 2) > 1.0:
                continue
            x = (u * width - width / 2.0) / half
            y = (v * height - height / 2.0) / half
            r2 = x * x + y * y
            radial = 1.0 + args.k1 * r2 + args.k2 * r2 * r2
            xd = x * radial + 2.0 * args.p1 * x * y + args.p2 * (r2 + 2.0 * x * x)
            yd = y * radial + args.p1 * (r2 + 2.0 * y * y) + 2.0 * args.p2 * x * y
            ud = (xd * half + width / 2.0) / width
            vd = (yd * half + height / 2.0) / height
            out.write("%.17g %.17g %.17g %.17g\n" % (u, v, ud, vd))


if __name__ == "__main__":
    main()
