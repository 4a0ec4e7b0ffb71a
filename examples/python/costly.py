"""The decay fit of examples/python/stops.py as if each evaluation were a
costly simulation: how many evaluations reach the fit's target with and
without surrogate=True, which evaluates only the foragers a model of the
points evaluated so far ranks best."""

import orvanta
from stops import bounds, squared_error

for surrogate in (False, True):
    fit = orvanta.minimize(squared_error, bounds, seed=42, maxfev=20000, ftarget=0.0007825,
                           surrogate=surrogate)
    print(f"surrogate={surrogate}: squared error {fit.fun:.7f} after {fit.nfev} evaluations, status {fit.status}")
