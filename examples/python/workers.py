"""A slow objective (a millisecond a call) evaluated by a pool of four
worker processes, then by one: the same result, in a fraction of the time.
The objective lives at module level so that it pickles."""

import time

import orvanta


def slow_sphere(x):
    time.sleep(0.001)  # a simulation, say
    return float(x @ x)


if __name__ == "__main__":  # the workers import this file
    for workers in (4, 1):
        start = time.perf_counter()
        result = orvanta.minimize(slow_sphere, [(-5, 5)] * 3, seed=1, maxfev=2000, workers=workers)
        print(f"workers={workers}: f = {result.fun:.3g} after {result.nfev} evaluations, "
              f"{time.perf_counter() - start:.1f} s, x[0] = {result.x[0]!r}")
