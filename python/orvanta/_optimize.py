"""orvanta.minimize and orvanta.maximize: the engine's own drive loop (its
stops decided there, as for C++ and MPI), with each batch evaluated in Python, serially, vectorized, on threads, on a
process pool or on any map-like (a Dask client through dask_workers). The
engine plans and accepts the batches, so the result is the C++ library's."""

from __future__ import annotations

import contextlib
import math
import numbers
import os
import signal
import sys
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, Iterator, List, Optional, Union

import numpy as np

from . import _core
from ._constraints import constraint_function
from ._search import (BoundsLike, OptimizeResult, box_of, count, make_run, progress_of, reals,
                      result_of, vector_values)

Mapper = Callable[[Callable[[np.ndarray], Any], List[np.ndarray]], Iterable[Any]]


def dask_workers(client: Any) -> Mapper:
    """A map-like over a Dask distributed Client, for minimize(..., workers=):
    each point becomes one task (client.map), and the values come back in
    order (client.gather). The objective must pickle."""

    def mapper(fun: Callable[[np.ndarray], Any], points: List[np.ndarray]) -> List[Any]:
        return client.gather(client.map(fun, points, pure=False))

    return mapper


def _ignore_interrupts() -> None:
    signal.signal(signal.SIGINT, signal.SIG_IGN)


@contextlib.contextmanager
def _mapper_for(workers: Union[int, Mapper], threads: int, fun: Callable[..., Any]) -> Iterator[Optional[Mapper]]:
    """The map to evaluate a batch with; None for the calling thread alone."""
    if callable(workers):
        if threads != 1:
            raise ValueError("orvanta: give threads or workers, not both")
        yield workers
        return
    if isinstance(workers, (bool, np.bool_)) or not isinstance(workers, (int, np.integer)):
        raise ValueError(f"orvanta: workers must be an integer (-1 for every core) or a map-like callable, "
                         f"got {workers!r}")
    workers = _worker_count(int(workers))
    if workers > 1 and threads > 1:
        raise ValueError("orvanta: give threads or workers, not both")
    if workers > 1:
        import multiprocessing

        _check_it_pickles(fun)
        # Ctrl-C reaches the whole process group; the run's own process
        # alone raises KeyboardInterrupt, and the pool is terminated on leaving.
        with multiprocessing.Pool(workers, initializer=_ignore_interrupts) as pool:
            yield pool.map
    elif min(threads, usable_cpus()) > 1:
        # As C++ caps threads: no more than the CPUs this process may run on.
        with ThreadPoolExecutor(min(threads, usable_cpus())) as pool:
            yield lambda fun, points: pool.map(fun, points)
    else:
        yield None


