#!/usr/bin/python3
"""The sheet as game engines draw it: Kolamo makes a sheet and its atlas from the varied sprites of
tests/fixtures/engines/ with the README's sheet command, headless Chromium draws every frame
with the README's recipes in PixiJS 7, PixiJS 8 and Phaser 3 (WebGL and Canvas), and each drawn
frame is compared, pixel by pixel, with its source file as Pillow reads it, placed at its own
offset in its page. The same sheet's other atlas layouts are checked too: the JSON array against
the hash, the libGDX atlas drawn from its regions as libGDX draws them, and the CSS sprites
rendered by Chromium. The same sprites made into a sheet of several pages are drawn through its
Phaser 3 multi-atlas, each frame from its own page. Exit 0 when every frame of every engine and layout matches.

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
ENGINES = ["pixi7", "pixi8", "phaser-webgl", "phaser-canvas", "css"]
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


# The same sheet with its atlas in the other layouts, each in a file of its own.
OTHER_FORMATS = {"array": "data/sheet-array.json", "libgdx": "data/sheet.atlas",
                 "css": "data/sheet.css"}


def make_sheet(kolamo, work, extra=()):
    shutil.copytree(FIXTURES, os.path.join(work, "sprites"))
    for folder in ("data", "img"):
        os.makedirs(os.path.join(work, folder))
    printed = None
    for layout, atlas in [(None, None)] + list(OTHER_FORMATS.items()):
        words = list(SHEET_COMMAND) + list(extra)
        if layout:
            words = [w for w in words if not w.startswith("atlas=")]
            words += [f"atlas={atlas}", f"frameformat={layout}"]
        run = subprocess.run([kolamo] + words, cwd=work, capture_output=True, text=True,
                             errors="replace")
        if run.returncode != 0:
            sys.exit(f"kolamo exited {run.returncode}:\n{run.stdout}{run.stderr}")
        printed = printed or run.stdout
    return printed


def array_problems(work, atlas):
    """The JSON array must hold the hash's frames, in its order, under "filename"."""
    with open(os.path.join(work, OTHER_FORMATS["array"]), encoding="utf-8") as f:
        array = json.load(f)
    frames = [dict(f) for f in array["frames"]]
    names = [f.pop("filename") for f in frames]
    if names != list(atlas["frames"]):
        return [f"array: the names {names} are not the hash's {list(atlas['frames'])}"]
    wrong = [n for n, f in zip(names, frames) if f != atlas["frames"][n]]
    if wrong or array["meta"] != atlas["meta"]:
        return [f"array: frames or meta differ from the hash's: {wrong}"]
    return []


def read_libgdx(path):
    """A libGDX / Spine text atlas: (image, page fields, [(name, fields)]), each field a list of
    the comma-separated values after its "name:"."""
    lines = [line.rstrip("\n") for line in open(path, encoding="utf-8")]
    image, page, regions = lines[0].strip(), {}, []
    for line in lines[1:]:
        if not line.strip():
            continue
        if ":" in line:
            key, value = line.split(":", 1)
            fields = regions[-1][1] if regions else page
            fields[key.strip()] = [v.strip() for v in value.split(",")]
        else:
            regions.append((line.strip(), {}))
    return image, page, regions


