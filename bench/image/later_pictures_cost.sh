#!/usr/bin/env bash
# What reading the pictures after the first costs, on files made to cost the most, through two
# harness builds side by side in one run: the CPU time and the peak memory of each, and their ratio.
#
#   icon-count-past.ico   an icon whose count says 10 000 images while its directory holds 8 500
#                         entries: a 16 x 16 PNG, then 1024 x 1024 PNGs that are read in full and
#                         then refused (their image data's checksum is wrong)
#   tiff-overlapping.tif  74 KiB of TIFF directories 12 bytes apart, each claiming 4 096 entries,
#                         so that every one of them reads the entries of the ones after it; each
#                         whole one is a page of one pixel
#   tiff-tall-page.tif    two RGB pages, the second 8 192 x 32 768 (1 GiB as pixels, 6 MB as
#                         Deflate, every row the same noise), against the same file with another
#                         first page: the Before's second page is kept while the After is read only
#                         when it fits the bound of the kept later pictures
#
# Each run may take at most TIMEOUT seconds (default 600); a run stopped there prints ">".
#
#   bench/image/later_pictures_cost.sh BEFORE_BENCH AFTER_BENCH [DATA_DIR]
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BENCH AFTER_BENCH [DATA_DIR]" >&2; exit 2; }
before=$(realpath "$1")
after=$(realpath "$2")
data=${3:-/tmp/drevalon-later-pictures-cost}
limit=${TIMEOUT:-600}
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
mkdir -p "$data"
cd "$data" || exit 2

python3 - <<'PY'
import os, random, struct, zlib

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

def png(width, height, broken_crc=False):
    rows = (b"\0" + bytes([128, 64, 32]) * width) * height
    idat = chunk(b"IDAT", zlib.compress(rows, 9))
    if broken_crc:
        idat = idat[:-4] + bytes(b ^ 0xFF for b in idat[-4:])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + idat + chunk(b"IEND", b"")

def icon(count, images):
    # One directory entry per image, each image's data stored once.
    out = struct.pack("<HHH", 0, 1, count)
    at = 6 + 16 * len(images)
    stored = {}
    for image in images:
        if image not in stored:
            stored[image] = at
            at += len(image)
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), stored[image])
    return out + b"".join(stored)

def overlapping(entries, size, first=30):
    # Each 12 bytes: a directory's count, then the rest of an entry of the directories before it.
    # The directory `entries` steps back ends in the tag and type of this step's entry, which link
    # it to the next directory, 12 bytes on; the first lies `first` steps in, so that no link reads
    # as a tag libtiff must understand. Every directory whole in the file holds the entries of a
    # page of one grey pixel (the steps just before the first link), after entries that repeat a
    # short text.
    page = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 3, 100), (277, 3, 1),
            (278, 3, 1), (279, 3, 1)]
    out = bytearray(b"II*\0" + struct.pack("<I", 8 + 12 * first))
    links = first + entries
    for k in range((size - 8) // 12):
        if k < links - len(page):
            tag, kind, value = 305, 2, 0
        elif k < links:
            tag, kind, value = page[k - (links - len(page))]
        else:
            nxt = 8 + 12 * (k - entries + 1)
            tag, kind, value = nxt & 0xFFFF, nxt >> 16, 0
        out += struct.pack("<HHHIH", entries, tag, kind, 1, value)
    return bytes(out)

def tiff(pages):
    # pages: (width, height, compression, rows per strip, [strip bytes])
    out = bytearray(b"II*\0" + struct.pack("<I", 0))
    link = 4
    for width, height, compression, per_strip, strips in pages:
        bits_at = len(out)
        out += struct.pack("<HHH", 8, 8, 8)
        offsets = []
        for strip in strips:
            if len(out) % 2:
                out += b"\0"
            offsets.append(len(out))
            out += strip
        if len(out) % 2:
            out += b"\0"
        offsets_at = len(out)
        out += struct.pack("<%dI" % len(strips), *offsets)
        counts_at = len(out)
        out += struct.pack("<%dI" % len(strips), *(len(s) for s in strips))
        many = len(strips) > 1
        entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, compression),
                   (262, 3, 1, 2), (273, 4, len(strips), offsets_at if many else offsets[0]), (277, 3, 1, 3),
                   (278, 4, 1, per_strip), (279, 4, len(strips), counts_at if many else len(strips[0]))]
        directory = len(out)
        struct.pack_into("<I", out, link, directory)
        out += struct.pack("<H", len(entries))
        for tag, kind, count, value in entries:
            out += struct.pack("<HHII", tag, kind, count, value)
        link = len(out)
        out += struct.pack("<I", 0)
    return bytes(out)

