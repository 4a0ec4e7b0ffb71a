"""A slow objective (a millisecond a call) evaluated by a pool of four
worker processes, then by one: the same result, in a fraction of the time.
The objective lives at module level so that it pickles, and sums with
math.fsum, which rounds the sum once, so no processor's vector instructions
or linear-algebra library change its bits."""

import math
import time

import orvanta


def slow_sphere(x):
    time.sleep(0.001)  # a simulation, say
    return math.fsum(x * x)


if __name__ == "__main__":  # the workers import this file
    for workers in (4, 1):
        start = time.perf_counter()
        result = orvanta.minimize(slow_sphere, [(-5, 5)] * 3, seed=1, maxfev=2000, workers=workers)
        print(f"workers={workers}: f = {result.fun:.3g} after {result.nfev} evaluations, "
              f"{time.perf_counter() - start:.1f} s, x[0] = {result.x[0]!r}")
