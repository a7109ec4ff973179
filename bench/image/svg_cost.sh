#!/usr/bin/env bash
# What comparing two SVG drawings costs, side by side in one run: the CPU time of the harness
# comparing them (its drawing worker included) against rsvg-convert drawing both to PNG at the same
# size, and the peak memory of AFTER (the harness and its drawing worker together) against BEFORE.
# The drawings: 1 000 stroked paths, a 2 048 x 2 048 drawing of gradients, clips and a filter, and a
# flag (an argument, else one made here). Each is compared with itself slightly changed, ROUNDS
# times, interleaved with the other measures; the median of each is printed with their ratios, and
# with the ratio net of what starting each program costs (the harness on two drawings of one pixel,
# rsvg-convert on both: the first row), since the harness starts far more than a drawing needs.
#
#   bench/image/svg_cost.sh BENCH_AFTER [BENCH_BEFORE] [FLAG.svg] [ROUNDS]
# Exits 1 when comparing takes more CPU time, net of starting, than rsvg-convert drawing both, or
# AFTER's peak memory (the harness's and its worker's added up) is past 1.3 times BEFORE's; 2 when a
# tool is missing.
set -uo pipefail
after=$(realpath "$1")
before=${2:-}
flag=${3:-}
rounds=${4:-7}
command -v rsvg-convert >/dev/null || { echo "missing tool: rsvg-convert" >&2; exit 2; }
[ -n "$before" ] && before=$(realpath "$before")
[ -n "$flag" ] && flag=$(realpath "$flag")
exec python3 - "$after" "$before" "$flag" "$rounds" <<'PY'
import ctypes, os, random, statistics, subprocess, sys, tempfile

after, before, flag, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
# The drawing worker outlives the harness by a moment (it ends when its socket closes): as this
# process's orphans' reaper, its CPU time and memory are counted here too.
ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
work = tempfile.mkdtemp(prefix="drevalon-svg-cost-")


def paths(shift):
    rnd = random.Random(7)
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">'
           '<rect width="512" height="512" fill="#fff"/>']
    for i in range(1000):
        x = [rnd.uniform(0, 512) for _ in range(8)]
        dx = shift if i == 500 else 0
        out.append('<path d="M%.2f %.2fC%.2f %.2f %.2f %.2f %.2f %.2f" transform="translate(%g 0)" fill="none" '
                   'stroke="#%06x" stroke-width="1.5" stroke-linecap="round"/>' % (*x, dx, rnd.randrange(1 << 24)))
    return "".join(out) + "</svg>\n"


