"""Driving a run yourself with orvanta.Search: ask for a batch, evaluate it
however you like, tell the values. Halfway, the run is pickled to a file
and loaded again, as it could be across a restart; it ends exactly where
minimize ends."""

import os
import pickle
import tempfile

import orvanta


def rosenbrock(x):
    return float(sum(100 * (x[1:] - x[:-1] ** 2) ** 2 + (1 - x[:-1]) ** 2))


bounds = [(-2, 2)] * 4
search = orvanta.Search(bounds, seed=7, maxfev=40000)
scratch = tempfile.TemporaryDirectory()  # where the pickle goes, removed at the end
saved_path = os.path.join(scratch.name, "search.pickle")
while not search.done:
    points = search.ask()  # shape (S, 4), one row per point
    search.tell([rosenbrock(x) for x in points])
    if search.progress().nit == 500 and search.between_generations:
        with open(saved_path, "wb") as saved:
            pickle.dump(search, saved)
        with open(saved_path, "rb") as saved:
            search = pickle.load(saved)
result = search.result()
scratch.cleanup()
direct = orvanta.minimize(rosenbrock, bounds, seed=7, maxfev=40000)
print(f"f = {result.fun:.3g} at {result.x.round(5)} after {result.nfev} evaluations, {result.nit} generations; "
      f"{'the same as' if result.x.tobytes() == direct.x.tobytes() else 'NOT the same as'} minimize")
