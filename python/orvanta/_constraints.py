"""minimize's constraints=: scipy's NonlinearConstraint and LinearConstraint
objects (anything with fun or A, and lb and ub) and plain callables g(x)
whose values must be <= 0, all made into the one function the engine's
constraint values come from: g(x) <= 0 componentwise, each finite bound of
a scipy constraint one value (lb - c(x) and c(x) - ub)."""

from __future__ import annotations

from typing import Any, Callable, List, Tuple

import numpy as np

Constraint = Callable[[np.ndarray], np.ndarray]


def _as_list(constraints: Any) -> List[Any]:
    if constraints is None:
        return []
    if isinstance(constraints, (list, tuple)):
        return list(constraints)
    return [constraints]


def _values(returned: Any, what: str) -> np.ndarray:
    if isinstance(returned, (bool, np.bool_)) or isinstance(returned, (str, bytes)):
        raise TypeError(f"orvanta: {what} must return real numbers, got {type(returned).__name__} {returned!r:.60}")
    array = np.asarray(returned)
    if array.dtype.kind not in "iuf" or array.ndim > 1:
        raise TypeError(f"orvanta: {what} must return a real number or a vector of them, "
                        f"got {type(returned).__name__} {returned!r:.60}")
    return array.astype(float).ravel()


def _one(constraint: Any, k: int) -> Constraint:
    """Constraint k as a function giving its values that must be <= 0."""
    what = f"constraints[{k}]"
    if hasattr(constraint, "lb") and hasattr(constraint, "ub") and (hasattr(constraint, "fun")
                                                                     or hasattr(constraint, "A")):
        if hasattr(constraint, "fun"):
            fun = constraint.fun
        else:
            matrix = np.atleast_2d(np.asarray(constraint.A, dtype=float))
            fun = matrix.dot
        lower, upper = np.asarray(constraint.lb, dtype=float), np.asarray(constraint.ub, dtype=float)

        def bounded(x: np.ndarray) -> np.ndarray:
            c = _values(fun(x), what + ".fun")
            lb, ub = np.broadcast_to(lower, c.shape), np.broadcast_to(upper, c.shape)
            return np.concatenate([(lb - c)[np.isfinite(lb)], (c - ub)[np.isfinite(ub)]])

        return bounded
    if callable(constraint):
        return lambda x: _values(constraint(x), what)
    raise TypeError(f"orvanta: {what} must be a scipy NonlinearConstraint or LinearConstraint, or a callable "
                    f"g(x) whose values must be <= 0, got {type(constraint).__name__}")


def constraint_function(constraints: Any, probe: Callable[[], np.ndarray]) -> Tuple[Constraint, int]:
    """The function of every constraint's values at once and how many it
    gives, learnt by calling each once at probe() (x0 or the box's centre);
    (None, 0) for no constraints."""
    each = [_one(c, k) for k, c in enumerate(_as_list(constraints))]
    if not each:
        return None, 0  # type: ignore[return-value]
    at = probe()
    counts = [len(g(at)) for g in each]

    def every(x: np.ndarray) -> np.ndarray:
        parts = [g(x) for g in each]
        for k, (part, count) in enumerate(zip(parts, counts)):
            if len(part) != count:
                raise TypeError(f"orvanta: constraints[{k}] gave {len(part)} values, not the {count} it gave first")
        return np.concatenate(parts)

    total = sum(counts)
    if total == 0:
        raise ValueError("orvanta: the constraints give no values (each scipy constraint needs a finite lb or ub)")
    return every, total
