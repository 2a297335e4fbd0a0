#!/usr/bin/env python3
"""Makes the sprite fixtures in tests/fixtures/sprites/.

Small PNG sprites written by ImageMagick (an encoder independent of ours), each with an oFFs and
a vpAg chunk inserted before IDAT by this script: ImageMagick 6 writes neither (it writes caNv
for -page, left out here). Among them are an exact copy of a sprite (same pixels, other chunk
values) and its left-right (-flop), top-bottom (-flip) and turned (-flip -flop) mirror images.
Each base sprite's pixels are also kept as a binary PPM for the tests to compare with; one JPEG
without chunks joins them. The files are committed; rerun to remake them.
"""
import os
import struct
import subprocess
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "sprites")
IM = "convert-im6.q16"

# Chunks PNG decoders do not need and ImageMagick would add on its own.
EXCLUDE = "-define png:exclude-chunk=bKGD,caNv,cHRM,gAMA,sRGB,tIME,tEXt,zTXt,iTXt,vpAg,oFFs,pHYs"

BASES = {  # name: (size, plasma seed, gradient)
    "a": ("12x10", 11, "red-navy"),
    "b": ("16x8", 12, "gold-darkgreen"),
    "c": ("9x14", 13, "white-purple"),
    "d": ("10x10", 14, "orange-teal"),
}

# file: (base, mirror operations, oFFs (x, y) or None, vpAg (w, h) or None)
SPRITES = {
    "a.png": ("a", [], (3, -2), (32, 24)),
    "a-copy.png": ("a", [], (7, 1), (40, 30)),
    "a-flop.png": ("a", ["-flop"], (-3, -2), (32, 24)),
    "a-flip.png": ("a", ["-flip"], (3, 2), (32, 24)),
    "a-flipflop.png": ("a", ["-flip", "-flop"], (-3, 2), (32, 24)),
    "b.png": ("b", [], (0, 0), (16, 8)),
    "b-flop.png": ("b", ["-flop"], (1, 1), (20, 10)),
    "c.png": ("c", [], (100, 200), (640, 480)),
    "d-offs-only.png": ("d", [], (-5, 6), None),
}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def insert_before_idat(png, extra):
    pos = 8
    while pos < len(png):
        length = struct.unpack(">I", png[pos:pos + 4])[0]
        if png[pos + 4:pos + 8] == b"IDAT":
            return png[:pos] + extra + png[pos:]
        pos += length + 12
    raise ValueError("no IDAT chunk")


def run(*args):
    subprocess.run(list(args), check=True)


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (size, seed, gradient) in BASES.items():
        run(IM, "-seed", str(seed), "-size", size, "plasma:" + gradient, "-depth", "8",
            os.path.join(OUT, name + ".ppm"))
    for name, (base, ops, offs, vpag) in SPRITES.items():
        target = os.path.join(OUT, name)
        run(IM, os.path.join(OUT, base + ".ppm"), *ops, "-strip", *EXCLUDE.split(" "),
            "PNG24:" + target)
        extra = b""
        if offs:
            extra += chunk(b"oFFs", struct.pack(">iiB", offs[0], offs[1], 0))
        if vpag:
            extra += chunk(b"vpAg", struct.pack(">IIB", vpag[0], vpag[1], 0))
        with open(target, "rb") as f:
            png = f.read()
        with open(target, "wb") as f:
            f.write(insert_before_idat(png, extra))
    run(IM, "-seed", "15", "-size", "20x15", "plasma:skyblue-brown", "-quality", "92",
        os.path.join(OUT, "photo.jpg"))


if __name__ == "__main__":
    main()
