#!/usr/bin/env python3
"""Draws the pictures of the dialogs' picture buttons (level picker, block
range, transparency, refresh, cancel) as PNG files in lang/0409/images/.

A picture button shows the image named after its caption with the suffix U
(up), D (down), F (focused) or X (disabled). The images are drawn here from
simple shapes, supersampled four times for smooth edges, and written with
the standard library only, so that they can be drawn again after a change:
    python3 tools/make_button_images.py
"""
import math
import os
import struct
import zlib

SS = 4  # supersampling factor


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * (w * SS) for _ in range(h * SS)]

    def _blend(self, x, y, rgba):
        r, g, b, a = rgba
        pr, pg, pb, pa = self.px[y][x]
        out_a = a + pa * (1 - a)
        if out_a <= 0:
            return
        mix = lambda c, pc: (c * a + pc * pa * (1 - a)) / out_a
        self.px[y][x] = (mix(r, pr), mix(g, pg), mix(b, pb), out_a)

    def polygon(self, pts, rgba):
        """Fills a polygon given in image pixels (even-odd rule)."""
        sp = [(x * SS, y * SS) for x, y in pts]
        ys = [p[1] for p in sp]
        for y in range(max(0, int(min(ys))), min(self.h * SS, int(math.ceil(max(ys))) + 1)):
            cy = y + 0.5
            xs = []
            for i in range(len(sp)):
                (x0, y0), (x1, y1) = sp[i], sp[(i + 1) % len(sp)]
                if (y0 <= cy < y1) or (y1 <= cy < y0):
                    xs.append(x0 + (cy - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                for x in range(max(0, int(math.ceil(xs[i] - 0.5))), min(self.w * SS, int(xs[i + 1] - 0.5) + 1)):
                    self._blend(x, y, rgba)

    def line(self, x0, y0, x1, y1, width, rgba):
        dx, dy = x1 - x0, y1 - y0
        n = math.hypot(dx, dy) or 1.0
        ox, oy = -dy / n * width / 2, dx / n * width / 2
        self.polygon([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)], rgba)

    def rect(self, x0, y0, x1, y1, rgba):
        self.polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], rgba)

    def pixels(self):
        """Averages each SS x SS block into one pixel (premultiplied)."""
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0.0
                for yy in range(y * SS, y * SS + SS):
                    for xx in range(x * SS, x * SS + SS):
                        pr, pg, pb, pa = self.px[yy][xx]
                        r += pr * pa
                        g += pg * pa
                        b += pb * pa
                        a += pa
                if a > 0:
                    row.append((r / a, g / a, b / a, a / (SS * SS)))
                else:
                    row.append((0.0, 0.0, 0.0, 0.0))
            out.append(row)
        return out


