#!/usr/bin/env bash
# The same pixels saved in other colour types (RGB and RGBA, palette and RGB, grey and grey with
# alpha) at widths whose rows end in 4, 8 and 12 bytes past their last 16, through the measuring
# harness: each pair is only re-saved, and a changed pixel at the end of the last row is an edit.
# Prints one line per case, the expected story and the headline; exits 1 when a headline is not the
# expected one (a crash prints "error: " and what the harness said last). Run it with two harness
# builds to see the cases before and after a mend.
#
#   bench/image/row_widths.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-row-widths}
source "$(dirname "$0")/headline_rows.sh"

python3 - <<'PY'
import struct
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(path, width, height, kind, pixel):
    """`kind`: 0 grey, 2 RGB, 3 palette (of the colours used, in order), 4 grey with alpha, 6 RGBA;
    `pixel(x, y)` gives (r, g, b, a), grey where the kind is grey."""
    palette = []
    raw = b""
    for y in range(height):
        raw += b"\0"
        for x in range(width):
            r, g, b, a = pixel(x, y)
            if kind == 0:
                raw += bytes([r])
            elif kind == 2:
                raw += bytes([r, g, b])
            elif kind == 4:
                raw += bytes([r, a])
            elif kind == 6:
                raw += bytes([r, g, b, a])
            else:
                if (r, g, b) not in palette:
                    palette.append((r, g, b))
                raw += bytes([palette.index((r, g, b))])
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, kind, 0, 0, 0))
    if kind == 3:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def colour(x, y):
    return ((x * 7) % 16 * 16, (y * 5) % 16 * 16, 128, 255)


def grey(x, y):
    return ((x * 3 + y) % 256,) * 3 + (255,)


for width in (97, 98, 99, 100, 255, 511, 767, 1023):
    height = 37
    png("rgb-%d.png" % width, width, height, 2, colour)
    png("rgba-%d.png" % width, width, height, 6, colour)
    png("palette-%d.png" % width, width, height, 3, colour)
    png("grey-%d.png" % width, width, height, 0, grey)
    png("greya-%d.png" % width, width, height, 4, grey)
    last = lambda x, y, w=width: (255, 255, 255, 255) if (x, y) == (w - 1, height - 1) else colour(x, y)
    png("rgba-%d-last.png" % width, width, height, 6, last)
PY

for width in 97 98 99 100 255 511 767 1023; do
  row "RGB -> RGBA, ${width}px"                re-saved rgb-$width.png rgba-$width.png
  row "RGBA -> RGB, ${width}px"                re-saved rgba-$width.png rgb-$width.png
  row "palette -> RGB, ${width}px"             re-saved palette-$width.png rgb-$width.png
  row "grey -> grey with alpha, ${width}px"    re-saved grey-$width.png greya-$width.png
  row "RGB -> RGBA, ${width}px, last pixel"    changed  rgb-$width.png rgba-$width-last.png
done
exit $status
