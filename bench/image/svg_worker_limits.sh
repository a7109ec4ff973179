#!/usr/bin/env bash
# The SVG worker's limits through the measuring harness, on drawings that test them:
#   memory: two drawings of about 70 KB whose rectangle is filled by url() with an inline SVG
#           drawing holding a pattern of one 20 000 x 20 000 one-bit PNG (a picture the module
#           cannot count before drawing; librsvg decodes it into 1.6 GB). The comparison must end
#           with "could not be drawn in the memory it may take", and the harness and its workers
#           together (their peaks added up) must stay under 2.5 GiB.
#   busy:   two 200 x 100 drawings (a blend), compared on one processor shared with 40 busy
#           processes of higher priority (the harness at nice 5): the drawing's own processor time is
#           what counts, so they must be compared ("image.verdict.pixelStory"), however long it takes.
#   large:  two drawings of about 95 MB holding one noise PNG of 4 096 x 6 064 (71 MiB) inline, the
#           second with a small red square over it, compared on two processors shared with six busy
#           processes: librsvg takes 8 s of processor time to read and draw one on a quiet machine
#           and twice that or more on a busy one, which the time a drawing may take, grown with its
#           size, must leave room for. They must be compared ("image.verdict.pixelStory").
# Prints one line per case; exits 1 when a case reads otherwise, 2 when a tool is missing.
#
#   bench/image/svg_worker_limits.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
for tool in python3 taskset nproc; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
bench=$(realpath "$1")
data=${2:-$(mktemp -d /tmp/drevalon-svg-worker-limits.XXXXXX)}
mkdir -p "$data"
exec python3 - "$bench" "$data" <<'PY'
import base64, ctypes, json, os, signal, struct, subprocess, sys, time, zlib

bench, data = sys.argv[1], sys.argv[2]
# The workers outlive the harness by a moment (they end when their socket closes): as this
# process's orphans' reaper, their peaks are counted here too.
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
failed = False


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def one_bit_png(side):
    rows = (b"\0" + b"\0" * ((side + 7) // 8)) * side
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def run(args, reap_all=True, **kw):
    """Runs the harness: its headline key or error, the wall seconds, and the peak in bytes of the
    harness and, with reap_all, of every other process reaped (its workers, once it has ended)."""
    start = time.time()
    child = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    out, err = child.stdout.read(), child.stderr.read()
    harness, others = 0, []
    while True:
        try:
            pid, status, usage = os.wait4(-1 if reap_all else child.pid, 0)
        except ChildProcessError:
            break
        if pid == child.pid:
            harness = usage.ru_maxrss * 1024
            if not reap_all:
                break
        else:
            others.append(usage.ru_maxrss * 1024)
    wall = time.time() - start
    try:
        outcome = json.loads(out)["headlineKey"]
    except (ValueError, KeyError):
        outcome = (err.decode(errors="replace").strip().splitlines() or ["no output"])[-1]
    return outcome, wall, harness, others


# ---- memory ----
picture = base64.b64encode(one_bit_png(20000)).decode()
inner = ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><defs><pattern id="p" '
         'width="20000" height="20000" patternUnits="userSpaceOnUse"><image width="20000" height="20000" '
         'xlink:href="data:image/png;base64,' + picture + '"/></pattern></defs></svg>')
address = "data:image/svg+xml;base64," + base64.b64encode(inner.encode()).decode() + "#p"
for name, colour in (("memory-a.svg", "#ff0000"), ("memory-b.svg", "#0000ff")):
    with open(os.path.join(data, name), "w") as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><rect width="400" height="400" '
                'fill="%s"/><rect width="400" height="400" style="fill:url(%s)"/></svg>\n' % (colour, address))
outcome, wall, harness_peak, peaks = run([bench, "--locale", "en", "memory-a.svg", "memory-b.svg"], cwd=data)
together = harness_peak + sum(peaks)
ok = "could not be drawn in the memory it may take" in outcome and together < 2.5 * 2**30
failed |= not ok
print("memory  %-4s %.1f s, harness and workers together %.0f MiB (largest %.0f MiB): %s" %
      ("ok" if ok else "FAIL", wall, together / 2**20, max([harness_peak] + peaks) / 2**20, outcome))

# ---- busy ----
def blend(mode):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><rect width="200" height="100" fill="#fff"/>'
            '<rect x="40" y="20" width="80" height="60" fill="#33aaff"/><rect x="80" y="30" width="80" height="60" '
            'fill="#ffaa33" style="mix-blend-mode:%s"/></svg>\n' % mode)
for name, mode in (("busy-a.svg", "multiply"), ("busy-b.svg", "normal")):
    with open(os.path.join(data, name), "w") as f:
        f.write(blend(mode))
# Each busy process ends by itself after ten minutes, should this script be killed first.
spin = "import time\nend = time.time() + 600\nwhile time.time() < end: pass"
busy = [subprocess.Popen(["taskset", "-c", "0", sys.executable, "-c", spin]) for _ in range(40)]
try:
    outcome, wall, _, _ = run(["taskset", "-c", "0", "nice", "-n", "5", bench, "busy-a.svg", "busy-b.svg"], reap_all=False,
                              cwd=data)
finally:
    for p in busy:
        p.send_signal(signal.SIGKILL)
    for p in busy:
        p.wait()
ok = outcome == "image.verdict.pixelStory"
failed |= not ok
print("busy    %-4s %.1f s on a processor shared with 40 busy processes: %s" % ("ok" if ok else "FAIL", wall, outcome))

# ---- large ----
large_a, large_b = os.path.join(data, "large-a.svg"), os.path.join(data, "large-b.svg")
if not os.path.exists(large_b):
    width, height = 4096, 6064
    stride = width * 3
    noise = os.urandom(stride * height)
    rows = b"".join(b"\0" + noise[y * stride:(y + 1) * stride] for y in range(height))
    big = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))
    red = zlib.compress(b"".join(b"\0" + b"\xff\0\0" * 8 for _ in range(8)), 9)
    square = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 2, 0, 0, 0)) + chunk(b"IDAT", red) +
              chunk(b"IEND", b""))
    head = ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"><image width="%d" height="%d" href="'
            % (width, height, width, height)).encode()
    picture = b"data:image/png;base64," + base64.b64encode(big)
    over = b'<image width="400" height="400" href="data:image/png;base64,' + base64.b64encode(square) + b'"/>'
    with open(large_a, "wb") as f:
        f.write(head + picture + b'"/></svg>\n')
    with open(large_b, "wb") as f:
        f.write(head + picture + b'"/>' + over + b"</svg>\n")
cores = "0,1" if int(subprocess.run(["nproc"], capture_output=True, text=True).stdout) > 1 else "0"
busy = [subprocess.Popen(["taskset", "-c", cores, sys.executable, "-c", spin]) for _ in range(6)]
try:
    outcome, wall, _, _ = run(["taskset", "-c", cores, bench, "large-a.svg", "large-b.svg"], reap_all=False, cwd=data)
finally:
    for p in busy:
        p.send_signal(signal.SIGKILL)
    for p in busy:
        p.wait()
ok = outcome == "image.verdict.pixelStory"
failed |= not ok
print("large   %-4s %.1f s for two 95 MB drawings on processors %s shared with 6 busy processes: %s" %
      ("ok" if ok else "FAIL", wall, cores, outcome))
sys.exit(1 if failed else 0)
PY