def draw_libgdx(work, atlas_names):
    """Every region drawn as libGDX draws an AtlasRegion: the bounds of the page image at the
    offsets (from the bottom-left corner) in a canvas of the original size, flipped as a whole,
    into the grid the engines draw into. Returns the picture, or a problem line."""
    image, page, regions = read_libgdx(os.path.join(work, OTHER_FORMATS["libgdx"]))
    sheet = Image.open(os.path.join(work, "data", image)).convert("RGBA")
    if [int(v) for v in page["size"]] != list(sheet.size):
        return None, f"libgdx: the page size {page['size']} is not the sheet's {sheet.size}"
    if len(regions) != len(atlas_names):
        return None, f"libgdx: {len(regions)} regions for {len(atlas_names)} frames"
    grid = engine_grid(work)
    drawn = Image.new("RGBA", (grid["width"], grid["height"]))
    for i, (_, fields) in enumerate(regions):
        x, y, w, h = (int(v) for v in fields["bounds"])
        ox, oy, ow, oh = (int(v) for v in fields.get("offsets", [0, 0, w, h]))
        canvas = Image.new("RGBA", (ow, oh))
        canvas.paste(sheet.crop((x, y, x + w, y + h)), (ox, oh - oy - h))
        flip = fields.get("flip", ["false", "false"])
        if flip[0] == "true":
            canvas = canvas.transpose(Image.FLIP_LEFT_RIGHT)
        if flip[1] == "true":
            canvas = canvas.transpose(Image.FLIP_TOP_BOTTOM)
        cx, cy = (i % grid["columns"]) * grid["cell"], (i // grid["columns"]) * grid["cell"]
        drawn.paste(canvas, (cx, cy))
    return drawn, None


def engine_grid(work):
    """The grid of grid.js: cells as large as the largest page and a gap of 2, six columns."""
    with open(os.path.join(work, "data", "sheet.json"), encoding="utf-8") as f:
        frames = json.load(f)["frames"].values()
    cell = max(max(f["sourceSize"]["w"], f["sourceSize"]["h"]) for f in frames) + 2
    rows = max(1, -(-len(frames) // 6))
    return {"cell": cell, "columns": 6, "width": 6 * cell, "height": rows * cell}


def render_engines(args, found, work, engines):
    """The engines' page, libraries and the README's recipes put beside the sheet in `work`, served
    over loopback and drawn by render.js into work/drawn/ENGINE.png: the finished process."""
    os.makedirs(os.path.join(work, "lib"))
    for name, source in LIBRARIES.items():
        shutil.copy(os.path.join(args.modules, source), os.path.join(work, "lib", name))
    for name in ("page.html", "grid.js", "css.html"):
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
             args.chromium] + engines,
            env=dict(os.environ, NODE_PATH=args.modules), capture_output=True, text=True)
    finally:
        server.shutdown()
    print(render.stdout, end="")
    print(render.stderr, end="", file=sys.stderr)
    return render


# The multi-atlas of a sheet made with pages, as Phaser's load.multiatlas reads it.
PAGE_ENGINES = ["phaser-multi-webgl", "phaser-multi-canvas"]
PAGE_SIZE = 32  # the sprites need several pages of this size


def paged_frames(work):
    """The frames of data/sheet.json (the multi-atlas) in page order, the page of each, and the
    lines of what disagrees with the pages' own atlases data/sheet-N.json."""
    with open(os.path.join(work, "data", "sheet.json"), encoding="utf-8") as f:
        textures = json.load(f)["textures"]
    names, page_of, problems = [], {}, []
    for i, texture in enumerate(textures):
        image = f"../img/sheet-{i}.png"
        with open(os.path.join(work, "data", f"sheet-{i}.json"), encoding="utf-8") as f:
            own = json.load(f)
        if texture["image"] != image or own["meta"]["image"] != image:
            problems.append(f"pages: page {i} names {texture['image']} and {own['meta']['image']}")
        if texture["size"] != own["meta"]["size"] or texture["scale"] != 1:
            problems.append(f"pages: page {i}'s size or scale differs from its atlas's")
        listed = [frame.pop("filename") for frame in texture["frames"]]
        if listed != list(own["frames"]) or texture["frames"] != list(own["frames"].values()):
            problems.append(f"pages: page {i}'s frames {listed} are not its atlas's")
        for name in listed:
            if name in page_of:
                problems.append(f"pages: {name} is on pages {page_of[name]} and {i}")
            names.append(name)
            page_of[name] = i
    return names, page_of, problems


def check_pages(args, found):
    """The sprites made into a sheet with pages of PAGE_SIZE and drawn through the multi-atlas:
    every frame must come from its own page and show its whole file."""
    work = tempfile.mkdtemp(prefix="kolamo-engines-pages-")
    try:
        shutil.copytree(FIXTURES, os.path.join(work, "sprites"))
        for folder in ("data", "img"):
            os.makedirs(os.path.join(work, folder))
        words = [w for w in SHEET_COMMAND if not w.startswith(("outwidth=", "outheight="))]
        words += [f"outwidth={PAGE_SIZE}", f"outheight={PAGE_SIZE}", "pages"]
        run = subprocess.run([args.kolamo] + words, cwd=work, capture_output=True, text=True,
                             errors="replace")
        if run.returncode != 0:
            sys.exit(f"kolamo with pages exited {run.returncode}:\n{run.stdout}{run.stderr}")
        names, page_of, problems = paged_frames(work)
        pages = len(set(page_of.values()))
        if pages < 2:
            problems.append(f"pages: {pages} page, the test needs several")
        sprites = os.path.join(work, "sprites")
        files = sorted(os.path.relpath(os.path.join(d, n), sprites).replace(os.sep, "/")
                       for d, _, ns in os.walk(sprites) for n in ns)
        if sorted(names) != files:
            problems.append(f"pages: the frames {sorted(names)} are not the files {files}")
        render = render_engines(args, found, work, PAGE_ENGINES)
        with open(os.path.join(work, "data", "sheet.json"), encoding="utf-8") as f:
            size = max(max(fr["sourceSize"]["w"], fr["sourceSize"]["h"])
                       for t in json.load(f)["textures"] for fr in t["frames"])
        for engine in PAGE_ENGINES:
            drawn_path = os.path.join(work, "drawn", f"{engine}.png")
            if not os.path.exists(drawn_path):
                problems.append(f"{engine}: nothing drawn")
                continue
            with open(os.path.join(work, "drawn", f"{engine}.sources.json")) as f:
                sources = json.load(f)
            wrong = [n for n, s in zip(names, sources) if s != page_of[n]]
            if wrong or len(sources) != len(names):
                problems.append(f"{engine}: frames drawn from another page: {wrong}")
            drawn = Image.open(drawn_path).convert("RGBA")
            found_problems = compare(engine, drawn, names, size + 2, 6, sprites)
            print(f"[pages: {pages}] {engine}: {len(names) - len(found_problems)} of "
                  f"{len(names)} frames match")
            problems += found_problems
        if render.returncode != 0 and not problems:
            problems.append(f"render.js exited {render.returncode}")
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_sheet(args, found, extra):
    """One sheet, made with the README's command and `extra` words, drawn and compared: the lines of
    what differs (none when every frame of every engine and layout matches)."""
    label = f"[{' '.join(extra)}] " if extra else ""
    work = tempfile.mkdtemp(prefix="kolamo-engines-")
    try:
        printed = make_sheet(args.kolamo, work, extra)
        with open(os.path.join(work, "data", "sheet.json"), encoding="utf-8") as f:
            atlas = json.load(f)
        names = list(atlas["frames"])
        sprites = os.path.join(work, "sprites")
        files = sorted(os.path.relpath(os.path.join(d, n), sprites).replace(os.sep, "/")
                       for d, _, ns in os.walk(sprites) for n in ns)
        if sorted(names) != files:
            sys.exit(f"the atlas's keys {sorted(names)} are not the files {files}")
        render = render_engines(args, found, work, ENGINES)
        size = max(max(f["sourceSize"]["w"], f["sourceSize"]["h"]) for f in atlas["frames"].values())
        problems = []
        for engine in ENGINES:
            drawn_path = os.path.join(work, "drawn", f"{engine}.png")
            if not os.path.exists(drawn_path):
                problems.append(f"{engine}: nothing drawn")
                continue
            drawn = Image.open(drawn_path).convert("RGBA")
            found_problems = compare(engine, drawn, names, size + 2, 6, sprites)
            print(f"{label}{engine}: {len(names) - len(found_problems)} of {len(names)} frames match")
            problems += found_problems
        problems += array_problems(work, atlas)
        drawn, problem = draw_libgdx(work, names)
        if problem:
            problems.append(problem)
        else:
            found_problems = compare("libgdx", drawn, names, size + 2, 6, sprites)
            print(f"{label}libgdx: {len(names) - len(found_problems)} of {len(names)} frames match")
            problems += found_problems
        if render.returncode != 0 and not problems:
            problems.append(f"render.js exited {render.returncode}")
        if problems:
            shown = [line for line in printed.splitlines()
                     if line.startswith(("Chose", "Found", "Draw at", "Warning", "Trimmed"))]
            problems.append("kolamo placed:\n" + "\n".join(shown))
        return problems
    finally:
        shutil.rmtree(work, ignore_errors=True)




def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kolamo", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    args = parser.parse_args()
    args.kolamo = os.path.abspath(args.kolamo)
    found = recipes(args.readme)
    problems = []
    # The same sprites with their borders trimmed, and padded with their edges extruded (on a
    # larger sheet, which the padding needs): every frame must still show its whole file.
    for extra in ([], ["trim"], ["padding=2", "extrude=1", "outwidth=128", "outheight=96"]):
        problems += check_sheet(args, found, extra)
    problems += check_pages(args, found)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
