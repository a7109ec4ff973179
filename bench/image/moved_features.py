"""Pairs for bench/image/lossless.sh in which a feature moved: a line's end grown or moved a pixel
along the line; lines one pixel wide drawn anti-aliased at every phase and moved by half, a sixth
or a tenth of a pixel; 2 x 2 dots and lines at 30 and 45 degrees moved so; dashes and hatching on a
textured ground; shapes of middle contrast moved a whole pixel; a dot amid re-export noise; a lone
pixel of a steep grey ramp; concentric circles and lines from border to border moved a tenth. Writes
the pictures NAME-a.png and NAME-b.png into the current folder and moved-rows.txt, a line
"NAME EXPECTED" for each (changed, or re-encoded where nothing visible moved).

    python3 moved_features.py
"""
import math
import random

from pictures import blend, cover, lab_distance, png, write

grey128 = (128,128,128); white = (255,255,255)
def on(ground, inside, colour):
    g = ground if callable(ground) else (lambda x, y: ground)
    return lambda x, y: colour if inside(x, y) else g(x, y)
rows = []
def case(name, expected, a, b, w, h):
    write(name + "-a.png", png(w, h, a)); write(name + "-b.png", png(w, h, b)); rows.append((name, expected))
# A. line ends: 1px line 32 long -> 33, and moved 1 px along itself
for tag, ground, ink in (("blue-g128", grey128, (0,0,255)), ("yellow-white", white, (255,255,0)), ("black-g64", (64,64,64), (0,0,0))):
    hl = lambda n, s=0: (lambda x, y: y == 20 and 8 + s <= x < 8 + s + n)
    case("end-%s-longer" % tag, "changed", on(ground, hl(32), ink), on(ground, hl(33), ink), 48, 48)
    case("end-%s-along" % tag, "changed", on(ground, hl(32), ink), on(ground, hl(32, 1), ink), 48, 48)
    vl = lambda n, s=0: (lambda x, y: x == 20 and 8 + s <= y < 8 + s + n)
    case("end-%s-vlonger" % tag, "changed", on(ground, vl(32), ink), on(ground, vl(33), ink), 48, 48)
# B. AA lines 1 px wide at phases, moved 1/2 (seen), 1/6 and 1/10 (not)
def vline(ground, ink, left, across=1, top=8, long=32):
    return lambda x, y: blend(ground, ink, cover(left, left + across, x)) if top <= y < top + long else ground
for tag, ground, ink in (("blue-g128", grey128, (0,0,255)), ("black-g128", grey128, (0,0,0)), ("green-white", white, (20,140,60)),
                         ("red-g128", grey128, (200,30,30)), ("lightblue-white", white, (120,170,230)), ("grey-white", white, (128,128,128))):
    for ph in (0.0, 0.2, 0.5, 0.6, 0.7, 0.8, 0.9):
        x0 = 20 + ph
        for mv, exp in ((0.5, "changed"), (1/6, "re-encoded"), (0.1, "re-encoded")):
            case("aa-%s-%.1f-%.2f" % (tag, ph, mv), exp, vline(ground, ink, x0), vline(ground, ink, x0 + mv), 48, 48)
# C. 2x2 AA dot moved 1/2 (and 1/10)
def dot(ground, ink, x0, y0, size=2):
    return lambda x, y: blend(ground, ink, cover(x0, x0 + size, x) * cover(y0, y0 + size, y))
for tag, ground, ink in (("blue-g128", grey128, (0,0,255)), ("grey120-white", white, (120,120,120))):
    for ph in (0.0, 0.3, 0.7):
        for mv, exp in ((0.5, "changed"), (0.1, "re-encoded"), (1/6, "re-encoded")):
            case("dot-%s-%.1f-%.2f" % (tag, ph, mv), exp, dot(ground, ink, 20 + ph, 20), dot(ground, ink, 20 + ph + mv, 20), 48, 48)
# D. a line 1 px wide at an angle, supersampled
def slanted(ground, ink, deg, off, width=1.0, n=6):
    t = math.radians(deg); nx, ny = -math.sin(t), math.cos(t)
    def f(x, y):
        c = 0
        for i in range(n):
            for j in range(n):
                px, py = x + (i + .5) / n, y + (j + .5) / n
                d = (px - 10) * nx + (py - 40) * ny - off
                along = (px - 10) * math.cos(t) + (py - 40) * math.sin(t)
                if abs(d) <= width / 2 and 0 <= along <= 40: c += 1
        return blend(ground, ink, c / n / n)
    return f
