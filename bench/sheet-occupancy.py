#!/usr/bin/python3
"""How much of a sprite sheet its pictures cover.

  sheet-occupancy.py map MAP WIDTH HEIGHT    a Kolamo map: the drawn frames (the rectangles no
                                             earlier line gave; copies take no space of their own)
  sheet-occupancy.py files SHEET FOLDER      a sheet of every file of FOLDER (gm montage), which
                                             draws copies again

Prints "pictures P px, sheet WxH: C % covered; used part UxV: D % covered" (for a map, the used
part is the box from the top-left corner to the farthest frame; for a montage, the whole sheet).
"""
import os
import sys

from PIL import Image


def from_map(path, width, height):
    seen = set()
    right = bottom = area = 0
    for line in open(path, "rb").read().decode("latin-1").split("\r\n"):
        if not line:
            continue
        f = line.split("|")
        x, y, w, h = int(f[1]), int(f[2]), abs(int(f[3])), abs(int(f[4]))
        if (x, y, w, h) in seen:
            continue
        seen.add((x, y, w, h))
        area += w * h
        right, bottom = max(right, x + w), max(bottom, y + h)
    return area, (width, height), (right, bottom)


def from_files(sheet, folder):
    area = 0
    for name in os.listdir(folder):
        with Image.open(os.path.join(folder, name)) as picture:
            area += picture.width * picture.height
    with Image.open(sheet) as written:
        size = written.size
    return area, size, size


def main(argv):
    if len(argv) == 5 and argv[1] == "map":
        area, size, used = from_map(argv[2], int(argv[3]), int(argv[4]))
    elif len(argv) == 4 and argv[1] == "files":
        area, size, used = from_files(argv[2], argv[3])
    else:
        sys.exit(__doc__)
    share = 100.0 * area / (size[0] * size[1])
    used_share = 100.0 * area / max(1, used[0] * used[1])
    print(f"pictures {area} px, sheet {size[0]}x{size[1]}: {share:.1f} % covered; used part "
          f"{used[0]}x{used[1]}: {used_share:.1f} % covered")


if __name__ == "__main__":
    main(sys.argv)
