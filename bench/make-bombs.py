#!/usr/bin/env python3
"""Writes hostile picture files ("bombs") of every format into a folder, byte by byte: tiny files
that declare huge pictures, streams that inflate far beyond their picture, files cut short after
their header. Each line of DIR/bombs.txt names a file, its declared width and height, and whether
it is damaged (cut short or holding data that contradicts its header) or intact.

    make-bombs.py DIR [--small]

--small writes only the eight files of the memory test: a deflate TIFF, deflate RGBA TIFFs of one
strip (per plane, with separate planes) and a black GIF screen (6000 x 6000 and 8192 x 8192
instead of 16384 x 16384, to spare the test machine), two TIFF layouts that libtiff turns into RGBA at 14000 x 14000 (a palette in
strips of 5000 rows instead of one strip, RGB in large tiles), and a cut GIF screen and a
progressive JPEG as they were found. At
that size an RGBA raster of the whole image beside one such strip or tile passes the budget of
1.3 x the picture + 64 MiB, while the picture and the strip or tile stay within it, also with
a sanitizer's memory.
"""
import struct
import sys
import zlib

out = sys.argv[1]
small = "--small" in sys.argv[2:]
manifest = []


def save(name, data, width, height, damaged):
    with open(f"{out}/{name}", "wb") as f:
        f.write(data)
    manifest.append(f"{name} {width} {height} {'damaged' if damaged else 'intact'}")


def zeros_deflated(total, piece=1 << 20):
    """A zlib stream of `total` zero bytes, made of one independently decodable block of `piece`
    zeros repeated: seconds to write however much it inflates to."""
    c = zlib.compressobj(9)
    first = c.compress(bytes(piece)) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(bytes(piece)) + c.flush(zlib.Z_FULL_FLUSH)
    count, rest = divmod(total, piece)
    adler = 1
    block = bytes(piece)
    for _ in range(count):
        adler = zlib.adler32(block, adler)
    tail = b""
    if rest:
        d = zlib.compressobj(9, zlib.DEFLATED, -15)
        tail = d.compress(bytes(rest)) + d.flush(zlib.Z_FULL_FLUSH)
        adler = zlib.adler32(bytes(rest), adler)
    body = first + again * (count - 1) + tail
    return body + b"\x03\x00" + struct.pack(">I", adler)  # an empty final block, the checksum


def tiff_rgb(width, height, strip, compression):
    """A little-endian RGB TIFF with one strip."""
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, 0), (259, 3, 1, compression),
               (262, 3, 1, 2), (273, 4, 1, 0), (277, 3, 1, 3), (278, 4, 1, height),
               (279, 4, 1, len(strip))]
    ifd_at = 8
    bits_at = ifd_at + 2 + 12 * len(entries) + 4
    strip_at = bits_at + 6
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258:
            value = bits_at
        if tag == 273:
            value = strip_at
        if kind == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    ifd += struct.pack("<I", 0)
    return b"II*\x00" + struct.pack("<I", ifd_at) + ifd + struct.pack("<HHH", 8, 8, 8) + strip


def tiff_shared(width, height, tags, data, pieces, tile=None, copies=0):
    """A little-endian TIFF whose strips (or tile x tile tiles) all hold the same bytes: `pieces`
    offsets and byte counts naming one copy of `data`, or with `copies`, each its own copy in
    turn, of which the file holds only the first `copies`. tags: (tag, type, values) besides
    the size and the pieces."""
    if tile:
        where = [(322, 4, [tile]), (323, 4, [tile]), (324, 4, "at"), (325, 4, "count")]
    else:
        where = [(273, 4, "at"), (279, 4, "count")]
    entries = sorted([(256, 4, [width]), (257, 4, [height])] + tags + where)
    size = {3: 2, 4: 4}
    extra_at = 8 + 2 + 12 * len(entries) + 4
    long_values = sum(size[k] * (pieces if v in ("at", "count") else len(v))
                      for _, k, v in entries if size[k] * (pieces if v in ("at", "count") else len(v)) > 4)
    data_at = extra_at + long_values
    ifd, extra = struct.pack("<H", len(entries)), b""
    for tag, kind, values in entries:
        if values == "at":
            values = [data_at + (i * len(data) if copies else 0) for i in range(pieces)]
        elif values == "count":
            values = [len(data)] * pieces
        raw = b"".join(struct.pack("<H" if kind == 3 else "<I", v) for v in values)
        if len(raw) > 4:
            ifd += struct.pack("<HHII", tag, kind, len(values), extra_at + len(extra))
            extra += raw
        else:
            ifd += struct.pack("<HHI", tag, kind, len(values)) + raw.ljust(4, b"\x00")
    return (b"II*\x00" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + extra +
            data * max(copies, 1))


