"""The Python package against the C++ library: the same seed and options
give the same result, bit for bit, as a C++ program built on the installed
engine package; and the package's version is the CMake project's."""

import re
import struct

import pytest

import orvanta
from conftest import TOP
from objectives import BOX, OBJECTIVES, rosenbrock_columns


def bits(value):
    return struct.pack(">d", value).hex()


def python_line(result):
    return [str(result.nfev), str(result.nit), bits(result.fun)] + [bits(v) for v in result.x]


@pytest.mark.parametrize("objective, dimension, seed, budget, strategy, sense", [
    ("rosenbrock", 4, 7, 20000, "shaped", "minimize"),
    ("rastrigin", 5, 3, 15000, "shaped", "maximize"),
    ("holes", 3, 4, 5000, "shaped", "minimize"),
    ("rosenbrock", 4, 7, 20000, "adaptive", "minimize"),
    ("rosenbrock", 3, 11, 3001, "classic", "minimize"),
    ("rastrigin", 6, 2**64 - 1, 15000, "adaptive", "minimize"),
    ("rastrigin", 2, 5, 4000, "classic", "maximize"),
    ("holes", 3, 3, 5000, "adaptive", "minimize"),
    ("holes", 2, 0, 2500, "classic", "maximize"),
    ("rosenbrock", 1, 9, 7, "adaptive", "maximize"),  # a budget inside the first population
    ("rastrigin", 3, 6, 3000, "random", "minimize"),
])
def test_minimize_and_maximize_give_the_bits_of_the_cpp_library(result_bits, objective, dimension, seed,
                                                                budget, strategy, sense):
    run = orvanta.maximize if sense == "maximize" else orvanta.minimize
    result = run(OBJECTIVES[objective], [BOX] * dimension, seed=seed, maxfev=budget, strategy=strategy)
    assert python_line(result) == result_bits(objective, dimension, seed, budget, strategy, sense)


@pytest.mark.parametrize("strategy", ["shaped", "adaptive"])
def test_integer_fixed_and_constrained_runs_give_the_bits_of_the_cpp_library(result_bits, strategy):
    result = orvanta.minimize(OBJECTIVES["rastrigin"], [BOX, (0.5, 0.5), BOX, BOX], seed=12, maxfev=6000,
                              strategy=strategy, integrality=[True, False, False, False],
                              constraints=lambda x: x[2] - 1)
    assert python_line(result) == result_bits("rastrigin", 4, 12, 6000, strategy, "minimize", "mixed")


def test_a_surrogate_run_gives_the_bits_of_the_cpp_library(result_bits):
    result = orvanta.minimize(OBJECTIVES["rosenbrock"], [BOX] * 4, seed=8, maxfev=3000, surrogate=True)
    assert python_line(result) == result_bits("rosenbrock", 4, 8, 3000, "shaped", "minimize", "surrogate")


def test_vectorized_gives_the_bits_of_the_cpp_library(result_bits):
    result = orvanta.minimize(rosenbrock_columns, [BOX] * 5, seed=21, maxfev=12000, vectorized=True)
    assert python_line(result) == result_bits("rosenbrock", 5, 21, 12000, "shaped", "minimize")


def test_the_version_is_the_cmake_projects():
    cmake = (TOP / "CMakeLists.txt").read_text()
    assert orvanta.__version__ == re.search(r"project\(Orvanta VERSION ([0-9.]+)", cmake).group(1)
