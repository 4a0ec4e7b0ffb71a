"""orvanta.minimize and maximize: repeatable runs, every way of evaluating a
batch giving the same result (and really running elsewhere), maximize as
minimize of the negation, the callback, NaN, the checkpoint, and the
errors."""

import math
import multiprocessing
import os
import subprocess
import sys
import time
import types

import numpy as np
import pytest
from scipy.optimize import Bounds, OptimizeResult

import orvanta
from objectives import BOX, Recorded, negated_rosenbrock, rosenbrock, rosenbrock_columns

BOUNDS = [BOX] * 4


def same(a, b):
    return a.x.tobytes() == b.x.tobytes() and (a.fun, a.nfev, a.nit) == (b.fun, b.nfev, b.nit)


def test_the_result_is_a_scipy_result_of_the_best_point():
    calls = []

    def counted(x):
        calls.append(x.copy())
        return rosenbrock(x)

    result = orvanta.minimize(counted, Bounds([BOX[0]] * 4, [BOX[1]] * 4), seed=1, maxfev=3333)
    assert isinstance(result, OptimizeResult)
    assert result.x.shape == (4,) and result.x.dtype == np.float64
    assert type(result.fun) is float and result.fun == rosenbrock(result.x)
    assert result.nfev == len(calls) == 3333
    assert result.success and result.status == 0 and "budget" in result.message
    assert result.nit > 0
    assert min(rosenbrock(x) for x in calls) == result.fun
    assert all(np.all(x >= BOX[0]) and np.all(x <= BOX[1]) for x in calls)


def test_the_same_seed_gives_the_same_result_and_another_seed_another():
    first = orvanta.minimize(rosenbrock, BOUNDS, seed=5, maxfev=4000)
    assert same(first, orvanta.minimize(rosenbrock, BOUNDS, seed=5, maxfev=4000))
    assert first.x.tobytes() != orvanta.minimize(rosenbrock, BOUNDS, seed=6, maxfev=4000).x.tobytes()


def test_covariance_reaches_the_engine_automatic_being_full_at_this_dimension():
    def run(covariance):
        return orvanta.minimize(rosenbrock, BOUNDS, seed=5, maxfev=4000, covariance=covariance)
    full = run("full")
    assert same(full, run("automatic"))
    assert full.x.tobytes() != run("diagonal").x.tobytes()


def test_the_surrogate_reaches_the_engine_and_saves_evaluations_on_a_quadratic():
    def ellipsoid(x):
        return float(sum(10 ** (3 * k / 3) * v * v for k, v in enumerate(x)))

    def run(**options):
        return orvanta.minimize(ellipsoid, BOUNDS, seed=2, maxfev=20000, ftarget=1e-8, **options)
    plain, modelled = run(), run(surrogate=True)
    assert plain.status == modelled.status == 4
    assert modelled.nfev < plain.nfev / 2
    assert same(modelled, run(surrogate=True, threads=2))


def test_without_a_seed_each_run_draws_its_own():
    a = orvanta.minimize(rosenbrock, BOUNDS, maxfev=500)
    b = orvanta.minimize(rosenbrock, BOUNDS, maxfev=500)
    assert a.x.tobytes() != b.x.tobytes()


@pytest.mark.parametrize("options, status, said", [
    (dict(ftarget=1e-3), 4, "reached ftarget"),
    (dict(atol=1e-9, tolerance_window=500), 5, "improved by less than the tolerance"),
    (dict(tol=1e-3), 5, "improved by less than the tolerance"),
])
def test_stops_before_the_budget_say_which_and_are_the_engines(options, status, said):
    result = orvanta.minimize(rosenbrock, BOUNDS, seed=3, maxfev=10**6, **options)
    assert result.success and result.status == status and said in result.message
    assert result.nfev < 10**6
    if "ftarget" in options:
        assert result.fun <= options["ftarget"]
    again = orvanta.Search(BOUNDS, seed=3, maxfev=10**6, **options)
    while not again.done:
        again.tell([rosenbrock(x) for x in again.ask()])
    assert same(result, again.result())


