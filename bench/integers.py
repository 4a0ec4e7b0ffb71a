"""Mixed-integer problems: orvanta.minimize(..., integrality=mask) against
scipy's differential_evolution(..., integrality=mask) at equal budgets of
evaluations. Half the components are integer (the odd-indexed ones, counting
from 0), and every function is shifted so that its minimum, 0, lies at a
whole-valued point inside the box. Both optimisers call the objective
through a wrapper that counts the calls and checks that each point is whole
where the mask says. Run by bench/integers.sh.

usage: integers.py [--seeds N] [--dimensions 10,20] [--budgets 1000,10000]
                   [--optimizers orvanta,scipy] [--processes N]
--optimizers may also name orvanta-continuous: orvanta with no integer
components, on the same functions."""

import argparse
import math
import multiprocessing
import os
import statistics
import time

import numpy as np
from scipy.optimize import differential_evolution

REACHED = 1e-8  # an error at most this reaches the optimum
SCIPY_POPSIZE = 15  # differential_evolution's default: 15 x D points a generation


def centre(dimension):
    """The minimum of sphere, ellipsoid and Rastrigin: -2, -1, 0, 1, 2, -2, ...
    whole numbers off the box's middle, so that a search drawn to the middle
    gains nothing."""
    return np.arange(dimension) % 5 - 2.0


def sphere(x):
    z = x - centre(len(x))
    return float(z @ z)


def ellipsoid(x):
    """Condition 1e6: the weights go from 1 to 1e6 in equal ratios."""
    z = x - centre(len(x))
    weights = 10.0 ** (6.0 * np.arange(len(x)) / (len(x) - 1))
    return float(weights @ (z * z))


def rastrigin(x):
    """Its minima lie on the whole numbers of z, so on those of x too."""
    z = x - centre(len(x))
    return float(10.0 * len(x) + np.sum(z * z - 10.0 * np.cos(2.0 * math.pi * z)))


def rosenbrock(x):
    """Its minimum is at x = (1, ..., 1)."""
    valley, offset = x[1:] - x[:-1] * x[:-1], 1.0 - x[:-1]
    return float(100.0 * valley @ valley + offset @ offset)


# name -> (function, one component's bounds, the minimum's point for a dimension)
FUNCTIONS = {
    "sphere": (sphere, (-5.0, 5.0), centre),
    "ellipsoid": (ellipsoid, (-5.0, 5.0), centre),
    "rastrigin": (rastrigin, (-5.0, 5.0), centre),
    "rosenbrock": (rosenbrock, (-5.0, 10.0), lambda dimension: np.ones(dimension)),
}


def integer_mask(dimension):
    """True at the odd indices: half the components, spread over the weights."""
    return np.arange(dimension) % 2 == 1


class Counted:
    """The objective as both optimisers see it: counts the calls, and refuses
    a point that is not whole where the mask says, or lies outside the box."""

    def __init__(self, function, bounds, mask):
        self.function, self.mask, self.calls = function, mask, 0
        self.lower, self.upper = np.array(bounds, dtype=float).T

    def __call__(self, x):
        x = np.asarray(x, dtype=float)
        if not np.array_equal(x[self.mask], np.round(x[self.mask])):
            raise ValueError(f"a point not whole at an integer component: {x[self.mask]}")
        if np.any(x < self.lower) or np.any(x > self.upper):
            raise ValueError(f"a point outside the box: {x}")
        self.calls += 1
        return self.function(x)


def scipy_generations(dimension, budget):
    """differential_evolution's maxiter for at most `budget` calls: its first
    population and each generation call the objective popsize x D times."""
    return budget // (SCIPY_POPSIZE * dimension) - 1


def run_scipy(objective, bounds, mask, budget, seed):
    result = differential_evolution(objective, bounds, integrality=mask, popsize=SCIPY_POPSIZE,
                                    maxiter=scipy_generations(len(bounds), budget), tol=0, atol=-1,
                                    polish=False, seed=seed)
    return result.x


def run_orvanta(objective, bounds, mask, budget, seed):
    import orvanta

    return orvanta.minimize(objective, bounds, integrality=mask, maxfev=budget, seed=seed).x


def run_orvanta_continuous(objective, bounds, mask, budget, seed):
    """orvanta on the same function with every component real: the minimum is
    the same point, so this shows what the integer components cost."""
    import orvanta

    return orvanta.minimize(objective, bounds, maxfev=budget, seed=seed).x


