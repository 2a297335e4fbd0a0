#!/usr/bin/env python3
"""Makes the pictures the parallel benchmark (bench/parallel-bench.sh) composes.

OUT/sprites: 3000 PNG sprites as games have them, written by Pillow: 1500 flat-colour pixel-art
sprites (a few solid shapes with outlines on a plain ground, 16 to 96 pixels), 300 one-colour
sprites (16 to 96 pixels) and 300 sprites of 1 to 6 pixels on a side, then 600 identical and 300
mirrored copies spread over the three kinds. Colours are drawn per sprite, so a copy matches only
the sprite it was made from. OUT/sprites-truth.txt lists each copy: copy|original|kind, kind
being the first of identical, h, v, hv under which the copy's pixels equal the original's.
OUT/photos: 100 JPEG photos of 4000x3000 (q90): smooth shapes, gradients and grain.
OUT/wallpaper/photo.jpg: one more such photo.
Existing folders are kept; delete OUT to remake them. Usage: make-bench-corpus.py [--sprites] OUT
(--sprites: OUT/sprites and its truth file alone)
"""
import os
import random
import sys

import numpy as np
from PIL import Image, ImageDraw

SPRITES, PIXEL_ART, ONE_COLOUR, TINY, COPIES, MIRRORED = 3000, 1500, 300, 300, 600, 300
PHOTOS, PHOTO_W, PHOTO_H = 100, 4000, 3000


def colour(rng):
    return tuple(rng.randrange(256) for _ in range(3))


def pixel_art(rng):
    w, h = rng.randint(16, 96), rng.randint(16, 96)
    img = Image.new("RGB", (w, h), colour(rng))
    d = ImageDraw.Draw(img)
    outline = colour(rng)
    for _ in range(rng.randint(2, 5)):
        x0, y0 = rng.randrange(w), rng.randrange(h)
        x1, y1 = min(w - 1, x0 + rng.randint(3, w)), min(h - 1, y0 + rng.randint(3, h))
        shape = rng.choice([d.rectangle, d.ellipse])
        shape([x0, y0, x1, y1], fill=colour(rng), outline=outline)
    return np.array(img)


def one_colour(rng):
    w, h = rng.randint(16, 96), rng.randint(16, 96)
    return np.full((h, w, 3), colour(rng), dtype=np.uint8)


def tiny(rng):
    w, h = rng.randint(1, 6), rng.randint(1, 6)
    return np.array([[colour(rng) for _ in range(w)] for _ in range(h)], dtype=np.uint8)


def first_kind(copy, original):
    for name, t in (("identical", lambda a: a), ("h", np.fliplr), ("v", np.flipud),
                    ("hv", lambda a: np.flipud(np.fliplr(a)))):
        if copy.shape == original.shape and np.array_equal(copy, t(original)):
            return name
    raise ValueError("not a copy")


def make_sprites(out):
    folder = os.path.join(out, "sprites")
    if os.path.isdir(folder):
        return
    rng = random.Random(2026)
    kinds = [pixel_art] * PIXEL_ART + [one_colour] * ONE_COLOUR + [tiny] * TINY
    originals = [make(rng) for make in kinds]
    pictures = list(originals)
    sources = [None] * len(originals)
    for i in range(COPIES + MIRRORED):
        src = rng.randrange(len(originals))
        a = originals[src]
        if i >= COPIES:
            a = rng.choice([np.fliplr(a), np.flipud(a), np.flipud(np.fliplr(a))])
        pictures.append(a.copy())
        sources.append(src)
    assert len(pictures) == SPRITES
    names = [f"s{n:04d}.png" for n in rng.sample(range(SPRITES), SPRITES)]
    os.makedirs(folder)
    truth = []
    for i, picture in enumerate(pictures):
        Image.fromarray(picture, "RGB").save(os.path.join(folder, names[i]))
        if sources[i] is not None:
            kind = first_kind(picture, originals[sources[i]])
            truth.append(f"{names[i]}|{names[sources[i]]}|{kind}\n")
    with open(os.path.join(out, "sprites-truth.txt"), "w") as f:
        f.writelines(sorted(truth))


def photo(rng, path):
    yy, xx = np.mgrid[0:PHOTO_H // 4, 0:PHOTO_W // 4].astype(np.float32)
    base = np.zeros((PHOTO_H // 4, PHOTO_W // 4, 3), np.float32)
    for c in range(3):
        for _ in range(4):
            fx, fy, ph = rng.uniform(0.001, 0.01), rng.uniform(0.001, 0.01), rng.uniform(0, 6.3)
            base[..., c] += np.sin(xx * fx + yy * fy + ph) * rng.uniform(20, 60)
    base += 128
    big = np.asarray(Image.fromarray(np.clip(base, 0, 255).astype(np.uint8), "RGB").resize(
        (PHOTO_W, PHOTO_H), Image.BICUBIC), dtype=np.int16)
    grain = np.random.default_rng(rng.randrange(1 << 30)).integers(-12, 13, big.shape, np.int16)
    Image.fromarray(np.clip(big + grain, 0, 255).astype(np.uint8), "RGB").save(path, quality=90)


def make_photos(out):
    folder = os.path.join(out, "photos")
    rng = random.Random(7)
    if not os.path.isdir(folder):
        os.makedirs(folder + ".tmp", exist_ok=True)
        for i in range(PHOTOS):
            photo(rng, os.path.join(folder + ".tmp", f"p{i:03d}.jpg"))
        os.rename(folder + ".tmp", folder)
    if not os.path.exists(os.path.join(out, "wallpaper", "photo.jpg")):
        os.makedirs(os.path.join(out, "wallpaper"), exist_ok=True)
        photo(random.Random(8), os.path.join(out, "wallpaper", "photo.jpg"))


if __name__ == "__main__":
    # --sprites: the sprite sheet's pictures alone, for the benchmarks that need no photos.
    sprites_only = sys.argv[1:2] == ["--sprites"]
    args = sys.argv[2:] if sprites_only else sys.argv[1:]
    if len(args) != 1:
        sys.exit("usage: make-bench-corpus.py [--sprites] OUT")
    make_sprites(args[0])
    if not sprites_only:
        make_photos(args[0])
