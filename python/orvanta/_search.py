"""orvanta.Search, the ask/tell run, and what minimize shares with it: reading
bounds and options into the engine's terms, checking what an objective
returned, and making results."""

from __future__ import annotations

import math
import numbers
import operator
import secrets
from typing import Any, Iterable, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import _core

try:
    from scipy.optimize import OptimizeResult
except ImportError:  # scipy is optional: a dict with attribute access stands in

    class OptimizeResult(dict):  # type: ignore[no-redef]
        """The result of a run: a dict whose keys are also attributes."""

        def __getattr__(self, name: str) -> Any:
            try:
                return self[name]
            except KeyError as missing:
                raise AttributeError(name) from missing

        __setattr__ = dict.__setitem__  # type: ignore[assignment]
        __delattr__ = dict.__delitem__  # type: ignore[assignment]


BoundsLike = Union[Sequence[Tuple[float, float]], Any]

DEFAULTS: Mapping[str, Any] = _core.defaults()
STRATEGIES: Tuple[str, ...] = _core.strategies()  # the default first
# The shaped strategy's covariance models, the default first.
COVARIANCES: Tuple[str, ...] = _core.covariances()
# The engine's options by their Python names, and the kind of value each takes.
_KINDS: Mapping[str, str] = {name: kind for name, kind, _ in _core.option_table()}
# The options that decide a run (those a saved state keeps), but for the seed
# and the budget, which minimize takes as seed and maxfev.
SEARCH_OPTIONS = tuple(name for name, _, saved in _core.option_table()
                       if saved and name not in ("seed", "evaluation_budget"))
_INT_MIN, _INT_MAX = -2**31, 2**31 - 1


def count(name: str, value: Any, least: int = 1, most: int = _INT_MAX) -> int:
    """An integer option, checked: ValueError unless a whole number in range."""
    if isinstance(value, (bool, np.bool_)):
        raise ValueError(f"orvanta: {name} must be an integer, got {value!r}")
    if isinstance(value, (float, np.floating)) and np.isfinite(value) and float(value).is_integer():
        value = int(value)
    try:
        whole = operator.index(value)
    except TypeError:
        raise ValueError(f"orvanta: {name} must be an integer, got {value!r}") from None
    if whole < least:
        raise ValueError(f"orvanta: {name} must be at least {least}, got {whole}")
    if whole > most:
        raise ValueError(f"orvanta: {name} must be at most {most}, got {whole}")
    return whole


def _real_option(name: str, value: Any) -> float:
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise ValueError(f"orvanta: {name} must be a real number, got {value!r}")
    return float(value)


def _reals_option(name: str, value: Any) -> list:
    """x0 (a point), sigma0 (a scalar, or a step per component) or init (points,
    one per row, or their values one after the other) as a list of floats."""
    if isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_)) and name == "sigma0":
        return [float(value)]
    array = np.asarray(value) if not isinstance(value, (str, bytes)) else np.asarray(None)
    if name == "init" and array.dtype.kind in "iuf" and array.ndim == 2:
        return array.astype(float).ravel().tolist()
    if array.dtype.kind not in "iuf" or array.ndim != 1:
        raise TypeError(f"orvanta: {name} must be {'a real number or ' if name == 'sigma0' else ''}"
                        f"a vector of real numbers, one per component, got {_shown(value)}")
    return array.astype(float).tolist()


def _integer_components(mask: Any, dimension: int) -> List[int]:
    """integrality, as scipy's differential_evolution takes it (one bool per
    component, True where it is an integer), as the engine's list of indices."""
    array = np.asarray(mask) if not isinstance(mask, (str, bytes)) else np.asarray(None)
    if array.ndim != 1 or array.dtype.kind not in "biu" or not np.isin(array, (0, 1)).all():
        raise TypeError(f"orvanta: integrality must be a vector of bools, one per component, got {_shown(mask)}")
    if array.size != dimension:
        raise ValueError(f"orvanta: integrality must have one value per component of the bounds ({dimension}), "
                         f"got {array.size}")
    return [int(k) for k in np.flatnonzero(array)]


