"""scipy's differential evolution against bbob_bench --serve: a run spends
exactly its budget, restarts when scipy's tolerance ends it early, is seeded
as the in-process peers are, and makes the same line from the same seed.

It needs orvanta_bbob_bench (bench/bbob/run.sh builds it into
build-bbob-bench; ORVANTA_BBOB_BENCH names another), which needs pagmo2 and
NLopt: where it is not built, the tests are skipped."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
RUNNER = ROOT / "bench" / "bbob" / "scipy_de.py"
BENCH = Path(os.environ.get("ORVANTA_BBOB_BENCH",
                            ROOT / "build-bbob-bench" / "bin" / "orvanta_bbob_bench"))

pytestmark = pytest.mark.skipif(not BENCH.is_file(), reason=f"{BENCH} is not built")


def lines(command):
    output = subprocess.run(command, check=True, capture_output=True, text=True, timeout=60).stdout
    return [line.split() for line in output.splitlines() if not line.startswith("#")]


def scipy_de(*arguments):
    return lines([sys.executable, str(RUNNER), "--bench", str(BENCH), *arguments])


def test_runs_spend_their_budget_restart_and_repeat_from_their_seed():
    # f20 at D = 2 converges before 2000 calls: the run restarts.
    arguments = ["--functions", "1,20", "--instances", "1-2", "--dimension", "2",
                 "--budget", "2000"]
    runs = scipy_de(*arguments)
    assert [(run[0], run[1], run[2]) for run in runs] == [
        ("scipy-de", f, i) for f in ("1", "20") for i in ("1", "2")]
    assert all(run[6] == "2000" for run in runs)
    assert any(int(run[7]) > 0 for run in runs)
    assert scipy_de(*arguments) == runs
    # The runs' seeds are those of the in-process peers' runs of the same problems.
    peers = lines([str(BENCH), "--optimizers", "de1220", *arguments])
    assert [run[5] for run in runs] == [run[5] for run in peers]
    other = scipy_de(*arguments, "--seed", "2")
    assert [run[9:] for run in other] != [run[9:] for run in runs]


def test_a_failed_server_fails_the_run_with_its_message():
    result = subprocess.run([sys.executable, str(RUNNER), "--bench", str(BENCH), "--functions",
                             "1", "--dimension", "1"], capture_output=True, text=True, timeout=60)
    assert result.returncode != 0
    assert "dimension must be at least 2" in result.stderr
    assert "scipy_de.py: f1 instance 1: the server stopped with status 1" in result.stderr
