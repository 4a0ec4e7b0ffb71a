#!/usr/bin/python3
"""scipy's differential_evolution on the five CEC 2006 problems of
bench/cec2006.hpp, for bench/constraints.sh.

  constraints_scipy.py points
      f and g at the same fixed points as `constraints_bench points`, in its
      format, for the shell to compare line by line
  constraints_scipy.py run PROBLEM BUDGET FIRST-LAST [TOL]
      one line per seed FIRST..LAST in constraints_bench's run format: problem,
      scipy-de (scipy-de-tol0 with TOL 0), budget, seed, objective calls,
      constraint calls, 1, the point

The definitions are cec2006.hpp's, written in the same order of operations,
so that both sides compute the same doubles. differential_evolution runs with
its defaults except: the constraints as one NonlinearConstraint(g, -inf, 0),
polish=False (the polish is a local search after the last generation, outside
the budget), seed, tol when TOL is given (0: no convergence stop, so that the
run goes on to the budget), and a stop within the budget. Its calls of the
objective and of the constraints are counted as they are made.

Every point it evaluates has its constraints evaluated, and only the feasible
ones their objective, so the constraint calls are the ones the budget bounds.
They are not a fixed number a generation: the first population takes two per
point, and a generation one or two per point (two while no point is
feasible). So maxiter is the most generations of one call per point that fit,
and a callback ends the run after the generation past which another
generation of two calls per point would not fit.
"""

import math
import sys

import numpy as np
from scipy.optimize import NonlinearConstraint, differential_evolution


def g04(x):
    x1, x2, x3, x4, x5 = x
    u = 85.334407 + 0.0056858 * x2 * x5 + 0.0006262 * x1 * x4 - 0.0022053 * x3 * x5
    v = 80.51249 + 0.0071317 * x2 * x5 + 0.0029955 * x1 * x2 + 0.0021813 * x3 * x3
    w = 9.300961 + 0.0047026 * x3 * x5 + 0.0012547 * x1 * x3 + 0.0019085 * x3 * x4
    g = [u - 92, -u, v - 110, -v + 90, w - 25, -w + 20]
    return 5.3578547 * x3 * x3 + 0.8356891 * x1 * x5 + 37.293239 * x1 - 40792.141, g


def g06(x):
    x1, x2 = x
    g = [-(x1 - 5) * (x1 - 5) - (x2 - 5) * (x2 - 5) + 100,
         (x1 - 6) * (x1 - 6) + (x2 - 5) * (x2 - 5) - 82.81]
    return (x1 - 10) * (x1 - 10) * (x1 - 10) + (x2 - 20) * (x2 - 20) * (x2 - 20), g


def g07(x):
    x1, x2, x3, x4, x5, x6, x7, x8, x9, x10 = x
    g = [-105 + 4 * x1 + 5 * x2 - 3 * x7 + 9 * x8,
         10 * x1 - 8 * x2 - 17 * x7 + 2 * x8,
         -8 * x1 + 2 * x2 + 5 * x9 - 2 * x10 - 12,
         3 * (x1 - 2) * (x1 - 2) + 4 * (x2 - 3) * (x2 - 3) + 2 * x3 * x3 - 7 * x4 - 120,
         5 * x1 * x1 + 8 * x2 + (x3 - 6) * (x3 - 6) - 2 * x4 - 40,
         x1 * x1 + 2 * (x2 - 2) * (x2 - 2) - 2 * x1 * x2 + 14 * x5 - 6 * x6,
         0.5 * (x1 - 8) * (x1 - 8) + 2 * (x2 - 4) * (x2 - 4) + 3 * x5 * x5 - x6 - 30,
         -3 * x1 + 6 * x2 + 12 * (x9 - 8) * (x9 - 8) - 7 * x10]
    f = (x1 * x1 + x2 * x2 + x1 * x2 - 14 * x1 - 16 * x2 + (x3 - 10) * (x3 - 10)
         + 4 * (x4 - 5) * (x4 - 5) + (x5 - 3) * (x5 - 3) + 2 * (x6 - 1) * (x6 - 1) + 5 * x7 * x7
         + 7 * (x8 - 11) * (x8 - 11) + 2 * (x9 - 10) * (x9 - 10) + (x10 - 7) * (x10 - 7) + 45)
    return f, g


