"""The Python examples print what the README and the pages in docs/ say they
print: each block of those pages that runs examples/python/NAME.py is
followed by its output as comments, and the example, run here, must print
those lines (with the wall times, which vary, left out). Each runs with
numpy's kernels as the machine picks them, and again held below each level
of kernels the processor has (the AVX2 level, the baseline), so that what
the pages quote holds on every x86-64 machine, not only on this one."""

import os
import re
import subprocess
import sys

import pytest
from numpy.core._multiarray_umath import __cpu_dispatch__, __cpu_features__

from conftest import TOP

# The README and every page beside it in docs/, each read on its own.
PAGES = [page.read_text() for page in [TOP / "README.md", *sorted((TOP / "docs").glob("*.md"))]]
TIMES = re.compile(r"\d+\.\d+ s\b")


def quoted_outputs():
    """(example, the lines the pages show after running it)."""
    found = []
    for block in [block for page in PAGES for block in re.findall(r"```sh\n(.*?)```", page, re.S)]:
        lines = block.splitlines()
        for i, line in enumerate(lines):
            run = re.match(r"venv/bin/python examples/python/(\w+\.py)( [^#]*)?$", line.strip())
            if run and not (run.group(2) or "").strip().startswith("tcp://"):
                output = []
                for after in lines[i + 1:]:
                    if not after.startswith("# "):
                        break
                    output.append(after[2:])
                found.append((run.group(1), output))
    return found


def kernel_levels():
    """{level: the NPY_DISABLE_CPU_FEATURES that holds numpy there}, one entry
    per distinct level this processor has: as it is, below AVX-512, baseline."""
    present = [feature for feature in __cpu_dispatch__ if __cpu_features__.get(feature)]
    levels = {"machine": "",
              "avx2": " ".join(feature for feature in present if feature.startswith("AVX512")),
              "baseline": " ".join(present)}
    distinct = {}
    for level, disabled in levels.items():
        if disabled not in distinct.values():
            distinct[level] = disabled
    return distinct


def numpy_env(disabled):
    return dict(os.environ, NPY_DISABLE_CPU_FEATURES=disabled)


def test_the_readme_shows_every_example():
    assert sorted(name for name, _ in quoted_outputs()) == sorted(
        path.name for path in (TOP / "examples" / "python").glob("*.py"))


@pytest.mark.parametrize("level", [level for level, disabled in kernel_levels().items() if disabled])
def test_numpy_is_held_at_each_level(level):
    """The levels are real: numpy in a child with the level's setting runs
    none of the kernels it names."""
    disabled = kernel_levels()[level].split()
    shown = subprocess.run(
        [sys.executable, "-c", "from numpy.core._multiarray_umath import __cpu_features__ as f; "
                               "print(' '.join(k for k, v in f.items() if v))"],
        env=numpy_env(" ".join(disabled)), check=True, stdout=subprocess.PIPE, text=True, timeout=60)
    assert not set(disabled) & set(shown.stdout.split())


@pytest.mark.parametrize("level", kernel_levels())
@pytest.mark.parametrize("example, output", quoted_outputs(), ids=[name for name, _ in quoted_outputs()])
def test_an_example_prints_what_the_readme_shows(tmp_path, example, output, level):
    done = subprocess.run([sys.executable, TOP / "examples" / "python" / example], cwd=tmp_path, check=True,
                          env=numpy_env(kernel_levels()[level]), stdout=subprocess.PIPE, text=True, timeout=240)
    assert output and [TIMES.sub("T s", line) for line in done.stdout.splitlines()] == \
        [TIMES.sub("T s", line) for line in output]
