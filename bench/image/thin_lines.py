#!/usr/bin/env python3
"""24 MP lossless pairs in which most changed pixels move beyond twice the limits (5 CIE76, so more
than 10) in thin lines: the worst case for the moved-line check (shiftedFeature in src/image/internal/visible_move.cpp), asked
for a pixel moved beyond twice the limits whose spread move is at most 1.25 times the limits and that is judged a moved
edge (or, amid noise, has little visible company). All 6000 x 4000 8-bit RGB PNG (level 6), b = a's content moved.

    thin_lines.py OUT_DIR [grid] [text] [art]
        (/usr/bin/python3 with numpy and PIL: Debian's python3-numpy and python3-pil; DejaVu Sans from
        fonts-dejavu-core). Naming groups makes only those pairs; the same pairs come out on every run.

grid-hi-{a,b}.png     white ground, black 1-px lines every 4 px both ways; b: the grid moved right by one pixel (the
                      vertical lines move; 37.5 % of the pixels change, by 100 L*). The spread alone (12.5 L*, 2.5x
                      the limit) decides: the control in which the new check is not reached.
grid-mid-{a,b}.png    the same grid of grey 100 on grey 160 (23.5 L*): each changed pixel moved beyond twice the
                      limits, its spread (about 0.6x the limit) below 1.25: judged through the edge rules and
                      shiftedFeature. grid-mid50 / grid-mid25: the grid only in the left half / quarter of the
                      width (the rest grey 160 on both sides): the same check on a half / a quarter of the pixels.
text-hi-{a,b}.png     a page of 11 px DejaVu Sans text, black on white, anti-aliased (307 lines of made-up
                      words of 2 to 9 letters); b: the same text drawn one pixel lower.
text-mid-{a,b}.png    the same in grey 128 on white (46 L*: strokes' spread near 1.25).
art-half, art-third, art-tenth -{a,b}.png   line art: 24 tiles of 1000 x 1000, each a family of 1-px anti-aliased
                      lines (parallel at 24 angles, or concentric circles), period 5-8 px, black on white (tent
                      coverage); b: the same drawn at an offset of (0.5, 0.5), (1/3, 1/3) or (0.1, 0.1) px: the
                      "re-exported at a fractional offset" case (the 1/10 px one is a claimed guard: unseen).
counts.txt            per pair made by this run: changed pixels, and those changed by more than 10 CIE76 (approximate: by L* only).
"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

out = sys.argv[1]
only = set(sys.argv[2:])
os.makedirs(out, exist_ok=True)
W, H = 6000, 4000


def save(arr, name):
    Image.fromarray(arr).save(os.path.join(out, name), compress_level=6)


def lstar(v):
    c = v.astype(np.float32) / 255
    c = np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)
    y = c if c.ndim == 2 else 0.2126729 * c[..., 0] + 0.7151522 * c[..., 1] + 0.0721750 * c[..., 2]
    return np.where(y > 216 / 24389, 116 * np.cbrt(y) - 16, 24389 / 27 * y)


counts = []


def pair(name, a, b):
    if a.ndim == 2:
        a = np.repeat(a[:, :, None], 3, axis=2)
        b = np.repeat(b[:, :, None], 3, axis=2)
    save(a, f"{name}-a.png")
    save(b, f"{name}-b.png")
    changed = np.any(a != b, axis=2)
    far = np.abs(lstar(a[..., 0]) - lstar(b[..., 0])) > 10
    counts.append(f"{name} changed {int(changed.sum())} ({changed.mean() * 100:.1f} %) far(>10 L*) {int(far.sum())} "
                  f"({far.mean() * 100:.1f} %)")
    print(counts[-1], flush=True)


def grid(ink, ground, shift, cover=1.0):
    img = np.full((H, W), ground, np.uint8)
    cols = np.arange(W)
    vert = ((cols - shift) % 4 == 0) & (cols < int(W * cover))
    img[:, vert] = ink
    rows = np.arange(H)
    horiz = rows % 4 == 0
    img[np.ix_(horiz, cols < int(W * cover))] = ink
    return img


if not only or "grid" in only:
    pair("grid-hi", grid(0, 255, 0), grid(0, 255, 1))
    pair("grid-mid", grid(100, 160, 0), grid(100, 160, 1))
    pair("grid-mid50", grid(100, 160, 0, 0.5), grid(100, 160, 1, 0.5))
    pair("grid-mid25", grid(100, 160, 0, 0.25), grid(100, 160, 1, 0.25))

if not only or "text" in only:
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 11)
    # 3 000 made-up words, short ones more often than long ones, of lower-case letters with a
    # capital now and then: the strokes, not the language, matter here.
    rng = np.random.default_rng(13)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    weights = np.linspace(2.0, 0.2, len(letters))
    weights /= weights.sum()
    vocab = []
    for _ in range(3000):
        n = int(min(9, 1 + rng.geometric(0.25)))
        w = "".join(letters[i] for i in rng.choice(len(letters), n, p=weights))
        vocab.append(w.capitalize() if rng.random() < 0.1 else w)
    lines = []
    for _ in range(H // 13):
        words, n = [], 0
        while n < 1150:
            w = vocab[int(rng.integers(0, len(vocab)))]
            words.append(w)
            n += len(w) + 1
        lines.append(" ".join(words))

    def page(ink, dy):
        im = Image.new("L", (W, H), 255)
        d = ImageDraw.Draw(im)
        for i, line in enumerate(lines):
            d.text((8, 2 + 13 * i + dy), line, fill=ink, font=font)
        return np.asarray(im)

    pair("text-hi", page(0, 0), page(0, 1))
    pair("text-mid", page(128, 0), page(128, 1))

if not only or "art" in only:
    tr = np.random.default_rng(31)
    tiles = []
    for t in range(24):
        kind = "circles" if t % 4 == 3 else "lines"
        tiles.append((kind, float(tr.uniform(0, np.pi)), float(tr.integers(5, 9)), float(tr.uniform(-300, 1300)),
                      float(tr.uniform(-300, 1300))))

    def art(off):
        img = np.empty((H, W), np.uint8)
        yy, xx = np.mgrid[0:1000, 0:1000].astype(np.float64)
        xx = xx + 0.5 - off
        yy = yy + 0.5 - off
        for t, (kind, theta, period, cx, cy) in enumerate(tiles):
            ty, tx = divmod(t, 6)
            if kind == "lines":
                s = xx * np.cos(theta) + yy * np.sin(theta)
            else:
                s = np.hypot(xx - cx, yy - cy)
            d = np.mod(s + period / 2, period) - period / 2
            cov = np.clip(1.0 - np.abs(d), 0, 1)
            img[ty * 1000:(ty + 1) * 1000, tx * 1000:(tx + 1) * 1000] = np.rint(255 * (1 - cov)).astype(np.uint8)
        return img

    base = art(0.0)
    for name, off in (("art-half", 0.5), ("art-third", 1 / 3), ("art-tenth", 0.1)):
        pair(name, base, art(off))

with open(os.path.join(out, "counts.txt"), "w") as f:
    f.write("\n".join(counts) + "\n")