def test_maxtime_ends_the_run_with_a_prefix_of_the_run_without_it():
    def slow(x):
        time.sleep(2e-4)
        return rosenbrock(x)

    cut = orvanta.minimize(slow, BOUNDS, seed=4, maxfev=10**6, maxtime=0.05)
    assert cut.success and cut.status == 6 and "maxtime" in cut.message
    plain = orvanta.Search(BOUNDS, seed=4, maxfev=10**6)
    while plain.progress().nfev < cut.nfev:
        plain.tell([rosenbrock(x) for x in plain.ask()])
    assert same(cut, plain.result())


def test_x0_is_the_first_point_evaluated_and_sigma0_the_first_sites_step():
    x0 = [0.5, -1.0, 2.0, 1.5]
    for sigma0 in (1e-6, [1e-6, 2e-6, 1e-6, 3e-6], None):
        points = []

        def recorded(x):
            points.append(x.copy())
            return rosenbrock(x)

        result = orvanta.minimize(recorded, BOUNDS, seed=2, maxfev=300, x0=np.array(x0), sigma0=sigma0)
        assert points[0].tolist() == x0
        assert result.nfev == 300
        if sigma0 is not None:  # the first site's foragers, after the first population, lie around x0
            assert all(np.max(np.abs(p - x0)) < 1e-4 for p in points[10:18])
    search = orvanta.Search(BOUNDS, seed=2, x0=x0, sigma0=0.01)
    assert search.options()["x0"] == x0 and search.options()["sigma0"] == [0.01]
    assert orvanta.Search.load(search.saved()).options()["x0"] == x0


def test_disp_prints_progress_and_history_keeps_every_generation(capsys):
    seen = []
    result = orvanta.minimize(rosenbrock, BOUNDS, seed=8, maxfev=3000, disp=True, history=True,
                              callback=lambda p: seen.append((p.nit, p.nfev, p.fun, p.sigma)))
    lines = capsys.readouterr().err.splitlines()
    assert lines[0].split() == ["generation", "evaluations", "best", "value", "sigma"]
    shown = [int(line.split()[0]) for line in lines[1:-1]]
    assert shown[:5] == [0, 1, 2, 3, 4] and shown[-1] == max(g for g in shown if g % 10 == 0 and g >= 10)
    assert lines[-1].startswith("orvanta: the evaluation budget is spent") and "3000 evaluations" in lines[-1]
    history = result.history
    assert list(history) == ["nit", "nfev", "fun", "sigma"]
    assert [tuple(row) for row in zip(*(history[k].tolist() for k in history))] == seen
    assert history["nit"].tolist() == list(range(result.nit + 1)) and history["sigma"][1] > 0
    assert "history" not in orvanta.minimize(rosenbrock, BOUNDS, seed=8, maxfev=300)


def test_a_numpy_generator_seeds_the_run_with_a_draw_of_its_own():
    drawn = int(np.random.default_rng(12).integers(0, 2**64, dtype=np.uint64))
    by_generator = orvanta.minimize(rosenbrock, BOUNDS, seed=np.random.default_rng(12), maxfev=500)
    assert same(by_generator, orvanta.minimize(rosenbrock, BOUNDS, seed=drawn, maxfev=500))


def test_init_points_are_evaluated_first_after_x0():
    points = []

    def recorded(x):
        points.append(x.tolist())
        return rosenbrock(x)

    init = np.array([[1.0, 1.0, 1.0, 1.0], [0.0, 0.5, 0.0, 0.5]])
    result = orvanta.minimize(recorded, BOUNDS, seed=3, maxfev=500, x0=[2, 2, 2, 2], init=init)
    assert points[:3] == [[2, 2, 2, 2]] + init.tolist() and result.fun == 0
    with pytest.raises(ValueError, match=r"init must hold whole points of 4 components, got 6 values"):
        orvanta.minimize(rosenbrock, BOUNDS, init=[[1, 2, 3], [1, 2, 3]])


def test_ftarget_none_is_no_target():
    result = orvanta.minimize(rosenbrock, BOUNDS, seed=1, maxfev=2000, ftarget=None)
    assert result.nfev == 2000 and result.status == 0


def test_a_generation_cap_ends_the_run():
    result = orvanta.minimize(rosenbrock, BOUNDS, seed=1, maxfev=10**6, generation_count=12)
    assert result.nit == 12 and result.success and "generation" in result.message
    assert result.nfev < 10**6


@pytest.fixture(scope="module")
def reference():
    return orvanta.minimize(rosenbrock, BOUNDS, seed=3, maxfev=2000)