def tiff_palette(width, height, data, pieces, tile=None, rows=None, copies=0):
    """An 8-bit palette TIFF of deflated pieces (a grey ramp for colours)."""
    ramp = [i * 257 for i in range(256)]
    tags = [(258, 3, [8]), (259, 3, [8]), (262, 3, [3]), (277, 3, [1]), (320, 3, ramp * 3)]
    if rows:
        tags.append((278, 4, [rows]))
    return tiff_shared(width, height, tags, data, pieces, tile, copies)


def tiff_rgba_strip(width, height, data, planes=False):
    """An 8-bit RGBA TIFF (unassociated alpha) whose one strip, or with `planes` one strip per
    plane, is the deflated `data`."""
    tags = [(258, 3, [8, 8, 8, 8]), (259, 3, [8]), (262, 3, [2]), (277, 3, [4]),
            (278, 4, [height]), (338, 3, [2])]
    if planes:
        tags.append((284, 3, [2]))
    return tiff_shared(width, height, tags, data, 4 if planes else 1)


def tiff_rgb_tiles(width, height, tile, data):
    tags = [(258, 3, [8, 8, 8]), (259, 3, [8]), (262, 3, [2]), (277, 3, [3])]
    return tiff_shared(width, height, tags, data, -(-width // tile) * -(-height // tile), tile)


def gif_screen(width, height, trailer):
    head = b"GIF89a" + struct.pack("<HH", width, height) + b"\x00\x00\x00"
    return head + (b";" if trailer else b"\x21\xFE\x01x")  # a comment cut off


def jpeg_progressive_header(width, height):
    """SOI, a quantisation table, a three-component progressive frame, one Huffman table, the
    first DC scan."""
    # 4:2:0, as cameras write: the coefficients of the chroma planes take a quarter each.
    sof = struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x22\x00\x02\x11\x00\x03\x11\x00"
    dht = b"\x00" + bytes([1] + [0] * 15) + b"\x00"  # DC table 0: one code of length 1
    sos = b"\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00"
    seg = lambda marker, body: b"\xFF" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    return b"\xFF\xD8" + seg(0xDB, bytes(1) + bytes([1] * 64)) + seg(0xC2, sof) + seg(0xC4, dht) + seg(0xDA, sos)


def png(width, height, colour, idat, iend=True):
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data +
                                struct.pack(">I", zlib.crc32(kind + data)))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) +
            (chunk(b"IEND", b"") if iend else b""))


# The three files the reports named.
side = 6000 if small else 16384
save("deflate.tif", tiff_rgb(side, side, zeros_deflated(side * side * 3), 8), side, side, False)
# RGBA goes through libtiff's RGBA conversion, which would decode the one strip whole beside the
# picture (4/3 of it once more).
save("rgba_strip.tif", tiff_rgba_strip(side, side, zeros_deflated(side * side * 4)), side, side,
     False)
save("rgba_planes.tif", tiff_rgba_strip(side, side, zeros_deflated(side * side), planes=True),
     side, side, False)
