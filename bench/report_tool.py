#!/usr/bin/env python3
"""Whole runs of orvanta-report over synthetic reports of growing size: the
generations of a real OrvantaV2 report, renumbered and repeated. Prints the
throughput (median of several runs) and the peak resident memory, which must
stay flat as the input grows.

usage: report_tool.py BINDIR [--sizes MB,MB,...] [--runs N]
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def real_generations(bindir):
    report = subprocess.run(["faketime", "-f", "2026-01-01 00:00:00",
                             os.path.join(bindir, "OrvantaV2")],
                            stdout=subprocess.PIPE, check=True, text=True,
                            env=dict(os.environ, TZ="UTC")).stdout
    blocks = report.split("---------GENERATION #")
    initial, generations = blocks[0], blocks[1:]
    # Each block without its number: the listing and the two empty lines.
    return initial, [block[block.index("\n") + 1:] for block in generations]


def write_report(path, megabytes, initial, listings):
    target = megabytes * 1_000_000
    with open(path, "w") as out:
        out.write(initial)
        written, generation = len(initial), 0
        while written < target:
            generation += 1
            block = "---------GENERATION #%d----------\n%s" % (
                generation, listings[(generation - 1) % len(listings)])
            out.write(block)
            written += len(block)
    return written, generation


def measure(tool, path):
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, tool, path],
                       stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start, int(peak.read().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("bindir")
    parser.add_argument("--sizes", default="25,100,400")
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    tool = os.path.join(options.bindir, "orvanta-report")
    initial, listings = real_generations(options.bindir)
    print("orvanta-report over synthetic OrvantaV2-shaped reports, history to /dev/null,")
    print("wall time as the median of %d runs" % options.runs)
    print("%10s %12s %10s %10s %10s" % ("MB", "generations", "wall s", "MB/s", "peak KiB"))
    with tempfile.TemporaryDirectory() as scratch:
        for megabytes in (int(size) for size in options.sizes.split(",")):
            path = os.path.join(scratch, "report.txt")
            size, generations = write_report(path, megabytes, initial, listings)
            runs = [measure(tool, path) for _ in range(options.runs)]
            wall = statistics.median(run[0] for run in runs)
            peak = max(run[1] for run in runs)
            print("%10.1f %12d %10.3f %10.1f %10d"
                  % (size / 1e6, generations, wall, size / 1e6 / wall, peak))
            os.remove(path)


if __name__ == "__main__":
    main()