def usable_cpus() -> int:
    """The CPUs this process may run on (its affinity, which taskset and
    cgroups narrow), at least 1."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):  # no affinity on this platform
        return max(1, os.cpu_count() or 1)


def _worker_count(workers: int) -> int:
    """The processes of a pool of `workers`: -1 for every usable CPU, and no
    more than those, as C++ caps threads; a process costs tens of MiB."""
    if workers == -1:
        return usable_cpus()
    if workers < 1:
        raise ValueError(f"orvanta: workers must be at least 1, or -1 for every core, got {workers}")
    return min(workers, usable_cpus())


def _check_it_pickles(fun: Callable[..., Any]) -> None:
    """A process pool sends fun to its workers: one that cannot go is refused
    before the run, saying what to do instead."""
    import pickle

    try:
        pickle.dumps(fun)
    except Exception as error:
        raise TypeError(f"orvanta: workers=N evaluates in other processes, so the objective must pickle, and "
                        f"{getattr(fun, '__qualname__', type(fun).__name__)} does not ({error}); define it at "
                        f"module level, not as a lambda or inside a function, or use threads=N") from error


def _evaluate(fun: Callable[..., Any], points: np.ndarray, vectorized: bool, mapper: Optional[Mapper]) -> np.ndarray:
    if vectorized:
        return vector_values(fun(points.T), len(points))
    if mapper is None:
        return reals([fun(x) for x in points])
    returned = mapper(fun, list(points))
    if isinstance(returned, (str, bytes)) or not isinstance(returned, Iterable):
        raise TypeError(f"orvanta: workers {getattr(mapper, '__qualname__', type(mapper).__name__)} returned "
                        f"{type(returned).__name__} {returned!r:.60}, not the values of the {len(points)} points")
    values = list(returned)
    if len(values) != len(points):
        raise TypeError(f"orvanta: workers returned {len(values)} values for {len(points)} points")
    return reals(values)


def _seconds(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real) or not 0 <= value < math.inf:
        raise ValueError(f"orvanta: {name} must be a finite number of seconds, 0 or more, got {value!r}")
    return float(value)


def _optimize(fun: Callable[..., Any], bounds: BoundsLike, seed: Any, maxfev: Any, workers: Any,
              vectorized: bool, callback: Optional[Callable[[OptimizeResult], Any]], options: dict,
              maximize: bool) -> OptimizeResult:
    if not callable(fun):
        raise TypeError(f"orvanta: the objective must be callable, got {type(fun).__name__}")
    if callback is not None and not callable(callback):
        raise TypeError(f"orvanta: callback must be callable, got {type(callback).__name__}")
    threads = count("threads", options.pop("threads", 1))
    checkpoint = options.pop("checkpoint", "")
    interval = _seconds("checkpoint_interval", options.pop("checkpoint_interval", _core.defaults()["checkpoint_interval"]))
    maxtime = _seconds("maxtime", 0 if options.get("maxtime") is None else options["maxtime"])
    options.pop("maxtime", None)
    disp, history = (_flag(name, options.pop(name, False)) for name in ("disp", "history"))
    if "constraint_count" in options:
        raise TypeError("orvanta: minimize counts the constraints' values itself: give constraints=, "
                        "not constraint_count")
    constraint, options["constraint_count"] = constraint_function(options.pop("constraints", None),
                                                                  lambda: _probe(bounds, options))
    run = make_run(bounds, seed, maxfev, options, maximize,
                   also=("threads", "checkpoint", "checkpoint_interval", "maxtime", "disp", "history",
                         "constraints"))
    with _mapper_for(workers, threads, fun) as mapper, contextlib.ExitStack() as closing:
        saves = None
        if checkpoint:
            saves = _core.Checkpoint(os.fspath(checkpoint), float(interval))
            closing.callback(saves.close)
            resumed = saves.resume(run)
            if resumed is not None:
                run = resumed

        def evaluate(points: np.ndarray) -> Any:
            points.flags.writeable = False
            values = _evaluate(fun, points, vectorized, mapper)
            if constraint is None:
                return values
            return values, np.array([constraint(x) for x in points])

        def after() -> bool:
            progress = progress_of(run)
            if disp:
                _show(progress)
            return callback is not None and bool(callback(progress))

        wanted = after if disp or callback is not None else None
        # The engine's loop, stops and all.
        *ended, entries = _core.drive(run, evaluate, wanted, saves, maxtime, history)
    result = result_of(tuple(ended))
    if constraint is None:
        del result["violation"]
    if disp:
        print(f"{result.message}: fun {result.fun:.7e} after {result.nfev} evaluations, "
              f"{result.nit} generations", file=sys.stderr)
    if history:
        columns = list(zip(*entries)) or [(), (), (), ()]
        result.history = {name: np.array(column, dtype=kind) for name, column, kind in
                          zip(("nit", "nfev", "fun", "sigma"), columns, (np.int64, np.int64, float, float))}
    return result


def _probe(bounds: BoundsLike, options: dict) -> np.ndarray:
    """Where the constraints are first called to learn their sizes: x0, or
    the centre of the box (a finite bound on an unbounded side, else 0)."""
    if options.get("x0") is not None:
        return np.asarray(options["x0"], dtype=float)
    lower, upper = box_of(bounds)
    with np.errstate(invalid="ignore"):
        centre = (lower + upper) / 2
    return np.where(np.isfinite(centre), centre, np.where(np.isfinite(lower), lower,
                                                          np.where(np.isfinite(upper), upper, 0.0)))


def _flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"orvanta: {name} must be True or False, got {value!r}")
    return bool(value)


def _show(progress: OptimizeResult) -> None:
    """disp's line for a generation: the first few, then every 10th, 100th,
    1000th as the run goes on, so a long run prints some tens of lines."""
    nit = progress.nit
    spacing = 1 if nit < 4 else 10 ** min(3, len(str(nit)) - 1)
    if nit % spacing:
        return
    if nit == 0:
        print(f"{'generation':>10} {'evaluations':>11} {'best value':>14} {'sigma':>9}", file=sys.stderr)
    print(f"{nit:>10} {progress.nfev:>11} {progress.fun:>14.7e} {progress.sigma:>9.2e}", file=sys.stderr)


def minimize(fun: Callable[..., Any], bounds: BoundsLike, *, seed: Optional[int] = None,
             maxfev: Optional[int] = None, workers: Union[int, Mapper] = 1, vectorized: bool = False,
             callback: Optional[Callable[[OptimizeResult], Any]] = None, **options: Any) -> OptimizeResult:
    """Minimises fun over the box `bounds` with the bee colony.

    fun(x) takes a point, a read-only ndarray of shape (D,), and returns a real
    number; NaN ranks below every number. bounds is a sequence of (low, high)
    pairs or a scipy.optimize.Bounds.

    seed: the run's 64-bit seed (None: fresh entropy; a numpy Generator or
        RandomState: a seed drawn from it). The same seed gives the
        same result, bit for bit, as the C++ library with the same options, for
        any workers and with vectorized or not.
    maxfev: at most this many calls of fun (the engine's evaluation_budget,
        100000 by default).
    workers: an int is a process pool of that many, at most as many as the
        CPUs this process may run on (a larger count is capped there, as C++
        caps threads; -1: every one of them); fun must pickle, so a lambda or a nested function is refused with
        TypeError: use threads= for those); a map-like callable is called as
        workers(fun, list_of_points), e.g. multiprocessing.Pool(4).map or
        orvanta.dask_workers(client).
    vectorized: fun takes an array of shape (D, S), one point per column, and
        returns S values.
    callback(progress): called after the first population and every
        generation with nit, nfev, and fun and x of the best so far; a true
        return stops the run (success is then False).
    options: the engine's, by their C++ names in snake_case: strategy (one
        of orvanta.STRATEGIES, "shaped" the default), scout_count, forager_count,
        random_scout_count, forager_radius, initial_patch_size,
        abandon_after, popsize (the shaped strategy's foragers a generation;
        0, the default, is 4 + 3 ln D; a multiple of the workers fills
        them), covariance (the shaped strategy's: "automatic", the default,
        "full" or "diagonal"), surrogate (True: for a costly fun, the shaped
        strategy evaluates only the foragers a model of the points evaluated
        so far ranks best, while that model orders new points as their
        values do; at most 200 components), generation_count (a strategy reads only some of
        them, as the C++ Options say; one it does not read, set to other than
        its default, is a ValueError naming it); threads (evaluates each batch on that
        many Python threads, at most the CPUs this process may run on, for an
        objective that releases the GIL);
        checkpoint (a file that keeps the run across a crash) and
        checkpoint_interval (seconds between its saves, at least); and the
        stops: ftarget (a value good enough: at most it for minimize, at
        least for maximize; None: none), tol and atol (stop once
        tolerance_window evaluations, 0 for 1000 x D, have gone by since the
        best value last improved by more than atol + tol * |that best|),
        maxtime (seconds this call may take; what it returns is a prefix
        of the run without it). disp=True prints a line to stderr for the
        first generations and then every 10th, 100th, 1000th (generation,
        evaluations, best value, sigma) and one at the end; history=True
        gives the result a history: a dict of arrays nit, nfev, fun and
        sigma, one entry per generation run. integrality: one bool per
        component, True where it takes whole values only (a component whose
        bounds are equal is fixed); constraints: a scipy NonlinearConstraint
        or LinearConstraint, a callable g(x) whose values must be <= 0, or a
        list of them (feasible points rank first; the result's violation is
        the sum of the constraint values above 0 at x). A bound may be
        infinite when x0 and sigma0 (one step per component) give it a scale.

    Returns a scipy.optimize.OptimizeResult: x (the best point evaluated),
    fun (fun(x)), nfev (the calls made), nit (generations), success, status
    and message (status 0: the budget or generation count ended the run, 1:
    the callback did, 3: no value of fun was a number, 4: a value reached
    ftarget, 5: the tolerance stop, 6: maxtime, 7: no feasible point was
    found; success is False for 1, 3 and 7). Bad arguments raise ValueError, an objective that returns
    something other than a real number TypeError; an exception raised by fun
    propagates as it is."""
    return _optimize(fun, bounds, seed, maxfev, workers, vectorized, callback, options, maximize=False)


def maximize(fun: Callable[..., Any], bounds: BoundsLike, *, seed: Optional[int] = None,
             maxfev: Optional[int] = None, workers: Union[int, Mapper] = 1, vectorized: bool = False,
             callback: Optional[Callable[[OptimizeResult], Any]] = None, **options: Any) -> OptimizeResult:
    """Maximises fun over the box `bounds`; everything else is as in minimize.
    The result's fun is the maximum found, and x is exactly the point that
    minimize finds for the negation of fun with the same seed."""
    return _optimize(fun, bounds, seed, maxfev, workers, vectorized, callback, options, maximize=True)
