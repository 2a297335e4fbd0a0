#!/usr/bin/env python3
"""The blurfill background as documented, computed apart from the program: three box filters of
2r+1 taps across, then three down, each rounding to the nearest level ((sum + r) // taps) and
repeating the edge pixels beyond the picture.
    blur_reference.py IN.bmp OUT.bmp RADIUS"""
import sys

import numpy as np
from PIL import Image


def box(a, r, axis):
    taps = 2 * r + 1
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    c = np.cumsum(np.pad(a, pad, mode="edge").astype(np.int64), axis=axis)
    hi = np.take(c, range(taps, taps + a.shape[axis]), axis=axis)
    lo = np.take(c, range(0, a.shape[axis]), axis=axis)
    return ((hi - lo + r) // taps).astype(np.int64)


def main():
    src, dst, r = sys.argv[1], sys.argv[2], int(sys.argv[3])
    a = np.asarray(Image.open(src).convert("RGB")).astype(np.int64)
    for axis in (1, 1, 1, 0, 0, 0):
        a = box(a, r, axis)
    Image.fromarray(a.astype(np.uint8), "RGB").save(dst, format="BMP")


if __name__ == "__main__":
    main()
