"""StackbarPlot counting on 1M rows with 50 x 50 categories, against plain numpy counting of the
same table, in one process.

The chart's drawing is left out of the timing: pyplot is replaced in the module by a recorder that
keeps the bar heights, so the time is that of finding the categories and counting the pairs. Two
baselines: numpy's unique of each column, then the count of every pair of categories from
element-wise masks (the chart's definition: 2500 masks over the rows), and numpy's unique with
inverse codes, then np.add.at over the pairs. Prints times, ratios and peak memory.
"""
import os
import sys

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _measure import measure  # noqa: E402

from tarvex.data import scout  # noqa: E402

ROWS = int(os.environ.get("TARVEX_BENCH_ROWS", "1000000"))


class RecordingPyplot:
    """Stands in for pyplot: keeps the heights of every bar call, draws nothing."""

    def __init__(self):
        self.rows = []

    def figure(self, **kw):
        self.rows = []
        return self

    def bar(self, x, height, **kw):
        self.rows.append(np.asarray(height).tolist())

    def __getattr__(self, name):
        return lambda *a, **k: None


def main():
    rng = np.random.default_rng(5)
    a_names = np.array([f"region_{i:02d}" for i in range(50)], dtype=object)
    b_names = np.array([f"product_{i:02d}" for i in range(50)], dtype=object)
    df = pd.DataFrame({"region": a_names[rng.integers(0, 50, ROWS)], "product": b_names[rng.integers(0, 50, ROWS)],
                       "amount": rng.normal(size=ROWS)})
    chart = scout.StackbarPlot(df)
    values = chart.data  # the frame's values, as the chart holds them
    rec = RecordingPyplot()
    real_plt = scout.plt
    scout.plt = rec
    try:
        def tarvex_counts():
            chart.plot(feature_name0="region", feature_name1="product")
            return np.array(rec.rows)
        tarvex_counts()
        t_fast, m_fast, got = measure(tarvex_counts, repeat=3)
    finally:
        scout.plt = real_plt

    col_a, col_b = values[:, 0], values[:, 1]

    def by_masks():
        a = np.unique(col_a)
        b = np.unique(col_b)
        masks_a = [col_a == v for v in a]
        masks_b = [col_b == v for v in b]
        return np.array([[int(np.count_nonzero(mb & ma)) for ma in masks_a] for mb in masks_b])

    def by_inverse():
        a, ia = np.unique(col_a, return_inverse=True)
        b, ib = np.unique(col_b, return_inverse=True)
        res = np.zeros((len(b), len(a)), dtype=np.int64)
        np.add.at(res, (ib, ia), 1)
        return res

    t_masks, m_masks, want = measure(by_masks)
    t_inv, m_inv, want2 = measure(by_inverse)
    same = np.array_equal(got, want) and np.array_equal(want, want2)
    print(f"{ROWS} rows, 50 x 50 categories; counts equal: {'yes' if same else 'NO'}")
    print(f"{'counting':32s} {'seconds':>8s} {'ratio':>7s} {'peak +MB':>8s}")
    print(f"{'StackbarPlot (tarvex)':32s} {t_fast:8.3f} {'':>7s} {m_fast:8.0f}")
    print(f"{'numpy unique + 2500 masks':32s} {t_masks:8.3f} {t_masks / t_fast:6.1f}x {m_masks:8.0f}")
    print(f"{'numpy unique inverse + add.at':32s} {t_inv:8.3f} {t_inv / t_fast:6.1f}x {m_inv:8.0f}")


if __name__ == "__main__":
    main()
