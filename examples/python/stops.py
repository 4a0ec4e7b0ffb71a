"""Ends the decay fit of examples/python/fit_decay.py early: once the best
squared error has improved by less than atol over a window of 1000
evaluations, and once it reaches a target. The objective computes with
math.exp, whose bits do not depend on the processor, so the counts printed
hold on every machine; examples/python/costly.py takes the objective from
here."""

import math

import orvanta

t = [0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0]
y = [4.52, 3.31, 2.47, 1.90, 1.49, 1.00, 0.73, 0.56]
bounds = [(0, 10), (0.01, 5), (-1, 1)]  # a, b, c


def squared_error(p):
    a, b, c = p
    return sum((a * math.exp(-b * ti) + c - yi) ** 2 for ti, yi in zip(t, y))


def main():
    full = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000)
    print(f"the whole budget: squared error {full.fun:.9f} after {full.nfev} evaluations")
    early = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000, atol=1e-9, tolerance_window=1000)
    print(f"atol=1e-9: squared error {early.fun:.9f} after {early.nfev} evaluations, status {early.status}")
    print(f"the two fits differ by at most {max(abs(early.x - full.x)):.0e}")
    target = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000, ftarget=0.00079)
    print(f"ftarget=0.00079: squared error {target.fun:.6f} after {target.nfev} evaluations, status {target.status}")


if __name__ == "__main__":
    main()