def write_png(path, rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


INK = (0.15, 0.15, 0.2, 1.0)
BLUE = (0.2, 0.45, 0.85, 1.0)


def draw_level(c, ox, oy):
    # Three stacked layers, the middle one chosen.
    for i, col in enumerate([(0.6, 0.6, 0.65, 1.0), BLUE, (0.6, 0.6, 0.65, 1.0)]):
        y = oy + 3 + i * 4.5
        c.polygon([(ox + 10, y), (ox + 34, y), (ox + 28, y + 4), (ox + 4, y + 4)], col)
        c.line(ox + 10, y, ox + 34, y, 0.8, INK)
        c.line(ox + 4, y + 4, ox + 28, y + 4, 0.8, INK)


def draw_block(c, ox, oy):
    # A cube seen from above the corner, its faces shaded.
    x, y, s, d = ox + 10, oy + 6, 11, 5
    c.polygon([(x, y), (x + s, y), (x + s + d, y - 4), (x + d, y - 4)], (0.55, 0.75, 1.0, 1.0))
    c.polygon([(x + s, y), (x + s + d, y - 4), (x + s + d, y - 4 + s), (x + s, y + s)], (0.15, 0.35, 0.7, 1.0))
    c.rect(x, y, x + s, y + s, BLUE)
    for a, b in [((x, y), (x + s, y)), ((x + s, y), (x + s, y + s)), ((x + s, y + s), (x, y + s)), ((x, y + s), (x, y)),
                 ((x, y), (x + d, y - 4)), ((x + s, y), (x + s + d, y - 4)), ((x + d, y - 4), (x + s + d, y - 4)),
                 ((x + s + d, y - 4), (x + s + d, y - 4 + s)), ((x + s, y + s), (x + s + d, y - 4 + s))]:
        c.line(a[0], a[1], b[0], b[1], 0.8, INK)


def draw_transp(c, ox, oy):
    # A chequered ground half covered by a see-through square.
    for i in range(6):
        for j in range(3):
            if (i + j) % 2 == 0:
                c.rect(ox + 6 + i * 4, oy + 3 + j * 4, ox + 10 + i * 4, oy + 7 + j * 4, (0.3, 0.3, 0.3, 1.0))
    c.rect(ox + 16, oy + 1, ox + 36, oy + 17, (0.2, 0.45, 0.85, 0.55))
    for a, b in [((16, 1), (36, 1)), ((36, 1), (36, 17)), ((36, 17), (16, 17)), ((16, 17), (16, 1))]:
        c.line(ox + a[0], oy + a[1], ox + b[0], oy + b[1], 0.8, INK)


def draw_refresh(c, ox, oy):
    # A circular arrow.
    cx, cy, r = ox + 22, oy + 9, 6
    pts = [(cx + r * math.cos(math.radians(t)), cy + r * math.sin(math.radians(t))) for t in range(40, 340, 10)]
    for a, b in zip(pts, pts[1:]):
        c.line(a[0], a[1], b[0], b[1], 1.8, (0.1, 0.5, 0.2, 1.0))
    ex, ey = pts[-1]
    c.polygon([(ex - 1, ey - 4), (ex + 4, ey + 1), (ex - 3, ey + 2)], (0.1, 0.5, 0.2, 1.0))


# A 5 x 7 pixel font for the few letters the pictures write.
GLYPHS = {
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
}


def text(c, x, y, s, scale, rgba):
    for ch in s:
        for j, row in enumerate(GLYPHS[ch]):
            for i, bit in enumerate(row):
                if bit == "#":
                    c.rect(x + i * scale, y + j * scale, x + (i + 1) * scale, y + (j + 1) * scale, rgba)
        x += 6 * scale


def draw_cancel(c, ox, oy):
    # A red cross and the word.
    x = ox - 11
    for a, b in [((0, 4), (10, 14)), ((10, 4), (0, 14))]:
        c.line(x + a[0], oy + a[1], x + b[0], oy + b[1], 2.4, (0.8, 0.1, 0.1, 1.0))
    text(c, x + 14, oy + 4, "Cancel", 1.4, INK)


PICTURES = {"LEVEL": (44, draw_level), "BLOCK": (44, draw_block), "TRANSP": (44, draw_transp),
            "REFRESH": (48, draw_refresh), "CANCEL": (70, draw_cancel)}
HEIGHT = 18


def grey(rows):
    out = []
    for row in rows:
        out.append([(0.55 + 0.3 * (0.3 * r + 0.59 * g + 0.11 * b),) * 3 + (a * 0.6,) for r, g, b, a in row])
    return out


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "lang", "0409", "images")
    for name, (width, draw) in PICTURES.items():
        for state in "UDFX":
            c = Canvas(width, HEIGHT)
            shift = 1 if state == "D" else 0
            draw(c, (width - 44) / 2 + shift, shift)
            if state == "F":
                for x in range(1, width - 1, 2):
                    c.rect(x, 0, x + 1, 0.6, INK)
                    c.rect(x, HEIGHT - 0.6, x + 1, HEIGHT, INK)
            rows = c.pixels()
            if state == "X":
                rows = grey(rows)
            write_png(os.path.join(folder, f"{name.lower()}_{state.lower()}.png"), rows)


if __name__ == "__main__":
    main()
