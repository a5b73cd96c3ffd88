"""Description records of tarvex.data.scout: DataDescriber and HisDensityPlot.

Every record is checked against an independent computation with numpy, pandas and SciPy: the same
keys in the same order, the same types (numpy scalar or plain Python number) and the same values.
"""
import math

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp
from scipy.stats import gaussian_kde

from tarvex.data import scout

INF = float("inf")
NAN = float("nan")


# --------------------------------------------------------------------------------------------
# Comparing records


def assert_same(got, want, path="record", rtol=0.0):
    """Equal shape, key order, exact types and values (NaN equals NaN; floats to rtol)."""
    assert type(got) is type(want), f"{path}: {type(got).__name__} != {type(want).__name__}"
    if isinstance(want, dict):
        assert list(got) == list(want), f"{path}: keys {list(got)} != {list(want)}"
        for k in want:
            assert_same(got[k], want[k], f"{path}[{k!r}]", rtol)
    elif isinstance(want, (list, tuple)):
        assert len(got) == len(want), f"{path}: length {len(got)} != {len(want)}"
        for i, (g, w) in enumerate(zip(got, want)):
            assert_same(g, w, f"{path}[{i}]", rtol)
    elif isinstance(want, (float, np.floating)):
        if math.isnan(want):
            assert math.isnan(got), f"{path}: {got!r} is not NaN"
        elif rtol:
            assert got == pytest.approx(want, rel=rtol, abs=0), f"{path}: {got!r} != {want!r}"
        else:
            assert got == want, f"{path}: {got!r} != {want!r}"
    elif want is pd.NaT:
        assert got is pd.NaT, path
    else:
        assert got == want, f"{path}: {got!r} != {want!r}"


# --------------------------------------------------------------------------------------------
# The independent computation


def mids_of(edges):
    """(edge[i+1] + edge[i]) / 2 in numpy's (or Python's) arithmetic; where the sum overflows the
    edges' type, half of each edge added in float64."""
    mids = []
    for i in range(edges.shape[0] - 1):
        with np.errstate(over="ignore"):
            total = edges[i + 1] + edges[i]
        if np.isfinite(total):
            mids.append(total / 2)
        else:
            halves = float(edges[i + 1]) / 2 + float(edges[i]) / 2
            mids.append(halves if edges.dtype == object else np.float64(halves))
    return mids


def kde_or_none(x):
    x = np.asarray(x, dtype=float)
    if not (x.size and x.max() > x.min()):
        return None
    try:
        return gaussian_kde(x)
    except (ValueError, np.linalg.LinAlgError):  # a covariance beyond the float range, or singular
        return None


