#!/usr/bin/python3
"""The sheet as game engines draw it: Kolamo makes a sheet and its atlas from the varied sprites of
tests/fixtures/engines/ with the README's sheet command, headless Chromium draws every frame
with the README's recipes in PixiJS 7, PixiJS 8 and Phaser 3 (WebGL and Canvas), and each drawn
frame is compared, pixel by pixel, with its source file as Pillow reads it, placed at its own
offset in its page. Exit 0 when every frame of every engine matches.

  engine_test.py --kolamo BIN --modules NODE_MODULES --readme README.md [--chromium PATH]
"""
import argparse
import functools
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "fixtures", "engines")
ENGINES = ["pixi7", "pixi8", "phaser-webgl", "phaser-canvas"]
LIBRARIES = {"pixi7.js": "pixi7/dist/pixi.min.js", "pixi8.js": "pixi8/dist/pixi.min.js",
             "phaser.js": "phaser/dist/phaser.min.js"}
KEY = (255, 0, 255)
SHEET_COMMAND = ["path=sprites", "noscale", "nodupes", "checkflip", "mosaic", "sequential",
                 "firstfile", "pinkalpha", "outwidth=96", "outheight=64", "map=sheet.map",
                 "atlas=data/sheet.json", "outfile=img/sheet.png"]


def recipes(readme):
    """The README's code blocks marked <!-- recipe: NAME -->, by name."""
    text = open(readme, encoding="utf-8").read()
    found = dict(re.findall(r"<!-- recipe: (\w+) -->\s*```js\n(.*?)```", text, re.S))
    for name in ("pixi", "phaser"):
        if name not in found:
            sys.exit(f"README.md has no recipe marked '{name}'")
    return found


def png_chunks(path):
    """The oFFs offset and vpAg page of a PNG file (None where absent)."""
    data = open(path, "rb").read()
    offs = page = None
    if data[1:4] != b"PNG":
        return offs, page
    pos = 8
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"oFFs":
            offs = struct.unpack(">ii", body[:8])
        elif kind == b"vpAg":
            page = struct.unpack(">II", body[:8])
        pos += length + 12
    return offs, page


def expected_page(path):
    """The source file on its page: transparent where the file is (alpha below 128, or the key
    colour, as a pinkalpha sheet keys it), opaque elsewhere."""
    picture = Image.open(path)
    picture.load()
    rgba = picture.convert("RGBA")
    keyed = Image.new("RGBA", rgba.size)
    keyed.putdata([(0, 0, 0, 0) if a < 128 or (r, g, b) == KEY else (r, g, b, 255)
                   for r, g, b, a in rgba.getdata()])
    offs, page = png_chunks(path)
    offs = offs or (0, 0)
    page = page or rgba.size
    canvas = Image.new("RGBA", page)
    canvas.paste(keyed, offs)
    return canvas


def compare(engine, drawn, names, cell_size, columns, sprites):
    """Lines for the frames that differ from their sources; empty when all match."""
    problems = []
    for i, name in enumerate(names):
        x0, y0 = (i % columns) * cell_size, (i // columns) * cell_size
        want = Image.new("RGBA", (cell_size, cell_size))
        want.paste(expected_page(os.path.join(sprites, name)), (0, 0))
        got = drawn.crop((x0, y0, x0 + cell_size, y0 + cell_size))
        differ = []
        for y in range(cell_size):
            for x in range(cell_size):
                w, g = want.getpixel((x, y)), got.getpixel((x, y))
                if w[3] == 0 and g[3] == 0:
                    continue
                if w != g:
                    differ.append((x, y, w, g))
        if differ:
            x, y, w, g = differ[0]
            problems.append(f"{engine}: {name}: {len(differ)} pixels differ, the first at {x},{y}"
                            f" of its page: the file has {w}, the engine drew {g}")
    return problems


def serve(root):
    handler = functools.partial(QuietHandler, directory=root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def make_sheet(kolamo, work):
    shutil.copytree(FIXTURES, os.path.join(work, "sprites"))
    for folder in ("data", "img"):
        os.makedirs(os.path.join(work, folder))
    run = subprocess.run([kolamo] + SHEET_COMMAND, cwd=work, capture_output=True, text=True,
                         errors="replace")
    if run.returncode != 0:
        sys.exit(f"kolamo exited {run.returncode}:\n{run.stdout}{run.stderr}")
    return run.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kolamo", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    args = parser.parse_args()
    args.kolamo = os.path.abspath(args.kolamo)
    found = recipes(args.readme)
    work = tempfile.mkdtemp(prefix="kolamo-engines-")
    try:
        printed = make_sheet(args.kolamo, work)
        with open(os.path.join(work, "data", "sheet.json"), encoding="utf-8") as f:
            atlas = json.load(f)
        names = list(atlas["frames"])
        sprites = os.path.join(work, "sprites")
        files = sorted(os.path.relpath(os.path.join(d, n), sprites).replace(os.sep, "/")
                       for d, _, ns in os.walk(sprites) for n in ns)
        if sorted(names) != files:
            sys.exit(f"the atlas's keys {sorted(names)} are not the files {files}")
        os.makedirs(os.path.join(work, "lib"))
        for name, source in LIBRARIES.items():
            shutil.copy(os.path.join(args.modules, source), os.path.join(work, "lib", name))
        for name in ("page.html", "grid.js"):
            shutil.copy(os.path.join(HERE, name), work)
        for name, code in found.items():
            with open(os.path.join(work, f"recipe-{name}.js"), "w", encoding="utf-8") as f:
                f.write(code)
        os.makedirs(os.path.join(work, "drawn"))
        server = serve(work)
        try:
            base = f"http://127.0.0.1:{server.server_address[1]}"
            render = subprocess.run(
                ["node", os.path.join(HERE, "render.js"), base, os.path.join(work, "drawn"),
                 args.chromium] + ENGINES,
                env=dict(os.environ, NODE_PATH=args.modules), capture_output=True, text=True)
        finally:
            server.shutdown()
        print(render.stdout, end="")
        print(render.stderr, end="", file=sys.stderr)
        size = max(max(f["sourceSize"]["w"], f["sourceSize"]["h"]) for f in atlas["frames"].values())
        problems = []
        for engine in ENGINES:
            drawn_path = os.path.join(work, "drawn", f"{engine}.png")
            if not os.path.exists(drawn_path):
                problems.append(f"{engine}: nothing drawn")
                continue
            drawn = Image.open(drawn_path).convert("RGBA")
            found_problems = compare(engine, drawn, names, size + 2, 6, sprites)
            print(f"{engine}: {len(names) - len(found_problems)} of {len(names)} frames match")
            problems += found_problems
        if render.returncode != 0 and not problems:
            problems.append(f"render.js exited {render.returncode}")
        for line in problems:
            print(line)
        if problems:
            shown = [line for line in printed.splitlines()
                     if line.startswith(("Chose", "Found", "Draw at", "Warning"))]
            print("kolamo placed:\n" + "\n".join(shown))
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
