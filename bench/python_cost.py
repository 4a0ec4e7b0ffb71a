"""What the Python binding costs: whole orvanta.minimize calls against
scipy's differential_evolution at equal evaluations on a cheap 5-D function,
interleaved runs, wall times and their ratio. Run by bench/python_cost.sh."""

import statistics
import sys
import time

from scipy.optimize import differential_evolution

import orvanta


def cheap(x):
    return float(x @ x)


def main(rounds):
    bounds = [(-5.0, 5.0)] * 5
    scipy_times, orvanta_times, ratios = [], [], []
    for round_ in range(rounds):
        start = time.perf_counter()
        peer = differential_evolution(cheap, bounds, maxiter=1332, popsize=3, tol=0, atol=-1, polish=False,
                                      seed=round_)
        scipy_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        ours = orvanta.minimize(cheap, bounds, seed=round_, maxfev=peer.nfev)
        orvanta_times.append(time.perf_counter() - start)
        assert ours.nfev == peer.nfev, (ours.nfev, peer.nfev)
        ratios.append(orvanta_times[-1] / scipy_times[-1])
    print(f"cheap 5-D function (x @ x), {peer.nfev} evaluations each, {rounds} interleaved runs")
    print(f"scipy {__import__('scipy').__version__} differential_evolution(maxiter=1332, popsize=3, tol=0, "
          f"atol=-1, polish=False): median {statistics.median(scipy_times):.3f} s")
    median = statistics.median(orvanta_times)
    print(f"orvanta {orvanta.__version__} minimize(maxfev={peer.nfev}): median {median:.4f} s, "
          f"{median / peer.nfev * 1e6:.2f} us an evaluation")
    print(f"ratio orvanta/scipy: median {statistics.median(ratios):.3f} ({min(ratios):.3f} to {max(ratios):.3f})")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
