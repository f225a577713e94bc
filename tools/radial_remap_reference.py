#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Expected results of remapRadial, computed independently of the C++ code.

Python floats are IEEE doubles, so every intermediate is exactly the double the C++ code is meant
to produce; rounding to 32-bit float is done by struct packing (round to nearest even), with
overflow to infinity handled explicitly. Prints the rows of the bit-pattern table in
remap/radial_remap_bit_cases.h, checked by remap/radial_remap_test.cpp and by the native-ABI
host's driver (nativehost/native_host_driver.cpp).
"""
import math
import struct

FLT_OVERFLOW = 2.0**128 - 2.0**103  # halfway between FLT_MAX and 2^128: rounds to infinity


def f32(x):
    if math.isnan(x) or math.isinf(x):
        return x
    if abs(x) >= FLT_OVERFLOW:
        return math.copysign(math.inf, x)
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def remap(u, v, a, b):
    du, dv = u - 0.5, v - 0.5
    r = f32(math.sqrt(4.0 * du * du + 4.0 * dv * dv))
    try:
        big = ((r * b + a) * r + 1.0) * r
    except OverflowError:
        big = math.inf
    R = f32(big)
    if r == 0.0:
        return u, v, r, R, R > 1.0
    def warp(d):
        with_nan = (2.0 * d) * R
        q = with_nan / r if not (math.isinf(with_nan) and math.isinf(r)) else math.nan
        return f32((q + 1.0) * 0.5)
    return warp(du), warp(dv), r, R, R > 1.0


def find_exact_one(a, b):
    """An input on the u axis whose R rounds to exactly 1.0 with coefficients a, b."""
    r_guess = 0.9294
    u = f32(0.5 + r_guess / 2)
    for _ in range(200000):
        _, _, r, R, _ = remap(u, 0.5, a, b)
        if R == 1.0:
            return u
        # step by one float ulp towards R = 1
        ub = bits(u)
        u = from_bits(ub + 1 if R < 1.0 else ub - 1)
    raise SystemExit("no exact R = 1 found")


D1, D2 = f32(0.5), f32(-0.45)
CASES = [
    ("defaults (0.7, 0.5)", 0.7, 0.5, D1, D2),
    ("defaults (0.5, 0.7)", 0.5, 0.7, D1, D2),
    ("defaults (0.9, 0.5)", 0.9, 0.5, D1, D2),
    ("defaults (0.0, 0.5) r = 1", 0.0, 0.5, D1, D2),
    ("defaults corner (1, 1)", 1.0, 1.0, D1, D2),
    ("defaults corner (0, 0)", 0.0, 0.0, D1, D2),
    ("defaults corner (1, 0)", 1.0, 0.0, D1, D2),
    ("defaults corner (0, 1)", 0.0, 1.0, D1, D2),
    ("defaults (2.0, 0.5) negative R", 2.0, 0.5, D1, D2),
    ("defaults off-axis (0.3, 0.8)", 0.3, 0.8, D1, D2),
    ("defaults centre", 0.5, 0.5, D1, D2),
    ("zero coefficients (0.7, 0.5)", 0.7, 0.5, 0.0, 0.0),
    ("zero coefficients (0.2, 0.9)", 0.2, 0.9, 0.0, 0.0),
    ("zero coefficients corner (1, 1)", 1.0, 1.0, 0.0, 0.0),
    ("zero coefficients (0.5, 1.0) r = 1", 0.5, 1.0, 0.0, 0.0),
    ("R exactly 1 with defaults", find_exact_one(D1, D2), 0.5, D1, D2),
    ("R one ulp above 1 with defaults", None, 0.5, D1, D2),
    ("NaN first order", 0.7, 0.5, math.nan, D2),
    ("strong pincushion", 0.95, 0.1, f32(-0.8), f32(0.6)),
    ("large |u|, |v|", 1.0e30, -3.0e29, D1, D2),
    ("large |u| zero coefficients", -2.5e35, 0.25, 0.0, 0.0),
    ("denormal u", from_bits(1), 0.5, D1, D2),
    ("infinite u", math.inf, 0.5, D1, D2),
]


def main():
    for i, (name, u, v, a, b) in enumerate(CASES):
        if u is None:  # the float after the exact-1 input: R just above 1
            u = from_bits(bits(CASES[i - 1][1]) + 1)
            while remap(u, v, a, b)[3] <= 1.0:
                u = from_bits(bits(u) + 1)
        u, v, a, b = f32(u), f32(v), f32(a) if not math.isnan(a) else a, f32(b)
        ou, ov, r, R, out = remap(u, v, a, b)
        row = [bits(x) for x in (u, v, a, b, ou, ov, r, R)]
        print('    {"%s", %s, %s},' % (name, ", ".join("0x%08Xu" % x for x in row),
                                        "true" if out else "false"))


if __name__ == "__main__":
    main()
