"""Fixtures of the Python suite: the C++ reference program, built with CMake
against an installed engine package (ORVANTA_PREFIX, as scripts/test.sh
installs it; else installed here from the sources), and the session's box."""

import os
import subprocess
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
TOP = HERE.parents[1]


def _quiet(*command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed:\n{done.stdout}")


@pytest.fixture(scope="session")
def result_bits(tmp_path_factory):
    """A function that runs the C++ program: (objective, dimension, seed, budget,
    strategy, sense) -> its output line, split."""
    scratch = tmp_path_factory.mktemp("reference")
    prefix = os.environ.get("ORVANTA_PREFIX")
    if not prefix:
        prefix = scratch / "prefix"
        _quiet("cmake", "-S", TOP, "-B", scratch / "engine", "-DORVANTA_BUILD_TESTS=OFF")
        _quiet("cmake", "--build", scratch / "engine", f"-j{os.cpu_count() or 1}")
        _quiet("cmake", "--install", scratch / "engine", "--prefix", prefix)
    _quiet("cmake", "-S", HERE / "reference", "-B", scratch / "build", f"-DCMAKE_PREFIX_PATH={prefix}",
           "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF", "-DCMAKE_BUILD_TYPE=Release")
    _quiet("cmake", "--build", scratch / "build")
    program = scratch / "build" / "result_bits"

    def run(*arguments):
        return subprocess.run([program, *map(str, arguments)], check=True, stdout=subprocess.PIPE,
                              text=True).stdout.split()

    return run