def write(name, content):
    if not os.path.exists(name):
        open(name, "wb").write(content)

write("icon-count-past.ico", icon(10000, [png(16, 16)] + [png(1024, 1024, broken_crc=True)] * 8499))
write("icon-small.ico", icon(1, [png(16, 16)]))
write("tiff-overlapping.tif", overlapping(4096, 74 * 1024))
first = lambda colour: (64, 64, 1, 64, [bytes(colour) * 64 * 64])
write("tiff-small.tif", tiff([first((90, 90, 90))]))
if not os.path.exists("tiff-tall-page-a.tif"):
    row = random.Random(1).randbytes(8192 * 3)
    strip = zlib.compress(row * 256, 6)
    tall = (8192, 32768, 8, 256, [strip] * 128)
    write("tiff-tall-page-a.tif", tiff([first((200, 40, 40)), tall]))
    write("tiff-tall-page-b.tif", tiff([first((40, 40, 200)), tall]))
PY

# Prints "SECONDS PEAK_MIB HEADLINE" for one run of harness $1 on $2 and $3.
measure() {
  local out=/tmp/drevalon-later-cost.$$ headline
  /usr/bin/time -f '%U %S %M' -o "$out.time" timeout "$limit" "$1" "$2" "$3" >"$out.json" 2>"$out.err"
  local code=$?
  read -r user system peak < <(tail -n 1 "$out.time") || { user=0 system=0 peak=0; }
  if [ "$code" -eq 124 ]; then
    headline="stopped after $limit s"
  else
    headline=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["headline"])' "$out.json" 2>/dev/null) ||
      headline="error: $(grep '^error: ' "$out.err" | tail -n 1 | cut -c8-)"
  fi
  local seconds
  seconds=$(python3 -c "print(f'{$user + $system:.2f}')")
  [ "$code" -eq 124 ] && seconds=">$seconds"
  echo "$seconds $((peak / 1024)) $headline"
  rm -f "$out.time" "$out.json" "$out.err"
}

row() {
  local label=$1 a=$2 b=$3
  read -r s1 m1 h1 <<<"$(measure "$before" "$a" "$b")"
  read -r s2 m2 h2 <<<"$(measure "$after" "$a" "$b")"
  local ratio
  ratio=$(python3 -c "
a, b = '$s1'.lstrip('>'), '$s2'.lstrip('>')
print(('>=' if '$s1'.startswith('>') else '') + f'{float(a) / max(float(b), 0.01):.0f}x')")
  printf '%-22s CPU %9s s -> %7s s (%s)   peak %6s MiB -> %6s MiB\n' "$label" "$s1" "$s2" "$ratio" "$m1" "$m2"
  printf '%-22s   before: %s\n%-22s   after:  %s\n' "" "$h1" "" "$h2"
}

echo "before: $before"
echo "after:  $after"
row "icon, count past dir" icon-count-past.ico icon-small.ico
row "TIFF, overlapping" tiff-overlapping.tif tiff-small.tif
row "TIFF, 8192x32768 p.2" tiff-tall-page-a.tif tiff-tall-page-b.tif
