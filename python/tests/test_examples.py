"""The Python examples print what the README says they print: each README
block that runs examples/python/NAME.py is followed by its output as
comments, and the example, run here, must print those lines (with the wall
times, which vary, left out)."""

import re
import subprocess
import sys

import pytest

from conftest import TOP

README = (TOP / "README.md").read_text()
TIMES = re.compile(r"\d+\.\d+ s\b")


def quoted_outputs():
    """(example, the lines the README shows after running it)."""
    found = []
    for block in re.findall(r"```sh\n(.*?)```", README, re.S):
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


def test_the_readme_shows_every_example():
    assert sorted(name for name, _ in quoted_outputs()) == sorted(
        path.name for path in (TOP / "examples" / "python").glob("*.py"))


@pytest.mark.parametrize("example, output", quoted_outputs(), ids=[name for name, _ in quoted_outputs()])
def test_an_example_prints_what_the_readme_shows(tmp_path, example, output):
    done = subprocess.run([sys.executable, TOP / "examples" / "python" / example], cwd=tmp_path, check=True,
                          stdout=subprocess.PIPE, text=True, timeout=240)
    assert output and [TIMES.sub("T s", line) for line in done.stdout.splitlines()] == \
        [TIMES.sub("T s", line) for line in output]
