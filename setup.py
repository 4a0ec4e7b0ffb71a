# The build of orvanta._core, the binding of the engine, for setuptools
# (pyproject.toml holds the rest). The engine's compiled sources are built
# into the extension; the version is the CMake project's, and the extension
# gets the engine's numeric flags (-fno-fast-math -ffp-contract=off), so that
# its results are the C++ library's bit for bit.
# ORVANTA_WERROR=1 in the environment turns warnings into errors.
import os
import re
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension
from setuptools import setup

top = Path(__file__).resolve().parent
version = re.search(r"project\(Orvanta VERSION ([0-9.]+)", (top / "CMakeLists.txt").read_text()).group(1)

flags = ["-fno-fast-math", "-ffp-contract=off", "-Wall", "-Wextra", "-Wpedantic"]
if os.environ.get("ORVANTA_WERROR") == "1":
    flags.append("-Werror")

core = Pybind11Extension(
    "orvanta._core",
    ["python/orvanta/_core.cpp"] + sorted(f"engine/src/{path.name}" for path in (top / "engine" / "src").glob("*.cpp")),
    include_dirs=["engine", "engine/src"],
    # The engine's headers: a change to any of them rebuilds the extension.
    depends=sorted(str(path.relative_to(top)) for path in (top / "engine").rglob("*.hpp")),
    cxx_std=20,
    define_macros=[("ORVANTA_VERSION", f'"{version}"')],
    extra_compile_args=flags,
)

(top / "build").mkdir(exist_ok=True)
setup(
    version=version,
    ext_modules=[core],
    # setuptools' scratch files go beside CMake's builds, out of the sources.
    options={"build": {"build_base": "build/python-setuptools"}, "egg_info": {"egg_base": "build"}},
)
