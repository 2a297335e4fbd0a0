#!/usr/bin/python3
"""Checks a sprite sheet's map file against the corpus ground truth (make-bench-corpus.py).

Every file copied from another shares its group (the original and all its copies): each group
must have exactly one drawn member (positive sizes), every other member must be recorded at its
position, and with the mirror signs of the first of identical, h, v, hv under which the member's
pixels equal the drawn member's. Prints a summary; exit code 1 on any miss.
Usage: check-sheet-truth.py MAP TRUTH SPRITE-FOLDER
"""
import os
import sys

import numpy as np
from PIL import Image

SIGNS = {"identical": (1, 1), "h": (-1, 1), "v": (1, -1), "hv": (-1, -1)}


def first_kind(a, b):
    for name, t in (("identical", lambda p: p), ("h", np.fliplr), ("v", np.flipud),
                    ("hv", lambda p: np.flipud(np.fliplr(p)))):
        if a.shape == b.shape and np.array_equal(a, t(b)):
            return name
    return None


def main(map_path, truth_path, folder):
    lines = {}
    order = []
    with open(map_path, "rb") as f:
        for raw in f.read().decode("latin-1").split("\r\n"):
            if not raw:
                continue
            path, x, y, w, h = raw.split("|")[:5]
            name = os.path.basename(path.replace("\\", "/"))
            lines[name] = (int(x), int(y), int(w), int(h))
            order.append(name)
    group = {}
    with open(truth_path) as f:
        for line in f:
            copy, original, _ = line.strip().split("|")
            group.setdefault(original, {original}).add(copy)
    pixels = lambda n: np.array(Image.open(os.path.join(folder, n)).convert("RGB"))
    copies = found = 0
    misses = []
    for original, members in group.items():
        missing = [m for m in members if m not in lines]
        if missing:
            misses.append(f"{original}: no map line for {missing}")
            continue
        drawn = sorted((m for m in members if lines[m][2] > 0 and lines[m][3] > 0), key=order.index)
        if not drawn:
            misses.append(f"{original}: no member drawn")
            continue
        first = drawn[0]
        reference = pixels(first)
        for m in members:
            if m == first:
                continue
            copies += 1
            x, y, w, h = lines[m]
            kind = first_kind(pixels(m), reference)
            want = SIGNS[kind] if kind else None
            got = (1 if w > 0 else -1, 1 if h > 0 else -1)
            if (x, y) == lines[first][:2] and want == got and order.index(m) > order.index(first):
                found += 1
            else:
                misses.append(f"{m}: at {x},{y} {got}, wanted {lines[first][:2]} {want} ({first})")
    print(f"sheet ground truth: {found} of {copies} copies recorded at the drawn copy "
          f"({len(group)} groups)")
    for m in misses[:10]:
        print("  miss:", m)
    return 0 if found == copies else 1


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(*sys.argv[1:]))
