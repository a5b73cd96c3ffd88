"""The Pareto front of pareto_plot for 10k trials, against the pairwise test over the same trials,
in one process.

pareto_plot draws through matplotlib's pylab module; for the timing that module is replaced by a
recorder that draws nothing, so the time is that of preparing the trials, finding the front, sorting
and placing the labels. The baseline is the pairwise dominance test (every trial against every
other, numpy vectorised per trial). Prints times, their ratio and peak memory.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _measure import measure  # noqa: E402

from tarvex.automl import tune  # noqa: E402

TRIALS = int(os.environ.get("TARVEX_BENCH_TRIALS", "10000"))


class RecordingPylab:
    """Stands in for matplotlib.pylab: keeps the front points, draws nothing."""

    def __init__(self):
        self.scatters = []

    def figure(self, **kw):
        self.scatters = []

    def scatter(self, x, y, **kw):
        self.scatters.append(np.column_stack([x, y]))

    def __getattr__(self, name):
        return lambda *a, **k: None


def pairwise_front(data):
    n = data.shape[0]
    front = np.ones(n, dtype=bool)
    for i in range(n):
        ge = np.all(data >= data[i], axis=1)
        gt = np.any(data > data[i], axis=1)
        if np.any(ge & gt):
            front[i] = False
    return front


def main():
    rng = np.random.default_rng(3)
    score = rng.beta(5, 2, TRIALS)
    nllms = rng.integers(1, 60, TRIALS)
    rec = RecordingPylab()
    real = sys.modules.get("matplotlib.pylab")
    sys.modules["matplotlib.pylab"] = rec
    try:
        tune.pareto_plot(score, nllms)
        t_fast, m_fast, _ = measure(lambda: tune.pareto_plot(score, nllms), repeat=5)
        front_points = rec.scatters[1]
    finally:
        if real is not None:
            sys.modules["matplotlib.pylab"] = real
        else:
            del sys.modules["matplotlib.pylab"]
    data = np.column_stack([score, -nllms]).astype(float)
    t_pair, m_pair, flags = measure(lambda: pairwise_front(data))
    want = sorted(map(tuple, np.column_stack([score, nllms])[flags].tolist()))
    same = sorted(map(tuple, front_points.tolist())) == want
    print(f"{TRIALS} trials, {int(flags.sum())} on the front; fronts equal: {'yes' if same else 'NO'}")
    print(f"{'':38s} {'ms':>9s} {'ratio':>8s} {'peak +MB':>9s}")
    print(f"{'pareto_plot without drawing (tarvex)':38s} {1000 * t_fast:9.2f} {'':>8s} {m_fast:9.1f}")
    print(f"{'pairwise dominance test (numpy)':38s} {1000 * t_pair:9.2f} {t_pair / t_fast:7.1f}x {m_pair:9.1f}")


if __name__ == "__main__":
    main()
