#!/usr/bin/env bash
# What comparing pictures dense with moved thin lines costs, build against build: nine 24-megapixel
# pairs stored without loss (thin_lines.py beside this script: grids of 1-pixel lines moved by one
# pixel in two contrasts and over the whole width, half or a quarter of it; a page of small text
# moved down a pixel in black and in grey; line art drawn again at an offset of a half, a third and
# a tenth of a pixel), in which most changed pixels moved beyond twice the limits, so that the
# moved-line check is asked about nearly every one of them. Each pair is compared by every harness
# named, RUNS times (default 3), the builds taken in turn so that a change of load falls on all of
# them alike; printed per pair and build: the headline, the median CPU time (user and system, all
# threads, with the fastest and slowest run), the instructions of one run where `perf stat` can
# count them on this machine, the median peak memory, and each ratio against the baseline build
# (the first named, or --baseline LABEL). CPU time is only meaningful at low load: the load is
# printed before and after.
#
#   bench/image/thin_lines.sh [--bound R] [--memory-bound R] [--baseline LABEL] [--runs N]
#                             [--data DIR] BENCH_BEFORE BENCH_AFTER [BENCH ...]
#
# A harness is a path to drevalon-bench, or LABEL=PATH; without a label it is called by the commit
# of the sources it was built from (with a "+" when they hold changes), else by its path. Exits 1
# when a build's CPU time on a pair is past R times the baseline's (--bound, default 1.0: no pair
# may cost more than the baseline), or its peak memory past the memory bound (none by default); 2
# when a tool or a harness is missing, the pairs cannot be made or a comparison fails. The pairs
# are made once into DIR (default /tmp/drevalon-image-thin-lines; about 30 MB each, made again when
# thin_lines.py changes) by PYTHON (default /usr/bin/python3, which needs Debian's python3-numpy,
# python3-pil and fonts-dejavu-core). PAIRS (e.g. PAIRS="grid-mid text-hi") keeps only the pairs
# named; CORES (e.g. 0-3) runs every comparison on those processors.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: $0 [--bound R] [--memory-bound R] [--baseline LABEL] [--runs N] [--data DIR] BENCH_BEFORE BENCH_AFTER [BENCH ...]"
bound=1.0
memory_bound=0
baseline=
runs=${RUNS:-3}
data=/tmp/drevalon-image-thin-lines
benches=()
while [ $# -gt 0 ]; do
  case $1 in
    --bound) bound=${2:?$usage}; shift 2 ;;
    --memory-bound) memory_bound=${2:?$usage}; shift 2 ;;
    --baseline) baseline=${2:?$usage}; shift 2 ;;
    --runs) runs=${2:?$usage}; shift 2 ;;
    --data) data=${2:?$usage}; shift 2 ;;
    -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) benches+=("$1"); shift ;;
  esac
done
[ ${#benches[@]} -ge 2 ] || { echo "$usage" >&2; exit 2; }
python=${PYTHON:-/usr/bin/python3}
for tool in python3 "$python"; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 2; }
done
[ -z "${CORES:-}" ] || command -v taskset >/dev/null || { echo "missing tool: taskset" >&2; exit 2; }
"$python" -c 'import numpy, PIL' 2>/dev/null ||
  { echo "missing: numpy and PIL for $python (Debian: python3-numpy python3-pil)" >&2; exit 2; }
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] ||
  { echo "missing: DejaVu Sans (Debian: fonts-dejavu-core)" >&2; exit 2; }

# The pairs, made again whenever the generator changes.
generator="$here/thin_lines.py"
stamp=$(sha256sum "$generator" | cut -d' ' -f1)
mkdir -p "$data" || exit 2
if [ "$(cat "$data/made-by" 2>/dev/null)" != "$stamp" ]; then
  echo "== making the pairs in $data"
  rm -f "$data/made-by"
  "$python" "$generator" "$data" || { echo "could not make the pairs in $data" >&2; exit 2; }
  echo "$stamp" >"$data/made-by"
fi