def large(colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="2048" height="2048"><defs>'
            '<linearGradient id="g"><stop offset="0" stop-color="#036"/><stop offset="1" stop-color="#9cf"/></linearGradient>'
            '<radialGradient id="r"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#f90" stop-opacity="0"/>'
            '</radialGradient><clipPath id="c"><circle cx="1024" cy="1024" r="900"/></clipPath>'
            '<filter id="b"><feGaussianBlur stdDeviation="8"/></filter></defs>'
            '<rect width="2048" height="2048" fill="url(#g)"/><g clip-path="url(#c)">'
            + "".join('<circle cx="%d" cy="%d" r="120" fill="url(#r)"/>' % (200 + 230 * (i % 8), 200 + 230 * (i // 8))
                      for i in range(64))
            + '</g><rect x="700" y="900" width="600" height="200" fill="%s" filter="url(#b)"/></svg>\n' % colour)


def simple_flag(colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 480"><defs><clipPath id="s"><path d="M0 0h640v480H0z"/>'
            '</clipPath></defs><g clip-path="url(#s)"><path fill="#fff" d="M0 0h640v480H0z"/><path fill="%s" '
            'd="M0 0h640v160H0zm0 320h640v160H0z"/><circle cx="320" cy="240" r="60" fill="#c00"/></g></svg>\n' % colour)


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)
    return path


pairs = [("1 000 paths", write("paths-a.svg", paths(0)), write("paths-b.svg", paths(3)))]
pairs.append(("2 048 px", write("large-a.svg", large("#c00")), write("large-b.svg", large("#0c0"))))
if flag:
    with open(flag, encoding="utf-8", errors="surrogateescape") as f:
        text = f.read()
    changed = text.replace("#fff", "#ffe", 1) if "#fff" in text else text.replace("<svg", "<svg data-x=\"1\"", 1)
    pairs.append(("flag " + os.path.basename(flag), write("flag-a.svg", text), write("flag-b.svg", changed)))
else:
    pairs.append(("flag", write("flag-a.svg", simple_flag("#0055a4")), write("flag-b.svg", simple_flag("#0055a5"))))


def run(argv):
    """CPU seconds of argv and of every process it left behind; the peak resident KiB of argv
    itself and the largest of the others'."""
    pid = os.spawnv(os.P_NOWAIT, argv[0], argv) if os.path.isabs(argv[0]) else os.spawnvp(os.P_NOWAIT, argv[0], argv)
    cpu, own, others = 0.0, 0, 0
    while True:
        try:
            child, _, usage = os.wait4(-1, 0)
        except ChildProcessError:
            break
        cpu += usage.ru_utime + usage.ru_stime
        if child == pid:
            own = usage.ru_maxrss
        else:
            others = max(others, usage.ru_maxrss)
    return cpu, own, others


def harness(bench, a, b):
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = (os.dup(1), os.dup(2))
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    try:
        return run([bench, a, b])
    finally:
        os.dup2(saved[0], 1)
        os.dup2(saved[1], 2)
        os.close(saved[0])
        os.close(saved[1])
        os.close(devnull)


def convert(a, b):
    return run(["rsvg-convert", a, "-o", os.path.join(work, "a.png")])[0] + \
        run(["rsvg-convert", b, "-o", os.path.join(work, "b.png")])[0]


# What starting costs, measured alike for both: the harness on two drawings of one pixel, rsvg-convert
# drawing both. The net ratio compares what is left, the drawing and the comparing.
tiny = (write("tiny-a.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"/>'),
        write("tiny-b.svg", '<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1"/></svg>'))
pairs.insert(0, ("(start: two 1 px)",) + tiny)

failed = False
print("%-26s %9s %9s %7s %7s %9s %9s %9s %7s" % ("drawing", "compare s", "rsvg s", "ratio", "net", "KiB", "worker",
                                               "before", "ratio"))
start = None
for name, a, b in pairs:
    ours, theirs, mine, worker, base = [], [], [], [], []
    for _ in range(rounds):
        c, own, other = harness(after, a, b)
        ours.append(c)
        mine.append(own)
        worker.append(other)
        theirs.append(convert(a, b))
        if before:
            base.append(sum(harness(before, a, b)[1:]))
    o, t = statistics.median(ours), statistics.median(theirs)
    m, w = statistics.median(mine), statistics.median(worker)
    line = "%-26s %9.3f %9.3f %6.2fx" % (name[:26], o, t, o / t if t > 0 else float("inf"))
    if start is None:
        start = (o, t)
        line += " %7s" % ""
    else:
        net_o, net_t = max(0.0, o - start[0]), t - start[1]
        # Where drawing both takes rsvg-convert under 10 ms beyond its start, what is left is noise:
        # the whole runs are compared instead.
        if net_t >= 0.01:
            line += " %6.2fx" % (net_o / net_t)
            failed = failed or net_o > net_t
        else:
            line += " %7s" % "-"
            failed = failed or o > t
    line += " %9d %9d" % (m, w)
    if before:
        bm = statistics.median(base)
        line += " %9d %6.2fx" % (bm, (m + w) / bm)
        if start is not None and name != pairs[0][0] and m + w > 1.3 * bm:
            failed = True
    print(line, flush=True)
print("ratio: CPU time against rsvg-convert drawing both; net: with each one's start (first row) taken off; "
      "KiB: the harness's peak, worker: the drawing worker's, before: BEFORE's harness and worker, ratio: (KiB + worker) / before")
sys.exit(1 if failed else 0)
PY
