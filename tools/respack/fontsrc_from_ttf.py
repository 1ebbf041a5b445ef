#!/usr/bin/env python3
"""Writes a respack text font by rasterising the printable ASCII characters of a
free TrueType font (DejaVu, from Debian's fonts-dejavu) with ImageMagick.
The demo fonts in data/demo/panels/ were made with it; they are sources in
their own right and are edited by hand afterwards as needed.

usage: fontsrc_from_ttf.py <font name> <point size> mono|colour|coverage <out.txt>
"""
import subprocess
import sys


def glyph(font, size, ch):
    text = {"\\": "\\\\", "%": "%%", "@": "\\@"}.get(ch, ch)  # label's own escapes
    out = subprocess.run(["convert", "-font", font, "-pointsize", str(size), "label:" + text,
                          "-depth", "8", "pgm:-"], check=True, capture_output=True).stdout
    parts = out.split(b"\n", 3)
    w, h = map(int, parts[1].split())
    data = parts[3]
    return w, h, [[255 - data[y * w + x] for x in range(w)] for y in range(h)]


def main():
    font, size, kind, path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    lines = ["# %s %dpt, rasterised by tools/respack/fontsrc_from_ttf.py" % (font, size), "kind " + kind]
    glyphs = []
    height = 0
    for code in range(32, 127):
        ch = chr(code)
        if ch == " ":
            w, h, rows = glyph(font, size, "x")
            rows = [[0] * max(2, size // 3) for _ in rows]
        else:
            w, h, rows = glyph(font, size, ch)
        height = max(height, len(rows))
        glyphs.append((code, rows))
    if kind == "colour":
        lines += ["mask 0", "colour # 3", "colour + 4"]
    lines.append("height %d" % height)
    for code, rows in glyphs:
        rows = rows + [[0] * len(rows[0])] * (height - len(rows))
        name = chr(code) if chr(code) not in " #" and code != 32 else str(code)
        lines.append("char " + name)
        for r in rows:
            s = ""
            for g in r:
                if kind == "mono":
                    s += "#" if g >= 96 else "."
                elif kind == "colour":
                    s += "#" if g >= 160 else "+" if g >= 64 else "."
                else:
                    v = (g * 15 + 127) // 255
                    s += "." if v == 0 else "0123456789abcdef"[v]
            lines.append(s)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