def g09(x):
    x1, x2, x3, x4, x5, x6, x7 = x
    x2sq, x3sq, x5sq, x7sq = x2 * x2, x3 * x3, x5 * x5, x7 * x7
    g = [-127 + 2 * x1 * x1 + 3 * x2sq * x2sq + x3 + 4 * x4 * x4 + 5 * x5,
         -282 + 7 * x1 + 3 * x2 + 10 * x3sq + x4 - x5,
         -196 + 23 * x1 + x2sq + 6 * x6 * x6 - 8 * x7,
         4 * x1 * x1 + x2sq - 3 * x1 * x2 + 2 * x3sq + 5 * x6 - 11 * x7]
    f = ((x1 - 10) * (x1 - 10) + 5 * (x2 - 12) * (x2 - 12) + x3sq * x3sq
         + 3 * (x4 - 11) * (x4 - 11) + 10 * x5sq * x5sq * x5sq + 7 * x6 * x6 + x7sq * x7sq
         - 4 * x6 * x7 - 10 * x6 - 8 * x7)
    return f, g


def g10(x):
    x1, x2, x3, x4, x5, x6, x7, x8 = x
    g = [-1 + 0.0025 * (x4 + x6),
         -1 + 0.0025 * (x5 + x7 - x4),
         -1 + 0.01 * (x8 - x5),
         -x1 * x6 + 833.33252 * x4 + 100 * x1 - 83333.333,
         -x2 * x7 + 1250 * x5 + x2 * x4 - 1250 * x4,
         -x3 * x8 + 1250000 + x3 * x5 - 2500 * x5]
    return x1 + x2 + x3, g


# name: (evaluate, box, best point x*)
PROBLEMS = {
    "g04": (g04, [(78, 102), (33, 45), (27, 45), (27, 45), (27, 45)],
            [78, 33, 29.9952560256815985, 45, 36.7758129057882073]),
    "g06": (g06, [(13, 100), (0, 100)], [14.09500000000000064, 0.8429607892154795668]),
    "g07": (g07, [(-10, 10)] * 10,
            [2.17199634142692, 2.3636830416034, 8.77392573913157, 5.09598443745173,
             0.990654756560493, 1.43057392853463, 1.32164415364306, 9.82872576524495,
             8.2800915887356, 8.3759266477347]),
    "g09": (g09, [(-10, 10)] * 7,
            [2.33049935147405174, 1.95137236847114592, -0.477541399510615805,
             4.36572624923625874, -0.624486959100388983, 1.03813099410962173,
             1.5942266780671519]),
    "g10": (g10, [(100, 10000), (1000, 10000), (1000, 10000)] + [(10, 1000)] * 5,
            [579.306685017979589, 1359.97067807935605, 5109.97065743133317,
             182.01769963061534, 295.601173702746792, 217.982300369384632,
             286.41652592786852, 395.601173702746735]),
}


def check_points(box, best):
    """x*, the box's centre and two points at uneven fractions of each width,
    as constraints_bench computes them."""
    points = [list(best)]
    for shift in (0.5, 0.13, 0.71):
        points.append([low + (0.5 if shift == 0.5 else math.fmod(shift * (i + 1), 1.0))
                       * (high - low) for i, (low, high) in enumerate(box)])
    return points


def number(value):
    """A double as C's %.17g writes it."""
    return "%.17g" % value


def points():
    for name, (evaluate, box, best) in PROBLEMS.items():
        for k, x in enumerate(check_points(box, best)):
            f, g = evaluate([float(v) for v in x])
            print(name, k, " ".join(number(v) for v in [f] + g))


def run(name, budget, seeds, tol=None):
    evaluate, box, _ = PROBLEMS[name]
    population = 15 * len(box)  # differential_evolution's default popsize times n
    maxiter = (budget - 2 * population - 1) // population
    if maxiter < 0:
        sys.exit(f"constraints_scipy.py: a budget of {budget} is less than a first population")
    solver = "scipy-de" if tol is None else "scipy-de-tol%g" % tol
    tolerance = {} if tol is None else {"tol": tol}
    for seed in seeds:
        calls = {"f": 0, "g": 0}

        def within_budget(xk, convergence):
            return calls["g"] + 2 * population > budget

        def objective(x):
            calls["f"] += 1
            return evaluate(x.tolist())[0]

        def constraints(x):
            calls["g"] += 1
            return np.array(evaluate(x.tolist())[1])

        result = differential_evolution(
            objective, box, maxiter=maxiter, polish=False, seed=seed, callback=within_budget,
            constraints=NonlinearConstraint(constraints, -np.inf, 0), **tolerance)
        print(name, solver, budget, seed, calls["f"], calls["g"], 1,
              " ".join(number(v) for v in result.x), flush=True)


def main(args):
    if args == ["points"]:
        points()
    elif len(args) in (4, 5) and args[0] == "run" and args[1] in PROBLEMS:
        first, last = (int(end) for end in args[3].split("-"))
        run(args[1], int(args[2]), range(first, last + 1), *(float(tol) for tol in args[4:]))
    else:
        sys.exit("usage: constraints_scipy.py points | run PROBLEM BUDGET FIRST-LAST [TOL]")


if __name__ == "__main__":
    main(sys.argv[1:])