OPTIMIZERS = {"orvanta": run_orvanta, "scipy": run_scipy, "orvanta-continuous": run_orvanta_continuous}


def run(task):
    """One run: its error at the point returned, and the calls it made."""
    optimizer, name, dimension, budget, seed = task
    function, box, _ = FUNCTIONS[name]
    bounds = [box] * dimension
    mask = integer_mask(dimension)
    # The continuous runs are held to the box alone.
    objective = Counted(function, bounds, mask if optimizer != "orvanta-continuous" else np.zeros_like(mask))
    x = OPTIMIZERS[optimizer](objective, bounds, mask, budget, seed)
    error = objective(x)  # checks the returned point as well; the minimum is 0
    calls = objective.calls - 1
    if calls > budget:
        raise RuntimeError(f"{optimizer} made {calls} calls on a budget of {budget}")
    return error, calls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeds", type=int, default=25)
    parser.add_argument("--dimensions", default="10,20")
    parser.add_argument("--budgets", default="1000,10000", help="evaluations per dimension")
    parser.add_argument("--optimizers", default="orvanta,scipy")
    parser.add_argument("--processes", type=int, default=len(os.sched_getaffinity(0)))
    arguments = parser.parse_args()
    dimensions = [int(d) for d in arguments.dimensions.split(",")]
    factors = [int(b) for b in arguments.budgets.split(",")]
    optimizers = arguments.optimizers.split(",")
    seeds = range(1, arguments.seeds + 1)

    tasks = [(optimizer, name, dimension, factor * dimension, seed)
             for dimension in dimensions for factor in factors for name in FUNCTIONS
             for optimizer in optimizers for seed in seeds]
    started = time.perf_counter()
    with multiprocessing.Pool(arguments.processes) as pool:
        # The longest runs first, so that the pool does not end on one of them.
        order = sorted(range(len(tasks)), key=lambda k: -tasks[k][3])
        done = pool.map(run, [tasks[k] for k in order], chunksize=1)
    seconds = time.perf_counter() - started
    results = {}
    for k, outcome in zip(order, done):
        results.setdefault(tasks[k][:4], []).append(outcome)

    if "scipy" in optimizers:
        import scipy

        print(f"scipy {scipy.__version__} differential_evolution(integrality=mask, popsize="
              f"{SCIPY_POPSIZE}, maxiter=budget // ({SCIPY_POPSIZE} D) - 1, tol=0, atol=-1, polish=False, seed)")
    if "orvanta" in optimizers:
        import orvanta

        print(f"orvanta {orvanta.__version__} minimize(integrality=mask, maxfev=budget, seed)")
    if "orvanta-continuous" in optimizers:
        import orvanta

        print(f"orvanta-continuous: orvanta {orvanta.__version__} minimize(maxfev=budget, seed), every component "
              f"real (the same minimum)")
    print(f"Integer components: the odd-indexed ones (0-based), D/2 of D. Minimum 0 at x*_i = (i mod 5) - 2 "
          f"on [-5, 5] for sphere, ellipsoid (condition 1e6) and Rastrigin, at x* = 1 on [-5, 10] for "
          f"Rosenbrock. Error: f at the point returned; reached: error <= {REACHED:g}. {arguments.seeds} seeds.")
    for dimension in dimensions:
        for factor in factors:
            budget = factor * dimension
            print()
            print(f"## D = {dimension}, budget {budget} evaluations ({factor} x D)")
            print()
            print("| function | " + " | ".join(f"{o} median error | {o} reached | {o} calls (max)"
                                                for o in optimizers) + " |")
            print("|---|" + "---|---|---|" * len(optimizers))
            for name in FUNCTIONS:
                cells = []
                for optimizer in optimizers:
                    outcomes = results[(optimizer, name, dimension, budget)]
                    errors = [error for error, _ in outcomes]
                    cells += [f"{statistics.median(errors):.3g}",
                              f"{sum(error <= REACHED for error in errors)} of {len(errors)}",
                              f"{max(calls for _, calls in outcomes)}"]
                print(f"| {name} | " + " | ".join(cells) + " |")
    print()
    print(f"{len(tasks)} runs on {arguments.processes} processes in {seconds:.0f} s")


if __name__ == "__main__":
    main()