# Instructions only where the processor's counter can be read (not in most virtual machines).
perf=
if command -v perf >/dev/null && perf stat -x, -e instructions -o /dev/stdout true 2>/dev/null |
     grep -q '^[0-9][0-9]*,'; then
  perf=perf
fi

exec python3 - "$data" "$runs" "$bound" "$memory_bound" "$baseline" "$perf" "${CORES:-}" "${PAIRS:-}" "${benches[@]}" <<'PY'
import json, os, statistics, subprocess, sys, tempfile


def fail(message):
    """A wrong argument, a missing harness or pair: exit 2, as for a missing tool."""
    print(message, file=sys.stderr)
    sys.exit(2)


data, runs, bound, memory_bound, baseline, perf, cores, only = sys.argv[1:9]
try:
    runs, bound, memory_bound = max(1, int(runs)), float(bound), float(memory_bound)
except ValueError:
    fail("--runs takes a whole number, --bound and --memory-bound a ratio")
PAIRS = ["grid-hi", "grid-mid", "grid-mid50", "grid-mid25", "text-hi", "text-mid", "art-half", "art-third", "art-tenth"]
pairs = [p for p in PAIRS if not only.split() or p in only.split()]
unknown = set(only.split()) - set(PAIRS)
if unknown:
    fail("unknown pairs: %s (the pairs: %s)" % (" ".join(sorted(unknown)), " ".join(PAIRS)))


def label_of(path):
    """The commit of the sources the harness was built from (the build directory's CMakeCache.txt
    names them), with a "+" when they hold changes; else the path."""
    d = os.path.dirname(path)
    for _ in range(4):
        cache = os.path.join(d, "CMakeCache.txt")
        if os.path.isfile(cache):
            for line in open(cache, errors="replace"):
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    src = line.split("=", 1)[1].strip()
                    try:
                        head = subprocess.run(["git", "-C", src, "rev-parse", "--short", "HEAD"], capture_output=True,
                                              text=True, check=True).stdout.strip()
                        dirty = subprocess.run(["git", "-C", src, "status", "--porcelain", "--untracked-files=no"],
                                               capture_output=True, text=True, check=True).stdout.strip()
                        return head + ("+" if dirty else "")
                    except (OSError, subprocess.CalledProcessError):
                        return path
        d = os.path.dirname(d)
    return path


builds = []
for arg in sys.argv[9:]:
    label, _, path = arg.partition("=") if "=" in arg and not os.path.exists(arg) else ("", "", arg)
    path = os.path.realpath(path)
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        fail("missing harness: %s (build the target drevalon-bench)" % arg)
    builds.append({"label": label or label_of(path), "path": path})
labels = [b["label"] for b in builds]
if len(set(labels)) != len(labels):
    fail("two harnesses have the same label (%s): name them LABEL=PATH" % " ".join(labels))
if baseline and baseline not in labels:
    fail("no harness is labelled %s (the labels: %s)" % (baseline, " ".join(labels)))
base = labels.index(baseline) if baseline else 0
missing = [p for p in pairs for side in "ab" if not os.path.isfile(os.path.join(data, "%s-%s.png" % (p, side)))]
if missing:
    fail("missing pairs in %s: %s" % (data, " ".join(sorted(set(missing)))))
work = tempfile.mkdtemp(prefix="drevalon-thin-lines-")
counts = {}
if os.path.isfile(os.path.join(data, "counts.txt")):
    for line in open(os.path.join(data, "counts.txt")):
        name, _, rest = line.strip().partition(" ")
        counts[name] = rest


