"""Ctrl-C during a run: a child process running minimize gets SIGINT and
ends promptly with KeyboardInterrupt, at the latest after the evaluation in
progress, also while a process pool evaluates. The signal goes to the
child's whole process group, as a terminal's Ctrl-C does."""

import os
import signal
import subprocess
import sys
import time

import pytest

CHILD = """
import sys, time
import orvanta

def slow(x):
    print("evaluating", flush=True)
    time.sleep(0.05)
    return float(x @ x)

orvanta.minimize(slow, [(-1, 1)] * 3, seed=1, maxfev=10**6, workers={workers})
print("finished", flush=True)
"""


@pytest.mark.parametrize("workers", [1, 2])
def test_sigint_raises_keyboard_interrupt_promptly(workers):
    # A test command started in the background inherits SIGINT ignored, and a
    # Python started so never raises KeyboardInterrupt: the child gets the
    # default, as from a terminal.
    child = subprocess.Popen([sys.executable, "-c", CHILD.format(workers=workers)], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    try:
        assert child.stdout.readline().startswith("evaluating")  # the objective runs
        time.sleep(0.3)
        os.killpg(child.pid, signal.SIGINT)
        sent = time.monotonic()
        _, stderr = child.communicate(timeout=30)
        waited = time.monotonic() - sent
    finally:
        if child.poll() is None:
            os.killpg(child.pid, signal.SIGKILL)
        child.wait()
    assert child.returncode != 0
    assert stderr.rstrip().endswith("KeyboardInterrupt"), stderr
    assert stderr.count("Traceback") == 1, stderr  # the pool's workers leave it to the run
    assert waited < 2.0
