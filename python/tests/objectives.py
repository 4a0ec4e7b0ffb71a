"""Objectives the tests share, written operation for operation as
reference/result_bits.cpp writes them, so that a Python run and a C++ run
see the same bits. A module of its own so that worker processes (a pool,
Dask's) can import it by name."""

import math
import os

import numpy as np

BOX = (-3.0, 4.0)  # every component's bounds, as result_bits uses


def rosenbrock(x):
    x = x.tolist()
    total = 0.0
    for k in range(len(x) - 1):
        valley, offset = x[k + 1] - x[k] * x[k], 1 - x[k]
        total += 100 * valley * valley + offset * offset
    return total


def rosenbrock_columns(x):
    """rosenbrock of every column of x, shape (D, S), in the same order of operations."""
    total = np.zeros(x.shape[1])
    for k in range(x.shape[0] - 1):
        valley, offset = x[k + 1] - x[k] * x[k], 1 - x[k]
        total += 100 * valley * valley + offset * offset
    return total


def negated_rosenbrock(x):
    return -rosenbrock(x)


def rastrigin(x):
    x = x.tolist()
    total = 10.0 * len(x)
    for v in x:
        total += v * v - 10 * math.cos(2 * math.pi * v)
    return total


def holes(x):
    """NaN on half of the box."""
    x = x.tolist()
    if x[0] < 0:
        return math.nan
    total = 0.0
    for v in x:
        total += (v - 0.5) * (v - 0.5)
    return total


OBJECTIVES = {"rosenbrock": rosenbrock, "rastrigin": rastrigin, "holes": holes}


class Recorded:
    """rosenbrock that leaves one byte per call in a file named after the
    process that made it, to see where the calls ran and how many there were."""

    def __init__(self, directory):
        self.directory = str(directory)

    def __call__(self, x):
        with open(os.path.join(self.directory, str(os.getpid())), "a") as mark:
            mark.write(".")
        return rosenbrock(x)

    def calls_by_process(self):
        return {int(name): os.path.getsize(os.path.join(self.directory, name))
                for name in os.listdir(self.directory)}