save("screen.gif", gif_screen(16384, 16384, False), 16384, 16384, True)
# 20 bytes: the screen, bytes the block loop passes over, the trailer: an all-black picture.
side = 8192 if small else 16384
save("screen_black.gif", gif_screen(side, side, True)[:-1] + bytes(6) + b";", side, side, False)
save("progressive.jpg", jpeg_progressive_header(13000, 13000) + bytes(120), 13000, 13000, True)
# Layouts that libtiff turns into RGBA: an 8-bit palette in one strip, and 8-bit RGB in tiles
# of 5120 x 5120 (75 MiB each, below the 100 MB beyond which libtiff doubts a tile that inflates
# 1000 times), every strip or tile the same deflate stream.
side = 14000 if small else 16384
rows = 5000 if small else side
save("palette.tif", tiff_palette(side, side, zeros_deflated(side * rows), -(-side // rows),
                                 rows=rows), side, side, False)
save("tiled.tif", tiff_rgb_tiles(side, side, 5120, zeros_deflated(5120 * 5120 * 3)), side, side,
     False)

if not small:
    full = zeros_deflated(16384 * 16384 * 3)
    save("deflate_cut.tif", tiff_rgb(16384, 16384, full, 8)[: 200 + len(full) // 2], 16384, 16384,
         True)
    # A 1 x 1 picture whose one IDAT goes on to inflate to 10 GiB.
    row = zlib.compressobj(9)
    pixel = row.compress(b"\x00\x10\x20\x30") + row.flush(zlib.Z_FULL_FLUSH)
    save("inflate.png", png(1, 1, 2, pixel + zeros_deflated(10 << 30)[2:], iend=False), 1, 1, True)
    save("huge_cut.png", png(16384, 16384, 6, zeros_deflated(1 << 20)), 16384, 16384, True)
    bmp = (b"BM" + struct.pack("<IHHI", 54 + 16384 * 16384 * 3, 0, 0, 54) +
           struct.pack("<IiiHHIIiiII", 40, 16384, 16384, 1, 24, 0, 0, 2835, 2835, 0, 0))
    save("huge_cut.bmp", bmp + bytes(64), 16384, 16384, True)
    pcx = bytearray(128)
    pcx[0:4] = b"\x0A\x05\x01\x08"
    pcx[4:12] = struct.pack("<HHHH", 0, 0, 16383, 16383)
    pcx[65] = 3
    pcx[66:68] = struct.pack("<H", 16384)
    save("huge_cut.pcx", bytes(pcx) + b"\xFF\x00" * 32, 16384, 16384, True)
    psd = (b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, 16384, 16384, 8, 3) +
           struct.pack(">III", 0, 0, 0) + struct.pack(">H", 0))
    save("huge_cut.psd", psd + bytes(64), 16384, 16384, True)
    tga = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, 16384, 16384, 24, 0x20)
    save("huge_cut.tga", tga + bytes(64), 16384, 16384, True)
    # A progressive JPEG with 999 scans that each hold nothing.
    many = jpeg_progressive_header(4096, 4096) + bytes(64)
    scan = (b"\xFF\xDA" + struct.pack(">H", 12) + b"\x03\x01\x00\x02\x00\x03\x00\x00\x00\x00" +
            bytes(16))
    save("scans.jpg", many + scan * 998 + b"\xFF\xD9", 4096, 4096, True)
    # Many small pieces, all the same: 16384 strips of one row, and a million tiles of 16 x 16.
    row = zlib.compress(bytes(8192), 9)
    save("strips.tif", tiff_palette(8192, 16384, row, 16384, rows=1), 8192, 16384, False)
    tile = zlib.compress(bytes(16 * 16), 9)
    save("tiles.tif", tiff_palette(16384, 16384, tile, 1024 * 1024, tile=16), 16384, 16384,
         False)
    # Palette tiles of 256 x 256 in a file that holds the first 100 of them.
    tile = zlib.compress(bytes(256 * 256), 9)
    save("tiled_cut.tif", tiff_palette(16384, 16384, tile, 64 * 64, tile=256, copies=100), 16384,
         16384, True)

    # The formats of moreformats. A lossless WebP header that declares the format's largest size,
    # over a few bytes of data; an animated one whose first frame is that large.
    vp8l = b"\x2F" + struct.pack("<I", 16383 | (16383 << 14)) + bytes(64)
    webp_body = b"VP8L" + struct.pack("<I", len(vp8l)) + vp8l
    save("huge_cut.webp", b"RIFF" + struct.pack("<I", 4 + len(webp_body)) + b"WEBP" + webp_body,
         16384, 16384, True)
    anmf = (struct.pack("<I", 0)[:3] * 2 + (16383).to_bytes(3, "little") * 2 + bytes(3) + b"\0" +
            webp_body)
    vp8x = b"VP8X" + struct.pack("<I", 10) + b"\x02" + bytes(3) + (16383).to_bytes(3, "little") * 2
    anim = b"ANIM" + struct.pack("<I", 6) + bytes(6)
    frame = b"ANMF" + struct.pack("<I", len(anmf)) + anmf
    body = vp8x + anim + frame
    save("huge_anim.webp", b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WEBP" + body, 16384,
         16384, True)
    # HEIC and AVIF files of 40 x 30 whose image size boxes declare 16384 x 16384.
    fixtures = f"{__file__.rsplit('/', 2)[0]}/tests/fixtures/moreformats"
    for name in ("photo.heic", "photo.avif"):
        data = bytearray(open(f"{fixtures}/{name}", "rb").read())
        at = data.find(b"ispe")
        while at >= 0:
            data[at + 8:at + 16] = struct.pack(">II", 16384, 16384)
            at = data.find(b"ispe", at + 4)
        save("huge_" + name, bytes(data), 16384, 16384, True)
        save("huge_cut_" + name, bytes(data[: len(data) // 2]), 16384, 16384, True)

with open(f"{out}/bombs.txt", "w") as f:
    f.write("\n".join(manifest) + "\n")
