#!/usr/bin/env python3
"""scipy's differential_evolution as a peer of the BBOB comparison.

The functions and the record of targets live in C++: each run starts
`orvanta_bbob_bench --serve scipy-de ...`, which evaluates the points sent
to it, counts the calls, stops them at the budget and at the end prints the
run's line as bbob_bench prints those of the optimisers it runs in process
(the messages are described at the top of bbob_serve.hpp). Here scipy
evolves its population, one batch a generation.

scipy's defaults are kept (strategy best1bin, popsize 15, so 15 D points,
mutation (0.5, 1), recombination 0.7, init latinhypercube, tol 0.01,
atol 0), with bounds [-5, 5]^D, vectorized=True and updating='deferred',
so that a generation is one batch, and polish=False, since polishing
would spend calls outside the population's. Each attempt takes the seed
the server gives it, the run's seed for the first and a new one for each
restart, the same as the in-process optimisers', and maxiter as large as
the calls that remain, so that the budget, not maxiter, ends the last
attempt. When scipy's tolerance ends an attempt before the budget is spent,
it starts again with a new seed.

usage: scipy_de.py --bench PATH [--functions 1-24] [--instances 1-15]
                   [--dimension D] [--budget CALLS] [--seed S]
                   [--suite classic|largescale] [--until-last-target]
"""
import argparse
import struct
import subprocess
import sys

import numpy as np
from scipy.optimize import differential_evolution

NAME = "scipy-de"
BOUND = 5.0
ATTEMPT, EVALUATE, END = 1, 2, 3


class BudgetSpent(Exception):
    """Raised in the objective to end scipy's attempt once the budget is spent."""


class ServerFailed(Exception):
    pass


class Server:
    """One served run: a bbob_bench --serve process and its messages."""

    def __init__(self, command):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def _send(self, data):
        try:
            self.process.stdin.write(data)
            self.process.stdin.flush()
        except BrokenPipeError:
            self._failed()

    def _receive(self, size):
        data = self.process.stdout.read(size)
        if len(data) != size:
            self._failed()
        return data

    def _failed(self):
        status = self.process.wait()
        raise ServerFailed(f"the server stopped with status {status}")

    def attempt(self):
        """Begins an attempt: its seed and the calls that remain."""
        self._send(struct.pack("=q", ATTEMPT))
        return struct.unpack("=Qq", self._receive(16))

    def evaluate(self, points):
        """The errors of points (one row each), as many as the budget allowed,
        and the calls that remain after them."""
        points = np.ascontiguousarray(points, dtype=np.float64)
        count, dimension = points.shape
        self._send(struct.pack("=qqq", EVALUATE, count, dimension) + points.tobytes())
        accepted, remaining = struct.unpack("=qq", self._receive(16))
        values = np.frombuffer(self._receive(8 * accepted), dtype=np.float64)
        return values, remaining

    def end(self):
        """Ends the run: the server's heading and line."""
        self._send(struct.pack("=q", END))
        self.process.stdin.close()
        text = self.process.stdout.read().decode()
        if self.process.wait() != 0:
            self._failed()
        return text


def run(command, dimension):
    """Attempts of differential_evolution until the budget is spent; the run's text."""
    server = Server(command)
    bounds = [(-BOUND, BOUND)] * dimension

    def objective(x):  # x is (D, S): S points, one a column
        values, remaining = server.evaluate(x.T)
        if len(values) < x.shape[1] or remaining == 0:
            raise BudgetSpent
        return values

    while True:
        seed, remaining = server.attempt()
        try:
            differential_evolution(objective, bounds, maxiter=remaining, polish=False,
                                   vectorized=True, updating="deferred",
                                   seed=np.random.default_rng(seed))
        except BudgetSpent:
            return server.end()


def ranges(text):
    """ "1-5,9" -> [1, 2, 3, 4, 5, 9]"""
    values = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        values += range(int(first), int(last or first) + 1)
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", required=True, help="the orvanta_bbob_bench program")
    parser.add_argument("--functions", default="1-24", type=ranges)
    parser.add_argument("--instances", default="1", type=ranges)
    parser.add_argument("--dimension", default=2, type=int)
    parser.add_argument("--budget", default=2000, type=int)
    parser.add_argument("--seed", default=1, type=int)
    parser.add_argument("--suite", default="classic", choices=["classic", "largescale"])
    parser.add_argument("--until-last-target", action="store_true")
    settings = parser.parse_args()
    first = True
    for function in settings.functions:
        for instance in settings.instances:
            command = [settings.bench, "--serve", NAME, "--functions", str(function),
                       "--instances", str(instance), "--dimension", str(settings.dimension),
                       "--budget", str(settings.budget), "--seed", str(settings.seed),
                       "--suite", settings.suite]
            if settings.until_last_target:
                command.append("--until-last-target")
            try:
                text = run(command, settings.dimension)
            except ServerFailed as error:
                sys.exit(f"scipy_de.py: f{function} instance {instance}: {error}")
            # The heading once, then every run's line.
            lines = [line for line in text.splitlines() if first or not line.startswith("#")]
            print("\n".join(lines), flush=True)
            first = False


if __name__ == "__main__":
    main()