def run(bench, a, b):
    """One comparison: (headline, CPU seconds, peak KiB, instructions or None), or an error."""
    out = os.path.join(work, "out.json")
    counter = os.path.join(work, "perf.csv")
    cmd = [bench, a, b]
    if perf:
        cmd = [perf, "stat", "-x,", "-e", "instructions", "-o", counter, "--"] + cmd
    if cores:
        cmd = ["taskset", "-c", cores] + cmd
    with open(out, "wb") as o, open(os.path.join(work, "err.txt"), "wb") as e:
        child = subprocess.Popen(cmd, stdout=o, stderr=e)
        # wait4 gives the harness's own time and memory with its reaped children's (a worker's).
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    if child.returncode != 0:
        err = open(os.path.join(work, "err.txt"), errors="replace").read().strip().splitlines()
        raise RuntimeError("%s failed on %s: %s" % (bench, os.path.basename(a),
                                                    err[-1] if err else "exit %d" % child.returncode))
    headline = json.load(open(out)).get("headline", "?")
    instructions = None
    if perf:
        for line in open(counter):
            field = line.split(",")[0]
            if field.isdigit():
                instructions = int(field)
    return headline, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, instructions


load_before = open("/proc/loadavg").read().split()[:3]
print("== %d pairs of 6000 x 4000 through %d builds, %d run%s each in turn; baseline %s; CPU bound %.2fx%s; "
      "instructions %s; load before: %s"
      % (len(pairs), len(builds), runs, "" if runs == 1 else "s", labels[base], bound,
         "; memory bound %.2fx" % memory_bound if memory_bound else "",
         "counted by perf stat" if perf else "not counted (perf stat cannot count them here)", " ".join(load_before)),
      flush=True)
status = 0
summary = []
for name in pairs:
    a, b = os.path.join(data, name + "-a.png"), os.path.join(data, name + "-b.png")
    seen = {i: [] for i in range(len(builds))}
    try:
        for _ in range(runs):
            for i, build in enumerate(builds):
                seen[i].append(run(build["path"], a, b))
    except RuntimeError as e:
        print("%s: %s" % (name, e), flush=True)
        status = 2
        continue
    print("\n%s   %s" % (name, counts.get(name, "")))
    print("  %-12s %8s %17s %7s %9s %7s %10s %7s  %s"
          % ("build", "cpu s", "(fastest-slowest)", "ratio", "peak MiB", "ratio", "instr G", "ratio", "headline"))
    med = {}
    for i in seen:
        cpu = statistics.median(r[1] for r in seen[i])
        peak = statistics.median(r[2] for r in seen[i])
        instr = [r[3] for r in seen[i] if r[3] is not None]
        med[i] = (cpu, peak, statistics.median(instr) if instr else None)
    row = [name]
    for i, build in enumerate(builds):
        cpu, peak, instr = med[i]
        bcpu, bpeak, binstr = med[base]
        rc, rm = cpu / max(bcpu, 1e-3), peak / max(bpeak, 1)
        ri = instr / binstr if instr and binstr else None
        over = i != base and (rc > bound or (memory_bound and rm > memory_bound))
        if over:
            status = max(status, 1)
        headlines = sorted({r[0] for r in seen[i]})
        differs = i != base and headlines != sorted({r[0] for r in seen[base]})
        print("  %-12s %8.2f %17s %6.2fx %9.0f %6.2fx %10s %7s  %s%s%s"
              % (build["label"], cpu, "(%.2f-%.2f)" % (min(r[1] for r in seen[i]), max(r[1] for r in seen[i])), rc,
                 peak / 1024, rm, "%.2f" % (instr / 1e9) if instr else "-", "%.2fx" % ri if ri else "-",
                 " | ".join(headlines), "  [headline differs]" if differs else "", "  OVER" if over else ""))
        if i != base:
            row.append("%.2fx%s" % (rc, "!" if over else ""))
    summary.append(row)
    sys.stdout.flush()

if summary:
    others = [b["label"] for i, b in enumerate(builds) if i != base]
    print("\n== CPU time against %s (bound %.2fx; ! past it)" % (labels[base], bound))
    print("  %-12s" % "pair" + "".join(" %12s" % o for o in others))
    for row in summary:
        print("  %-12s" % row[0] + "".join(" %12s" % c for c in row[1:]))
print("load after: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
for f in os.listdir(work):
    os.remove(os.path.join(work, f))
os.rmdir(work)
sys.exit(status)
PY
