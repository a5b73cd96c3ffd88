"""DataDescriber on a generated 1M-row frame (20 numeric, 6 text columns) against the same records
built with plain numpy / pandas / SciPy calls, in one process.

Prints the time of each description method, the time of the plain-library baseline, their ratio,
and the peak memory of each run. The records of both are compared (densities to a relative 1e-12,
everything else exactly).
"""
import math
import os
import sys

import numpy as np
import pandas as pd
from scipy.stats import gaussian_kde

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _measure import measure  # noqa: E402

from tarvex.data import scout  # noqa: E402
from tarvex.data.utils import auto_type_classification  # noqa: E402

ROWS = int(os.environ.get("TARVEX_BENCH_ROWS", "1000000"))


# ---------------------------------------------------------------------------------------------
# The frame


def make_frame(n):
    rng = np.random.default_rng(2024)
    cols = {}
    for k in range(6):
        cols[f"normal_{k}"] = rng.normal(10.0 * k, 1.0 + k, n)
    for k in range(3):
        v = rng.normal(0.0, 5.0, n)
        v[rng.random(n) < 0.05] = np.nan
        v[rng.integers(0, n, 20)] = np.inf
        cols[f"gappy_{k}"] = v
    for k in range(2):
        cols[f"lognormal_{k}"] = rng.lognormal(0.0, 1.0 + k, n)
    for k in range(2):
        cols[f"rounded_{k}"] = np.round(rng.normal(50.0, 10.0, n), 1)
    for k in range(2):
        cols[f"level_{k}"] = rng.integers(0, 12 + 10 * k, n).astype(float)
    cols["uniform"] = rng.uniform(-1.0, 1.0, n)
    cols["count_small"] = rng.integers(0, 6, n)
    cols["count_wide"] = rng.integers(0, 1000, n)
    cols["amount"] = np.round(rng.exponential(100.0, n), 2)
    cols["ratio"] = rng.beta(2.0, 5.0, n)
    words = np.array([f"city_{i:03d}" for i in range(300)], dtype=object)
    cols["city"] = words[rng.integers(0, 300, n)]
    cols["segment"] = np.array(["retail", "wholesale", "online", "partner", "other"], dtype=object)[
        rng.integers(0, 5, n)]
    codes = np.array([f"C{i:05d}" for i in range(20000)], dtype=object)
    cols["customer"] = codes[rng.integers(0, 20000, n)]
    cols["grade"] = np.array(list("ABCDEFG"), dtype=object)[rng.integers(0, 7, n)]
    status = np.array(["open", "closed", "pending"], dtype=object)[rng.integers(0, 3, n)]
    status[rng.random(n) < 0.02] = None
    cols["status"] = status
    cols["channel"] = np.array(["email", "phone", "web", "store"], dtype=object)[rng.integers(0, 4, n)]
    return pd.DataFrame(cols)


# ---------------------------------------------------------------------------------------------
# The records with plain numpy / pandas / SciPy calls


def _mids(edges):
    return [(edges[i + 1] + edges[i]) / 2 for i in range(edges.shape[0] - 1)]


def _kde(x):
    x = np.asarray(x, dtype=float)
    return gaussian_kde(x) if x.size and x.max() > x.min() else None