def test_vectorized_gives_the_same_result_with_one_call_per_batch(reference):
    shapes = []

    def columns(x):
        shapes.append(x.shape)
        return rosenbrock_columns(x)

    assert same(orvanta.minimize(columns, BOUNDS, seed=3, maxfev=2000, vectorized=True), reference)
    assert all(rows == 4 for rows, _ in shapes) and sum(s for _, s in shapes) == 2000


def test_threads_give_the_same_result(reference):
    assert same(orvanta.minimize(rosenbrock, BOUNDS, seed=3, maxfev=2000, threads=3), reference)


@pytest.mark.parametrize("workers", ["pool of 2", "Pool(2).map"])
def test_process_workers_give_the_same_result_from_other_processes(reference, tmp_path, workers):
    objective = Recorded(tmp_path)
    if workers == "pool of 2":
        result = orvanta.minimize(objective, BOUNDS, seed=3, maxfev=2000, workers=2)
    else:
        with multiprocessing.Pool(2) as pool:
            result = orvanta.minimize(objective, BOUNDS, seed=3, maxfev=2000, workers=pool.map)
    assert same(result, reference)
    calls = objective.calls_by_process()
    assert os.getpid() not in calls and len(calls) == 2 and sum(calls.values()) == 2000


def test_a_pool_of_more_workers_than_usable_cpus_is_capped_there(tmp_path):
    # Each process costs tens of MiB: a count far above the CPUs this process
    # may run on must not start that many.
    objective = Recorded(tmp_path)
    usable = os.sched_getaffinity(0)
    os.sched_setaffinity(0, sorted(usable)[:2])
    try:
        result = orvanta.minimize(objective, BOUNDS, seed=3, maxfev=600, workers=64)
    finally:
        os.sched_setaffinity(0, usable)
    assert result.nfev == 600 and len(objective.calls_by_process()) <= min(2, len(usable))


def test_threads_are_capped_at_the_usable_cpus(monkeypatch):
    sizes = []

    class Pool(orvanta._optimize.ThreadPoolExecutor):
        def __init__(self, size):
            sizes.append(size)
            super().__init__(size)

    monkeypatch.setattr(orvanta._optimize, "ThreadPoolExecutor", Pool)
    monkeypatch.setattr(orvanta._optimize.os, "sched_getaffinity", lambda pid: {0, 1, 2})
    orvanta.minimize(lambda x: float(x @ x), BOUNDS, seed=3, maxfev=300, threads=64)
    monkeypatch.setattr(orvanta._optimize.os, "sched_getaffinity", lambda pid: {5})
    orvanta.minimize(lambda x: float(x @ x), BOUNDS, seed=3, maxfev=300, threads=64)
    assert sizes == [3]  # one usable CPU: evaluated on the calling thread


@pytest.fixture
def dask_client(monkeypatch):
    distributed = pytest.importorskip("distributed")
    # The workers are new processes: they import the objectives by name.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([os.path.dirname(__file__), os.environ.get("PYTHONPATH", "")]))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  scheduler_port=0) as cluster, distributed.Client(cluster) as client:
        yield client


def test_dask_workers_give_the_same_result_from_other_processes(reference, tmp_path, dask_client):
    objective = Recorded(tmp_path)
    result = orvanta.minimize(objective, BOUNDS, seed=3, maxfev=2000, workers=orvanta.dask_workers(dask_client))
    assert same(result, reference)
    calls = objective.calls_by_process()
    assert os.getpid() not in calls and len(calls) == 2 and sum(calls.values()) == 2000


@pytest.mark.parametrize("strategy", orvanta.STRATEGIES)
def test_maximize_finds_the_point_of_minimize_of_the_negation(strategy):
    low = orvanta.minimize(rosenbrock, BOUNDS, seed=8, maxfev=3000, strategy=strategy)
    high = orvanta.maximize(negated_rosenbrock, BOUNDS, seed=8, maxfev=3000, strategy=strategy)
    assert high.x.tobytes() == low.x.tobytes() and high.fun == -low.fun
    assert high.fun == negated_rosenbrock(high.x)


