"""orvanta.Search, the ask/tell run: its loop gives minimize's result, a
batch stays put until told, refused calls change nothing, and a pickled run
goes on exactly where the original was."""

import pickle
import threading

import numpy as np
import pytest

import orvanta
from objectives import BOX, rosenbrock

BOUNDS = [BOX] * 3


def drive(search, stop=lambda search: False):
    while not search.done and not stop(search):
        search.tell([rosenbrock(x) for x in search.ask()])
    return search


def same(a, b):
    return a.x.tobytes() == b.x.tobytes() and (a.fun, a.nfev, a.nit) == (b.fun, b.nfev, b.nit)


@pytest.mark.parametrize("strategy, sense", [("shaped", "minimize"), ("adaptive", "minimize"), ("classic", "minimize"),
                                             ("adaptive", "maximize")])
def test_an_ask_tell_loop_gives_minimizes_result(strategy, sense):
    run = orvanta.maximize if sense == "maximize" else orvanta.minimize
    search = drive(orvanta.Search(BOUNDS, seed=4, maxfev=2500, strategy=strategy, sense=sense))
    result = search.result()
    assert same(result, run(rosenbrock, BOUNDS, seed=4, maxfev=2500, strategy=strategy))
    assert result.success and search.sense == sense
    with pytest.raises(RuntimeError, match="done"):
        search.ask()


def test_the_earlier_spelling_of_a_sense_is_that_sense():
    search = orvanta.Search(BOUNDS, seed=4, maxfev=300, sense="maximise")
    assert search.sense == "maximize"
    assert orvanta.Search(BOUNDS, seed=4, maxfev=300, sense="minimise").sense == "minimize"


def test_a_run_not_done_says_so_in_its_result():
    search = orvanta.Search(BOUNDS, seed=1, maxfev=100)
    search.tell([rosenbrock(x) for x in search.ask()])
    result = search.result()
    assert (result.success, result.status, result.message) == (False, 2, "orvanta: the run is not done")


def test_ask_gives_rows_of_points_and_the_same_batch_until_tell():
    search = orvanta.Search(BOUNDS, seed=1, maxfev=100, scout_count=6)
    points = search.ask()
    assert points.shape == (6, 3) and search.dimension == 3
    assert np.all(points >= BOX[0]) and np.all(points <= BOX[1])
    points[0, 0] = 100.0  # a copy: the run's batch is its own
    again = search.ask()
    assert again[0, 0] != 100.0 and np.array_equal(again[1:], points[1:])
    search.tell(np.arange(6.0))
    assert search.progress().nfev == 6 and search.progress().fun == 0.0
    assert np.array_equal(search.progress().x, again[0])


def test_popsize_is_the_batch_after_the_first_population():
    sizes = []
    for popsize in (0, 24):
        search = orvanta.Search(BOUNDS, seed=1, maxfev=1000, popsize=popsize)
        search.tell([rosenbrock(x) for x in search.ask()])
        sizes.append(len(search.ask()))
    assert sizes == [7, 24]  # 4 + 3 ln 3, then as given


def test_refused_tells_change_nothing():
    reference = drive(orvanta.Search(BOUNDS, seed=2, maxfev=700)).result()
    search = orvanta.Search(BOUNDS, seed=2, maxfev=700)
    with pytest.raises(RuntimeError, match="ask first"):
        search.tell([1.0])
    points = search.ask()
    with pytest.raises(ValueError, match="one value per candidate of the batch, 10, got 9"):
        search.tell([1.0] * 9)
    with pytest.raises(TypeError, match="got str"):
        search.tell(["1"] * 10)
    with pytest.raises(ValueError, match="vector"):
        search.tell(np.ones((10, 1)))
    search.tell([rosenbrock(x) for x in points])
    assert same(drive(search).result(), reference)


