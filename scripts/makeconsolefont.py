#!/usr/bin/env python3
"""Generates libs/adapter/consolefont.cpp, the built-in console font, from the
public-domain misc-fixed 9x18 font (9x18-ISO8859-1.pcf.gz of Debian's
xfonts-base).

The table holds the 96 printable ASCII codes (32 to 127) in 18-pixel cells of
a 256 x 128 texture, 14 cells per row: each glyph's ink box sits at the top
left of its cell; its x offset is the distance from the pen position to the
left of the ink and its y offset the distance from the top of the line (the
font's ascent above the baseline) to the top of the ink.
Pixels are 4 bits (15 ink, 0 background), eight per 32-bit word, the first
pixel in the highest nibble, rows of 256 pixels one after another.

Usage: scripts/makeconsolefont.py [font.pcf.gz] > libs/adapter/consolefont.cpp
"""
import gzip
import struct
import sys

FONT = "/usr/share/fonts/X11/misc/9x18-ISO8859-1.pcf.gz"
CELL = 18
WIDTH, HEIGHT = 256, 128
PER_ROW = WIDTH // CELL

PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8


class Table:
    def __init__(self, data, offset):
        self.data = data
        self.format = struct.unpack_from("<I", data, offset)[0]
        self.big = bool(self.format & 4)
        self.pos = offset + 4

    def take(self, kind):
        fmt = (">" if self.big else "<") + kind
        value = struct.unpack_from(fmt, self.data, self.pos)[0]
        self.pos += struct.calcsize(kind)
        return value


def read_pcf(path):
    data = gzip.open(path).read()
    if data[:4] != b"\x01fcp":
        sys.exit("not a PCF font: " + path)
    count = struct.unpack_from("<I", data, 4)[0]
    tables = {}
    for i in range(count):
        kind, _fmt, _size, offset = struct.unpack_from("<IIII", data, 8 + 16 * i)
        tables[kind] = offset
    return data, tables


def read_metrics(data, offset):
    t = Table(data, offset)
    metrics = []
    if t.format & 0x100:  # compressed
        n = t.take("H")
        for _ in range(n):
            lb, rb, w, asc, desc = (t.take("B") - 0x80 for _ in range(5))
            metrics.append((lb, rb, w, asc, desc))
    else:
        n = t.take("I")
        for _ in range(n):
            lb, rb, w, asc, desc = (t.take("h") for _ in range(5))
            t.take("H")
            metrics.append((lb, rb, w, asc, desc))
    return metrics


def read_bitmaps(data, offset):
    t = Table(data, offset)
    n = t.take("I")
    offsets = [t.take("I") for _ in range(n)]
    sizes = [t.take("I") for _ in range(4)]
    start = t.pos
    pad = 1 << (t.format & 3)
    unit = 1 << ((t.format >> 4) & 3)
    msb_bit = bool(t.format & 8)
    msb_byte = bool(t.format & 4)
    return data[start:start + sizes[t.format & 3]], offsets, pad, unit, msb_bit, msb_byte


def read_encodings(data, offset):
    t = Table(data, offset)
    min_byte2, max_byte2, min_byte1, max_byte1 = (t.take("H") for _ in range(4))
    t.take("H")
    span = max_byte2 - min_byte2 + 1
    count = span * (max_byte1 - min_byte1 + 1)
    indices = [t.take("H") for _ in range(count)]
    glyph_of = {}
    for i, g in enumerate(indices):
        if g != 0xFFFF:
            code = (min_byte1 + i // span) * 256 + min_byte2 + i % span
            glyph_of[code] = g
    return glyph_of


def read_ascent(data, offset):
    t = Table(data, offset)
    for _ in range(8):
        t.take("B")
    return t.take("i")


def glyph_rows(bits, start, width, height, pad, unit, msb_bit, msb_byte):
    stride = (width + 8 * pad - 1) // (8 * pad) * pad
    rows = []
    for y in range(height):
        row_bytes = bytearray(bits[start + y * stride:start + (y + 1) * stride])
        if not msb_byte and unit > 1:
            for u in range(0, len(row_bytes), unit):
                row_bytes[u:u + unit] = row_bytes[u:u + unit][::-1]
        row = []
        for x in range(width):
            byte = row_bytes[x // 8]
            bit = (byte >> (7 - x % 8)) & 1 if msb_bit else (byte >> (x % 8)) & 1
            row.append(bit)
        rows.append(row)
    return rows


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else FONT
    data, tables = read_pcf(path)
    metrics = read_metrics(data, tables[PCF_METRICS])
    bits, offsets, pad, unit, msb_bit, msb_byte = read_bitmaps(data, tables[PCF_BITMAPS])
    glyph_of = read_encodings(data, tables[PCF_BDF_ENCODINGS])
    accel = tables.get(PCF_BDF_ACCELERATORS, tables.get(PCF_ACCELERATORS))
    ascent = read_ascent(data, accel)

    image = [[0] * WIDTH for _ in range(HEIGHT)]
    records = []
    for i in range(96):
        code = 32 + i
        g = glyph_of.get(code, glyph_of.get(ord("?")))
        lb, rb, advance, asc, desc = metrics[g]
        w, h = rb - lb, asc + desc
        cx, cy = CELL * (i % PER_ROW), CELL * (i // PER_ROW)
        if w <= 0 or h <= 0:
            records.append((code, 0, ascent, advance))
            continue
        if w > CELL - 1 or h > CELL:
            sys.exit("glyph %d does not fit its cell" % code)
        rows = glyph_rows(bits, offsets[g], w, h, pad, unit, msb_bit, msb_byte)
        ink = [(x, y) for y in range(h) for x in range(w) if rows[y][x]]
        if not ink:
            records.append((code, 0, ascent, advance))
            continue
        # The ink box goes to the cell's top left; the offsets place it back.
        x0 = min(x for x, _ in ink)
        y0 = min(y for _, y in ink)
        for x, y in ink:
            image[cy + y - y0][cx + x - x0] = 15
        records.append((code, lb + x0, ascent - asc + y0, advance))

    words = []
    for y in range(HEIGHT):
        for x in range(0, WIDTH, 8):
            word = 0
            for k in range(8):
                word = (word << 4) | image[y][x + k]
            words.append(word)

    out = sys.stdout
    out.write("// Generated by scripts/makeconsolefont.py from the public-domain misc-fixed\n")
    out.write("// 9x18 font (xfonts-base). Do not edit.\n")
    out.write('#include "libs/adapter/consolefont.h"\n\n')
    out.write("const ConsoleGlyphMetrics kConsoleFontGlyphs[kConsoleFontGlyphCount] = {\n")
    for code, xo, yo, adv in records:
        out.write("    {%d, %d, %d, %d},\n" % (code, xo, yo, adv))
    out.write("};\n\n")
    out.write("const uint32_t kConsoleFontPixels[kConsoleFontPixelWords] = {\n")
    for k in range(0, len(words), 8):
        out.write("    " + " ".join("0x%08X," % w for w in words[k:k + 8]) + "\n")
    out.write("};\n")


if __name__ == "__main__":
    main()
