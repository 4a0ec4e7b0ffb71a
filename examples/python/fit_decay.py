"""Fits a decay curve y = a exp(-b t) + c to measurements with orvanta.minimize,
as examples/fit_decay.cpp does in C++, and then again vectorized: the
objective takes every point of a batch at once, one per column.

numpy picks its kernels for np.exp from the processor, so the last bits of
the values, and with them the run's later generations, may differ from one
machine to another; what is printed (the fit to four places, the error to
six) is what no last bit changes. On any one machine both objectives compute
the same values, so the two runs find the same point."""

import numpy as np

import orvanta

# Made from a = 4, b = 0.7, c = 0.5 with a little noise.
t = np.array([0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0])
y = np.array([4.52, 3.31, 2.47, 1.90, 1.49, 1.00, 0.73, 0.56])
bounds = [(0, 10), (0.01, 5), (-1, 1)]  # a, b, c


def squared_error(p):
    a, b, c = p
    return float(np.sum((a * np.exp(-b * t) + c - y) ** 2))


def squared_errors(p):  # p has shape (3, S): one column per point
    a, b, c = (row[:, np.newaxis] for row in p)
    return np.sum((a * np.exp(-b * t) + c - y) ** 2, axis=1)


fit = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000)
a, b, c = fit.x
print(f"a = {a:.4f}, b = {b:.4f}, c = {c:.4f}: squared error {fit.fun:.6f} after {fit.nfev} evaluations")
vectorized = orvanta.minimize(squared_errors, bounds, seed=42, maxfev=20000, vectorized=True)
print("vectorized:", "the same point" if np.array_equal(vectorized.x, fit.x) else vectorized.x)
