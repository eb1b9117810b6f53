#!/usr/bin/env python3
"""Runs a command REPEAT times as a process of its own and prints the median
wall time in seconds and the largest peak resident memory in KiB of the
runs (of the command's process tree's largest process, as wait4 reports).

  measure.py REPEAT COMMAND [ARGUMENT...]

Its output goes to /dev/null; a run that fails stops the benchmark.
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    repeat = int(sys.argv[1])
    cmd = sys.argv[2:]
    times, peak = [], 0
    for _ in range(repeat):
        t0 = time.perf_counter()
        p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        t1 = time.perf_counter()
        err = p.stderr.read().decode(errors="replace")
        p.stderr.close()
        p.returncode = os.waitstatus_to_exitcode(status)
        if p.returncode != 0:
            sys.exit("measure.py: %s failed (%d): %s" % (" ".join(cmd), p.returncode, err))
        times.append(t1 - t0)
        peak = max(peak, usage.ru_maxrss)
    print("%.6f %d" % (statistics.median(times), peak))


if __name__ == "__main__":
    main()
