#!/usr/bin/env python3
"""Runs a command and prints its peak resident memory in KiB (from the kernel's accounting of
the waited-for child), so no extra tool is needed.

    peak_rss.py drevalon-bench a.bin b.bin      ->  prints e.g. 9320
"""
import resource
import subprocess
import sys

completed = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
if completed.returncode != 0:
    sys.exit(f"peak_rss: {sys.argv[1]} exited with {completed.returncode}")
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
