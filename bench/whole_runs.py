#!/usr/bin/env python3
"""Whole-process runs of Orvanta and OrvantaV2 at a fixed second, for one or
more builds side by side: instructions counted by callgrind (stable on a busy
machine), median wall time of several runs, and peak resident memory. Output
goes to /dev/null.

usage: whole_runs.py [--runs N] [--second 'YYYY-MM-DD HH:MM:SS'] LABEL=BINDIR...
"""
import argparse
import os
import re
import statistics
import subprocess
import tempfile
import time

PROGRAMS = ("Orvanta", "OrvantaV2")


def at_second(second, command):
    return ["faketime", "-f", second] + command


def environment():
    return dict(os.environ, TZ="UTC")


def instructions(binary, second):
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run(
            at_second(second, ["valgrind", "--tool=callgrind",
                               "--callgrind-out-file=" + os.path.join(scratch, "out"), binary]),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=environment(),
            check=True)
    return int(re.search(r"Collected : (\d+)", result.stderr).group(1))


def timed_run(binary, second):
    """Wall seconds and peak resident kilobytes of one run (GNU time reads the peak)."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name]
                       + at_second(second, [binary]),
                       stdout=subprocess.DEVNULL, env=environment(), check=True)
        elapsed = time.perf_counter() - start
        return elapsed, int(peak.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--second", default="2026-01-01 00:00:00")
    parser.add_argument("builds", nargs="+", metavar="LABEL=BINDIR")
    options = parser.parse_args()
    builds = [build.split("=", 1) for build in options.builds]

    print("whole runs at %s UTC, output to /dev/null, wall time as the median of %d runs"
          % (options.second, options.runs))
    print("%-10s %-8s %15s %8s %10s %8s %10s" % ("program", "build", "instructions", "ratio",
                                                 "wall ms", "ratio", "peak KiB"))
    for program in PROGRAMS:
        first = None
        for label, directory in builds:
            binary = os.path.join(directory, program)
            count = instructions(binary, options.second)
            # Interleave nothing else: the runs of one build follow each other.
            runs = [timed_run(binary, options.second) for _ in range(options.runs)]
            wall = statistics.median(run[0] for run in runs)
            peak = max(run[1] for run in runs)
            first = first or (count, wall)
            print("%-10s %-8s %15s %7.3fx %10.2f %7.3fx %10d"
                  % (program, label, format(count, ","), count / first[0], wall * 1000,
                     wall / first[1], peak))


if __name__ == "__main__":
    main()