def test_a_callback_sees_each_generation_and_stops_the_run_when_it_returns_true():
    seen, calls = [], []

    def counted(x):
        calls.append(1)
        return rosenbrock(x)

    def callback(progress):
        seen.append(progress)
        assert progress.fun == rosenbrock(progress.x) and progress.nfev == len(calls)
        return True if progress.nit == 5 else None

    result = orvanta.minimize(counted, BOUNDS, seed=2, maxfev=10**6, callback=callback)
    assert [p.nit for p in seen] == [0, 1, 2, 3, 4, 5]
    assert not result.success and "callback" in result.message
    assert result.nit == 5 and result.nfev == len(calls) == seen[-1].nfev
    assert result.fun == seen[-1].fun
    # Returning nothing goes on to the end.
    assert orvanta.minimize(rosenbrock, BOUNDS, seed=2, maxfev=500, callback=lambda p: None).success


def test_a_callback_sees_what_ended_the_last_site():
    ended = []
    orvanta.minimize(rosenbrock, BOUNDS, seed=2, maxfev=20000, callback=lambda p: ended.append(p.last_site_stop))
    assert ended[0] == "none"
    assert set(ended) - {"none"} <= {"NoEffectCoord", "TolX", "NoEffectAxis", "ConditionCov", "TolUpSigma",
                                     "TolFlatFitness", "TolStagnation"}
    assert set(ended) != {"none"}, "no site ended in 20000 evaluations"


def test_nan_ranks_below_every_number_also_when_it_comes_first():
    calls = []

    def nan_first(x):
        calls.append(1)
        return math.nan if len(calls) <= 15 else rosenbrock(x)

    result = orvanta.minimize(nan_first, BOUNDS, seed=4, maxfev=1000)
    assert not math.isnan(result.fun) and result.fun == rosenbrock(result.x)

    first = []

    def all_nan(x):
        first.append(x.copy())
        return math.nan

    result = orvanta.minimize(all_nan, BOUNDS, seed=4, maxfev=100)
    assert math.isnan(result.fun) and result.x.tobytes() == first[0].tobytes()


def test_a_run_whose_every_value_is_nan_is_no_success():
    result = orvanta.minimize(lambda x: math.nan, BOUNDS, seed=1, maxfev=200)
    assert math.isnan(result.fun) and result.nfev == 200
    assert (result.success, result.status, result.message) == (
        False, 3, "orvanta: no value of the objective was a number")


def test_a_stopped_run_goes_on_from_its_checkpoint_to_the_uninterrupted_result(tmp_path):
    checkpoint = tmp_path / "run.state"
    whole = orvanta.minimize(rosenbrock, BOUNDS, seed=6, maxfev=3000)
    stopped = orvanta.minimize(rosenbrock, BOUNDS, seed=6, maxfev=3000, checkpoint=checkpoint,
                               callback=lambda p: p.nit == 20)
    assert stopped.nit == 20 and checkpoint.exists()
    calls = []

    def counted(x):
        calls.append(1)
        return rosenbrock(x)

    resumed = orvanta.minimize(counted, BOUNDS, seed=6, maxfev=3000, checkpoint=checkpoint)
    assert same(resumed, whole) and len(calls) == 3000 - stopped.nfev
    # What differs is named as Python names it.
    for other, named in [(dict(seed=7), r"seed \(6, not 7\)"), (dict(scout_count=4), r"scout_count \(10, not 4\)"),
                         (dict(bounds=BOUNDS[:-1] + [(-5, 6)]), r"bounds\[3\] \(-3, 4, not -5, 6\)")]:
        call = dict(bounds=BOUNDS, seed=6, maxfev=3000, checkpoint=checkpoint)
        call.update(other)
        with pytest.raises(RuntimeError, match=f"was written by a run with another {named}"):
            orvanta.minimize(rosenbrock, call.pop("bounds"), **call)


def failing(x):
    raise KeyError("no such model")


def test_an_exception_of_the_objective_propagates_as_it_is():
    with pytest.raises(KeyError, match="no such model") as raised:
        orvanta.minimize(failing, BOUNDS, seed=1)
    assert raised.traceback[-1].name == "failing"


def scipy_bounds(lb, ub):
    """What box_of reads of a scipy.optimize.Bounds, without scipy."""
    return types.SimpleNamespace(lb=lb, ub=ub)


