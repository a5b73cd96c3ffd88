"""Speed and memory of DataDescriber, each figure a ratio measured in one run, printed with its goal.

  * describe of 99,999 rows / describe of 100,000 rows (5 float columns): no slowdown below any size;
  * describe of 10,000 rows (5 float, 2 text columns) / the pandas + numpy floor (describe(include="all"),
    numpy histograms of 10, 15 and 20 bins of every numeric column, value counts of every column);
  * describe of the 20 numeric columns of the 1M-row frame / one numpy.sum pass over them;
  * describe_onetype of a 1e7-row float column with gaps: peak memory above its result, in column sizes;
  * BLAS threads after describes overlapping on four threads: unchanged or changed;
  * the three description methods on the 1M x 26 frame against plain numpy / pandas / SciPy code.

It first prints the kernel of numpy's OpenBLAS and how the densities are computed (see
_measure.blas_report): natively with the dot product in a modelled order, natively with numpy's dot
product, or by SciPy.

Every record is compared with the one built by plain numpy / pandas / SciPy calls (densities to a
relative 1e-12, everything else exactly); a figure counts only when its comparison says "equal".
Times are the best of several alternating runs, so that a burst of load from elsewhere distorts a
ratio less. TARVEX_BENCH_ROWS scales the large frame (1M rows by default).
"""
import math
import os
import sys

import numpy as np
import pandas as pd
from scipy.stats import gaussian_kde

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _measure import best_of, blas_report, measure, status_mb  # noqa: E402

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


def reference(fn, *args):
    """A plain record, with SciPy's bandwidths computed on one BLAS thread: beyond 10,000 values
    OpenBLAS splits the covariance's dot product between its threads, and the last bits of the
    bandwidth (and so of the densities far out in a tail) then depend on their number."""
    from threadpoolctl import threadpool_limits

    with threadpool_limits(limits=1, user_api="blas"):
        return fn(*args)


def verdict(got, want):
    problems = same(got, want)
    return "equal" if not problems else "DIFFER: " + "; ".join(problems[:3])


def line(label, value, goal, ok, check):
    mark = "met" if ok else "NOT met"
    print(f"{label:72s} {value:>9s}   goal {goal:8s} {mark:8s} records {check}", flush=True)


def float_frame(n, k=5, seed=7):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({f"f{j}": rng.normal(j, 1.0 + j, n) for j in range(k)})


def small_frame(n=10_000):
    df = float_frame(n)
    rng = np.random.default_rng(8)
    df["t0"] = np.array([f"w{i:02d}" for i in range(40)], dtype=object)[rng.integers(0, 40, n)]
    t1 = np.array(["a", "b", "c"], dtype=object)[rng.integers(0, 3, n)]
    t1[rng.random(n) < 0.05] = None
    df["t1"] = t1
    return df


def floor(df):
    """What any description of the frame must at least do, with pandas and numpy."""
    out = [df.describe(include="all")]
    for name in df.columns:
        col = df[name]
        if col.dtype.kind in "fiu":
            values = col.to_numpy()
            values = values[np.isfinite(values)]
            out += [np.histogram(values, bins=b) for b in (10, 15, 20)]
        out.append(col.value_counts(dropna=False))
    return out


def blas_threads():
    from threadpoolctl import threadpool_info

    return [i["num_threads"] for i in threadpool_info() if i["user_api"] == "blas"]


