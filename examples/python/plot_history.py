"""Plots how a run went: minimize with history=True keeps, per generation,
the evaluations made, the best value and the shaped strategy's step size
sigma; this draws the best value and sigma against the evaluations, for the
20-dimensional Rosenbrock function, into history.png (or the file named
on the command line). Needs matplotlib (Debian's python3-matplotlib)."""

import sys

import matplotlib

matplotlib.use("Agg")  # draws to a file, with no display
import matplotlib.pyplot as plt  # noqa: E402

import orvanta  # noqa: E402


def rosenbrock(x):
    return float(sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))


result = orvanta.minimize(rosenbrock, [(-5, 5)] * 20, seed=3, maxfev=60000, history=True)
history = result.history
figure, value = plt.subplots(figsize=(8, 4.5))
value.semilogy(history["nfev"], history["fun"], label="best value")
value.semilogy(history["nfev"], history["sigma"], label="sigma (a fraction of the widths)")
value.set_xlabel("evaluations")
value.set_title("Rosenbrock, 20 dimensions, seed 3")
value.grid(True, which="major")
value.legend()
path = sys.argv[1] if len(sys.argv) > 1 else "history.png"
figure.savefig(path, dpi=100, bbox_inches="tight")
print(f"{len(history['nit'])} generations, best value {result.fun:.3g} after {result.nfev} evaluations; "
      f"drawn in {path}")