@pytest.mark.parametrize("arguments, error, message", [
    (dict(bounds=[(1, 0)]), ValueError, r"bounds\[0\] must have low <= high"),
    (dict(bounds=[(2, 2), (3, 3)]), ValueError, r"box must have a component that is not fixed"),
    (dict(integrality=[True]), ValueError, r"integrality must have one value per component of the bounds \(4\), got 1"),
    (dict(integrality=["yes", "no", "no", "no"]), TypeError, r"integrality must be a vector of bools"),
    (dict(bounds=[(0, 1), (0.2, 0.7)], integrality=[False, True]), ValueError,
     r"bounds\[1\] is an integer but holds no whole number"),
    (dict(bounds=[]), ValueError, "at least one"),
    (dict(bounds=[(0, math.inf)]), ValueError, "finite"),
    (dict(bounds=[(-1e308, 1e308)]), ValueError, "finite width"),
    (dict(bounds=[(0, 1, 2)]), ValueError, "pairs"),
    (dict(bounds=[("a", "b")]), TypeError, r"bounds\[0\] must be real numbers, got str 'a'"),
    (dict(bounds=[(0, 1), ("0", "1")]), TypeError, r"bounds\[1\] must be real numbers, got str '0'"),
    (dict(bounds=[(False, True)]), TypeError, r"bounds\[0\] must be real numbers, got bool False"),
    (dict(bounds=[(-10**400, 10**400)]), ValueError, r"bounds\[0\] must be finite .*got int -1000"),
    (dict(bounds=scipy_bounds([0, 0], [1, 1, 1])), ValueError, "lb has 2 components and bounds.ub 3"),
    (dict(bounds=scipy_bounds(0, 1)), ValueError, "of two scalars, which gives no dimension"),
    (dict(fun=lambda x: 10**400), TypeError, "a float holds, got int 1000"),
    (dict(workers=lambda f, points: None), TypeError, "workers .*<lambda> returned NoneType None, not the values "
                                                      "of the 10 points"),
    (dict(maxfev=0), ValueError, "maxfev must be at least 1"),
    (dict(maxfev=2.5), ValueError, "maxfev must be an integer"),
    (dict(scout_count=2.5), ValueError, "scout_count must be an integer"),
    (dict(forager_count="3"), ValueError, "forager_count must be an integer"),
    (dict(abandon_after=True), ValueError, "abandon_after must be an integer"),
    (dict(random_scout_count=-1), ValueError, "random_scout_count must be at least 0"),
    (dict(forager_radius=0), ValueError, "forager_radius must be positive"),
    (dict(initial_patch_size=math.nan), ValueError, "initial_patch_size must be positive"),
    (dict(strategy="greedy"), ValueError, "strategy must be"),
    (dict(popsize=1), ValueError, r"^orvanta: popsize must be 0 \(the default, 4 \+ 3 ln n\) or at least 2, got 1$"),
    (dict(strategy="adaptive", popsize=8), ValueError, "popsize is not read by the adaptive strategy"),
    (dict(forager_radius=0.2), ValueError, "^orvanta: forager_radius is not read by the shaped strategy, which reads "
                                           "scout_count, random_scout_count, initial_patch_size, sigma0, popsize, covariance and "
                                           "surrogate, got 0.2$"),
    (dict(surrogate=1), TypeError, "^orvanta: surrogate must be True or False, got int 1$"),
    (dict(strategy="classic", surrogate=True), ValueError, "^orvanta: surrogate is not read by the classic strategy"),
    (dict(bounds=[BOX] * 201, surrogate=True), ValueError,
     "^orvanta: surrogate takes at most 200 components, not 201, got True$"),
    (dict(covariance="sparse"), ValueError,
     "^orvanta: covariance must be one of 'automatic', 'full', 'diagonal', got 'sparse'$"),
    (dict(covariance=2), ValueError, "^orvanta: covariance must be one of 'automatic', 'full', 'diagonal', got 2$"),
    (dict(strategy="adaptive", covariance="full"), ValueError, "^orvanta: covariance is not read by the adaptive strategy"),
    (dict(strategy="classic", abandon_after=3), ValueError, "abandon_after is not read by the classic strategy"),
    (dict(checkpoint_interval=-1), ValueError, "checkpoint_interval must be a finite number"),
    (dict(seed=-1), ValueError, "seed must be at least 0"),
    (dict(seed=2**64), ValueError, "seed must be at most"),
    (dict(workers=0), ValueError, "workers must be at least 1"),
    (dict(workers=1.5), ValueError, "workers must be an integer"),
    (dict(workers=2, threads=2), ValueError, "not both"),
    (dict(maxfev=10, evaluation_budget=10), TypeError, "not both"),
    (dict(colour="blue"), TypeError, "unknown option 'colour'; the options are maxfev, seed, strategy, .*, "
                                     "ftarget, tol, atol, tolerance_window, threads, checkpoint, "
                                     "checkpoint_interval, maxtime, disp, history, constraints$"),
    (dict(tol=-1e-3), ValueError, "tol must be finite, 0 or more, got -0.001"),
    (dict(atol=math.inf), ValueError, "atol must be finite, 0 or more, got inf"),
    (dict(tolerance_window=-1), ValueError, "tolerance_window must be at least 0"),
    (dict(ftarget="low"), ValueError, "ftarget must be a real number"),
    (dict(maxtime=-1), ValueError, "maxtime must be a finite number of seconds"),
    (dict(disp="yes"), TypeError, "disp must be True or False"),
    (dict(x0=[0, 0]), ValueError, r"x0 must have one value per component of the box \(4\), got \[0, 0\]"),
    (dict(x0=[0, 0, 9, 0]), ValueError, r"x0\[2\] must lie within its bounds \[-3, 4\], got 9"),
    (dict(x0="0000"), TypeError, "x0 must be a vector of real numbers"),
    (dict(sigma0=[0.1, 0.1]), ValueError, "sigma0 must be one fraction of each width or one step per component"),
    (dict(sigma0=0), ValueError, "sigma0 must hold positive, finite values"),
    (dict(strategy="adaptive", sigma0=0.1), ValueError, "sigma0 is not read by the adaptive strategy"),
    (dict(fun=lambda x: 1.0, workers=2), TypeError, "must pickle, and .*<lambda> does not .*module level.*threads=N"),
    (dict(fun="rosenbrock"), TypeError, "objective must be callable"),
    (dict(fun=lambda x: "1.5"), TypeError, "must return a real number, got str '1.5'"),
    (dict(fun=lambda x: None), TypeError, "must return a real number, got NoneType"),
    (dict(fun=lambda x: 1j), TypeError, "got complex"),
    (dict(fun=lambda x: np.ones(2)), TypeError, "got ndarray"),
    (dict(fun=lambda x: np.ones(3), vectorized=True), TypeError,
     r"10 values, one per column, got an array of shape \(3,\)"),
    (dict(fun=lambda x: ["a"] * x.shape[1], vectorized=True), TypeError, "10 real numbers"),
    (dict(workers=lambda f, points: [f(p) for p in points[1:]]), TypeError, "returned 9 values for 10 points"),
])
def test_bad_arguments_and_bad_values_are_refused(arguments, error, message):
    call = dict(fun=rosenbrock, bounds=BOUNDS, seed=1, maxfev=100)
    call.update(arguments)
    with pytest.raises(error, match=message):
        orvanta.minimize(call.pop("fun"), call.pop("bounds"), **call)


