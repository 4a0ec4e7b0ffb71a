"""orvanta: the bee-colony optimiser's C++ engine for Python.

    import orvanta
    result = orvanta.minimize(f, [(-5, 5)] * 4, seed=42, maxfev=20000)
    result.x, result.fun, result.nfev, result.nit

minimize and maximize take scipy.optimize's conventions (bounds, workers,
vectorized, callback) and return an OptimizeResult; Search is the ask/tell
run they loop over, and it pickles. The same seed gives the same bits as
the C++ library with the same options."""

from ._core import __version__
from ._optimize import dask_workers, maximize, minimize
from ._search import COVARIANCES, STRATEGIES, OptimizeResult, Search

__all__ = ["minimize", "maximize", "Search", "dask_workers", "OptimizeResult", "STRATEGIES", "COVARIANCES",
           "__version__"]
