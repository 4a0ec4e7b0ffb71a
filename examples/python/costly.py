"""The decay fit of examples/python/fit_decay.py as if each evaluation were a
costly simulation: how many evaluations reach the fit's target with and
without surrogate=True, which evaluates only the foragers a model of the
points evaluated so far ranks best."""

import math

import orvanta

t = [0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0]
y = [4.52, 3.31, 2.47, 1.90, 1.49, 1.00, 0.73, 0.56]
bounds = [(0, 10), (0.01, 5), (-1, 1)]  # a, b, c


def squared_error(p):
    a, b, c = p
    return sum((a * math.exp(-b * ti) + c - yi) ** 2 for ti, yi in zip(t, y))


for surrogate in (False, True):
    fit = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000, ftarget=0.0007825,
                           surrogate=surrogate)
    print(f"surrogate={surrogate}: squared error {fit.fun:.7f} after {fit.nfev} evaluations, status {fit.status}")
