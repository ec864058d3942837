#!/usr/bin/env python3
"""Draws the control panel's built-in icons as PNG files.

Every icon is a list of shapes given by signed distance functions in a unit
square (0,0 top left, 1,1 bottom right), painted in order with
anti-aliased edges, at each pixel size the icon is stored in. The PNG files
go to resources/icons as NAME-SIZE.png; the build packs them into the
program. Run it again after changing a drawing:

    tools/gen_icons.py resources/icons
"""
import math
import os
import struct
import sys
import zlib

SMALL = [16, 20, 24, 32]
LARGE = [16, 20, 24, 32, 48, 64]


# Signed distances (negative inside), in unit-square coordinates.
def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def box(x0, y0, x1, y1, radius=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius

    def d(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0), max(qy, 0))
        return outside + min(max(qx, qy), 0) - radius
    return d


def segment(ax, ay, bx, by, width):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - width / 2
    return d


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: min(p(x, y) for p in parts)


def polygon(points):
    def d(x, y):
        best = float("inf")
        inside = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
            t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(px - vx * t, py - vy * t))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def arc(cx, cy, r, width, start, end):
    """A ring from angle start to end (degrees, clockwise from east)."""
    def d(x, y):
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        s, e = start % 360, end % 360
        within = (s <= angle <= e) if s <= e else (angle >= s or angle <= e)
        if within:
            return abs(math.hypot(x - cx, y - cy) - r) - width / 2
        ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (start, end)]
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - width / 2
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def outlined(shape, fill, line, width=0.06):
    """A filled shape with an outline of its own colour."""
    return [(shape, line), (lambda x, y: shape(x, y) + width, fill)]


WHITE = (255, 255, 255, 255)
PAGE_LINE = (110, 118, 130, 255)
FOLDER = (240, 190, 70, 255)
FOLDER_DARK = (196, 140, 30, 255)
BLUE = (45, 110, 200, 255)
GREEN = (46, 160, 67, 255)
RED = (210, 50, 50, 255)
AMBER = (235, 170, 20, 255)
GREY = (90, 98, 110, 255)


def page():
    body = polygon([(0.2, 0.06), (0.64, 0.06), (0.84, 0.26), (0.84, 0.94), (0.2, 0.94)])
    fold = polygon([(0.64, 0.06), (0.64, 0.26), (0.84, 0.26)])
    return outlined(body, WHITE, PAGE_LINE) + [(fold, PAGE_LINE)]


def folder(open_front=False):
    back = union(box(0.06, 0.2, 0.46, 0.36, 0.04), box(0.06, 0.28, 0.94, 0.86, 0.05))
    shapes = outlined(back, FOLDER, FOLDER_DARK)
    if open_front:
        front = polygon([(0.2, 0.46), (0.98, 0.46), (0.82, 0.86), (0.06, 0.86)])
        shapes += outlined(front, (250, 214, 110, 255), FOLDER_DARK)
    return shapes


def badge(colour, marks):
    return [(circle(0.5, 0.5, 0.44), colour)] + [(m, WHITE) for m in marks]


