#!/usr/bin/python3
"""Makes the sprites of the engine test in tests/fixtures/engines/ (tests/engines/).

A small game's worth of sprites in several formats, written by Pillow and ImageMagick (encoders
independent of ours): a trimmed sprite (oFFs and vpAg chunks inserted before IDAT by this
script) with an identical copy and its left-right, top-bottom and turned mirror images, each
with chunk values of its own; a bush with transparent space to its right and below, the same art with more
padding and an empty (all transparent) sprite after it; a BMP whose key-colour pixels (255, 0, 255) are its transparency and
its mirror image; a GIF with a transparent index; a 32-bit TGA with alpha; an opaque TIFF, PCX,
PSD and JPEG; a tile in a sub-folder and its copy beside the others. Pixels are opaque or fully
transparent, never in between. The files are committed; rerun to remake them.
"""
import os
import random
import shutil
import struct
import subprocess
import zlib

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tests", "fixtures", "engines")
IM = "convert-im6.q16"
KEY = (255, 0, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def with_chunks(path, offs, page):
    with open(path, "rb") as f:
        png = f.read()
    extra = chunk(b"oFFs", struct.pack(">iiB", offs[0], offs[1], 0))
    extra += chunk(b"vpAg", struct.pack(">IIB", page[0], page[1], 0))
    pos = 8
    while pos < len(png):
        length = struct.unpack(">I", png[pos:pos + 4])[0]
        if png[pos + 4:pos + 8] == b"IDAT":
            png = png[:pos] + extra + png[pos:]
            break
        pos += length + 12
    with open(path, "wb") as f:
        f.write(png)


def art(w, h, seed, holes):
    """Opaque pixels of distinct colours, no symmetry; `holes` transparent pixels among them."""
    rnd = random.Random(seed)
    img = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            img.putpixel((x, y), (rnd.randrange(0, 250), rnd.randrange(10, 250),
                                  rnd.randrange(0, 240), 255))
    for _ in range(holes):
        img.putpixel((rnd.randrange(w), rnd.randrange(h)), (0, 0, 0, 0))
    return img


def out(name):
    path = os.path.join(OUT, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def main():
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    hero = art(12, 10, 1, 9)
    flop = hero.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    flip = hero.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    turned = hero.transpose(Image.Transpose.ROTATE_180)
    for name, img, offs, page in [("hero.png", hero, (3, 2), (20, 16)),
                                  ("hero-copy.png", hero, (1, 5), (16, 16)),
                                  ("hero-flop.png", flop, (6, 1), (20, 16)),
                                  ("hero-flip.png", flip, (2, 4), (18, 18)),
                                  ("hero-flipflop.png", turned, (5, 3), (20, 16))]:
        img.save(out(name))
        with_chunks(out(name), offs, page)
    # A bush drawn first, transparent to its right and below; the same art with more padding and
    # an empty sprite come next (in name order), and opaque sprites are drawn after them.
    bush = Image.new("RGBA", (10, 8), (0, 0, 0, 0))
    bush.paste(art(6, 6, 10, 0), (0, 0))
    bush.save(out("bush.png"))
    padded = Image.new("RGBA", (16, 12), (0, 0, 0, 0))
    padded.paste(bush, (0, 0))
    padded.save(out("bush_padded.png"))
    Image.new("RGBA", (6, 6), (0, 0, 0, 0)).save(out("bush_shadow.png"))

    slime = art(10, 9, 2, 0).convert("RGB")
    for x, y in [(0, 0), (9, 0), (0, 8), (9, 8), (4, 4), (5, 4)]:
        slime.putpixel((x, y), KEY)
    slime.save(out("slime.bmp"))
    slime.transpose(Image.Transpose.FLIP_LEFT_RIGHT).save(out("slime-flop.bmp"))

    coin = art(8, 8, 3, 0).convert("RGB").quantize(colors=15, dither=Image.Dither.NONE)
    palette = coin.getpalette()[:45] + [0, 0, 0]
    coin.putpalette(palette)
    for x, y in [(0, 0), (7, 0), (0, 7), (7, 7), (3, 0)]:
        coin.putpixel((x, y), 15)
    coin.save(out("coin.gif"), transparency=15)

    gem = art(9, 7, 4, 6)
    gem.save(out("gem.tga"))

    art(11, 8, 5, 0).convert("RGB").save(out("rock.tif"))
    leaf = art(7, 9, 6, 0).convert("RGB").quantize(colors=40, dither=Image.Dither.NONE)
    leaf.convert("RGB").save(out("leaf.pcx"))
    shield = art(10, 11, 7, 0).convert("RGB")
    shield.save(out("shield.ppm"))
    subprocess.run([IM, out("shield.ppm"), "-depth", "8", out("shield.psd")], check=True)
    os.remove(out("shield.ppm"))
    subprocess.run([IM, "-seed", "8", "-size", "14x11", "plasma:skyblue-brown", "-quality", "95",
                    out("photo.jpg")], check=True)

    tile = art(16, 16, 9, 0).convert("RGB")
    tile.save(out("more/tile.png"))
    tile.save(out("tile-again.png"))


if __name__ == "__main__":
    main()