def seed_of(seed: Any) -> int:
    """The run's 64-bit seed: the one given, one drawn from a numpy
    Generator (or RandomState), or fresh entropy for None."""
    if seed is None:
        return secrets.randbits(64)
    if isinstance(seed, np.random.Generator):
        return int(seed.integers(0, 2**64, dtype=np.uint64))
    if isinstance(seed, np.random.RandomState):
        return int(seed.randint(0, 2**64, dtype=np.uint64))
    return count("seed", seed, 0, 2**64 - 1)


def engine_options(maxfev: Any, options: Mapping[str, Any], also: Tuple[str, ...] = ()) -> dict:
    """The options that decide a run, each made of the kind the engine takes
    (the engine checks their ranges, naming them as Python does); `also`
    names the options the caller took itself, for the message that lists
    them all."""
    options = dict(options)
    if "evaluation_budget" in options:  # the engine's name for maxfev
        if maxfev is not None:
            raise TypeError("orvanta: give maxfev or evaluation_budget, not both")
        maxfev = options.pop("evaluation_budget")
    chosen = {}
    for name, value in options.items():
        if name not in SEARCH_OPTIONS:
            raise TypeError(f"orvanta: unknown option {name!r}; the options are "
                            + ", ".join(("maxfev", "seed") + SEARCH_OPTIONS + also))
        kind = _KINDS[name]
        if name == "ftarget" and value is None:
            chosen[name] = math.nan  # no target, the engine's default
        elif kind == "reals":
            if value is not None:
                chosen[name] = _reals_option(name, value)
        elif kind == "bool":
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"orvanta: {name} must be True or False, got {_shown(value)}")
            chosen[name] = bool(value)
        elif kind == "int":
            chosen[name] = count(name, value, _INT_MIN, _INT_MAX)
        elif kind == "indices":
            chosen[name] = list(value)  # made by make_run from the mask
        elif kind == "real":
            chosen[name] = _real_option(name, value)
        elif kind == "covariance":
            if value not in COVARIANCES:
                raise ValueError("orvanta: covariance must be one of " + ", ".join(map(repr, COVARIANCES))
                                 + f", got {value!r}")
            chosen[name] = value
        elif value not in STRATEGIES:
            raise ValueError("orvanta: strategy must be one of " + ", ".join(map(repr, STRATEGIES))
                             + f", got {value!r}")
        else:
            chosen[name] = value
    chosen["evaluation_budget"] = count("maxfev", DEFAULTS["evaluation_budget"] if maxfev is None else maxfev,
                                        1, 2**63 - 1)
    return chosen


