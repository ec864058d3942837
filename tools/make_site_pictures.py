#!/usr/bin/env python3
"""Draws the pictures of the standard site: the example photographs of the
"files" folders (soft painted scenes, JPEG through cjpeg), the favicon and
the captcha pictures with their answers (PNG). Everything is made from
numbers here; nothing is copied from anywhere. Run once and commit the
output:  tools/make_site_pictures.py resources/files/sites/standard
"""
import math
import os
import random
import struct
import subprocess
import sys
import zlib

PHOTOS = {
    # name: (sky top, sky bottom, ground, accent, shape)
    "autumn forest from above": ((200, 120, 60), (230, 170, 80), (150, 70, 30), (90, 40, 20), "trees"),
    "autumn forest": ((250, 200, 140), (240, 160, 90), (120, 60, 20), (200, 90, 30), "trees"),
    "bridge night lights": ((10, 15, 45), (40, 40, 90), (20, 20, 40), (255, 210, 120), "bridge"),
    "cheezy uncooked pizza": ((140, 90, 60), (160, 110, 70), (230, 200, 120), (200, 50, 40), "dots"),
    "colors on floor": ((200, 60, 90), (60, 120, 200), (240, 200, 60), (40, 180, 120), "bands"),
    "falls night": ((15, 20, 50), (50, 70, 110), (30, 40, 60), (220, 230, 255), "falls"),
    "falls night2": ((20, 30, 60), (70, 90, 140), (25, 35, 55), (200, 220, 250), "falls"),
    "ferris wheel": ((255, 140, 90), (120, 70, 140), (40, 30, 60), (255, 230, 150), "wheel"),
    "goose": ((150, 190, 230), (200, 220, 240), (70, 130, 80), (240, 240, 235), "bird"),
    "hazy river scene": ((200, 200, 210), (180, 190, 200), (90, 110, 120), (140, 160, 170), "river"),
    "kitty is her name": ((230, 210, 190), (210, 190, 170), (160, 120, 90), (90, 70, 60), "cat"),
    "leaves on rocks": ((110, 110, 100), (140, 140, 130), (90, 90, 85), (220, 120, 40), "dots"),
    "mountain boardwalk": ((140, 180, 230), (210, 230, 250), (80, 120, 70), (150, 110, 70), "mountains"),
    "orange sunset": ((250, 120, 40), (255, 200, 100), (40, 30, 40), (255, 240, 180), "sun"),
    "pink flowers": ((120, 170, 90), (150, 200, 120), (70, 120, 60), (240, 130, 180), "flowers"),
    "purple flower": ((60, 100, 60), (90, 140, 90), (40, 80, 40), (150, 80, 200), "flowers"),
    "red flowers": ((100, 160, 80), (140, 190, 110), (60, 110, 50), (220, 40, 50), "flowers"),
    "river fog": ((190, 195, 200), (220, 225, 228), (120, 130, 135), (170, 180, 185), "river"),
    "snow covered path": ((200, 215, 235), (235, 240, 250), (245, 245, 250), (120, 110, 100), "path"),
    "sunset fishing": ((240, 110, 70), (250, 190, 120), (50, 60, 90), (30, 30, 40), "sun"),
    "sunset purple sky river": ((90, 50, 130), (230, 120, 120), (60, 50, 90), (255, 200, 140), "river"),
    "tall buildings": ((120, 170, 220), (190, 215, 240), (60, 70, 80), (100, 110, 130), "towers"),
}
USER_PHOTOS = ["autumn forest", "colors on floor", "pink flowers", "snow covered path", "sunset fishing"]

