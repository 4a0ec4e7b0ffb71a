"""orvanta.minimize on a Dask cluster: a LocalCluster of two worker processes
on this machine, or the cluster whose scheduler address is given, e.g.
    dask_cluster.py tcp://scheduler-host:8786
Each point of a batch is one Dask task; the result is the serial run's.
The objective uses the math module: its cos is the C library's, not a kernel
numpy picks for the processor, and fsum rounds the sum once, so the values
do not change with the machine's vector instructions."""

import math
import sys

from distributed import Client, LocalCluster

import orvanta


def rastrigin(x):
    return 10 * len(x) + math.fsum(v * v - 10 * math.cos(2 * math.pi * v) for v in x.tolist())


if __name__ == "__main__":  # the local workers are new processes that import this file
    if len(sys.argv) > 1:
        client = Client(sys.argv[1])
    else:
        client = Client(LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None))
    with client:
        result = orvanta.minimize(rastrigin, [(-5.12, 5.12)] * 4, seed=3, maxfev=3000,
                                  workers=orvanta.dask_workers(client))
        serial = orvanta.minimize(rastrigin, [(-5.12, 5.12)] * 4, seed=3, maxfev=3000)
        print(f"f = {result.fun:.4g} after {result.nfev} evaluations on {len(client.scheduler_info()['workers'])} "
              f"workers; {'the same as' if result.x.tobytes() == serial.x.tobytes() else 'NOT the same as'} serially")