ICONS = {
    "blank": (LARGE, []),
    "file": (LARGE, page()),
    "file-text": (LARGE, page() + [(segment(0.32, y, 0.72, y, 0.06), GREY) for y in (0.42, 0.56, 0.70, 0.84)]),
    "file-image": (LARGE, page() + [(polygon([(0.28, 0.86), (0.46, 0.56), (0.58, 0.72), (0.66, 0.62), (0.78, 0.86)]), GREEN),
                                    (circle(0.4, 0.42, 0.07), AMBER)]),
    "file-audio": (LARGE, page() + [(circle(0.42, 0.76, 0.09), BLUE), (segment(0.5, 0.76, 0.5, 0.38, 0.05), BLUE),
                                    (segment(0.5, 0.38, 0.66, 0.46, 0.05), BLUE)]),
    "file-video": (LARGE, page() + [(polygon([(0.38, 0.44), (0.7, 0.62), (0.38, 0.8)]), BLUE)]),
    "file-archive": (LARGE, page() + [(box(0.46, 0.1 + i * 0.12, 0.56, 0.16 + i * 0.12), GREY) for i in range(6)]),
    "folder": (LARGE, folder()),
    "openfolder": (LARGE, folder(open_front=True)),
    "brindlehost": (LARGE, [(circle(0.5, 0.5, 0.46), BLUE),
                            (ring(0.5, 0.5, 0.46, 0.05), (30, 70, 140, 255)),
                            (lambda x, y: abs(math.hypot((x - 0.5) / 0.2, (y - 0.5) / 0.46) - 1) * 0.2 - 0.025, WHITE),
                            (segment(0.06, 0.5, 0.94, 0.5, 0.05), WHITE),
                            (segment(0.14, 0.3, 0.86, 0.3, 0.04), WHITE),
                            (segment(0.14, 0.7, 0.86, 0.7, 0.04), WHITE)]),
    "refresh": (SMALL, [(arc(0.5, 0.52, 0.32, 0.12, 300, 220), GREEN),
                        (polygon([(0.5, 0.02), (0.78, 0.2), (0.5, 0.38)]), GREEN)]),
    "settings": (SMALL, [(subtract(union(circle(0.5, 0.5, 0.32),
                                         *[segment(0.5, 0.5, 0.5 + 0.44 * math.cos(a * math.pi / 4),
                                                   0.5 + 0.44 * math.sin(a * math.pi / 4), 0.16) for a in range(8)]),
                                   circle(0.5, 0.5, 0.13)), GREY)]),
    "start": (SMALL, [(polygon([(0.24, 0.12), (0.86, 0.5), (0.24, 0.88)]), GREEN)]),
    "stop": (SMALL, [(box(0.16, 0.16, 0.84, 0.84, 0.06), RED)]),
    "undo": (SMALL, [(arc(0.54, 0.56, 0.3, 0.12, 190, 100), BLUE),
                     (polygon([(0.06, 0.52), (0.38, 0.3), (0.38, 0.74)]), BLUE)]),
    "ok": (SMALL, [(polyline([(0.14, 0.52), (0.4, 0.78), (0.88, 0.24)], 0.16), GREEN)]),
    "cancel": (SMALL, [(segment(0.2, 0.2, 0.8, 0.8, 0.16), RED), (segment(0.8, 0.2, 0.2, 0.8, 0.16), RED)]),
    "up": (SMALL, [(polygon([(0.5, 0.12), (0.88, 0.56), (0.12, 0.56)]), BLUE), (box(0.38, 0.5, 0.62, 0.88), BLUE)]),
    "down": (SMALL, [(polygon([(0.5, 0.88), (0.88, 0.44), (0.12, 0.44)]), BLUE), (box(0.38, 0.12, 0.62, 0.5), BLUE)]),
    "remove": (SMALL, [(box(0.14, 0.4, 0.86, 0.6, 0.04), RED)]),
    "dialog-info": (LARGE, badge(BLUE, [circle(0.5, 0.28, 0.07), box(0.44, 0.42, 0.56, 0.78, 0.03)])),
    "dialog-question": (LARGE, badge(BLUE, [arc(0.5, 0.38, 0.15, 0.1, 180, 90),
                                            segment(0.5, 0.53, 0.5, 0.6, 0.1), circle(0.5, 0.76, 0.06)])),
    "dialog-warning": (LARGE, [(polygon([(0.5, 0.06), (0.96, 0.9), (0.04, 0.9)]), AMBER),
                               (segment(0.5, 0.34, 0.5, 0.62, 0.1), (40, 40, 40, 255)),
                               (circle(0.5, 0.76, 0.06), (40, 40, 40, 255))]),
    "dialog-error": (LARGE, badge(RED, [segment(0.33, 0.33, 0.67, 0.67, 0.11), segment(0.67, 0.33, 0.33, 0.67, 0.11)])),
}


def render(shapes, size):
    pixels = bytearray(size * size * 4)
    for py in range(size):
        for px in range(size):
            x, y = (px + 0.5) / size, (py + 0.5) / size
            r = g = b = a = 0.0
            for shape, (cr, cg, cb, ca) in shapes:
                coverage = max(0.0, min(1.0, 0.5 - shape(x, y) * size))
                alpha = coverage * ca / 255
                if alpha <= 0:
                    continue
                out = alpha + a * (1 - alpha)
                r = (cr * alpha + r * a * (1 - alpha)) / out
                g = (cg * alpha + g * a * (1 - alpha)) / out
                b = (cb * alpha + b * a * (1 - alpha)) / out
                a = out
            i = (py * size + px) * 4
            pixels[i:i + 4] = bytes((round(r), round(g), round(b), round(a * 255)))
    return bytes(pixels)


def png(rgba, size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/icons"
    os.makedirs(out, exist_ok=True)
    for name, (sizes, shapes) in ICONS.items():
        for size in sizes:
            with open(os.path.join(out, f"{name}-{size}.png"), "wb") as f:
                f.write(png(render(shapes, size), size))


if __name__ == "__main__":
    main()
