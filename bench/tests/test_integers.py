"""The mixed-integer benchmark's problems and its budget for scipy: each
minimum is where the tables say, and differential_evolution stays within
the budget it is given while using nearly all of it."""

import sys
from pathlib import Path

import numpy as np
import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # the benchmark's own module
import integers  # noqa: E402


@pytest.mark.parametrize("name", sorted(integers.FUNCTIONS))
@pytest.mark.parametrize("dimension", [10, 20])
def test_the_minimum_is_zero_at_a_whole_point_in_the_box_and_nowhere_lower(name, dimension):
    function, (low, high), minimum = integers.FUNCTIONS[name]
    best = minimum(dimension)
    assert np.array_equal(best, np.round(best)) and np.all((low <= best) & (best <= high))
    assert function(best) == 0
    # Every neighbour on the lattice, and a small step of any component, is worse.
    for k in range(dimension):
        for step in (-1.0, 1.0, -1e-3, 1e-3):
            x = best.copy()
            x[k] += step
            if low <= x[k] <= high:
                assert function(x) > 0, (k, step)
    # No point of the box goes below the minimum.
    points = np.random.default_rng(7).uniform(low, high, (2000, dimension))
    assert min(function(x) for x in points) > 0


def test_the_counted_objective_refuses_a_fraction_where_the_mask_says_integer():
    objective = integers.Counted(integers.sphere, [(-5, 5)] * 4, integers.integer_mask(4))
    objective(np.array([0.5, 1.0, -0.25, 3.0]))
    with pytest.raises(ValueError, match="not whole"):
        objective(np.array([0.0, 1.5, 0.0, 3.0]))
    with pytest.raises(ValueError, match="outside"):
        objective(np.array([5.5, 1.0, 0.0, 3.0]))
    assert objective.calls == 1


@pytest.mark.parametrize("dimension, budget", [(10, 1000), (10, 2345), (20, 4000), (3, 500)])
def test_differential_evolution_makes_at_most_the_budget_of_calls_and_nearly_all_of_it(dimension, budget):
    bounds = [(-5.0, 5.0)] * dimension
    mask = integers.integer_mask(dimension)
    objective = integers.Counted(integers.sphere, bounds, mask)
    integers.run_scipy(objective, bounds, mask, budget, seed=3)
    assert budget - integers.SCIPY_POPSIZE * dimension < objective.calls <= budget



@pytest.mark.parametrize("optimizer", sorted(integers.OPTIMIZERS))
def test_each_optimizer_runs_within_the_budget_on_whole_values(optimizer):
    # run() raises when a point is not whole where the mask says, lies outside
    # the box, or the calls exceed the budget.
    error, calls = integers.run((optimizer, "rosenbrock", 6, 1200, 5))
    assert 1200 - integers.SCIPY_POPSIZE * 6 < calls <= 1200
    assert error >= 0
