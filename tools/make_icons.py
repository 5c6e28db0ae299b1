#!/usr/bin/env python3
"""Writes the toolbar icons of config/config/images: 24 x 24, 32-bit pictures with alpha in the
.ico format (one BMP image each), drawn from simple shapes."""
import math
import os
import struct
import sys

N = 24


def blank():
    return [[(0, 0, 0, 0)] * N for _ in range(N)]


def put(img, x, y, c):
    if 0 <= x < N and 0 <= y < N:
        img[y][x] = c


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            put(img, x, y, c)


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        put(img, x, y0, c)
        put(img, x, y1, c)
    for y in range(y0, y1 + 1):
        put(img, x0, y, c)
        put(img, x1, y, c)


def disc(img, cx, cy, r, c, inner=-1.0):
    for y in range(N):
        for x in range(N):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            if inner <= d <= r:
                put(img, x, y, c)


def line(img, x0, y0, x1, y1, c, w=1):
    steps = max(abs(x1 - x0), abs(y1 - y0)) * 2 + 1
    for i in range(steps + 1):
        t = i / steps
        x = x0 + (x1 - x0) * t
        y = y0 + (y1 - y0) * t
        for dx in range(w):
            for dy in range(w):
                put(img, int(round(x)) + dx, int(round(y)) + dy, c)


DARK = (40, 40, 48, 255)
YELLOW = (240, 200, 60, 255)
BLUE = (50, 110, 210, 255)
LIGHTBLUE = (150, 190, 240, 255)
RED = (210, 50, 50, 255)
GREEN = (40, 160, 70, 255)
GREY = (140, 140, 150, 255)
WHITE = (255, 255, 255, 255)
ORANGE = (240, 140, 40, 255)


def icon_open():
    img = blank()
    rect(img, 2, 6, 10, 8, YELLOW)
    rect(img, 2, 8, 21, 19, YELLOW)
    frame(img, 2, 8, 21, 19, DARK)
    line(img, 5, 12, 23, 12, ORANGE)
    return img


def icon_close():
    img = blank()
    line(img, 5, 5, 18, 18, RED, 2)
    line(img, 18, 5, 5, 18, RED, 2)
    return img


def icon_print():
    img = blank()
    rect(img, 6, 3, 17, 9, WHITE)
    frame(img, 6, 3, 17, 9, DARK)
    rect(img, 3, 9, 20, 16, GREY)
    frame(img, 3, 9, 20, 16, DARK)
    rect(img, 6, 14, 17, 20, WHITE)
    frame(img, 6, 14, 17, 20, DARK)
    return img


def icon_save():
    img = blank()
    rect(img, 3, 3, 20, 20, BLUE)
    frame(img, 3, 3, 20, 20, DARK)
    rect(img, 7, 4, 16, 9, WHITE)
    rect(img, 7, 13, 16, 19, LIGHTBLUE)
    return img


def icon_load():
    img = blank()
    rect(img, 3, 12, 20, 20, GREY)
    frame(img, 3, 12, 20, 20, DARK)
    rect(img, 10, 2, 13, 10, GREEN)
    for i in range(5):
        line(img, 7 + i, 9 + i, 16 - i, 9 + i, GREEN)
    return img


def icon_simple():
    img = blank()
    rect(img, 4, 4, 19, 19, WHITE)
    frame(img, 4, 4, 19, 19, DARK)
    rect(img, 8, 8, 15, 15, ORANGE)
    return img


def icon_customize():
    img = blank()
    disc(img, 12, 12, 9.5, GREY, 6.5)
    disc(img, 12, 12, 3.0, GREY)
    for a in range(0, 360, 45):
        x = 12 + 9 * math.cos(math.radians(a))
        y = 12 + 9 * math.sin(math.radians(a))
        rect(img, int(x) - 1, int(y) - 1, int(x) + 1, int(y) + 1, DARK)
    return img


def icon_about():
    img = blank()
    disc(img, 12, 12, 10.5, BLUE)
    rect(img, 11, 5, 12, 7, WHITE)
    rect(img, 11, 10, 12, 18, WHITE)
    return img


def icon_show():
    img = blank()
    for y in range(N):
        for x in range(N):
            dx = (x - 11.5) / 10.5
            dy = (y - 11.5) / 6.0
            if dx * dx + dy * dy <= 1.0:
                put(img, x, y, WHITE)
    disc(img, 12, 12, 5, BLUE)
    disc(img, 12, 12, 2, DARK)
    frame(img, 0, 0, 0, 0, (0, 0, 0, 0))
    return img


def icon_aura():
    img = blank()
    disc(img, 12, 12, 11, (250, 170, 60, 120), 7)
    disc(img, 12, 12, 7, (250, 120, 40, 200), 4)
    disc(img, 12, 12, 4, RED)
    return img


def icon_whitebg():
    img = blank()
    rect(img, 2, 2, 21, 21, WHITE)
    frame(img, 2, 2, 21, 21, DARK)
    disc(img, 12, 12, 5, GREEN)
    return img


def icon_overview():
    img = blank()
    for gx in range(2):
        for gy in range(2):
            x0 = 2 + gx * 11
            y0 = 2 + gy * 11
            rect(img, x0, y0, x0 + 8, y0 + 8, LIGHTBLUE)
            frame(img, x0, y0, x0 + 8, y0 + 8, DARK)
    return img


def icon_defaults():
    img = blank()
    pts = []
    for i in range(10):
        r = 10.5 if i % 2 == 0 else 4.5
        a = math.radians(-90 + i * 36)
        pts.append((12 + r * math.cos(a), 12 + r * math.sin(a)))
    for y in range(N):
        for x in range(N):
            px, py = x + 0.5, y + 0.5
            inside = False
            for i in range(len(pts)):
                (x1, y1), (x2, y2) = pts[i], pts[(i + 1) % len(pts)]
                if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
                    inside = not inside
            if inside:
                put(img, x, y, YELLOW)
    return img


def icon_program():
    # The program's own icon: the analysed image, a warm spot on a dark blue field, framed.
    img = blank()
    for y in range(N):
        for x in range(N):
            d = math.hypot(x - 11.5, y - 13.5)
            warm = max(0.0, 1.0 - d / 9.0)
            put(img, x, y, (int(40 + 210 * warm), int(30 + 170 * warm), int(110 - 90 * warm), 255))
    frame(img, 0, 0, N - 1, N - 1, DARK)
    return img


def ico_bytes(img):
    # BITMAPINFOHEADER with the doubled height, BGRA rows bottom-up, then the AND mask.
    header = struct.pack("<IiiHHIIiiII", 40, N, N * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(img) for (r, g, b, a) in row)
    mask_row = (N + 31) // 32 * 4
    mask = b""
    for row in reversed(img):
        bits = 0
        out = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                out[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(out)
        del bits
    data = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", N, N, 0, 0, 1, 32, len(data), 22)
    return directory + data


ICONS = {
    "open": icon_open, "close": icon_close, "print": icon_print, "save": icon_save, "load": icon_load,
    "simple": icon_simple, "customize": icon_customize, "about": icon_about, "show": icon_show,
    "aura": icon_aura, "whitebg": icon_whitebg, "overview": icon_overview, "defaults": icon_defaults,
}

if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "config", "config",
                                                                 "images")
    os.makedirs(folder, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(folder, name + ".ico"), "wb") as f:
            f.write(ico_bytes(draw()))
    # The program's icon lies in the program folder, beside the program (named after it).
    with open(os.path.join(folder, "..", "..", "ZentrigoEx.ico"), "wb") as f:
        f.write(ico_bytes(icon_program()))