def test_accepted_values_and_counts():
    # Numbers of any real type, a one-element array, an integral float count.
    kinds = iter([1, np.float32(2.5), np.int64(3), np.array([4.0]), True, 5.5] * 200)
    result = orvanta.minimize(lambda x: next(kinds), [(0, 1)], seed=1, maxfev=1e3, scout_count=4.0)
    assert result.nfev == 1000 and result.fun == 1.0


def test_without_scipy_the_result_is_a_dict_with_attributes():
    child = ("import sys; sys.modules['scipy'] = None\n"  # an import of scipy now fails
             "import orvanta\n"
             "r = orvanta.minimize(lambda x: float(x @ x), [(-1, 1)], seed=1, maxfev=50)\n"
             "assert type(r).__module__ == 'orvanta._search' and isinstance(r, dict)\n"
             "assert r.nfev == r['nfev'] == 50 and r.success and r.x.shape == (1,)\n")
    subprocess.run([sys.executable, "-c", child], check=True, timeout=60)


def test_integer_and_fixed_components_hold_whole_and_fixed_values_in_every_point():
    seen = []

    def recorded(x):
        seen.append(x.copy())
        return float(np.sum((x - [0.4, 2.2, 1.6]) ** 2))

    bounds = [(-3, 3), (2.2, 2.2), (-2.5, 4.5)]
    result = orvanta.minimize(recorded, bounds, seed=3, maxfev=600, integrality=[True, False, True])
    points = np.array(seen)
    assert np.all(points[:, [0, 2]] == np.round(points[:, [0, 2]]))
    assert np.all(points[:, 1] == 2.2)
    assert points[:, 2].min() >= -2 and points[:, 2].max() <= 4
    assert list(result.x) == [0, 2.2, 2]
    search = orvanta.Search(bounds, seed=3, maxfev=600, integrality=np.array([True, False, True]))
    assert list(search.options()["integrality"]) == [True, False, True]
    assert orvanta.Search(bounds, **search.options()).saved() == search.saved()


