#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_png_decode: tiny valid PNGs, one per colour type and a few bit
depths, one interlaced, one with ancillary chunks. Run once; the files are committed.

    python3 fuzz/make_png_seeds.py fuzz/corpus/fuzz_png_decode
"""

import os
import struct
import sys
import zlib


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def pack_row(samples, depth):
    """Packs one row of samples (already one value per sample) at the given bit depth."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(width, height, colour_type, depth, pixel, extra=b"", interlaced=False):
    """pixel(x, y) gives the samples of one pixel as a tuple."""
    raw = bytearray()
    if interlaced:
        for x0, y0, dx, dy in ADAM7:
            xs = range(x0, width, dx)
            for y in range(y0, height, dy):
                if not xs:
                    continue
                samples = [s for x in xs for s in pixel(x, y)]
                raw += b"\x00" + pack_row(samples, depth)
    else:
        for y in range(height):
            samples = [s for x in range(width) for s in pixel(x, y)]
            # Sub filter on odd rows, so the decoder's unfiltering is exercised too.
            row = pack_row(samples, depth)
            if y % 2:
                bpp = max(1, (len(pixel(0, 0)) * depth) // 8)
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xFF
                            for i in range(len(row)))
                raw += b"\x01" + row
            else:
                raw += b"\x00" + row
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    palette = chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255]))
    seeds = {
        "grey1.png": png(5, 3, 0, 1, lambda x, y: ((x + y) % 2,)),
        "grey8.png": png(3, 2, 0, 8, lambda x, y: (x * 100 + y,)),
        "grey16.png": png(2, 2, 0, 16, lambda x, y: (x * 40000 + y * 123,)),
        "grey_alpha8.png": png(2, 3, 4, 8, lambda x, y: (x * 60 + y, 200)),
        "rgb8.png": png(3, 2, 2, 8, lambda x, y: (x * 80, y * 120, 7)),
        "rgba16.png": png(2, 2, 6, 16, lambda x, y: (x * 65535, y * 30000, 9, 65535)),
        "palette4_trns.png": png(4, 2, 3, 4, lambda x, y: ((x + y) % 4,),
                                 extra=palette + chunk(b"tRNS", bytes([0, 128]))),
        "rgb8_adam7.png": png(9, 9, 2, 8, lambda x, y: (x * 28, y * 28, (x ^ y) * 16),
                              interlaced=True),
        "rgba8_ancillary.png": png(2, 2, 6, 8, lambda x, y: (x * 255, y * 255, 0, 255),
                                   extra=chunk(b"gAMA", struct.pack(">I", 45455)) +
                                   chunk(b"tEXt", b"Comment\x00seed") +
                                   chunk(b"zTXt", b"Note\x00\x00" + zlib.compress(b"compressed"))),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
