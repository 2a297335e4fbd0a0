#!/usr/bin/env python3
"""Makes the sprites of the copy-search sheet tests in tests/fixtures/copies/, written by Pillow
(an encoder independent of ours), all RGBA PNG:
  art.png       10x8: a 6x6 opaque block of distinct colours, transparent to its right and below;
  padded.png    16x12: the same art with more transparent padding to the right and below;
  padded-hv.png padded.png turned upside down and mirrored (found as an h&v-flipped copy);
  blank.png     6x6, every pixel transparent;
  z1.png, z2.png, z3.png  opaque sprites of distinct colours that fill the sheet after them.
Under pinkalpha every transparent pixel reads as the key colour. The files are committed; rerun to
remake them."""
import os
from PIL import Image

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "copies")
os.makedirs(out, exist_ok=True)
CLEAR = (0, 0, 0, 0)


def save(name, w, h, colour):
    im = Image.new("RGBA", (w, h))
    im.putdata([colour(x, y) for y in range(h) for x in range(w)])
    im.save(os.path.join(out, name))
    return im


def art(x, y):
    return (40 + 20 * x, 200 - 15 * y, 90 + 7 * x * y, 255) if x < 6 and y < 6 else CLEAR


save("art.png", 10, 8, art)
padded = save("padded.png", 16, 12, art)
padded.transpose(Image.ROTATE_180).save(os.path.join(out, "padded-hv.png"))
save("blank.png", 6, 6, lambda x, y: CLEAR)
save("z1.png", 12, 10, lambda x, y: (250 - 9 * x, 30 + 11 * y, 20 * x % 256, 255))
save("z2.png", 9, 14, lambda x, y: (10 + 5 * y, 250 - 9 * x, 120, 255))
save("z3.png", 20, 9, lambda x, y: (x * 12, y * 20, 200, 255))
