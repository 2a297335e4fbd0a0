#!/usr/bin/python3
"""Makes the sprites of the pages tests in tests/fixtures/pages/ (tests/e2e/pages_test.cpp).

Nine opaque 20 x 20 sprites of random pixels (a00.png to a08.png: four fit on a 40 x 40 page, so
they need three pages), a 50 x 10 sprite wider than such a page (big.png), and two identical
copies named after the others: copy-a00.png of a sprite on the first page and copy-a08.png of
the sprite on the last one. Written by Pillow; the files are committed, rerun to remake them.
"""
import os
import random

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "pages")


def noise(rng, w, h):
    im = Image.new("RGB", (w, h))
    im.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(w * h)])
    return im


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = random.Random(22)
    sprites = [noise(rng, 20, 20) for _ in range(9)]
    for i, im in enumerate(sprites):
        im.save(os.path.join(OUT, "a%02d.png" % i))
    noise(rng, 50, 10).save(os.path.join(OUT, "big.png"))
    sprites[0].save(os.path.join(OUT, "copy-a00.png"))
    sprites[8].save(os.path.join(OUT, "copy-a08.png"))


if __name__ == "__main__":
    main()