@pytest.mark.parametrize("strategy", orvanta.STRATEGIES)
def test_a_pickled_run_goes_on_exactly_where_it_was(strategy):
    def fresh():
        return orvanta.Search(BOUNDS, seed=9, maxfev=1500, strategy=strategy)

    reference = drive(fresh()).result()
    # Before anything, with a batch asked, between batches, inside a classic
    # generation (a forager at a time) and once done.
    for told in [0, 1, 2, 25, 60]:
        search = fresh()
        drive(search, stop=lambda s, count=iter(range(told + 1)): next(count) == told)
        if strategy == "classic" and told == 25:
            assert not search.between_generations
        pending = search.ask() if told in (1, 25) and not search.done else None
        restored = pickle.loads(pickle.dumps(search))
        assert restored.saved() == search.saved()
        if pending is not None:
            assert np.array_equal(restored.ask(), pending)
        assert same(drive(restored).result(), reference)
    done = drive(fresh())
    assert pickle.loads(pickle.dumps(done)).done


def test_a_damaged_state_is_refused():
    state = bytearray(drive(orvanta.Search(BOUNDS, seed=2, maxfev=300)).saved())
    assert orvanta.Search.load(bytes(state)).done
    state[40] ^= 1
    with pytest.raises(ValueError, match="saved state"):
        orvanta.Search.load(bytes(state))
    with pytest.raises(ValueError, match="saved state"):
        orvanta.Search.load(bytes(state[:-5]))
    with pytest.raises(ValueError, match="saved state"):
        orvanta.Search.load(b"not a state")


def test_a_state_saved_while_another_thread_asks_and_tells_is_always_whole():
    search = orvanta.Search([(-3.0, 4.0)] * 30, seed=2, maxfev=4000)
    saved, done = [], threading.Event()

    def save_while_it_runs():
        while not done.is_set() and len(saved) < 300:
            saved.append(pickle.dumps(search))  # waits for a tell in progress

    saver = threading.Thread(target=save_while_it_runs)
    saver.start()
    try:
        drive(search)
    finally:
        done.set()
        saver.join()
    assert len(saved) > 100
    for state in saved:  # each loads: none torn by a tell
        pickle.loads(state)
    assert pickle.loads(saved[-1]).result().nfev <= 4000


def test_while_one_thread_changes_a_search_another_thread_that_would_is_refused():
    search = orvanta.Search(BOUNDS, seed=1, maxfev=100)
    refused = []

    def ask_from_another_thread():
        try:
            search.ask()
        except RuntimeError as error:
            refused.append(str(error))

    def evaluate(points):  # inside the drive loop, which holds the run
        other = threading.Thread(target=ask_from_another_thread)
        other.start()
        other.join()
        return [rosenbrock(x) for x in points]

    orvanta._core.drive(search._run, evaluate, None, None, 0)
    assert refused and set(refused) == {"orvanta: this Search is in use by another thread"}


@pytest.mark.parametrize("state", ["a string", 42, None])
def test_load_takes_the_bytes_of_a_saved_state(state):
    with pytest.raises(TypeError, match="Search.load takes the bytes of Search.saved"):
        orvanta.Search.load(state)


def test_injected_evaluations_count_towards_the_result_but_not_the_budget():
    search = orvanta.Search([(-5, 5)] * 3, seed=5, maxfev=500, integrality=[False, True, False])
    with pytest.raises(RuntimeError, match="once the first population is told"):
        search.inject([[0, 0, 0]], [0])
    points = search.ask()
    search.tell([float(x @ x) + 1 for x in points])
    nfev = search.result().nfev
    with pytest.raises(ValueError, match=r"component 1 takes whole values, got 0.5"):
        search.inject([[0, 0.5, 0]], [0.0])
    search.inject(np.array([[0.0, 0, 0], [1, 1, 1]]), [0.0, 3.0])
    result = search.result()
    assert result.nfev == nfev and result.fun == 0 and list(result.x) == [0, 0, 0]
    assert orvanta.Search.load(search.saved()).saved() == search.saved()