W, H = 640, 426


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def scene(name, spec):
    top, bottom, ground, accent, shape = spec
    rnd = random.Random(name)
    horizon = int(H * (0.55 + 0.1 * rnd.random()))
    px = bytearray(W * H * 3)

    def put(x, y, c):
        if 0 <= x < W and 0 <= y < H:
            i = (y * W + x) * 3
            px[i:i + 3] = bytes(c)

    for y in range(H):
        row = mix(top, bottom, y / horizon) if y < horizon else mix(bottom, ground, min(1, (y - horizon) / 40 + 0.6))
        for x in range(W):
            put(x, y, row)
    def disc(cx, cy, r, c, soft=True):
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                d = math.hypot(x - cx, y - cy)
                if d <= r:
                    if 0 <= x < W and 0 <= y < H:
                        i = (y * W + x) * 3
                        t = 1 - (d / r) ** 4 if soft else 1
                        old = px[i:i + 3]
                        put(x, y, mix(tuple(old), c, t))
    if shape in ("sun",):
        disc(W * 0.6, horizon - 20, 50, accent)
        for y in range(horizon, H):
            for x in range(int(W * 0.55), int(W * 0.65)):
                if rnd.random() < 0.3:
                    put(x, y, mix(ground, accent, 0.6))
    if shape in ("trees",):
        for _ in range(160):
            disc(rnd.uniform(0, W), rnd.uniform(horizon - 80, H), rnd.uniform(12, 34),
                 mix(accent, (230, 120, 30), rnd.random()))
    if shape in ("mountains", "path"):
        for k in range(3):
            peak = rnd.uniform(0, W)
            height = rnd.uniform(90, 180)
            col = mix(ground, top, 0.3 + 0.2 * k)
            for x in range(W):
                h = height - abs(x - peak) * 0.6
                for y in range(int(horizon - h), horizon):
                    put(x, y, col)
        for y in range(horizon, H):
            half = (y - horizon) * 0.5 + 6
            for x in range(int(W / 2 - half), int(W / 2 + half)):
                put(x, y, accent)
    if shape in ("river", "falls"):
        for y in range(horizon, H):
            half = (y - horizon) * 1.2 + 20
            for x in range(int(W * 0.4 - half), int(W * 0.4 + half)):
                put(x, y, mix(accent, bottom, 0.3 + 0.3 * math.sin(x * 0.05 + y * 0.2) ** 2))
        if shape == "falls":
            for x in range(int(W * 0.35), int(W * 0.45)):
                for y in range(60, horizon):
                    put(x, y, mix(accent, top, 0.2 * rnd.random()))
    if shape in ("bridge",):
        for x in range(W):
            y = int(horizon - 60 + 0.0009 * (x - W / 2) ** 2)
            for t in range(5):
                put(x, y + t, (60, 60, 80))
            if x % 40 == 0:
                disc(x, y - 6, 6, accent)
    if shape in ("wheel",):
        cx, cy, r = W * 0.5, horizon - 150, 140
        for a in range(720):
            ang = a * math.pi / 360
            disc(cx + r * math.cos(ang), cy + r * math.sin(ang), 2, accent, False)
        for s in range(16):
            ang = s * math.pi / 8
            for t in range(int(r)):
                put(int(cx + t * math.cos(ang)), int(cy + t * math.sin(ang)), accent)
    if shape in ("towers",):
        x = 0
        while x < W:
            w = rnd.randint(40, 90)
            h = rnd.randint(120, 360)
            col = mix(accent, top, rnd.random() * 0.4)
            for yy in range(H - h, H):
                for xx in range(x, min(W, x + w - 6)):
                    lit = (xx // 8 + yy // 12) % 3 == 0
                    put(xx, yy, mix(col, (230, 235, 240), 0.3) if lit else col)
            x += w
    if shape in ("dots", "flowers"):
        for _ in range(220):
            disc(rnd.uniform(0, W), rnd.uniform(horizon * 0.7 if shape == "flowers" else 0, H),
                 rnd.uniform(6, 18), mix(accent, (255, 255, 255), rnd.random() * 0.3))
    if shape in ("bands",):
        for y in range(H):
            for x in range(W):
                k = int((x + y * 0.5) / 80) % 4
                put(x, y, [top, bottom, ground, accent][k])
    if shape in ("bird", "cat"):
        disc(W * 0.5, H * 0.6, 90, accent)
        disc(W * 0.5 + (80 if shape == "bird" else 0), H * 0.6 - 100, 45, accent)
        disc(W * 0.5 + (95 if shape == "bird" else -15), H * 0.6 - 110, 6, (20, 20, 20), False)
        if shape == "cat":
            disc(W * 0.5 + 15, H * 0.6 - 110, 6, (20, 20, 20), False)
    for i in range(0, len(px), 3):  # a little grain, like a photograph
        n = rnd.randint(-6, 6)
        for k in range(3):
            px[i + k] = max(0, min(255, px[i + k] + n))
    return px


def write_jpeg(path, px):
    ppm = b"P6\n%d %d\n255\n" % (W, H) + bytes(px)
    out = subprocess.run(["cjpeg", "-quality", "78", "-optimize", "-progressive"], input=ppm,
                         capture_output=True, check=True).stdout
    with open(path, "wb") as f:
        f.write(out)


def write_png(path, width, height, rgba):
    raw = b"".join(b"\x00" + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# A 5x7 pixel font for the captcha answers.
GLYPHS = {
    "a": "01110000010111110001011110", "c": "0111010000100001000001110", "d": "0000100001011111000101111",
    "e": "0111010001111111000001110", "h": "1000010000111101000110001", "k": "1000010010111001001010010",
    "m": "1101010101101011010110001", "n": "1011011001100011000110001", "p": "1111010001111101000010000",
    "r": "1011011001100001000010000", "s": "0111110000011100000111110", "t": "0100011100010000100100110",
    "u": "1000110001100011001101101", "w": "1000110001101011010101010", "x": "1000101010001000101010001",
    "y": "1000110001011110000101110", "z": "1111100010001000100011111", "b": "1000010000111101000111110",
    "f": "0011001000111000100001000", "g": "0111110001011110000101110",
}
WORDS = ["apple", "bread", "cedar", "dune", "ember", "frost", "grape", "harbor", "maple", "north", "pepper",
         "river", "stone", "tulip", "water", "yarn", "zebra"]


def captcha(word, seed):
    rnd = random.Random(seed)
    width, height = 200, 70
    rgba = bytearray(width * height * 4)
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 4
            base = 236 + int(10 * math.sin(x * 0.09 + seed) * math.cos(y * 0.13))
            rgba[i:i + 4] = bytes((base, base - 4, base - 12, 255))
    x0 = (width - len(word) * 34) // 2
    for n, ch in enumerate(word):
        bits = GLYPHS.get(ch, GLYPHS["x"])[:25].ljust(35, "0")
        dx = x0 + n * 34 + rnd.randint(-2, 2)
        dy = 12 + rnd.randint(-5, 5)
        col = (rnd.randint(20, 90), rnd.randint(30, 90), rnd.randint(60, 140))
        slant = rnd.uniform(-0.3, 0.3)
        for gy in range(5):
            for gx in range(5):
                if bits[gy * 5 + gx] == "1":
                    for sy in range(9):
                        for sx in range(5):
                            X = int(dx + gx * 5 + sx + slant * (gy * 9 + sy))
                            Y = dy + gy * 9 + sy
                            if 0 <= X < width and 0 <= Y < height:
                                i = (Y * width + X) * 4
                                rgba[i:i + 3] = bytes(col)
    for _ in range(3):  # lines across, to spoil simple readers
        a, b = rnd.uniform(10, 60), rnd.uniform(10, 60)
        for x in range(width):
            y = int(a + (b - a) * x / width)
            i = (y * width + x) * 4
            rgba[i:i + 3] = bytes((90, 90, 120))
    return width, height, rgba


def favicon():
    size = 32
    rgba = bytearray(size * size * 4)
    for y in range(size):
        for x in range(size):
            d = math.hypot(x - 15.5, y - 15.5)
            i = (y * size + x) * 4
            if d < 15:
                c = (37, 99, 235) if d < 13 else (29, 78, 216)
                if 9 <= x <= 12 and 8 <= y <= 23 or 12 <= x <= 22 and (8 <= y <= 10 or 14 <= y <= 16 or 21 <= y <= 23):
                    c = (255, 255, 255)
                rgba[i:i + 4] = bytes((*c, 255))
    return size, size, rgba


def main():
    root = sys.argv[1]
    for folder in ("files", "users/newuser/files", "0_site/captchas"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name, spec in PHOTOS.items():
        px = scene(name, spec)
        write_jpeg(os.path.join(root, "files", name + ".jpg"), px)
        if name in USER_PHOTOS:
            write_jpeg(os.path.join(root, "users/newuser/files", name + ".jpg"), px)
    write_png(os.path.join(root, "files", "favicon.png"), *favicon())
    for n, word in enumerate(WORDS, 1):
        path = os.path.join(root, "0_site/captchas", "captcha%d.png" % n)
        write_png(path, *captcha(word, n))
        with open(path + ".answer.txt", "w") as f:
            f.write(word + "\n")


if __name__ == "__main__":
    main()