def test_constraints_as_scipy_objects_and_callables_find_the_best_feasible_point():
    from scipy.optimize import LinearConstraint, NonlinearConstraint

    disc = NonlinearConstraint(lambda x: x[0] ** 2 + x[1] ** 2, -np.inf, 1)  # within the unit disc
    floor = LinearConstraint([[0, 1]], -0.5, np.inf)                         # x1 >= -0.5
    wall = lambda x: -0.8 - x[0]                                             # x0 >= -0.8  # noqa: E731
    result = orvanta.minimize(lambda x: x[0] + x[1], [(-2, 2), (-2, 2)], seed=4, maxfev=5000,
                              constraints=[disc, floor, wall])
    assert result.success and result.violation == 0
    # The corner of the floor and the wall, inside the disc.
    assert result.x == pytest.approx([-0.8, -0.5], abs=1e-6)
    assert result.x[0] >= -0.8 and result.x[1] >= -0.5


def test_with_no_feasible_point_the_result_is_the_least_infeasible_and_no_success():
    result = orvanta.minimize(lambda x: float(x @ x), [(-1, 1)] * 2, seed=1, maxfev=800,
                              constraints=lambda x: [2 - x[0], x[1] - 5])
    assert not result.success and result.status == 7
    assert "no feasible point was found" in result.message
    assert result.violation == pytest.approx(1) and result.x[0] == 1


@pytest.mark.parametrize("arguments, error, message", [
    (dict(constraints="x < 1"), TypeError, r"constraints\[0\] must be a scipy NonlinearConstraint"),
    (dict(constraints=lambda x: "no"), TypeError, r"constraints\[0\] must return real numbers, got str"),
    (dict(constraint_count=2), TypeError, "give constraints=, not constraint_count"),
])
def test_bad_constraints_are_refused(arguments, error, message):
    with pytest.raises(error, match=message):
        orvanta.minimize(rosenbrock, BOUNDS, seed=1, maxfev=100, **arguments)


def test_a_search_with_constraints_is_told_their_values_and_refuses_a_tell_without():
    search = orvanta.Search([(-1, 1)] * 2, seed=2, maxfev=2000, constraint_count=1)
    points = search.ask()
    with pytest.raises(ValueError, match="tell takes their values too"):
        search.tell(np.zeros(len(points)))
    with pytest.raises(ValueError, match=r"an array of shape \(%d, 1\)" % len(points)):
        search.tell(np.zeros(len(points)), np.zeros(len(points)))
    while not search.done:
        points = search.ask()
        search.tell(points.sum(axis=1), (points ** 2).sum(axis=1, keepdims=True) - 0.25)
    result = search.result()
    assert result.success and result.violation == 0
    assert result.fun == pytest.approx(-math.sqrt(0.5), abs=1e-6)


def test_an_unbounded_component_is_searched_from_x0_with_sigma0():
    result = orvanta.minimize(lambda x: float((x[0] - 250) ** 2 + x[1] ** 2), [(-math.inf, math.inf), (-1, 1)],
                              seed=2, maxfev=5000, x0=[0, 0.5], sigma0=[1, 0.1])
    assert result.x[0] == pytest.approx(250, abs=1e-6)
    with pytest.raises(ValueError, match=r"bounds\[0\] must have finite bounds, or x0 and a step per component"):
        orvanta.minimize(rosenbrock, [(-math.inf, 1), (0, 1)], seed=1, maxfev=100)