for tag, ground, ink in (("blue-g128", grey128, (0,0,255)), ("grey120-white", white, (120,120,120))):
    for deg in (-30, -45):
        for mv, exp in ((0.5, "changed"), (1/6, "re-encoded"), (0.1, "re-encoded")):
            case("slant%d-%s-%.2f" % (-deg, tag, mv), exp, slanted(ground, ink, deg, 0.3), slanted(ground, ink, deg, 0.3 + mv), 64, 64)
# E. dashes and hatching on a textured ground moved 1/2 px
tex = lambda x, y: (150 + (x * 7 + y * 13) % 9, 150 + (x * 5 + y * 3) % 7, 150)
def dashes(x0):
    return lambda x, y: blend(tex(x, y), (30, 30, 30), cover(x0, x0 + 1, x)) if (y // 4) % 2 == 0 and 8 <= y < 56 else tex(x, y)
case("dashes-tex-0.50", "changed", dashes(20.3), dashes(20.8), 64, 64)
case("dashes-tex-0.10", "re-encoded", dashes(20.3), dashes(20.4), 64, 64)
def hatch(off):
    return lambda x, y: blend(tex(x, y), (30, 30, 30), cover(off, off + 1, (x + y) % 6))
case("hatch-tex-0.50", "changed", hatch(2.3), hatch(2.8), 64, 64)
case("hatch-tex-0.10", "re-encoded", hatch(2.3), hatch(2.4), 64, 64)
# F. middle-contrast shapes moved a whole pixel
sq = lambda ground, ink, dx: on(ground, lambda x, y: 12 + dx <= x < 52 + dx and 12 <= y < 52, ink)
case("square-167-on-128-1px", "changed", sq(grey128, (167,)*3, 0), sq(grey128, (167,)*3, 1), 64, 64)
case("panel-208-on-white-1px", "changed", sq(white, (208,)*3, 0), sq(white, (208,)*3, 1), 64, 64)
# G. a dot amid noise moved 1 px
shake = random.Random(5)
noise = [[tuple(128 + shake.randint(-3, 3) for _ in range(3)) for x in range(64)] for y in range(64)]
case("dot-noise-1px", "changed", on(grey128, lambda x, y: (x, y) == (30, 30), (0,0,0)),
     on(lambda x, y: noise[y][x], lambda x, y: (x, y) == (31, 30), (0,0,0)), 64, 64)
# H. a grey ramp of 16 levels a pixel, one pixel 12 units lighter, or redder and less green
ramp = lambda x, y: ((16 + 14 * x,) * 3)
print("grey ramp: %.2f units between neighbours" % lab_distance(ramp(7, 0), ramp(8, 0)))
def bump(c, k): return (min(255, c[0] + k), min(255, c[1] + k), min(255, c[2] + k))
k = 1
while lab_distance(ramp(8, 8), bump(ramp(8, 8), k)) < 12: k += 1
case("ramp16-lighter", "changed", ramp, on(ramp, lambda x, y: (x, y) == (8, 8), bump(ramp(8, 8), k)), 16, 16)
k = 1
c0 = ramp(8, 8)
while lab_distance(c0, (c0[0] + k, c0[1] - k, c0[2])) < 12: k += 1
case("ramp16-redder", "changed", ramp, on(ramp, lambda x, y: (x, y) == (8, 8), (c0[0] + k, c0[1] - k, c0[2])), 16, 16)
# Guards: concentric circles moved 1/10; grid of black 1px lines every 6 px border to border moved 0.1 (and with a margin)
def circles(dx, n=4):
    def f(x, y):
        c = 0
        for i in range(n):
            for j in range(n):
                r = math.hypot(x + (i + .5) / n - 32 - dx, y + (j + .5) / n - 32)
                if abs(r - round(r / 6) * 6) <= 0.5 and r > 3: c += 1
        return blend(white, (0, 0, 0), c / n / n)
    return f
case("circles-0.10", "re-encoded", circles(0), circles(0.1), 64, 64)
def grid(dx, margin=0):
    def f(x, y):
        if margin and (x < margin or x >= 64 - margin or y < margin or y >= 64 - margin): return white
        return blend(white, (0,0,0), max(cover(k * 6 + dx, k * 6 + dx + 1, x) for k in range(-1, 12)))
    return f
case("border-lines-0.10", "re-encoded", grid(0.3), grid(0.4), 64, 64)
case("margin-lines-0.10", "re-encoded", grid(0.3, 4), grid(0.4, 4), 64, 64)
with open("moved-rows.txt", "w") as f:
    for n, e in rows:
        f.write("%s %s\n" % (n, e))