def plain_histogram(x, unique_num):
    if len(x) == 0:
        return {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")}
    bins = (unique_num,) * 3 if unique_num < 30 else (10, 15, 20)
    kde = _kde(x)
    out = {}
    for key, b in zip(("10", "15", "20"), bins):
        height, edges = np.histogram(x, bins=b, density=True)
        mid = _mids(edges)
        out[key] = {"height": height.tolist(), "mid": mid, "density": kde(mid).tolist() if kde is not None else []}
    return out


def notebook_histogram(x, unique_num):
    if len(x) == 0:
        return {"10": {"height": [], "mid": [], "density_x": [], "density_y": []}}
    if unique_num < 30:
        bins = unique_num
    else:
        iqr = np.quantile(x, 0.75) - np.quantile(x, 0.25)
        width = 2 * iqr / len(x) ** (1 / 3)
        bins = int(np.ceil((x.max() - x.min()) / width)) if width > 0 else int(np.ceil(np.log2(len(x)) + 1))
    height, edges = np.histogram(x, bins=bins, density=True)
    kde = _kde(x)
    grid = np.linspace(x.min(), x.max(), 100).tolist() if kde is not None else []
    return {"10": {"height": height.tolist(), "mid": _mids(edges), "density_x": grid,
                   "density_y": kde(grid).tolist() if kde is not None else []}}


def _numeric(s):
    return np.issubdtype(np.array(s.tolist()).dtype, np.number)


def _present(s):
    if s.dtype.kind in "fc":
        return np.isfinite(s.to_numpy())
    return s.notna().to_numpy()


def _tables(values, counts):
    bar = np.concatenate([values.reshape(1, -1), counts.reshape(1, -1)], 0).tolist()
    order = np.argsort(counts)
    return bar, [values[order][-5:][::-1].tolist(), np.sort(counts)[-5:][::-1].tolist()]


def _by_value(s):
    try:
        values, counts = np.unique(s, return_counts=True)
        return values, counts, None
    except TypeError:
        text = s.astype(str).mask(s.isna().to_numpy(), "nan")
        values, counts = np.unique(text, return_counts=True)
        if "nan" not in values:
            return values, counts, None
        k = list(values).index("nan")
        return np.delete(values, k), np.delete(counts, k), counts[k]


def _numerical(s):
    keep = _present(s)
    clean = s[keep] if not keep.all() else s
    values, counts = np.unique(s, return_counts=True)
    stats = [np.min(clean), np.max(clean), np.std(clean), np.median(clean), np.mean(clean)]
    quantiles = [np.quantile(clean, q) for q in (0.25, 0.5, 0.75)]
    numerical = {"count": len(s), "unique": len(values), "missing": int((~keep).sum()), "min": stats[0],
                 "max": stats[1], "std": stats[2], "median": stats[3], "mean": stats[4], "quantile": quantiles,
                 "histogram": plain_histogram(clean, values.shape[0])}
    bar, top5 = _tables(values, counts)
    categorical = {"count": len(clean), "missing": int((~keep).sum()), "unique": len(values), "top5": top5,
                   "bar_plot": bar}
    return numerical, categorical


def _categorical(s):
    values, counts, missing = _by_value(s)
    bar, top5 = _tables(values, counts)
    categorical = {"count": len(s), "missing": int(s.isna().sum()) if missing is None else missing,
                   "unique": len(values), "top5": top5, "bar_plot": bar}
    numerical = {"count": len(s), "unique": len(values), "missing": int(s.isna().sum()), "min": [], "max": [],
                 "std": [], "median": [], "mean": [], "quantile": [],
                 "histogram": {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")},
                 "box_plot": []}
    return numerical, categorical


def _preview(df):
    n = df.shape[0]
    iloc = df.iloc
    return {"head": iloc[0:20].values.tolist(), "mid": iloc[max(0, n // 2 - 10):n // 2 + 10].values.tolist(),
            "tail": iloc[-20:].values.tolist()}


def plain_describe(df):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        kind = auto_type_classification(s)
        numerical, categorical = _numerical(s) if _numeric(s) else _categorical(s)
        features[name] = {"signal": "normal", "categorical": categorical, "numerical": numerical, "id": i,
                          "type": kind}
    return ("False", "", {"preview": _preview(df), "features": features}, "describe")


def plain_onetype(df, meta):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        kind = meta[name]["type"]
        numerical, categorical = {}, {}
        if kind == "categorical":
            categorical = _categorical(s)[1]
        elif kind == "numerical":
            numerical = _numerical(s)[0]
        features[name] = {"signal": "normal", "categorical": categorical, "numerical": numerical, "id": i,
                          "type": kind}
    return ("False", "", {"preview": _preview(df), "features": features}, "describe")


def plain_scout(df):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        if _numeric(s):
            keep = _present(s)
            clean = s[keep] if not keep.all() else s
            values, counts = np.unique(clean, return_counts=True)
            numerical = {"type": "numerical", "histogram": notebook_histogram(clean, values.shape[0])}
        else:
            values, counts, _ = _by_value(s)
            numerical = {"type": "numerical",
                         "histogram": {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")},
                         "box_plot": []}
        bar = np.concatenate([values.reshape(1, -1), counts.reshape(1, -1)], 0).tolist()
        features[name] = {"categorical": {"type": "categorical", "bar_plot": bar}, "numerical": numerical, "id": i}
    return ("False", "", {"features": features}, "describe")


# ---------------------------------------------------------------------------------------------
# Comparing


def same(got, want, path="record", dens=False):
    """Problems found between two records (densities to a relative 1e-12, the rest exactly)."""
    if type(got) is not type(want):
        return [f"{path}: {type(got).__name__} != {type(want).__name__}"]
    if isinstance(want, dict):
        if list(got) != list(want):
            return [f"{path}: keys differ"]
        out = []
        for k in want:
            out += same(got[k], want[k], f"{path}[{k!r}]", dens or k in ("density", "density_y"))
        return out
    if isinstance(want, (list, tuple)):
        if len(got) != len(want):
            return [f"{path}: length {len(got)} != {len(want)}"]
        out = []
        for i, (g, w) in enumerate(zip(got, want)):
            out += same(g, w, f"{path}[{i}]", dens)
            if len(out) > 5:
                break
        return out
    if isinstance(want, (float, np.floating)) and math.isnan(want):
        return [] if math.isnan(got) else [f"{path}: {got!r} is not NaN"]
    if dens and isinstance(want, float):
        return [] if abs(got - want) <= 1e-12 * abs(want) else [f"{path}: {got!r} != {want!r}"]
    return [] if got == want else [f"{path}: {got!r} != {want!r}"]


def main():
    print(f"generating {ROWS} rows ...", flush=True)
    df = make_frame(ROWS)
    meta = auto_type_classification(df)
    describer = scout.DataDescriber(df)
    scout.DataDescriber(df.iloc[:3000]).describe()  # first-call costs (imports) out of the way
    cases = [
        ("describe", describer.describe, lambda: plain_describe(df)),
        ("describe_onetype", lambda: describer.describe_onetype(meta), lambda: plain_onetype(df, meta)),
        ("scout_describe", describer.scout_describe, lambda: plain_scout(df)),
    ]
    print(f"{'method':18s} {'tarvex s':>9s} {'plain s':>9s} {'ratio':>7s} {'tarvex +MB':>10s} {'plain +MB':>9s}  records")
    for name, fast, plain in cases:
        # best of two runs each: the first run of a call also pays for first-touching its memory
        t_fast, m_fast, r_fast = measure(fast, repeat=2)
        t_plain, m_plain, r_plain = measure(plain, repeat=2)
        problems = same(r_fast, r_plain)
        verdict = "equal" if not problems else "DIFFER: " + "; ".join(problems[:3])
        print(f"{name:18s} {t_fast:9.2f} {t_plain:9.2f} {t_plain / t_fast:6.1f}x {m_fast:10.0f} {m_plain:9.0f}  {verdict}",
              flush=True)


if __name__ == "__main__":
    main()