def overlapping_describes(df, workers=4):
    import threading

    errors = []

    def run():
        try:
            scout.DataDescriber(df).describe()
        except Exception as e:  # noqa: BLE001 - reported by the caller
            errors.append(e)

    threads = [threading.Thread(target=run) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors


def onetype_peak(rows):
    """Peak resident memory of describe_onetype above the memory held with its result, in column
    sizes, for one float column with gaps; and the comparison of its record."""
    rng = np.random.default_rng(3)
    x = rng.normal(0.0, 1.0, rows)
    x[rng.random(rows) < 0.05] = np.nan
    df = pd.DataFrame({"x": x})
    meta = {"x": {"type": "numerical"}}
    d = scout.DataDescriber(df)
    d.describe_onetype(meta)  # memory of the first run's allocations settled
    _, _, result = measure(lambda: d.describe_onetype(meta))
    peak_mb = status_mb("VmHWM:")
    held_mb = status_mb("VmRSS:")
    col_mb = rows * 8 / 2 ** 20
    check = verdict(result, reference(plain_onetype, df, meta))
    return (peak_mb - held_mb) / col_mb, check


def main():
    cores = len(os.sched_getaffinity(0))
    print(f"{cores} cores; records compared with plain numpy / pandas / SciPy code", flush=True)
    scout.DataDescriber(float_frame(3000)).describe()  # first-call costs (imports) out of the way
    print(blas_report(), flush=True)

    # 1. no slowdown just below 100,000 rows
    a, b = float_frame(99_999), float_frame(100_000)
    (ta, tb), (ra, rb) = best_of([scout.DataDescriber(a).describe, scout.DataDescriber(b).describe], 7)
    check = verdict(ra, reference(plain_describe, a)) if verdict(rb, reference(plain_describe, b)) == "equal" \
        else "DIFFER at 100,000"
    line("describe 99,999 rows / describe 100,000 rows (5 float columns)", f"{ta / tb:.2f}", "<= 1.15",
         ta / tb <= 1.15, check)

    # 2. small frames against the pandas + numpy floor
    small = small_frame()
    (td, tf), (rd, _) = best_of([scout.DataDescriber(small).describe, lambda: floor(small)], 9)
    line("describe 10,000 rows (5 float, 2 text) / pandas + numpy floor", f"{td / tf:.2f}", "<= 1.5",
         td / tf <= 1.5, verdict(rd, reference(plain_describe, small)))

    # 3. the 20 numeric columns of the large frame against one summing pass
    print(f"generating {ROWS} rows ...", flush=True)
    df = make_frame(ROWS)
    numeric = df[[c for c in df.columns if df[c].dtype.kind in "fiu"]]
    arrays = [numeric[c].to_numpy() for c in numeric.columns]
    (tn, ts), (rn, _) = best_of([scout.DataDescriber(numeric).describe, lambda: [np.sum(v) for v in arrays]], 3)
    line(f"describe {numeric.shape[1]} numeric columns x {ROWS} rows / numpy.sum over them",
         f"{tn / ts:.0f}", "<= 80", tn / ts <= 80, verdict(rn, reference(plain_describe, numeric)))

    # 4. memory of describe_onetype
    rows = 10 * ROWS
    cols, check = onetype_peak(rows)
    line(f"describe_onetype peak above its result, in column sizes ({rows} rows)", f"{cols:.1f}", "<= 3",
         cols <= 3, check)

    # 5. describes overlapping on four threads leave the BLAS threads as they were
    before = blas_threads()
    errors = overlapping_describes(float_frame(150_000))
    after = blas_threads()
    state = "unchanged" if after == before else f"changed {before} -> {after}"
    line("BLAS threads after overlapping describes", state, "unchanged", after == before,
         "no error" if not errors else f"ERROR {errors[0]!r}")

    # 6. the three methods on the whole frame against plain code
    meta = auto_type_classification(df)
    describer = scout.DataDescriber(df)
    cases = [
        ("describe", describer.describe, lambda: reference(plain_describe, df)),
        ("describe_onetype", lambda: describer.describe_onetype(meta), lambda: reference(plain_onetype, df, meta)),
        ("scout_describe", describer.scout_describe, lambda: reference(plain_scout, df)),
    ]
    print(f"\n{df.shape[0]} x {df.shape[1]} frame")
    print(f"{'method':18s} {'tarvex s':>9s} {'plain s':>9s} {'ratio':>7s} "
          f"{'tarvex +MB':>10s} {'plain +MB':>9s}  records")
    for name, fast, plain in cases:
        t_fast, m_fast, r_fast = measure(fast, repeat=2)
        t_plain, m_plain, r_plain = measure(plain)
        print(f"{name:18s} {t_fast:9.2f} {t_plain:9.2f} {t_plain / t_fast:6.1f}x {m_fast:10.0f} {m_plain:9.0f}  "
              f"{verdict(r_fast, r_plain)}", flush=True)


if __name__ == "__main__":
    main()