def _bound(value: Any, k: int) -> float:
    """One bound of component k as a float: TypeError for what is not a real
    number (a string, a bool), ValueError for one no float holds."""
    if isinstance(value, (str, bytes, bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"orvanta: bounds[{k}] must be real numbers, got {_shown(value)}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"orvanta: bounds[{k}] must be finite with a finite width, got {_shown(value)}") from None


def _bounds_object(bounds: Any) -> Tuple[np.ndarray, np.ndarray]:
    """The lower and upper bounds of a scipy.optimize.Bounds: a scalar lb or
    ub stands for every component, but one of them must give the dimension."""
    lb, ub = np.asarray(bounds.lb), np.asarray(bounds.ub)
    for name, side in (("lb", lb), ("ub", ub)):
        if side.dtype.kind not in "iuf":
            raise TypeError(f"orvanta: bounds.{name} must be real numbers, got {_shown(getattr(bounds, name))}")
    if lb.ndim == 0 and ub.ndim == 0:
        raise ValueError("orvanta: bounds is a scipy.optimize.Bounds of two scalars, which gives no dimension; "
                         "give lb or ub one value per component")
    if lb.ndim and ub.ndim and lb.size != ub.size:
        raise ValueError(f"orvanta: bounds.lb has {lb.size} components and bounds.ub {ub.size}; "
                         "they must have one each per component")
    lower, upper = np.broadcast_arrays(lb.astype(float), ub.astype(float))
    return np.atleast_1d(lower).copy(), np.atleast_1d(upper).copy()


def box_of(bounds: BoundsLike) -> Tuple[np.ndarray, np.ndarray]:
    """Lower and upper bounds from (low, high) pairs or a scipy.optimize.Bounds."""
    if hasattr(bounds, "lb") and hasattr(bounds, "ub"):
        lower, upper = _bounds_object(bounds)
    else:
        if isinstance(bounds, (str, bytes)) or not isinstance(bounds, Iterable):
            raise ValueError(f"orvanta: bounds must be (low, high) pairs or a scipy.optimize.Bounds, got {bounds!r}")
        pairs = list(bounds)
        if not pairs:
            raise ValueError("orvanta: bounds must have at least one (low, high) pair, got none")
        rows = []
        for k, pair in enumerate(pairs):
            if isinstance(pair, (str, bytes)) or not isinstance(pair, Iterable):
                raise ValueError(f"orvanta: bounds must be (low, high) pairs, got {_shown(pair)} as bounds[{k}]")
            items = list(pair)
            if len(items) != 2:
                raise ValueError(f"orvanta: bounds must be (low, high) pairs, got {len(items)} values as bounds[{k}]")
            rows.append([_bound(item, k) for item in items])
        box = np.array(rows, dtype=float)
        lower, upper = box[:, 0].copy(), box[:, 1].copy()
    if lower.ndim != 1 or lower.size == 0:
        raise ValueError(f"orvanta: bounds must give one (low, high) pair per component, got shape {lower.shape}")
    for k, (low, high) in enumerate(zip(lower.tolist(), upper.tolist())):
        # An unbounded side (-inf below, inf above) the engine takes with x0 and sigma0.
        if math.isnan(low) or math.isnan(high) or low == math.inf or high == -math.inf or (
                math.isfinite(low) and math.isfinite(high) and not math.isfinite(high - low)):
            raise ValueError(f"orvanta: bounds[{k}] must be finite with a finite width, got ({low!r}, {high!r})")
        if not low <= high:
            raise ValueError(f"orvanta: bounds[{k}] must have low <= high (equal: fixed), got ({low!r}, {high!r})")
    return lower, upper


def _shown(value: Any) -> str:
    text = repr(value)
    return f"{type(value).__name__} {text if len(text) <= 60 else text[:57] + '...'}"


def real(value: Any) -> float:
    """One value of the objective as a float; TypeError naming anything else."""
    if type(value) is float:
        return value
    if isinstance(value, numbers.Real):
        try:
            return float(value)
        except OverflowError:
            raise TypeError(f"orvanta: the objective must return a real number a float holds, "
                            f"got {_shown(value)}") from None
    if isinstance(value, np.ndarray) and value.size == 1 and value.dtype.kind in "biuf":
        return float(value.reshape(()))
    raise TypeError(f"orvanta: the objective must return a real number, got {_shown(value)}")


def reals(values: Iterable[Any]) -> np.ndarray:
    """Values of a batch as a float vector, each checked as real() does."""
    return np.array([v if type(v) is float else real(v) for v in values], dtype=float)


def vector_values(returned: Any, size: int) -> np.ndarray:
    """What a vectorized objective returned for `size` points, checked."""
    array = np.asarray(returned) if not isinstance(returned, np.ndarray) else returned
    if array.dtype.kind not in "biuf":
        raise TypeError(f"orvanta: the vectorized objective must return {size} real numbers, got {_shown(returned)}")
    if array.size != size or (array.ndim > 1 and max(array.shape) != size):
        raise TypeError(f"orvanta: the vectorized objective must return {size} values, one per column, "
                        f"got an array of shape {array.shape}")
    return array.reshape(size).astype(float, copy=False)


def progress_of(run: _core.Search) -> OptimizeResult:
    """What a callback sees: the generation (nit), the calls so far, the best,
    (last_site_stop) the criterion that ended the shaped strategy's last
    site, such as "TolFlatFitness", or "none", and (sigma) its site's step
    size, a fraction of the widths (NaN for the other strategies)."""
    generation, evaluations, value, point, site_stop, sigma = run.progress()
    return OptimizeResult(x=point, fun=value, nfev=evaluations, nit=generation, last_site_stop=site_stop,
                          sigma=sigma)


# The engine's reasons for a run's end: (success, status, message).
_ENDS = {
    "evaluation budget": (True, 0, "orvanta: the evaluation budget is spent"),
    "generation count": (True, 0, "orvanta: the generation count is reached"),
    "observer": (False, 1, "orvanta: the callback stopped the run"),
    "no number": (False, 3, "orvanta: no value of the objective was a number"),
    "running": (False, 2, "orvanta: the run is not done"),
    "target value": (True, 4, "orvanta: a value reached ftarget"),
    "tolerance": (True, 5, "orvanta: the best value improved by less than the tolerance (tol, atol) "
                           "over tolerance_window evaluations"),
    "time limit": (True, 6, "orvanta: the time limit (maxtime) ran out"),
}


def result_of(ended: Tuple[Any, ...]) -> OptimizeResult:
    """The OptimizeResult of a run's result (Search.result(), or what the
    engine's drive loop returned)."""
    point, value, evaluations, generations, reason, violation = ended
    if evaluations > 0 and math.isnan(value) and reason != "running":
        reason = "no number"  # every value told was NaN: nothing was minimised
    success, status, message = _ENDS[reason]
    if violation > 0 and reason != "running":
        success, status = False, 7
        message = f"orvanta: no feasible point was found; x is the least infeasible (violation {violation:.6g})"
    return OptimizeResult(x=point, fun=value, nfev=evaluations, nit=generations,
                          success=success, status=status, message=message, violation=violation)


def make_run(bounds: BoundsLike, seed: Any, maxfev: Any, options: Mapping[str, Any], maximize: bool,
             also: Tuple[str, ...] = ()) -> _core.Search:
    lower, upper = box_of(bounds)
    if options.get("integrality") is not None:
        options = dict(options, integrality=_integer_components(options["integrality"], lower.size))
    else:
        options = {name: value for name, value in options.items() if name != "integrality"}
    chosen = engine_options(maxfev, options, also)
    chosen["seed"] = seed_of(seed)
    return _core.Search(lower, upper, maximize=maximize, options=chosen)


_SENSES = {"minimise": "minimize", "maximise": "maximize"}  # the spellings of earlier releases


def _restore(state: bytes) -> "Search":
    search = Search.__new__(Search)
    search._run = _core.Search.load(state)
    return search


class Search:
    """A run you drive yourself, a batch at a time: ask() for points, evaluate
    them however you like, tell() their values; minimize is this loop.

        search = orvanta.Search([(-5, 5)] * 3, seed=1, maxfev=10000)
        while not search.done:
            points = search.ask()                    # shape (S, D)
            search.tell([f(x) for x in points])      # in row order
        result = search.result()                     # minimize's result

    ask() returns the same batch until the next tell(). A Search pickles
    (through the engine's saved state, its whole run): the restored one goes
    on exactly where the original was, a batch asked included.

    sense is "minimize" (the default) or "maximize" ("minimise" and "maximise"
    are taken too); the options are those of
    minimize that decide the run (strategy, scout_count, forager_count,
    random_scout_count, forager_radius, initial_patch_size, abandon_after,
    popsize, generation_count, and the stops ftarget, tol, atol, tolerance_window)."""

    _run: _core.Search

    def __init__(self, bounds: BoundsLike, *, seed: Optional[int] = None, maxfev: Optional[int] = None,
                 sense: str = "minimize", **options: Any) -> None:
        sense = _SENSES.get(sense, sense) if isinstance(sense, str) else sense
        if sense not in ("minimize", "maximize"):
            raise ValueError(f"orvanta: sense must be 'minimize' or 'maximize', got {sense!r}")
        self._run = make_run(bounds, seed, maxfev, options, sense == "maximize")

    @property
    def done(self) -> bool:
        """Whether the run has ended: its budget spent, its generations run, or
        a stop (ftarget, tol, atol) met."""
        return self._run.done

    @property
    def between_generations(self) -> bool:
        """Whether the last tell() ended a generation (or nothing was told yet)."""
        return self._run.between_generations

    @property
    def dimension(self) -> int:
        """Components of a point."""
        return self._run.dimension

    @property
    def sense(self) -> str:
        """Either "minimize" or "maximize"."""
        return "maximize" if self._run.maximize else "minimize"

    def options(self) -> dict:
        """The options that decide the run, seed and evaluation_budget (maxfev) included."""
        chosen = {name: value for name, value in self._run.options().items()
                  if name in SEARCH_OPTIONS + ("seed", "evaluation_budget")}
        mask = np.zeros(self.dimension, dtype=bool)
        mask[chosen["integrality"]] = True
        chosen["integrality"] = mask  # as it is given
        return chosen

    def ask(self) -> np.ndarray:
        """The points to evaluate next, an array of shape (S, D), one row per point.
        RuntimeError once the run is done."""
        return self._run.ask()

    def tell(self, values: Iterable[Any], constraints: Any = None) -> None:
        """The values of the batch asked, one per row, in its order, and for a
        run with constraint_count m their constraint values g(x) <= 0, an array
        of shape (S, m). ValueError for a wrong count, TypeError for a value
        that is not a real number, RuntimeError with no batch asked; a refused
        call changes nothing."""
        if isinstance(values, np.ndarray) and values.dtype.kind in "biuf":
            checked = values.astype(float, copy=False)
        else:
            checked = reals(values)
        if constraints is not None:
            constraints = np.asarray(constraints, dtype=float)
        self._run.tell(checked, constraints)

    def inject(self, points: Any, values: Iterable[Any], constraints: Any = None) -> None:
        """Known evaluations the run did not ask for (an earlier study's, a
        cheaper model's): points of shape (K, D), one per row, their K values,
        and for a run with constraint_count m their constraint values, shape
        (K, m). They count towards the result and join the table of sites (the
        shaped strategy's restarts and the other strategies' foragers start
        from its best), but spend none of the budget. Once the first batch is
        told and while no batch is asked (RuntimeError otherwise; before it,
        give them as init=); ValueError for a point outside the bounds, not
        whole where integrality says, or wrong shapes."""
        points = np.asarray(points, dtype=float)
        checked = reals(values)
        if constraints is not None:
            constraints = np.asarray(constraints, dtype=float)
        self._run.inject(points, checked, constraints)

    def progress(self) -> OptimizeResult:
        """Where the run stands: nit (the generation begun last), nfev, and fun
        and x of the best so far."""
        return progress_of(self._run)

    def result(self) -> OptimizeResult:
        """The best point told so far (x) with its value (fun), nfev and nit;
        once done, what minimize returns."""
        return result_of(self._run.result())

    def saved(self) -> bytes:
        """The whole state of the run, in the engine's checksummed format."""
        return self._run.saved()

    @classmethod
    def load(cls, state: bytes) -> "Search":
        """The run a saved state holds; ValueError for a damaged or foreign one."""
        if not isinstance(state, (bytes, bytearray, memoryview)):
            raise TypeError(f"orvanta: Search.load takes the bytes of Search.saved() or of a pickle, "
                            f"got {_shown(state)}")
        return _restore(bytes(state))

    def __reduce__(self) -> Tuple[Any, Tuple[bytes]]:
        return _restore, (self.saved(),)

    def __repr__(self) -> str:
        progress = self._run.progress()
        return (f"<orvanta.Search {self.sense} in {self.dimension} dimensions: generation {progress[0]}, "
                f"{progress[1]} evaluations{', done' if self.done else ''}>")
