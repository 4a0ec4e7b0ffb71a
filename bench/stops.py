"""What the tolerance stops save on a least-squares fit: a damped oscillator
y(t) = a exp(-b t) cos(w t + phi) fitted to 200 noisy samples, each seed run
once on the whole budget and once with each stop. A run with a stop is the
same run ended earlier, so its point is compared with the whole run's of the
same seed. Run by bench/stops.sh.

usage: stops.py [--seeds N] [--maxfev N] [--processes N]"""

import argparse
import math
import os
import multiprocessing
import statistics
import time

import numpy as np

import orvanta

TRUTH = (3.7, 0.35, 7.3, 0.9)  # a, b, w, phi
BOUNDS = [(0.0, 10.0), (0.0, 2.0), (0.0, 20.0), (-math.pi, math.pi)]
NAMES = ("a", "b", "w", "phi")
NOISE = 0.05  # standard deviation of the samples' noise

T = np.linspace(0.0, 10.0, 200)
# The same samples on every run and machine: a fixed generator and seed.
Y = (TRUTH[0] * np.exp(-TRUTH[1] * T) * np.cos(TRUTH[2] * T + TRUTH[3])
     + NOISE * np.random.default_rng(20240611).standard_normal(T.size))

# The stops compared with the whole budget: (label, minimize's options).
STOPS = (
    ("tol=1e-10", {"tol": 1e-10}),
    ("tol=1e-6", {"tol": 1e-6}),
    ("tol=1e-6, tolerance_window=400", {"tol": 1e-6, "tolerance_window": 400}),
    ("atol=1e-9", {"atol": 1e-9}),
)


def squared_error(p):
    a, b, w, phi = p
    residual = a * np.exp(-b * T) * np.cos(w * T + phi) - Y
    return float(residual @ residual)


def run(task):
    seed, maxfev, options = task
    result = orvanta.minimize(squared_error, BOUNDS, seed=seed, maxfev=maxfev, **options)
    return result.x, result.fun, result.nfev, result.status


def spread(values, form="{:g}"):
    return " / ".join(form.format(v) for v in (statistics.median(values), min(values), max(values)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeds", type=int, default=25)
    parser.add_argument("--maxfev", type=int, default=20000)
    parser.add_argument("--processes", type=int, default=len(os.sched_getaffinity(0)))
    arguments = parser.parse_args()
    seeds = range(1, arguments.seeds + 1)
    configurations = (("whole budget", {}),) + STOPS
    tasks = [(seed, arguments.maxfev, options) for _, options in configurations for seed in seeds]
    started = time.perf_counter()
    with multiprocessing.Pool(arguments.processes) as pool:
        results = pool.map(run, tasks)
    seconds = time.perf_counter() - started
    runs = {label: results[k * len(seeds):(k + 1) * len(seeds)] for k, (label, _) in enumerate(configurations)}
    full = runs["whole budget"]

    # The least-squares fit itself, to tell a run that found it from one in another basin.
    best = min(full, key=lambda r: r[1])
    found = [r[1] <= best[1] * (1 + 1e-6) for r in full]
    print(f"## The fit: {len(T)} samples on t in [0, 10], noise {NOISE}, {arguments.seeds} seeds, "
          f"maxfev={arguments.maxfev}")
    print()
    print("| | a | b | w | phi | squared error |")
    print("|---|---|---|---|---|---|")
    print("| truth | " + " | ".join(f"{v:g}" for v in TRUTH) + f" | {squared_error(TRUTH):.6f} |")
    print("| box | " + " | ".join(f"[{lo:.4g}, {hi:.4g}]" for lo, hi in BOUNDS) + " | |")
    print("| best whole run | " + " | ".join(f"{v:.6f}" for v in best[0]) + f" | {best[1]:.9f} |")
    print()
    print(f"Whole runs within 1e-6 (relative) of the best squared error: {sum(found)} of {len(full)}; "
          f"their final values: median {statistics.median(r[1] for r in full):.9g}, "
          f"worst {max(r[1] for r in full):.9g}.")
    print()
    print(f"## Tolerance stops against the whole budget (default tolerance_window: 1000 x D = "
          f"{1000 * len(BOUNDS)})")
    print()
    print("A run is in the whole run's basin when its value is within 1e-3 (relative) of the whole "
          "run's of the same seed; the differences in x and in value are over those runs.")
    print()
    print("| run | stopped by tolerance | evaluations median / min / max | saved: median, of all "
          "| in the whole run's basin | " + " | ".join(f"max abs d{n}" for n in NAMES)
          + " | max (f_stop - f_whole) | max (f_stop - f_whole) / f_whole |")
    print("|---|---|---|---|---|" + "---|" * len(NAMES) + "---|---|")
    total = arguments.maxfev * len(seeds)
    elsewhere = {}
    for label, _ in configurations:
        these = runs[label]
        evaluations = [r[2] for r in these]
        saved = [arguments.maxfev - e for e in evaluations]
        stopped = sum(r[3] == 5 for r in these)
        near = [(r, f) for r, f in zip(these, full) if r[1] - f[1] <= 1e-3 * f[1]]
        elsewhere[label] = [(seed, r[1], f[1]) for seed, r, f in zip(seeds, these, full)
                            if r[1] - f[1] > 1e-3 * f[1]]
        steps = [max(abs(r[0][k] - f[0][k]) for r, f in near) for k in range(len(NAMES))]
        differences = [r[1] - f[1] for r, f in near]
        relative = [(r[1] - f[1]) / f[1] for r, f in near]
        print(f"| {label} | {stopped} of {len(these)} | {spread(evaluations)} | "
              f"{statistics.median(saved):g}, {sum(saved) / total:.1%} | {len(near)} of {len(these)} | "
              + " | ".join(f"{s:.1e}" for s in steps)
              + f" | {max(differences):.1e} | {max(relative):.1e} |")
    print()
    for label, _ in STOPS:
        print(f"- {label}: ended in another basin: "
              + (", ".join(f"seed {seed} at {value:.6g} (whole run {whole:.6g})"
                           for seed, value, whole in elsewhere[label]) or "none"))
    print()
    print(f"{len(tasks)} runs on {arguments.processes} processes in {seconds:.1f} s")


if __name__ == "__main__":
    main()