def ref_plain(x, unique_num):
    if len(x) == 0:
        return {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")}
    bins = (unique_num,) * 3 if unique_num < 30 else (10, 15, 20)
    kde = kde_or_none(x)
    out = {}
    for key, b in zip(("10", "15", "20"), bins):
        height, edges = np.histogram(np.asarray(x), bins=b, density=True)
        mid = mids_of(edges)
        out[key] = {"height": height.tolist(), "mid": mid, "density": kde(mid).tolist() if kde else [NAN] * len(mid)}
    return out


def ref_notebook(x, unique_num):
    x = np.asarray(x)
    if len(x) == 0:
        return {"10": {"height": [], "mid": [], "density_x": [], "density_y": []}}
    if unique_num < 30:
        bins = unique_num
    else:
        iqr = np.percentile(x, 75) - np.percentile(x, 25)
        with np.errstate(over="ignore"):
            width = 2 * iqr / len(x) ** (1 / 3) if np.isfinite(2 * iqr) else iqr / len(x) ** (1 / 3) * 2
            count = np.ceil((x.max() - x.min()) / width) if width > 0 else np.ceil(np.log2(len(x)) + 1)
        bins = len(x) if not count <= len(x) else max(int(count), 1)  # at most one bin per value
    height, edges = np.histogram(x, bins=bins, density=True)
    kde = kde_or_none(x)
    grid = np.linspace(x.min(), x.max(), 100).tolist()
    return {"10": {"height": height.tolist(), "mid": mids_of(edges), "density_x": grid,
                   "density_y": kde(grid).tolist() if kde else [NAN] * 100}}


def is_numeric(s):
    return np.issubdtype(np.array(s.tolist()).dtype, np.number)


def present(s):
    """Entries that are neither missing nor infinite."""
    if s.dtype.kind in "fc":
        return np.isfinite(s.to_numpy())
    if s.dtype == object:
        return (s.notna() & ~s.isin([INF, -INF])).to_numpy()
    return s.notna().to_numpy()


def tables(values, counts):
    if values.dtype.kind in "mM":
        values = np.array(list(pd.Series(values)), dtype=object)
    bar = np.concatenate([values.reshape(1, -1), counts.reshape(1, -1)], 0).tolist()
    order = np.argsort(counts)
    return bar, [values[order][-5:][::-1].tolist(), np.sort(counts)[-5:][::-1].tolist()]


def by_value(s):
    """Distinct values and counts of a column counted by value; the missing count of the text way."""
    try:
        values, counts = np.unique(s, return_counts=True)
        return values, counts, None
    except TypeError:
        missing = s.isna().to_numpy()
        text = np.array([str(v) for v in s[~missing]], dtype=object)
        values, counts = np.unique(text, return_counts=True)
        return values, counts, np.int64(missing.sum()) if missing.any() else None


def stats(clean):
    if len(clean) == 0:
        nan = np.float64("nan")
        return [nan] * 5, [nan] * 3
    return ([np.min(clean), np.max(clean), np.std(clean), np.median(clean), np.mean(clean)],
            [np.quantile(clean, q) for q in (0.25, 0.5, 0.75)])


def ref_numerical(s):
    keep = present(s)
    clean = s[keep]
    values, counts = np.unique(s, return_counts=True)
    (mn, mx, sd, md, mean), quantiles = stats(clean)
    numerical = {"count": len(s), "unique": len(values), "missing": int((~keep).sum()), "min": mn, "max": mx,
                 "std": sd, "median": md, "mean": mean, "quantile": quantiles,
                 "histogram": ref_plain(clean, values.shape[0])}
    bar, top5 = tables(values, counts)
    categorical = {"count": len(clean), "missing": int((~keep).sum()), "unique": len(values), "top5": top5,
                   "bar_plot": bar}
    return numerical, categorical


def ref_categorical(s):
    values, counts, missing = by_value(s)
    bar, top5 = tables(values, counts)
    categorical = {"count": len(s), "missing": int(s.isna().sum()) if missing is None else missing,
                   "unique": len(values), "top5": top5, "bar_plot": bar}
    numerical = {"count": len(s), "unique": len(values), "missing": int(s.isna().sum()), "min": [], "max": [],
                 "std": [], "median": [], "mean": [], "quantile": [],
                 "histogram": {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")},
                 "box_plot": []}
    return numerical, categorical


def ref_preview(df):
    n = df.shape[0]
    mid = list(range(max(0, n // 2 - 10), min(n, n // 2 + 10)))
    rows = df.to_numpy().tolist()
    return {"head": rows[:20], "mid": [rows[i] for i in mid], "tail": rows[-20:]}


def ref_describe(df, kind_of):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        numerical, categorical = ref_numerical(s) if is_numeric(s) else ref_categorical(s)
        features[name] = {"signal": "normal", "categorical": categorical, "numerical": numerical, "id": i,
                          "type": kind_of(s)}
    return ("False", "", {"preview": ref_preview(df), "features": features}, "describe")


def ref_onetype(df, meta):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        kind = meta[name]["type"]
        numerical, categorical = {}, {}
        if kind == "categorical":
            categorical = ref_categorical(s)[1]
        elif kind == "numerical":
            numerical = ref_numerical(s)[0]
        features[name] = {"signal": "normal", "categorical": categorical, "numerical": numerical, "id": i,
                          "type": kind}
    return ("False", "", {"preview": ref_preview(df), "features": features}, "describe")


def ref_scout(df):
    features = {}
    for i, name in enumerate(df.columns):
        s = df.iloc[:, i]
        if is_numeric(s):
            clean = s[present(s)]
            values, counts = np.unique(clean, return_counts=True)
            numerical = {"type": "numerical", "histogram": ref_notebook(clean, values.shape[0])}
        else:
            values, counts, _ = by_value(s)
            numerical = {"type": "numerical",
                         "histogram": {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")},
                         "box_plot": []}
        features[name] = {"categorical": {"type": "categorical", "bar_plot": tables(values, counts)[0]},
                          "numerical": numerical, "id": i}
    return ("False", "", {"features": features}, "describe")


# --------------------------------------------------------------------------------------------
# The table of column kinds

N = 45
rng = np.random.RandomState(3)


def _float_nan():
    v = np.round(rng.normal(10, 3, N), 2)
    v[[0, 7, 20]] = np.nan
    return v


COLUMNS = {
    "int": np.arange(N) % 7,
    "float_nan": _float_nan(),
    "float32": rng.uniform(0, 1, N).astype(np.float32),
    "bool": np.arange(N) % 3 == 0,
    "text": np.array(["red", "green", "blue", "red", "red"] * 9, dtype=object),
    "text_nan": np.array(["a", np.nan, "b", None, "a"] * 9, dtype=object),
    "text_float_nan": np.array(["a", np.nan, "b", "b", "a"] * 9, dtype=object),
    "missing_objects": np.array([None, np.nan, None, None, np.nan] * 9, dtype=object),
    "qan": np.array(["qan", 1, "x", np.nan, "qan"] * 9, dtype=object),
    "dates": pd.Series(pd.date_range("2021-03-01", periods=N, freq="D")).where(np.arange(N) % 10 != 4),
    "timedelta": pd.to_timedelta(np.arange(N) % 4, unit="h"),
    "constant": np.full(N, 2.5),
    "all_missing": np.full(N, np.nan),
    "inf": np.where(np.arange(N) % 9 == 0, np.inf, np.arange(N, dtype=float) * 1.5) * np.where(np.arange(N) % 2, 1, -1),
}


def frame_of(kind, rows=N):
    if kind == "duplicate labels":
        df = pd.DataFrame({"a": COLUMNS["int"], "b": COLUMNS["text"], "c": COLUMNS["float_nan"]})
        df.columns = ["dup", "b", "dup"]
        return df.iloc[:rows]
    return pd.DataFrame({kind: COLUMNS[kind]}).iloc[:rows]


KINDS = list(COLUMNS) + ["duplicate labels"]


def kind_of(s):
    return ("T", str(s.dtype), len(s))


@pytest.fixture
def typed(monkeypatch):
    """auto_type_classification recorded: called once per column with the raw column."""
    calls = []

    def fake(fea):
        calls.append(fea)
        return kind_of(fea)

    monkeypatch.setattr(scout, "auto_type_classification", fake)
    return calls


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("kind", KINDS)
def test_describe_matches_independent_computation(kind, typed):
    df = frame_of(kind)
    before = df.copy()
    got = scout.DataDescriber(df).describe()
    assert_same(got, ref_describe(df, kind_of), rtol=1e-12)
    assert [len(c) for c in typed] == [N] * df.shape[1]
    assert all(c.equals(df.iloc[:, i]) for i, c in enumerate(typed))  # the column before cleaning
    pd.testing.assert_frame_equal(df, before)


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("kind", KINDS)
def test_describe_onetype_matches_independent_computation(kind):
    df = frame_of(kind)
    numeric = {"int", "float_nan", "float32", "constant", "all_missing", "inf"}
    meta = {c: {"type": "numerical" if (c in numeric or c == "dup") else "categorical", "other": 1}
            for c in df.columns}
    got = scout.DataDescriber(df).describe_onetype(meta)
    assert_same(got, ref_onetype(df, meta), rtol=1e-12)
    for name in df.columns:
        assert got[2]["features"][name]["type"] is meta[name]["type"]


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("kind", KINDS)
def test_scout_describe_matches_independent_computation(kind):
    df = frame_of(kind)
    assert_same(scout.DataDescriber(df).scout_describe(), ref_scout(df), rtol=1e-12)


def test_records_share_no_mutable_object(typed):
    df = pd.DataFrame({"t": ["x", "y"] * 5, "u": ["p", "q"] * 5, "c": 1.0, "d": 1.0})
    seen = {}

    def walk(o, path):
        if isinstance(o, (list, dict)):
            assert id(o) not in seen, f"{path} is the same object as {seen[id(o)]}"
            seen[id(o)] = path
        if isinstance(o, (list, dict, tuple)):
            for k, v in (o.items() if isinstance(o, dict) else enumerate(o)):
                walk(v, f"{path}/{k}")

    d = scout.DataDescriber(df)
    walk([d.describe(), d.scout_describe(), d.describe_onetype({c: {"type": "numerical"} for c in "cd"} |
                                                               {c: {"type": "categorical"} for c in "tu"})], "")


# --------------------------------------------------------------------------------------------
# Faults mended in the descriptions


def test_real_missing_values_count_as_missing_and_qan_stays_a_category(typed):
    s = pd.Series(["qan", 1, "x", np.nan, None, "qan"], dtype=object)
    rec = scout.DataDescriber(pd.DataFrame({"q": s})).describe()[2]["features"]["q"]
    cat = rec["categorical"]
    assert cat["bar_plot"] == [["1", "qan", "x"], [1, 2, 1]]
    assert cat["top5"] == [["qan", "x", "1"], [2, 1, 1]]
    assert cat["unique"] == 3 and cat["count"] == 6
    assert cat["missing"] == 2 and isinstance(cat["missing"], np.integer)
    assert rec["numerical"]["missing"] == 2 and type(rec["numerical"]["missing"]) is int
    # A text column that numpy can order keeps every value, and counts its missing entries by isna.
    rec = scout.DataDescriber(pd.DataFrame({"q": ["qan", "nan", "b"]})).scout_describe()[2]["features"]["q"]
    assert rec["categorical"]["bar_plot"] == [["b", "nan", "qan"], [1, 1, 1]]


@pytest.mark.parametrize("method", ["describe", "onetype", "scout"])
@pytest.mark.parametrize("rows", [1, 700])  # 700 x 5 entries: counted natively
@pytest.mark.parametrize("values, bar, missing", [
    (["nan", "a", "nan", "b", "a"], [["a", "b", "nan"], [2, 1, 2]], 0),
    (["nan", "a", np.nan, "nan", None], [["a", "nan"], [1, 2]], 2),
    (["nan", 3, None, "nan", "x"], [["3", "nan", "x"], [1, 2, 1]], 1),
])
def test_text_nan_is_a_category_and_missing_values_are_counted_once(method, rows, values, bar, missing, typed):
    df = pd.DataFrame({"t": pd.Series(values * rows, dtype=object)})
    d = scout.DataDescriber(df)
    bar = [bar[0], [c * rows for c in bar[1]]]
    if method == "scout":
        assert d.scout_describe()[2]["features"]["t"]["categorical"]["bar_plot"] == bar
        return
    rec = (d.describe() if method == "describe" else d.describe_onetype({"t": {"type": "categorical"}}))
    cat = rec[2]["features"]["t"]["categorical"]
    assert cat["bar_plot"] == bar and cat["unique"] == len(bar[0])
    assert cat["missing"] == missing * rows and cat["count"] == 5 * rows
    if method == "describe":
        assert rec[2]["features"]["t"]["numerical"]["missing"] == missing * rows


def test_statistics_skip_missing_values_and_categorical_missing_is_the_raw_count(typed):
    v = [1.0, 2.0, np.nan, 4.0, 10.0, np.nan, 3.0, 5.0, 6.0, 7.0]
    num, cat = (scout.DataDescriber(pd.DataFrame({"f": v})).describe()[2]["features"]["f"][k]
                for k in ("numerical", "categorical"))
    present_ = [x for x in v if x == x]
    assert (num["count"], num["missing"], cat["count"], cat["missing"]) == (10, 2, 8, 2)
    assert num["median"] == np.median(present_) == 4.5
    assert num["quantile"] == [np.quantile(present_, q) for q in (0.25, 0.5, 0.75)]
    assert num["min"] == 1.0 and num["max"] == 10.0 and num["std"] == np.std(present_)
    assert all(type(num[k]) is np.float64 for k in ("min", "max", "std", "median", "mean"))
    # The distinct values are counted before cleaning: the missing value is one of them.
    assert num["unique"] == 9 and math.isnan(cat["bar_plot"][0][-1]) and cat["bar_plot"][1][-1] == 2.0


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("method", ["describe", "onetype", "scout"])
def test_degenerate_numeric_columns_get_a_summary_and_the_others_are_described(method, typed):
    n = 200
    df = pd.DataFrame({
        "constant": np.full(n, 4.0),
        "single": [np.nan] * (n - 1) + [1.5],
        "all_missing": np.full(n, np.nan),
        "inf": [np.inf, -np.inf] + [float(k % 5) for k in range(n - 2)],
        "tied": [0.0] * 160 + list(np.linspace(1, 9, 40)),  # 41 distinct values, zero interquartile range
        "normal": np.linspace(0, 1, n),
    })
    feats = _features(df, method)
    his = {c: feats[c]["numerical"]["histogram"] for c in df}
    for entry in (e for h in his.values() for e in h.values()):
        if "density" in entry:
            assert len(entry["height"]) == len(entry["mid"]) == len(entry["density"])
        else:
            assert len(entry["height"]) == len(entry["mid"]) and len(entry["density_x"]) == len(entry["density_y"])
    if method == "scout":
        constant = his["constant"]["10"]
        assert (constant["height"], constant["mid"], constant["density_x"]) == ([1.0], [4.0], [4.0] * 100)
        assert len(constant["density_y"]) == 100 and all(math.isnan(v) for v in constant["density_y"])
        assert his["all_missing"]["10"] == {"height": [], "mid": [], "density_x": [], "density_y": []}
        assert len(his["inf"]["10"]["density_y"]) == 100 and max(his["inf"]["10"]["density_x"]) == 4.0
        assert len(his["normal"]["10"]["density_y"]) == 100
        assert len(his["tied"]["10"]["height"]) == int(np.ceil(np.log2(n) + 1))  # Sturges' count
    else:
        constant = his["constant"]["10"]
        assert (constant["height"], constant["mid"]) == ([1.0], [4.0]) and math.isnan(constant["density"][0])
        single = his["single"]["10"]
        assert len(single["height"]) == 2 and all(math.isnan(v) for v in single["density"])
        assert his["all_missing"] == {k: {"height": [], "mid": [], "density": []} for k in ("10", "15", "20")}
        num = feats["all_missing"]["numerical"]
        assert (num["count"], num["missing"]) == (n, n)
        assert all(math.isnan(num[k]) for k in ("min", "max", "std", "median", "mean"))
        num = feats["inf"]["numerical"]
        assert (num["missing"], num["min"], num["max"]) == (2, 0.0, 4.0)
        assert sum(len(e["density"]) for e in his["normal"].values()) == 45


def _features(df, method):
    d = scout.DataDescriber(df)
    if method == "describe":
        return d.describe()[2]["features"]
    if method == "onetype":
        meta = {c: {"type": "numerical" if is_numeric(df[c]) else "categorical"} for c in df}
        return d.describe_onetype(meta)[2]["features"]
    return d.scout_describe()[2]["features"]


def _histograms(df, method):
    feats = _features(df, method)
    return {c: feats[c]["numerical"]["histogram"] for c in df}


@pytest.mark.parametrize("method", ["describe", "onetype", "scout"])
@pytest.mark.parametrize("value, rows, extra", [
    (2 ** 62, 3000, []),                       # counted natively
    (2 ** 62, 100, []),                        # counted by numpy
    (-2.0 ** 60, 50, [np.nan, np.inf]),        # missing entries: two or three bins in the plain form
    (np.float32(2.0 ** 60), 2500, []),
])
def test_huge_constant_columns_are_described_like_ordinary_constant_ones(method, value, rows, extra, typed):
    """numpy cannot bin a constant column whose value - 0.5 and value + 0.5 round to one float."""
    column = np.array([value] * rows + extra)
    ordinary = np.where(np.isfinite(column), 0, column).astype(column.dtype)
    got = _histograms(pd.DataFrame({"c": column}), method)["c"]
    want = _histograms(pd.DataFrame({"c": ordinary}), method)["c"]
    assert list(got) == list(want)
    for key in want:
        assert list(got[key]) == list(want[key])
        assert got[key]["height"] == want[key]["height"] and all(np.isfinite(got[key]["height"]))
        assert got[key]["mid"] == pytest.approx([float(value)] * len(want[key]["mid"]), rel=1e-15)
        assert all(type(m) is np.float64 for m in got[key]["mid"])
        for k in ("density", "density_y"):
            if k in want[key]:
                assert len(got[key][k]) == len(want[key][k]) and all(math.isnan(v) for v in got[key][k])
        if "density_x" in want[key]:
            assert got[key]["density_x"] == [float(value)] * 100


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")
def test_values_whose_spread_overflows_have_an_undefined_density(typed):
    x = np.array([1e200, -1e200, 0.0, 5.0])
    for jupyter, want in ((False, ref_plain(x, 4)), (True, ref_notebook(x, 4))):
        with pytest.raises(ValueError):  # SciPy refuses the infinite covariance
            gaussian_kde(x)
        got = scout.HisDensityPlot().plot(x, jupyter=jupyter, unique_num=4)
        assert_same(got, want)
        assert all(math.isnan(v) for e in got.values() for v in e.get("density", e.get("density_y")))
    scout.DataDescriber(pd.DataFrame({"x": x})).describe()


# --------------------------------------------------------------------------------------------
# Columns at the edges of their number type

F64_MAX = float(np.finfo(np.float64).max)
METHODS = ["describe", "onetype", "scout"]


def numpy_heights(x, bins):
    """numpy's density histogram heights of x, or None where numpy fails or gives infinite ones."""
    try:
        with np.errstate(all="ignore"):
            height = np.histogram(np.asarray(x), bins=bins, density=True)[0]
    except (IndexError, ValueError, ZeroDivisionError, OverflowError):
        return None
    return height.tolist() if np.isfinite(height).all() else None


def assert_sound_bins(height, mid, x, v, rounding, eps):
    """Bins of the sorted present values v: see assert_sound_summary."""
    n, lo, hi, b = len(v), v[0], v[-1], len(height)
    size = max(abs(lo), abs(hi))
    if x.min() == x.max():
        assert height.tolist() in (numpy_heights(x, b), numpy_heights(np.zeros(n), b))
        assert np.all(np.abs(mid - lo) <= 0.5 + rounding)
        return
    if lo == hi:  # Python integers that their floats do not tell apart
        assert np.isfinite(height).all() and np.all(np.abs(mid - lo) <= rounding)
        return
    with np.errstate(over="ignore"):
        span = hi - lo
    if np.isfinite(span):
        width = span / b
        edges = lo + np.arange(b + 1) * width
    else:  # without overflow
        width = hi / b - lo / b
        edges = (lo / 4 + np.arange(b + 1) * (width / 4)) * 4
    edges[0], edges[-1] = lo, hi
    if width * F64_MAX < 2 * n:  # subnormals apart: the heights pass the double range
        assert np.all((lo - rounding <= mid) & (mid <= hi + rounding))
        return
    assert np.isfinite(height).all() and np.all(height >= 0)
    np.testing.assert_allclose(mid, edges[:-1] / 2 + edges[1:] / 2, rtol=0, atol=rounding)
    if rounding > width / 100:  # edges rounded by more than a hundredth of a bin: unequal widths
        return
    counts = height * width * n
    np.testing.assert_allclose(counts, np.rint(counts), rtol=eps * (1 + size / width) + rounding / width,
                               atol=1e-323 * width * n)  # subnormal heights
    left = np.cumsum(np.rint(counts))[:-1]  # the values left of each inner edge
    assert np.rint(counts).sum() == n
    assert np.all(np.searchsorted(v, edges[1:-1] - rounding) <= left)
    assert np.all(left <= np.searchsorted(v, edges[1:-1] + rounding))


def assert_sound_summary(his, x):
    """The histogram summary of the present values x, checked without numpy's histogram of them:
    finite mid-points, each in the middle of its bin; finite heights, each the share of the values
    in its bin over the bin's width (a value within an edge's rounding of an edge may count on either
    side; not checked where that rounding makes the widths unequal); the density gaussian_kde's at
    the mid-points (NaN where it cannot be fitted), and in the notebook form 100 finite density
    points from the smallest value to the largest. A constant column has numpy's bins, or where they
    fail (a bin without width) the bins that numpy gives a column of zeros, at its value. Bins so
    narrow that the heights pass the double range (values a few subnormals apart) may have infinite
    or undefined heights."""
    kde = kde_or_none(x)
    v = np.sort(np.asarray(x, dtype=float))
    lo, hi = v[0], v[-1]
    info = np.finfo(x.dtype if x.dtype.kind == "f" else float)
    rounding = max(4 * info.eps * max(abs(lo), abs(hi)), 2 * info.smallest_subnormal)  # an edge's
    for entry in his.values():
        height, mid = np.array(entry["height"]), np.array(entry["mid"], dtype=float)
        assert len(height) > 0 and len(mid) == len(height) and np.isfinite(mid).all()
        assert_sound_bins(height, mid, x, v, rounding, 4 * info.eps)
        points = entry["mid"] if "density" in entry else entry["density_x"]
        density = entry["density"] if "density" in entry else entry["density_y"]
        if kde is None:
            assert len(density) == len(points) and all(math.isnan(d) for d in density)
        else:
            np.testing.assert_allclose(density, kde(points), rtol=1e-12, atol=0)
        if "density_x" in entry:
            dx = entry["density_x"]
            assert len(dx) == 100 and np.isfinite(dx).all() and (dx[0], dx[-1]) == (lo, hi)


def assert_sound_statistics(num, x):
    """Finite statistics of the present values x where every value is finite: mean, median and
    quartiles between the smallest and the largest value, the standard deviation between 0 and half
    the range (each up to the rounding of the column's type)."""
    v = np.sort(np.asarray(x, dtype=float))
    lo, hi = v[0], v[-1]
    info = np.finfo(x.dtype if x.dtype.kind == "f" else float)
    rounding = 4 * float(info.eps) * max(abs(lo), abs(hi))
    for key, value in [("mean", num["mean"]), ("median", num["median"])] + [("quantile", q) for q in num["quantile"]]:
        assert np.isfinite(value) and lo - rounding <= float(value) <= hi + rounding, (key, value)
    assert np.isfinite(num["std"]) and 0 <= float(num["std"]) <= hi / 2 - lo / 2 + rounding, num["std"]


EDGE_COLUMNS = {
    "wider than float64": np.array([-1e308, 1e308, 0.5]),
    "wider than float64, 40 values": np.r_[-F64_MAX, F64_MAX, np.linspace(-1e307, 1e307, 38)],
    "wider than float64, object": pd.Series([-1e308, 1e308, 0.5, np.nan, 2], dtype=object),
    "wider than float64, signed subnormals": np.array([-F64_MAX, -5e-324, 5e-324, F64_MAX]),  # a bin edge at 0
    "wider than float32": np.array([-3e38, 0.0, 1.0, 3e38], dtype=np.float32),
    "wider than float16": np.array([-40000, 0, 1, 40000], dtype=np.float16),
    "float16 near its maximum": np.array([0, 1, 2, 40000], dtype=np.float16),
    "float32 near its maximum": np.array([0, 1, 3e38], dtype=np.float32),
    "float64 near its maximum": np.array([0.0, 1e308, 1.7e308]),
    "float32 constant 2**24": np.full(5, 2.0 ** 24, dtype=np.float32),
    "float32 constant 2**23 and missing": np.array([2.0 ** 23] * 5 + [np.nan], dtype=np.float32),
    "float16 constant 4096": np.full(5, 4096, dtype=np.float16),
    "object constant 2**62 and missing": pd.Series([2.0 ** 62] * 3 + [np.nan] * 4, dtype=object),
    "int64 beyond 2**53, an ulp apart": np.array([3734966132527582352, 3734966132527583018]),  # numpy: IndexError
    # ordinary bins, but statistics that overflow in the column's own type
    "float16 of a few hundreds": np.array([300, -300, 1], dtype=np.float16),
    "float32 beyond 1e19": np.array([1e20, -1e20, 5.0], dtype=np.float32),
    "float64 sum beyond the largest double": np.array([1e308, 1.5e308, 1.7e308]),
    "float64 squares beyond the largest double, object": pd.Series([1e200, -1e200, 3.0], dtype=object),
}


# the statistics of such columns overflow as numpy and pandas compute them (std, mean): a warning each
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("kind", list(EDGE_COLUMNS))
def test_columns_at_the_edges_of_their_type_are_described_and_the_others_unchanged(kind, method, typed):
    x = pd.Series(EDGE_COLUMNS[kind])
    others = pd.DataFrame({"y": np.arange(len(x)) % 3 * 1.5, "t": np.array(["a", "b"] * len(x), dtype=object)[:len(x)]})
    feats = _features(others.assign(x=x), method)
    alone = _features(others, method)
    for name in others:
        assert_same(feats[name], alone[name])
    assert_sound_summary(feats["x"]["numerical"]["histogram"], x[present(x)])
    if method != "scout":
        assert_sound_statistics(feats["x"]["numerical"], x[present(x)])


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_overflowing_columns_get_finite_summaries(typed):
    """A range beyond the largest double, a float32 constant of 2^24, an object constant with four
    missing values, float16 and float32 columns near their maximum."""
    df = pd.DataFrame({"x": [-1e308, 1e308, 0.5], "y": [1.0, 2.0, 3.0]})
    d = scout.DataDescriber(df)
    for got in (d.describe(), d.describe_onetype({"x": {"type": "numerical"}, "y": {"type": "numerical"}}),
                d.scout_describe()):
        x = got[2]["features"]["x"]["numerical"]["histogram"]["10"]
        assert np.isfinite(x["height"]).all() and np.isfinite(x["mid"]).all()
        assert x["mid"][0] == pytest.approx(-1e308 / 3 * 2) and x["mid"][2] == pytest.approx(1e308 / 3 * 2)
    f32 = _histograms(pd.DataFrame({"x": np.full(5, 2.0 ** 24, dtype=np.float32)}), "describe")["x"]
    assert (f32["10"]["height"], f32["10"]["mid"]) == ([1.0], [2.0 ** 24])
    his = _histograms(pd.DataFrame({"x": pd.Series([2.0 ** 62] * 3 + [np.nan] * 4, dtype=object)}), "describe")["x"]
    assert all(type(m) is float and m == 2.0 ** 62 for m in his["10"]["mid"])  # an object column's mid-points
    his = _histograms(pd.DataFrame({"x": np.array([0, 1, 2, 40000], dtype=np.float16)}), "describe")["x"]
    assert his["10"]["mid"][-1] == 35000.0 and type(his["10"]["mid"][-1]) is np.float64
    his = _histograms(pd.DataFrame({"x": np.array([0, 1, 3e38], dtype=np.float32)}), "describe")["x"]
    assert his["10"]["mid"][-1] == np.float64(np.float32(2e38)) / 2 + np.float64(np.float32(3e38)) / 2
    assert his["10"]["density"][-1] > 0


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_object_column_statistics_beyond_the_square_of_the_float_range(typed):
    """pandas squares an object column's deviations with Python's float power, which raises from
    about 1.3e154 on; such a column gets the statistics of its float64 values."""
    x = pd.Series([-1e300, 1e300, 2.0], dtype=object)
    got = _features(pd.DataFrame({"x": x}), "describe")["x"]["numerical"]
    want = _features(pd.DataFrame({"x": x.astype(float)}), "describe")["x"]["numerical"]
    for key in ("min", "max", "mean", "median", "std"):
        assert float(got[key]) == float(want[key]) or (math.isinf(got[key]) and math.isinf(want[key]))


def exact_statistics(x):
    """mean, population standard deviation, median and quartiles of x (numpy's linear quantiles),
    computed in exact fractions and rounded once to float."""
    from fractions import Fraction
    v = sorted(Fraction(float(e)) for e in x)
    n = len(v)
    mean = sum(v) / n
    var = sum((e - mean) ** 2 for e in v) / n

    def quantile(q):
        pos = Fraction(q) * (n - 1)
        i = int(pos)
        return v[i] if i + 1 == n else v[i] + (v[i + 1] - v[i]) * (pos - i)

    e = math.frexp(float(max(abs(v[0]), abs(v[-1]))))[1]  # var itself may pass the float range
    std = math.ldexp(math.sqrt(float(var / Fraction(4) ** e)), e)
    return {"mean": float(mean), "std": std, "median": float(quantile(0.5)),
            "quantile": [float(quantile(q)) for q in (0.25, 0.5, 0.75)]}


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("method", ["describe", "onetype"])
@pytest.mark.parametrize("x", [
    np.array([300, -300, 1], dtype=np.float16),  # the squares pass float16's largest value
    np.linspace(-300, 300, 501).astype(np.float16),
    np.array([1e20, -1e20, 5.0], dtype=np.float32),
    np.array([3e38, 3e38, 3e38], dtype=np.float32),  # the sum passes float32's largest value
    np.array([np.finfo(np.float32).max, -np.finfo(np.float32).max], dtype=np.float32),  # quartiles too
    np.array([1.5e308, 1.7e308]),  # the median's sum
    np.full(3000, 1e306) + np.arange(3000) * 1e300,
    np.array([F64_MAX, -F64_MAX, 0.5]),
    pd.Series([1e200, -1e200, 3.0], dtype=object),
], ids=["float16 300", "float16 501 values", "float32 1e20", "float32 sum", "float32 extremes", "float64 pair",
        "float64 3000 values", "float64 extremes", "object 1e200"])
def test_statistics_that_overflow_in_the_columns_type_are_computed_without_overflow(x, method, typed):
    """numpy and pandas add and square in the column's type; where that overflows although each
    statistic is finite, the statistic is the true one, in the type the library gives it."""
    x = pd.Series(x)
    num = _features(pd.DataFrame({"x": x}), method)["x"]["numerical"]
    want = exact_statistics(x)
    kind = np.dtype(np.float64 if x.dtype == object else x.dtype)
    rtol = 4 * float(np.finfo(kind).eps)
    scale = float(np.abs(x.to_numpy(dtype=float)).max())
    for key in ("mean", "std", "median"):
        assert type(num[key]) is (np.float64 if x.dtype == object else kind.type), key
        np.testing.assert_allclose(float(num[key]), want[key], rtol=rtol, atol=rtol * scale, err_msg=key)
    np.testing.assert_allclose(np.asarray(num["quantile"], dtype=float), want["quantile"], rtol=rtol,
                               atol=rtol * scale)


# Property: columns of float16, float32, float64 and object type with values anywhere up to the
# type's maximum (its largest value, half of it, its smallest normal and subnormal values, infinities
# and NaN among any others), varied or constant. Every method describes them; each summary is sound
# (see assert_sound_summary) and, where numpy's own summary of the column is finite, is numpy's.


def _values(dtype):
    info = np.finfo(dtype)
    edges = [float(info.max), -float(info.max), float(info.max) / 2, float(info.tiny),
             float(info.smallest_subnormal), -float(info.smallest_subnormal), 2.0 ** (info.nmant + 1), 0.0, -0.0,
             NAN, INF, -INF]
    return st.one_of(st.floats(width=info.bits), st.sampled_from(edges), st.integers(-3, 3).map(float))


@st.composite
def edge_columns(draw):
    kind = draw(st.sampled_from(["float16", "float32", "float64", "object"]))
    dtype = np.dtype(np.float64 if kind == "object" else kind)
    n = draw(st.integers(1, 40))
    shape = draw(st.sampled_from(["varied", "constant", "ulps apart"]))
    if shape == "varied":
        x = draw(hnp.arrays(dtype, n, elements=_values(dtype)))
    elif shape == "constant":  # perhaps with missing or infinite entries
        x = np.full(n, draw(_values(dtype)), dtype=dtype)
        x[draw(st.lists(st.integers(0, n - 1), max_size=n))] = draw(st.sampled_from([NAN, INF, -INF]))
    else:  # a value and its neighbours, a few ulps up
        x = np.full(n, draw(_values(dtype).filter(math.isfinite)), dtype=dtype)
        for i in range(n):
            for _ in range(draw(st.integers(0, 3))):
                x[i] = np.nextafter(x[i], dtype.type(INF))
    if kind != "object":
        return pd.Series(x)
    values = x.tolist()
    for i in draw(st.lists(st.integers(0, n - 1), max_size=3)):  # Python integers among the floats
        values[i] = draw(st.integers(-2 ** 62, 2 ** 62))
    return pd.Series(values, dtype=object)


def numpy_summary(x, unique_num, jupyter):
    """The reference summary, or None where numpy fails on x or gives infinite values."""
    try:
        with np.errstate(all="ignore"):
            want = ref_notebook(x, unique_num) if jupyter else ref_plain(x, unique_num)
    except (IndexError, ValueError, ZeroDivisionError, OverflowError):
        return None
    finite = all(np.isfinite(np.asarray(e[k], dtype=float)).all() for e in want.values()
                 for k in ("height", "mid", "density_x") if k in e)
    return want if finite else None


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@settings(max_examples=200)
@given(edge_columns())
def test_property_columns_up_to_their_types_maximum_are_described(x):
    df = pd.DataFrame({"x": x, "y": np.arange(len(x)) % 3 * 1.5})
    assert is_numeric(x)
    clean = x[present(x)]
    with pytest.MonkeyPatch.context() as mp:
        mp.setattr(scout, "auto_type_classification", kind_of)
        for method in METHODS:
            feats = _features(df, method)
            his = feats["x"]["numerical"]["histogram"]
            if len(clean) == 0:
                continue
            assert_sound_summary(his, clean)
            if method != "scout":
                assert_sound_statistics(feats["x"]["numerical"], clean)
            unique_num = len(np.unique(clean)) if method == "scout" else feats["x"]["numerical"]["unique"]
            want = numpy_summary(clean, unique_num, method == "scout")
            if want is not None:  # numpy's own summary, the densities to a relative 1e-12
                for key, entry in want.items():
                    for k, values in entry.items():
                        assert_same(his[key][k], values, f"{key}/{k}", rtol=1e-12 if k.startswith("density") else 0.0)


def test_tied_column_in_notebook_form_falls_back_to_sturges_bins():
    x = np.array([0.0] * 800 + list(np.linspace(1, 9, 200)))
    his = scout.HisDensityPlot().plot(x, jupyter=True, unique_num=201)
    assert len(his["10"]["height"]) == int(np.ceil(np.log2(1000) + 1)) == 11
    assert len(his["10"]["density_y"]) == 100


def test_date_and_timedelta_columns_are_described_with_their_own_values(typed):
    df = pd.DataFrame({"d": pd.to_datetime(["2020-01-02", "2020-01-01", None, "2020-01-02"]),
                       "t": pd.to_timedelta([3, 1, 3, 3], unit="s")})
    feats = scout.DataDescriber(df).describe()[2]["features"]
    assert feats["d"]["categorical"]["bar_plot"] == [
        [pd.Timestamp("2020-01-01"), pd.Timestamp("2020-01-02"), pd.NaT], [1, 2, 1]]
    assert feats["d"]["categorical"]["missing"] == 1
    assert feats["t"]["categorical"]["bar_plot"] == [[pd.Timedelta(1, "s"), pd.Timedelta(3, "s")], [1, 3]]
    assert feats["t"]["categorical"]["top5"] == [[pd.Timedelta(3, "s"), pd.Timedelta(1, "s")], [3, 1]]


@pytest.mark.parametrize("n, mid", [(5, range(5)), (8, range(8)), (10, range(10)), (19, range(19)),
                                    (20, range(20)), (21, range(0, 20)), (100, range(40, 60)), (0, [])])
def test_preview_ranges(n, mid, typed):
    df = pd.DataFrame({"a": [f"r{k}" for k in range(n)], "b": [f"s{k}" for k in range(n)]}, dtype=object)
    preview = scout.DataDescriber(df).describe()[2]["preview"]
    rows = [[f"r{k}", f"s{k}"] for k in range(n)]
    assert preview == {"head": rows[:20], "mid": [rows[k] for k in mid], "tail": rows[-20:]}


# --------------------------------------------------------------------------------------------
# Frames at the edges


@pytest.mark.parametrize("method", ["describe", "describe_onetype", "scout_describe"])
def test_frame_without_columns(method):
    d = scout.DataDescriber(pd.DataFrame(index=range(3)))
    got = getattr(d, method)(None) if method == "describe_onetype" else getattr(d, method)()
    want = {"features": {}}
    if method != "scout_describe":
        want = {"preview": {"head": [[], [], []], "mid": [[], [], []], "tail": [[], [], []]}, "features": {}}
    assert_same(got, ("False", "", want, "describe"))


def test_other_types_get_only_base_fields_and_type_lookup_errors_propagate():
    df = pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})
    meta = {"a": {"type": "Numerical"}, "b": {"type": None}}
    feats = scout.DataDescriber(df).describe_onetype(meta)[2]["features"]
    assert feats["a"] == {"signal": "normal", "categorical": {}, "numerical": {}, "id": 0, "type": "Numerical"}
    assert feats["b"] == {"signal": "normal", "categorical": {}, "numerical": {}, "id": 1, "type": None}
    with pytest.raises(KeyError, match="'b'"):
        scout.DataDescriber(df).describe_onetype({"a": {"type": "numerical"}})
    with pytest.raises(KeyError, match="'type'"):
        scout.DataDescriber(df).describe_onetype({"a": {}, "b": {}})
    with pytest.raises(TypeError):
        scout.DataDescriber(df).describe_onetype(None)
    with pytest.raises(TypeError):  # text typed as numbers reaches numpy's statistics
        scout.DataDescriber(df).describe_onetype({"a": {"type": "numerical"}, "b": {"type": "numerical"}})


def test_zero_row_frame_is_described_with_empty_records(typed):
    df = pd.DataFrame({"c": pd.Series([], dtype=object), "n": pd.Series([], dtype=float)})
    d = scout.DataDescriber(df)
    feats = d.describe_onetype({"c": {"type": "categorical"}, "n": {"type": "numerical"}})[2]["features"]
    assert feats["c"]["categorical"] == {"count": 0, "missing": 0, "unique": 0, "top5": [[], []],
                                         "bar_plot": [[], []]}
    assert feats["n"]["numerical"]["histogram"]["10"] == {"height": [], "mid": [], "density": []}
    assert d.scout_describe()[2]["features"]["n"]["numerical"]["histogram"]["10"]["height"] == []


def test_data_that_is_not_a_frame_fails_with_attribute_error():
    with pytest.raises(AttributeError):
        scout.DataDescriber([[1, 2]]).describe()


# --------------------------------------------------------------------------------------------
# HisDensityPlot.plot: the histogram summary


def test_plain_form_worked_example():
    x = np.array([1, 2, 3, 4])
    his = scout.HisDensityPlot().plot(x, jupyter=False, unique_num=4)
    kde = gaussian_kde(x.astype(float))
    mids = [1.375, 2.125, 2.875, 3.625]
    assert list(his) == ["10", "15", "20"]
    for entry in his.values():
        assert list(entry) == ["height", "mid", "density"]
        assert entry["height"] == pytest.approx([1 / 3] * 4, rel=1e-15)
        assert entry["mid"] == mids and all(type(m) is np.float64 for m in entry["mid"])
        assert all(type(v) is float for v in entry["height"] + entry["density"])
        np.testing.assert_allclose(entry["density"], kde(mids), rtol=1e-12, atol=0)
    assert his["10"]["mid"] is not his["15"]["mid"]


@pytest.mark.parametrize("unique_num, plain_bins, notebook_bins", [(29, (29, 29, 29), 29), (30, (10, 15, 20), None)])
def test_bin_counts_at_the_30_boundary(unique_num, plain_bins, notebook_bins):
    x = np.random.RandomState(0).normal(size=1000)
    plain = scout.HisDensityPlot().plot(x, False, unique_num)
    assert tuple(len(plain[k]["height"]) for k in ("10", "15", "20")) == plain_bins
    assert all(len(e["mid"]) == len(e["density"]) == len(e["height"]) for e in plain.values())
    nb = scout.HisDensityPlot().plot(x=x, jupyter=True, unique_num=unique_num)["10"]
    q1, q3 = np.quantile(x, [0.25, 0.75])
    fd = int(np.ceil((x.max() - x.min()) / (2 * (q3 - q1) / 1000 ** (1 / 3))))
    assert len(nb["height"]) == len(nb["mid"]) == (notebook_bins or fd)


def test_freedman_diaconis_worked_example():
    # 1000 values, quartiles 0 and 2, minimum 0, maximum 10: width 4 / 1000 ** (1/3), just above 0.4.
    x = np.array([0.0] * 251 + [1.0] * 498 + [2.0] * 250 + [10.0])
    assert (np.quantile(x, 0.25), np.quantile(x, 0.75)) == (0.0, 2.0)
    his = scout.HisDensityPlot().plot(x, jupyter=True, unique_num=500)
    assert list(his) == ["10"] and list(his["10"]) == ["height", "mid", "density_x", "density_y"]
    assert len(his["10"]["height"]) == 25


def _fd_count(x):
    q1, q3 = np.quantile(x, [0.25, 0.75])
    span = int(x.max()) - int(x.min()) if x.dtype.kind == "i" else x.max() - x.min()
    return np.ceil(span / (2 * (q3 - q1) / len(x) ** (1 / 3)))


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")
@pytest.mark.parametrize("x", [
    np.r_[np.linspace(0, 1, 40), 1e15],                          # the rule asks for ~1e17 bins
    np.r_[np.linspace(0, 1, 40), 1e19],                          # ... and for more than a long long holds
    np.random.RandomState(5).standard_cauchy(20000),               # a heavy tail
    np.r_[np.iinfo(np.int64).min, np.arange(40), np.iinfo(np.int64).max],  # a range beyond int64
], ids=["outlier", "outlier-1e19", "cauchy", "int64-extremes"])
def test_freedman_diaconis_bins_never_exceed_the_number_of_values(x):
    assert _fd_count(x) > len(x)
    his = scout.HisDensityPlot().plot(x, jupyter=True, unique_num=len(np.unique(x)))["10"]
    assert len(his["height"]) == len(his["mid"]) == len(x)
    assert his["height"] == np.histogram(x, bins=len(x), density=True)[0].tolist()
    assert len(his["density_x"]) == len(his["density_y"]) == 100


@pytest.mark.parametrize("jupyter, form", [(False, "plain"), (0, "plain"), (0.0, "plain"), (True, "notebook"),
                                           (1, "notebook"), (None, "notebook"), ("", "notebook")])
def test_form_is_chosen_by_equality_with_false(jupyter, form):
    his = scout.HisDensityPlot().plot(np.arange(10.0), jupyter, 10)
    assert list(his) == (["10", "15", "20"] if form == "plain" else ["10"])


@pytest.mark.parametrize("make", [lambda r: r.normal(size=500), lambda r: r.randint(0, 50, 300),
                                  lambda r: pd.Series(r.exponential(size=200)),
                                  lambda r: r.uniform(size=60).astype(np.float32)])
def test_kde_values_match_scipy(make):
    x = make(np.random.RandomState(1))
    before = np.array(x, copy=True)
    u = np.unique(x).shape[0]
    for jupyter in (False, True):
        his = scout.HisDensityPlot().plot(x, jupyter=jupyter, unique_num=u)
        assert_same(his, ref_plain(x, u) if not jupyter else ref_notebook(x, u), rtol=1e-12)
    nb = his["10"]
    kde = gaussian_kde(np.asarray(x, dtype=float))
    np.testing.assert_allclose(nb["density_y"], kde(nb["density_x"]), rtol=1e-12, atol=0)
    assert nb["density_x"][0] == np.min(x) and nb["density_x"][-1] == np.max(x) and len(nb["density_x"]) == 100
    width = np.diff(np.histogram(np.asarray(x), bins=len(nb["height"]))[1])
    assert np.sum(np.array(nb["height"]) * width) == pytest.approx(1.0)
    np.testing.assert_array_equal(np.asarray(x), before)


def test_plot_errors_on_bad_input():
    with pytest.raises(ValueError):  # missing values must be dropped by the caller
        scout.HisDensityPlot().plot(np.array([1.0, np.nan, 2.0]), False, 3)
    with pytest.raises(ValueError):  # a bin count of zero for values that exist
        scout.HisDensityPlot().plot(np.array([1.0, 2.0]), False, 0)


def test_describe_with_the_host_type_classification():
    from tarvex.data.utils import auto_type_classification

    df = pd.DataFrame({"n": [1.0, 2.0, 3.0], "t": ["a", "b", "a"]})
    feats = scout.DataDescriber(df).describe()[2]["features"]
    assert feats["n"]["type"] == auto_type_classification(df["n"])
    assert feats["t"]["type"] == auto_type_classification(df["t"])
    assert (feats["n"]["type"], feats["t"]["type"]) == ("numerical", "categorical")
