"""Native kernels against the numpy / SciPy / pandas computations they replace.

The kernels are reached through the test module ``_nativecheck`` (built from tests/native/nativecheck.cpp
next to this file). Histograms, column statistics, counts, Pareto fronts and noise must be identical to
the library results; kernel density values agree to a relative 1e-12.
"""
import copy

import numpy as np
import pandas as pd
import pytest
from scipy.stats import gaussian_kde

nc = pytest.importorskip("_nativecheck")

RNG = np.random.default_rng(20240611)


def _columns():
    rng = np.random.default_rng(7)
    return {
        "normal": rng.normal(3.0, 2.0, 20001),
        "float32": rng.normal(0.0, 1.0, 5003).astype(np.float32),
        "float32-wide": (rng.standard_cauchy(4000) * 1e3).astype(np.float32),
        "int64": rng.integers(-40, 900, 7000),
        "int32": rng.integers(0, 5, 999).astype(np.int32),
        "grid": np.arange(-50, 51, dtype=np.float64) / 10.0,  # many values exactly on bin edges
        "constant": np.full(40, 2.5),
        "constant-float32": np.full(9, 1e-8, dtype=np.float32),
        "constant-int": np.full(5, 7),
        "tiny": np.array([0.1, 0.3]),
        "single": np.array([-4.0]),
        "huge-range": np.array([-1e300, 0.0, 3.0, 1e300]),
        "subnormal": np.array([5e-324, 1e-320, 2e-310, 0.0]),
        "lognormal": rng.lognormal(0.0, 2.0, 3000),
        "offset": 1e9 + rng.normal(0.0, 1e-3, 2000),
        "int64-big": np.array([-(2 ** 62), 0, 2 ** 62 - 1, 12345], dtype=np.int64),
    }


COLUMNS = _columns()
BINS = [1, 2, 3, 7, 10, 15, 20, 29, 64]


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")  # subnormal widths
@pytest.mark.parametrize("name", list(COLUMNS))
def test_histograms_equal_numpy(name):
    x = COLUMNS[name]
    got = nc.histograms(x, BINS)
    assert got is not None and len(got) == len(BINS)
    for b, (heights, edges) in zip(BINS, got):
        want_h, want_e = np.histogram(x, bins=b, density=True)
        assert edges.dtype == want_e.dtype
        np.testing.assert_array_equal(edges, want_e)
        np.testing.assert_array_equal(heights, want_h)


def test_histograms_of_a_pandas_series_and_a_strided_view():
    x = COLUMNS["normal"]
    for arg in (pd.Series(x), x[::3]):
        (h, e), = nc.histograms(arg, [13])
        want_h, want_e = np.histogram(arg, bins=13, density=True)
        np.testing.assert_array_equal(e, want_e)
        np.testing.assert_array_equal(h, want_h)


THREADED = 300_001  # counted on several threads from 262,144 values on


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32])
def test_histograms_counted_on_several_threads_equal_numpy(dtype):
    rng = np.random.default_rng(23)
    x = (rng.standard_cauchy(THREADED) * 50).clip(-1e6, 1e6).astype(dtype)
    bins = [1, 7, 20, 64, 29]  # more than three: counted three at a time
    got = nc.histograms(x, bins)
    for b, (heights, edges) in zip(bins, got):
        want_h, want_e = np.histogram(x, bins=b, density=True)
        np.testing.assert_array_equal(edges, want_e)
        np.testing.assert_array_equal(heights, want_h)


@pytest.mark.parametrize("bad", [
    np.array([1.0, np.nan, 2.0]),
    np.array([1.0, np.inf]),
    np.array([-np.inf, 0.0], dtype=np.float32),
    np.array([], dtype=np.float64),
    np.array([True, False]),
    np.array(["a", "b"], dtype=object),
    np.ones((3, 2)),
])
def test_histograms_leave_what_numpy_rejects_or_other_kinds_to_numpy(bad):
    assert nc.histograms(bad, [5]) is None


# Values numpy cannot bin, with a bin count: the span of the edges is zero (value - 0.5 and value +
# 0.5 round to one float) or infinite, so numpy's bin of the largest value is 0/0 or inf/inf; or
# integers whose float64 conversion carries a bin index past the last edge. numpy raises IndexError.
UNBINNABLE = {
    "constant int 2**62": (np.full(3000, 2 ** 62), 1),
    "constant float 2**62": (np.full(3000, 2.0 ** 62), 1),
    "constant float32 2**60": (np.full(2500, 2.0 ** 60, dtype=np.float32), 1),
    "span beyond the largest double": (np.array([-1e308, 1e308] * 1500), 2),
    "float32 span beyond its largest": (np.array([-3e38, 0.0, 3e38] * 1000, dtype=np.float32), 2),
    "integers beyond 2**53": (np.array([2305843009213683520, 2305843009213684096] * 1500), 3),
}


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@pytest.mark.parametrize("name", list(UNBINNABLE))
def test_histograms_leave_data_numpy_cannot_bin_to_numpy_and_its_error(name):
    from tarvex.data import scout
    x, bins = UNBINNABLE[name]
    assert nc.histograms(x, [bins]) is None
    with pytest.raises(IndexError):
        np.histogram(x, bins=bins, density=True)
    for jupyter in (False, True):
        with pytest.raises(IndexError):
            scout.HisDensityPlot().plot(x, jupyter=jupyter, unique_num=bins)


def test_histograms_reject_a_zero_bin_count():
    assert nc.histograms(COLUMNS["normal"], [10, 0]) is None


@pytest.mark.parametrize("start, stop, num", [(0.0, 1.0, 100), (-3.5, 7.25, 11), (1.0, 1.0, 5), (2.0, -1.0, 2),
                                              (0.0, 5e-324, 4), (0.0, 1.0, 1)])
def test_linspace_equals_numpy(start, stop, num):
    np.testing.assert_array_equal(nc.linspace(start, stop, num), np.linspace(start, stop, num))


# ---------------------------------------------------------------------------------------------
# Kernel density


def _kde_cases():
    rng = np.random.default_rng(11)
    return {
        "normal": rng.normal(0.0, 1.0, 30000),
        "bimodal-with-outlier": np.concatenate([rng.normal(-5, 0.5, 5000), rng.normal(5, 0.5, 5000), [400.0]]),
        "lognormal": rng.lognormal(0.0, 1.5, 8000),
        "from-float32": rng.normal(10.0, 3.0, 6000).astype(np.float32).astype(float),
        "integers": rng.integers(0, 12, 9000).astype(float),
        "offset": 1e6 + rng.normal(0.0, 1.0, 5000),
        "two-values": np.array([0.0, 1.0]),
        "three-values": np.array([-1.0, 0.5, 2.0]),
    }


KDE_CASES = _kde_cases()


@pytest.mark.parametrize("name", list(KDE_CASES))
def test_kde_matches_gaussian_kde(name):
    x = KDE_CASES[name]
    kde = gaussian_kde(x)
    lo, hi = x.min(), x.max()
    span = hi - lo
    points = list(np.linspace(lo, hi, 100)) + [lo - 3 * span, hi + 50 * span, (lo + hi) / 2, lo, hi]
    want = kde(points)
    got = nc.kde_evaluate(kde, points)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)


def test_kde_sums_in_scipys_order_on_heavily_tied_data():
    # 200000 values on 6 levels: the running sums round the same way as SciPy's, which a different
    # order of summation would miss by about 1e-11
    x = np.random.default_rng(4).integers(0, 6, 200000).astype(float)
    kde = gaussian_kde(x)
    points = list(np.linspace(-0.5, 5.5, 23))
    np.testing.assert_allclose(nc.kde_evaluate(kde, points), kde(points), rtol=1e-13, atol=0)


def test_kde_at_points_far_from_every_value_is_zero_like_scipy():
    x = KDE_CASES["normal"]
    kde = gaussian_kde(x)
    points = [1e6, -1e6, 1e300]
    np.testing.assert_array_equal(nc.kde_evaluate(kde, points), kde(points))


@pytest.mark.parametrize("point", [np.inf, -np.inf, np.nan])
def test_kde_leaves_non_finite_points_to_scipy(point):
    kde = gaussian_kde(KDE_CASES["normal"])
    assert nc.kde_evaluate(kde, [0.0, point]) is None
    with pytest.raises(ValueError):
        kde([0.0, point])


def test_kde_terms_in_the_subnormal_band_are_summed_like_scipy():
    # points about 37 bandwidths from the data: every term is below 1e-300, the slow exact path
    x = np.array([0.0, 1.0, 2.0, 3.0, 4.0])
    kde = gaussian_kde(x)
    h = kde.cho_cov[0, 0]
    points = [4.0 + r * h for r in np.linspace(36.0, 38.7, 40)]
    want = kde(points)
    got = nc.kde_evaluate(kde, points)
    np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)


def test_kde_leaves_weighted_and_multivariate_estimators_to_scipy():
    rng = np.random.default_rng(3)
    x = rng.normal(size=500)
    assert nc.kde_evaluate(gaussian_kde(x, weights=rng.uniform(0.5, 1, 500)), [0.0]) is None
    assert nc.kde_evaluate(gaussian_kde(rng.normal(size=(2, 300))), [[0.0], [0.0]]) is None


@pytest.mark.parametrize("threads", [1, 3, 8])
def test_kde_kernel_gives_the_same_sums_for_any_thread_count(threads):
    x = KDE_CASES["bimodal-with-outlier"]
    xi = np.linspace(-8, 8, 33)
    base = nc.kde_raw(x, xi, 0.4, 1.0 / len(x), 1)
    np.testing.assert_array_equal(nc.kde_raw(x, xi, 0.4, 1.0 / len(x), threads), base)


def _bandwidth_cases():
    rng = np.random.default_rng(13)
    cases = {f"normal-{n}": rng.normal(50.0, 3.0, n) for n in (2, 3, 15, 16, 31, 32, 47, 48, 63, 100, 4099, 10000)}
    cases.update({
        "float32": rng.normal(0.0, 1.0, 3001).astype(np.float32),
        "int64": rng.integers(-500, 500, 2500),
        "int32": rng.integers(0, 7, 777).astype(np.int32),
        "lognormal": rng.lognormal(0.0, 2.0, 5000),
        "offset": 1e9 + rng.normal(0.0, 1e-3, 2000),
        "two-values": np.array([0.0, 1.0]),
    })
    return cases


BANDWIDTH_CASES = _bandwidth_cases()


@pytest.mark.parametrize("name", list(BANDWIDTH_CASES))
def test_native_bandwidth_and_exact_sums_equal_gaussian_kde(name):
    """Covariance, Scott's factor and kernel width bit for bit, and SciPy's own sums at points in and
    around the data (up to 10000 values OpenBLAS adds a dot product on one thread)."""
    x = BANDWIDTH_CASES[name]
    kde = gaussian_kde(x.astype(float))
    cov, factor, cho = nc.kde_fit(x)
    assert (cov, factor, cho) == (kde._data_covariance[0, 0], kde.factor, kde.cho_cov[0, 0])
    lo, hi = float(x.min()), float(x.max())
    points = np.concatenate([np.linspace(lo, hi, 45), [lo - 40 * (hi - lo), hi + 3 * (hi - lo)]])
    np.testing.assert_array_equal(nc.kde_fit_evaluate(x, points, 1 << 62), kde(points))


def test_native_bandwidth_of_long_columns_equals_gaussian_kde_on_one_blas_thread():
    """Beyond 10000 values OpenBLAS splits a dot product between its threads, and the rounding then
    depends on their number; the native bandwidth in a modelled order is the one of a single thread
    (with numpy's dot product, for a BLAS of no modelled order, it is the BLAS's at its thread count)."""
    from threadpoolctl import threadpool_limits

    rng = np.random.default_rng(17)
    for x in (rng.normal(size=10001), rng.exponential(size=300_000)):
        with threadpool_limits(limits=1 if nc.dot_order() else None, user_api="blas"):
            kde = gaussian_kde(x)
        assert nc.kde_fit(x) == (kde._data_covariance[0, 0], kde.factor, kde.cho_cov[0, 0])
        points = np.linspace(x.min(), x.max(), 20)
        np.testing.assert_allclose(nc.kde_fit_evaluate(x, points, 0), kde(points), rtol=1e-13, atol=0)


@pytest.mark.parametrize("n", [1, 5, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 96, 112, 257, 1000, 10000])
def test_dot_product_in_the_blas_order_equals_numpy(n):
    order = nc.dot_order()
    if order is None:
        pytest.skip("this BLAS sums dot products in an order not reproduced natively")
    x, y = RNG.normal(size=n), RNG.normal(size=n) * 1e3
    assert nc.blas_dot(x, y, order) == np.dot(x.reshape(1, -1), y.reshape(-1, 1))[0, 0]


def test_without_a_modelled_order_the_bandwidth_takes_numpys_dot_product():
    """For a BLAS that sums in none of the modelled orders the covariance's dot product comes from
    numpy's dot: bandwidths and SciPy's own sums still equal gaussian_kde's, bit for bit."""
    found = nc.density_path()
    nc.assume_no_modelled_order(True)
    try:
        assert nc.dot_order() is None
        assert nc.density_path() == "native, the dot product from numpy"
        for name in ("normal-3", "normal-63", "normal-10000", "float32", "int64", "lognormal", "offset"):
            x = BANDWIDTH_CASES[name]
            kde = gaussian_kde(x.astype(float))
            assert nc.kde_fit(x) == (kde._data_covariance[0, 0], kde.factor, kde.cho_cov[0, 0]), name
            points = np.linspace(float(x.min()) - 1, float(x.max()) + 1, 31)
            np.testing.assert_array_equal(nc.kde_fit_evaluate(x, points, 1 << 62), kde(points))
    finally:
        nc.assume_no_modelled_order(False)
    assert nc.density_path() == found


# The order of the dot product of numpy's OpenBLAS under each of its x86-64 kernels.
BLAS_KERNELS = {
    "Prescott": "sse2_plain", "Core2": "sse2_plain", "Nehalem": "nhm_plain_plain", "Barcelona": "sse2_plain",
    "Sandybridge": "hsw_plain_plain", "Haswell": "hsw_fma_plain", "Piledriver": "nhm_fma_plain",
    "Steamroller": "nhm_fma_plain", "Excavator": "nhm_fma_plain", "Zen": "hsw_fma_plain",
    "SkylakeX": "skx512_fma_fma", "Cooperlake": "skx512_fma_fma",
}


@pytest.mark.parametrize("kernel", list(BLAS_KERNELS))
def test_densities_are_native_and_scipys_under_every_blas_kernel(kernel):
    """Under each kernel numpy's OpenBLAS may take on an x86-64 machine (chosen by OPENBLAS_CORETYPE in
    a process of its own), the dot product order is found and modelled, bandwidths and a description's
    densities equal gaussian_kde's bit for bit, and the description does not call SciPy's fit (see
    blas_kernel_child.py). A kernel whose instructions this CPU lacks is skipped."""
    import json
    import os
    import signal
    import subprocess
    import sys

    here = os.path.dirname(os.path.abspath(__file__))
    run = subprocess.run([sys.executable, os.path.join(here, "blas_kernel_child.py")], cwd=os.path.dirname(here),
                         env={**os.environ, "OPENBLAS_CORETYPE": kernel}, capture_output=True, text=True,
                         timeout=600)
    if run.returncode == -signal.SIGILL:
        pytest.skip(f"this CPU lacks the instructions of OpenBLAS's {kernel} kernel")
    assert run.returncode == 0, run.stderr[-3000:]
    report = json.loads(run.stdout.strip().splitlines()[-1])
    if report["kernel"] != kernel:
        pytest.skip(f"OpenBLAS took its {report['kernel']} kernel in place of {kernel} on this CPU")
    assert (report["order"], report["path"], report["problems"]) == (
        BLAS_KERNELS[kernel], "native, the dot product in the modelled order " + BLAS_KERNELS[kernel], [])


@pytest.mark.parametrize("x, result", [
    (np.full(50, 3.0), 0),                                   # one distinct value: no density
    (np.array([1e-200, 1e-200 + 1e-215, 1e-200]), 0),        # squares underflow: covariance 0
    (np.array([-1e200, 1e200, 0.0]), None),                  # covariance overflows: SciPy raises
])
def test_native_fit_declines_what_gaussian_kde_cannot_fit(x, result):
    assert nc.kde_fit(x) == result
    with pytest.raises((np.linalg.LinAlgError, ValueError)):
        gaussian_kde(x)


def test_kde_exp_within_two_ulp():
    a = np.concatenate([np.linspace(-707.0, 0.0, 200001), -np.logspace(-300, 2.8, 2000)])
    got = nc.kde_exp(a)
    want = np.exp(a)
    ulp = np.spacing(want)
    assert np.max(np.abs(got - want) / ulp) <= 2


# ---------------------------------------------------------------------------------------------
# Column statistics


def _stat_cases():
    rng = np.random.default_rng(5)
    x = rng.normal(1.0, 3.0, 20000)
    with_nan = x.copy()
    with_nan[::97] = np.nan
    with_inf = x.copy()
    with_inf[::101] = np.inf
    with_inf[5::211] = -np.inf
    return {
        "normal": x,
        "nan": with_nan,
        "inf": with_inf,
        "repeated": rng.integers(0, 30, 10001).astype(float),
        "constant": np.full(12, 4.25),
        "one": np.array([3.0]),
        "two": np.array([3.0, -1.0]),
        "all-nan": np.full(4, np.nan),
        "float32-values": rng.normal(size=999).astype(np.float32).astype(float),
    }


STAT_CASES = _stat_cases()


@pytest.mark.parametrize("name", list(STAT_CASES))
def test_sorted_statistics_equal_numpy(name):
    x = STAT_CASES[name]
    got = nc.sorted_stats(x)
    values, counts = np.unique(x, return_counts=True)
    np.testing.assert_array_equal(got["unique"][0], values)
    np.testing.assert_array_equal(got["unique"][1], counts)
    assert got["unique_count"] == len(values)
    np.testing.assert_array_equal(got["median"], np.median(x))
    np.testing.assert_array_equal(got["quantile"], [np.quantile(x, q) for q in (0.25, 0.5, 0.75)])
    s = np.sort(x)
    finite = s[got["lo"]:got["hi"]]
    np.testing.assert_array_equal(finite, s[np.isfinite(s)])


def _sort_cases():
    rng = np.random.default_rng(23)
    normal = rng.normal(size=200_003)
    with_gaps = normal.copy()
    with_gaps[::17] = np.nan
    with_gaps[5::29] = np.inf
    with_gaps[7::31] = -np.inf
    return {
        "normal": normal,
        "gaps": with_gaps,
        "few-values": rng.integers(0, 12, 300_000).astype(float),
        "one-value": np.full(70_000, 2.5),
        "negative-zeros": np.where(rng.random(50_000) < 0.5, -0.0, rng.normal(size=50_000)),
        "strided": normal[::3],
        "small": rng.normal(size=37),
        "int64": rng.integers(-2 ** 62, 2 ** 62, 150_000),
        "int64-few": rng.integers(0, 5, 150_000),
    }


SORT_CASES = _sort_cases()


@pytest.mark.parametrize("name", list(SORT_CASES))
@pytest.mark.parametrize("threads", [1, 3, 8])
def test_parallel_sort_equals_numpy(name, threads):
    x = SORT_CASES[name]
    got = nc.sort(x, threads)
    want = np.sort(x)
    assert got.dtype == want.dtype
    np.testing.assert_array_equal(got, want)
    assert np.array_equal(np.signbit(got), np.signbit(want))


@pytest.mark.parametrize("n, value", [(2048, 1), (100_003, 1), (100_003, 7), (1_000_000, 1)])
def test_argsort_tail_of_equal_counts_is_numpys(n, value):
    """numpy's argsort is not stable: the positions it puts last among equal counts are its own."""
    counts = np.full(n, value, dtype=np.int64)
    for _ in range(2):  # found once, then remembered
        np.testing.assert_array_equal(nc.argsort_tail_of_equal(counts, 5), np.argsort(counts)[-5:])
    counts[n // 2] = value + 1
    assert nc.argsort_tail_of_equal(counts, 5) is None


@pytest.mark.parametrize("x", [np.array([1.0, -0.0, 0.0] * 20_000),
                               np.array([1.0, np.nan, -np.nan] * 20_000),
                               np.frombuffer(np.array([0x7FF8000000000001, 0], dtype=np.uint64).tobytes(),
                                             dtype=float)])
def test_parallel_sort_leaves_open_orders_to_numpy(x):
    """Both signed zeros, or NaNs other than the canonical one: numpy's own order decides."""
    assert nc.sort(x, 8) is None


@pytest.mark.parametrize("n", [1, 2, 3, 4, 5, 9, 10, 11, 100, 1001])
@pytest.mark.parametrize("q", [0.0, 0.1, 0.25, 0.5, 0.75, 0.9, 1.0])
def test_quantile_equals_numpy_for_every_size(n, q):
    s = np.sort(RNG.normal(size=n) * 100)
    assert nc.quantile_sorted(s, q) == np.quantile(s, q)


def test_signed_zeros_are_reported():
    assert nc.sorted_stats(np.array([1.0, -0.0, 0.0, 2.0]))["both_zeros"]
    assert not nc.sorted_stats(np.array([1.0, 0.0, 0.0, -2.0]))["both_zeros"]


@pytest.mark.parametrize("n", [1, 7, 8, 9, 127, 128, 129, 1000, 8191, 8192, 8193, 20000, 100003])
def test_sums_mean_and_std_equal_numpy_and_pandas(n):
    x = RNG.normal(size=n) * 10 ** RNG.uniform(-3, 8, size=n)
    assert nc.add_reduce(x) == np.add.reduce(x)
    mean, std = nc.pandas_mean_std(x)
    s = pd.Series(x)
    assert mean == np.mean(s)
    assert std == np.std(s)


def test_sorted_stats_leave_other_kinds_to_numpy():
    assert nc.sorted_stats(np.arange(5)) is None
    assert nc.sorted_stats(np.arange(5, dtype=np.float32)) is None
    assert nc.sorted_stats(pd.Series([1, None], dtype="Int64")) is None


# ---------------------------------------------------------------------------------------------
# Text columns and value tables


def test_unique_counts_of_text_equal_numpy():
    words = np.array(["b", "a", "éclair", "", "Z", "a b", "zz", "\u4e2d"], dtype=object)
    x = words[RNG.integers(0, len(words), 5000)]
    # equal strings held by different objects count together
    x[::7] = np.array(["".join(["a", " b"])] * len(x[::7]), dtype=object)
    values, counts = nc.unique_counts_str(x)
    want_v, want_c = np.unique(x, return_counts=True)
    assert values.dtype == object
    assert values.tolist() == want_v.tolist()
    np.testing.assert_array_equal(counts, want_c)
    # a Series gives the same
    v2, c2 = nc.unique_counts_str(pd.Series(x))
    assert v2.tolist() == want_v.tolist()


@pytest.mark.parametrize("mixed", [["a", None], ["a", np.nan], ["a", 1], ["a", b"a"]])
def test_unique_counts_leave_anything_but_text_to_numpy(mixed):
    assert nc.unique_counts_str(np.array(mixed * 3, dtype=object)) is None


def test_value_rows_equal_numpy_tolist():
    values = np.array([-1.5, 0.0, 2.0, np.nan])
    counts = np.array([3, 1, 2, 5])
    want = np.concatenate([values.reshape(1, -1), counts.reshape(1, -1)], 0).tolist()
    got = nc.value_count_rows(values, counts)
    assert str(got) == str(want)
    assert all(type(v) is float for row in got for v in row)


# ---------------------------------------------------------------------------------------------
# Contingency counts


def _pairwise_counts(a, b, na, nb):
    return np.array([[np.sum((b == k) & (a == m)) for m in range(na)] for k in range(nb)])


@pytest.mark.parametrize("n, na, nb", [(0, 3, 2), (1, 1, 1), (500, 4, 7), (300000, 50, 50), (300000, 3, 2)])
def test_contingency_equals_pairwise_counts(n, na, nb):
    a = RNG.integers(0, na, n)
    b = RNG.integers(0, nb, n)
    want = _pairwise_counts(a, b, na, nb)
    got = nc.contingency(a, b, na, nb)
    assert got.dtype == np.int64 and got.shape == (nb, na)
    np.testing.assert_array_equal(got, want)
    np.testing.assert_array_equal(nc.contingency_threads(a, b, na, nb, 4), want)


def test_contingency_skips_negative_codes():
    a = np.array([0, 1, -1, 1, 0])
    b = np.array([1, 1, 0, -1, 0])
    np.testing.assert_array_equal(nc.contingency(a, b, 2, 2), [[1, 0], [1, 1]])


# ---------------------------------------------------------------------------------------------
# Pareto front


def _pairwise_front(data):
    n = data.shape[0]
    front = np.ones(n, dtype=bool)
    for i in range(n):
        for j in range(n):
            if np.all(data[j] >= data[i]) and np.any(data[j] > data[i]):
                front[i] = False
                break
    return front


def _pareto_cases():
    rng = np.random.default_rng(9)
    ties = rng.integers(0, 6, size=(300, 2)).astype(float)
    special = rng.normal(size=(200, 2))
    special[::11, 0] = np.nan
    special[::13, 1] = np.nan
    special[3] = [np.inf, 0.0]
    special[4] = [np.inf, 0.0]
    special[5] = [-np.inf, np.inf]
    special[6] = [0.0, -np.inf]
    zeros = np.array([[0.0, 1.0], [-0.0, 1.0], [-0.0, 0.5], [0.0, 1.0]])
    return {
        "random": rng.normal(size=(400, 2)),
        "ties": ties,
        "special": special,
        "signed-zeros": zeros,
        "integers": rng.integers(-3, 3, size=(250, 2)),
        "float32": rng.normal(size=(120, 2)).astype(np.float32),
        "identical": np.ones((5, 2)),
        "one": np.array([[1.0, 2.0]]),
        "empty": np.zeros((0, 2)),
        "all-nan": np.full((3, 2), np.nan),
    }


PARETO_CASES = _pareto_cases()


@pytest.mark.parametrize("name", list(PARETO_CASES))
def test_pareto_front_equals_the_pairwise_definition(name):
    data = PARETO_CASES[name]
    got = nc.pareto_front(data)
    assert got.dtype == bool
    np.testing.assert_array_equal(got, _pairwise_front(data))


def test_pareto_front_of_a_strided_view():
    data = PARETO_CASES["ties"]
    view = np.asfortranarray(data)[::2]
    np.testing.assert_array_equal(nc.pareto_front(view), _pairwise_front(view))


def test_pareto_front_leaves_other_shapes_to_the_caller():
    assert nc.pareto_front(np.zeros((4, 3))) is None
    assert nc.pareto_front(np.array(["a", "b"], dtype=object).reshape(1, 2)) is None


# ---------------------------------------------------------------------------------------------
# Noise and robustness copies


@pytest.mark.parametrize("seed, count", [(0, 1), (0, 2), (1, 1001), (9, 5000), (2 ** 32 - 1, 17)])
def test_legacy_gauss_equals_numpy(seed, count):
    np.testing.assert_array_equal(nc.legacy_gauss(seed, count), np.random.RandomState(seed).normal(0, 1, count))
    state = np.random.get_state()
    try:
        np.random.seed(seed)
        want = np.random.normal(loc=0, scale=1.0, size=count)
    finally:
        np.random.set_state(state)
    np.testing.assert_array_equal(nc.legacy_gauss(seed, count), want)


def _library_copy(x, pos, scale, seed):
    noise = np.random.RandomState(seed).normal(loc=0, scale=scale, size=(x.shape[0], len(pos)))
    out = copy.deepcopy(x)
    out[:, pos] = x[:, pos] + noise.reshape(-1, len(pos))
    return out


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("pos", [[0], [2, 0], [1, 1], [0, 1, 2, 3]])
@pytest.mark.parametrize("scale, seed", [(0.0, 0), (0.01, 3), (0.04, 9), (2.5, 1)])
def test_noisy_copy_equals_the_library_copy(dtype, pos, scale, seed):
    x = RNG.normal(size=(301, 4)).astype(dtype)
    x[0, :] = -0.0  # a zero plus zero noise turns positive, as in numpy
    dst = np.empty_like(x)
    assert nc.write_noisy_copy(x, pos, scale, seed, dst)
    want = _library_copy(x, pos, scale, seed)
    assert dst.dtype == want.dtype
    np.testing.assert_array_equal(dst, want)
    assert np.array_equal(np.signbit(dst), np.signbit(want))


def test_noisy_copy_into_a_row_block_of_a_stack():
    x = RNG.normal(size=(50, 3))
    stack = np.zeros((150, 3))
    assert nc.write_noisy_copy(x, [1], 0.02, 2, stack[50:100])
    np.testing.assert_array_equal(stack[50:100], _library_copy(x, [1], 0.02, 2))
    assert not stack[:50].any() and not stack[100:].any()


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_noisy_stack_equals_the_concatenated_library_copies(dtype):
    """All copies drawn and written on every core: the stack of the library copies, level by level
    and copy by copy; levels with a scale the native copies do not take are left alone."""
    x = RNG.normal(size=(997, 5)).astype(dtype)
    scales = [0.0, 0.03, float("nan"), -0.05, 1.5]
    copies = 11
    stack = np.full((len(scales) * copies * 997, 5), 7.0, dtype=dtype)
    assert nc.write_noisy_stack(x, [4, 1, 2], scales, copies, stack) == [True, True, False, False, True]
    for i, scale in enumerate(scales):
        for j in range(copies):
            rows = stack[(i * copies + j) * 997:(i * copies + j + 1) * 997]
            if i in (2, 3):
                assert (rows == 7.0).all()
            else:
                np.testing.assert_array_equal(rows, _library_copy(x, [4, 1, 2], scale, j))
    assert nc.write_noisy_stack(x, [4], [0.1], copies, stack) == [False]  # the stack has other rows


@pytest.mark.parametrize("case", ["negative-scale", "nan-scale", "int-data", "fortran", "bad-pos", "big-seed",
                                  "dtype-mismatch", "no-pos"])
def test_noisy_copy_declines_what_it_does_not_reproduce(case):
    x = RNG.normal(size=(20, 3))
    dst = np.empty_like(x)
    args = {"x": x, "pos": [0], "scale": 0.1, "seed": 0, "dst": dst}
    if case == "negative-scale":
        args["scale"] = -0.1
    elif case == "nan-scale":
        args["scale"] = float("nan")
    elif case == "int-data":
        args["x"] = np.arange(60).reshape(20, 3)
    elif case == "fortran":
        args["x"] = np.asfortranarray(x)
    elif case == "bad-pos":
        args["pos"] = [3]
    elif case == "big-seed":
        args["seed"] = 2 ** 32
    elif case == "dtype-mismatch":
        args["dst"] = np.empty_like(x, dtype=np.float32)
    elif case == "no-pos":
        args["pos"] = []
    before = dst.copy()
    assert not nc.write_noisy_copy(args["x"], args["pos"], args["scale"], args["seed"], args["dst"])
    np.testing.assert_array_equal(dst, before)


# ---------------------------------------------------------------------------------------------
# The description records on large columns, where the native paths run, against the library
# computation of tests/test_describe.py


def _large_frame(n=25000):
    rng = np.random.default_rng(17)
    f = rng.normal(10.0, 3.0, n)
    f[rng.integers(0, n, 300)] = np.nan
    f[rng.integers(0, n, 50)] = np.inf
    f[rng.integers(0, n, 50)] = -np.inf
    words = np.array(["north", "south", "east", "west", "qan", "centre"], dtype=object)
    with_none = words[rng.integers(0, 6, n)].copy()
    with_none[::17] = None
    return pd.DataFrame({
        "float": rng.normal(0.0, 1.0, n),
        "float_nonfinite": f,
        "rounded": np.round(rng.normal(5.0, 1.0, n), 1),  # many ties, fewer than 30 distinct? no: ~60
        "few_values": rng.integers(0, 12, n).astype(float),
        "float32": rng.normal(0.0, 2.0, n).astype(np.float32),
        "int": rng.integers(-100, 100, n),
        "text": words[rng.integers(0, 6, n)],
        "text_none": with_none,
        "flag": rng.integers(0, 2, n).astype(bool),
    })


def _split_densities(record):
    """The record without its density lists, and the density lists by path."""
    dens = {}

    def walk(o, path):
        if isinstance(o, dict):
            out = {}
            for k, v in o.items():
                if k in ("density", "density_y"):
                    dens[path + (k,)] = v
                    out[k] = "density"
                else:
                    out[k] = walk(v, path + (k,))
            return out
        if isinstance(o, tuple):
            return tuple(walk(v, path + (i,)) for i, v in enumerate(o))
        return o

    return walk(record, ()), dens


def _assert_same_record(got, want):
    td = pytest.importorskip("test_describe")
    g, gd = _split_densities(got)
    w, wd = _split_densities(want)
    td.assert_same(g, w, rtol=0.0)  # everything but the densities identical
    assert list(gd) == list(wd)
    for path in wd:
        td.assert_same(gd[path], wd[path], str(path), rtol=1e-12)


@pytest.fixture(scope="module")
def large_frame():
    return _large_frame()


def test_describe_of_a_large_frame_equals_the_library_computation(large_frame, monkeypatch):
    td = pytest.importorskip("test_describe")
    from tarvex.data import scout
    monkeypatch.setattr(scout, "auto_type_classification", td.kind_of)
    got = scout.DataDescriber(large_frame).describe()
    _assert_same_record(got, td.ref_describe(large_frame, td.kind_of))


def test_describe_onetype_of_a_large_frame_equals_the_library_computation(large_frame):
    td = pytest.importorskip("test_describe")
    from tarvex.data import scout
    meta = {c: {"type": "categorical" if c.startswith(("text", "flag")) else "numerical"} for c in large_frame}
    meta["int"] = {"type": "categorical"}
    got = scout.DataDescriber(large_frame).describe_onetype(meta)
    _assert_same_record(got, td.ref_onetype(large_frame, meta))


def test_scout_describe_of_a_large_frame_equals_the_library_computation(large_frame):
    td = pytest.importorskip("test_describe")
    from tarvex.data import scout
    got = scout.DataDescriber(large_frame).scout_describe()
    _assert_same_record(got, td.ref_scout(large_frame))


@pytest.mark.parametrize("column", ["float", "rounded", "few_values", "float32", "int", "threaded"])
@pytest.mark.parametrize("jupyter", [False, True])
def test_histogram_summary_of_a_large_column_equals_the_library_computation(large_frame, column, jupyter):
    td = pytest.importorskip("test_describe")
    from tarvex.data import scout
    if column == "threaded":
        x = pd.Series(np.random.default_rng(4).normal(2.0, 3.0, THREADED))
    else:
        x = large_frame[column]
    unique_num = len(np.unique(x))
    got = scout.HisDensityPlot().plot(x, jupyter=jupyter, unique_num=unique_num)
    want = td.ref_notebook(x, unique_num) if jupyter else td.ref_plain(x, unique_num)
    _assert_same_record(got, want)


# ---------------------------------------------------------------------------------------------
# Robustness copies written into one stack, against the copies made one by one and concatenated


class _RecordingRegressor:
    """A regressor (for sklearn's is_regressor) that predicts row sums and keeps every input."""

    _estimator_type = "regressor"

    def __init__(self):
        self.seen = []

    def predict(self, x):
        x = np.asarray(x)
        self.seen.append(x.copy())
        return x.astype(float).sum(axis=1)


def _library_stack(x, pos, round_size, std_step):
    copies = []
    for i in range(5):
        for j in range(round_size):
            noise = np.random.RandomState(j).normal(loc=0, scale=std_step * i, size=(x.shape[0], len(pos)))
            copy_ = x.astype(np.float64) if not np.issubdtype(x.dtype, np.floating) else copy.deepcopy(x)
            copy_[:, pos] = x[:, pos] + noise.reshape(-1, len(pos))
            copies.append(copy_)
    return np.concatenate(copies, 0)


@pytest.mark.parametrize("kind", ["float64", "float32", "int", "bool", "fortran"])
@pytest.mark.parametrize("change_col", [["b"], ["c", "a"], ["a", "a", "d"]])
def test_robustness_stack_equals_the_concatenated_copies(kind, change_col):
    from tarvex.diagnoser import stress_probe
    rng = np.random.default_rng(8)
    x = rng.normal(size=(120, 4))
    x = {"float64": x, "float32": x.astype(np.float32), "int": np.round(x * 10).astype(np.int64),
         "bool": x > 0, "fortran": np.asfortranarray(x)}[kind]
    y = rng.normal(size=120)
    model = _RecordingRegressor()
    names = ["a", "b", "c", "d"]
    stress_probe.Robustness(model, feature_names=names, round_size=3, std_step=0.05, change_col=change_col).fit(x, y)
    pos = [names.index(c) for c in change_col]
    want = _library_stack(x, pos, 3, 0.05)
    stack = model.seen[-1]
    assert stack.dtype == want.dtype
    np.testing.assert_array_equal(stack, want)
    # every copy handed to the worst-sample scorer is its block of the stack
    blocks = [s for s in model.seen[1:-1]]
    assert len(blocks) == 15
    for b in blocks:
        assert any(np.array_equal(b, want[k * 120:(k + 1) * 120]) for k in range(15))


# ---------------------------------------------------------------------------------------------
# Factorising columns and the stacked bar chart's counts


def _library_categories(col):
    missing = np.asarray(pd.isna(col), dtype=bool)
    kept = col[~missing]
    values, inverse, counts = np.unique(kept, return_inverse=True, return_counts=True)
    codes = np.full(len(col), len(values), dtype=np.intp)
    codes[~missing] = inverse
    return values, counts, codes, int(missing.sum())


def _factor_cases():
    rng = np.random.default_rng(12)
    words = np.array(["pear", "apple", "fig", "kiwi", "date", "Äpfel", ""], dtype=object)
    text = words[rng.integers(0, len(words), 4000)]
    text_missing = text.copy()
    text_missing[::13] = None
    text_missing[5::17] = np.nan
    floats = np.round(rng.normal(size=4000), 1) + 0.0  # no -0.0
    floats[::9] = np.nan
    floats[3::11] = np.inf
    table = np.empty((4000, 2), dtype=object)
    table[:, 0] = text_missing
    table[:, 1] = floats
    # Many distinct texts of every width of str (one byte, Latin-1, two and four bytes a character),
    # each entry an object of its own, so that equal texts are found by their content.
    stems = ["w", "\u00e9", "\u4e2d", "\U0001f600"]
    picks = rng.integers(0, 3000, 6000)
    copies = np.array(["".join([stems[k % 4], str(k)]) for k in picks], dtype=object)
    copies[::29] = None
    return {
        "text": text,
        "text-missing": text_missing,
        "text-copies": copies,
        "ints": rng.integers(-20, 20, 4000),
        "floats": floats,
        "object-column-of-a-table": table[:, 0],
    }


FACTOR_CASES = _factor_cases()


@pytest.mark.parametrize("name", list(FACTOR_CASES))
def test_factorize_equals_numpy_unique_with_missing_entries(name):
    col = FACTOR_CASES[name]
    values, counts, codes, missing = nc.factorize(col)
    want_v, want_c, want_codes, want_missing = _library_categories(col)
    assert values.dtype == want_v.dtype
    assert values.tolist() == want_v.tolist()
    np.testing.assert_array_equal(counts, want_c)
    assert codes.dtype == want_codes.dtype
    np.testing.assert_array_equal(codes, want_codes)
    assert missing == want_missing


@pytest.mark.parametrize("col", [
    np.array([0.0, -0.0, 1.0] * 10),                       # which zero numpy keeps is open
    np.array(["a", 1, None] * 10, dtype=object),            # numbers among the text
    np.array([None, np.nan] * 10, dtype=object),            # nothing but missing entries
    np.arange(100000, dtype=float),                         # too many distinct values
])
def test_factorize_declines(col):
    assert nc.factorize(col) is None


@pytest.mark.parametrize("name", ["text-missing", "text-copies"])
def test_text_counts_of_text_with_missing_entries(name):
    col = FACTOR_CASES[name]
    values, counts, missing = nc.text_counts(col)
    keep = ~np.asarray(pd.isna(col), dtype=bool)
    want_v, want_c = np.unique(col[keep], return_counts=True)
    assert values.tolist() == want_v.tolist()
    np.testing.assert_array_equal(counts, want_c)
    assert missing == int((~keep).sum())


def test_stacked_bar_counts_of_a_large_frame_equal_the_pairwise_counts():
    from tarvex.data import scout
    rng = np.random.default_rng(21)
    n = 6000
    colours = np.array(["red", "green", "blue", "grey"], dtype=object)
    sizes = np.array(["S", "M", "L"], dtype=object)
    df = pd.DataFrame({"colour": colours[rng.integers(0, 4, n)], "size": sizes[rng.integers(0, 3, n)],
                       "level": rng.integers(0, 5, n).astype(float)})
    df.loc[::50, "size"] = None
    fig = scout.StackbarPlot(df).plot(feature_name0="colour", feature_name1="size")
    ax = fig.axes[0]
    a = np.unique(df["colour"])
    b = np.unique(df["size"].dropna())
    want = [[int(np.sum((df["size"] == bv) & (df["colour"] == av))) for av in a] for bv in b]
    want.append([int(np.sum(df["size"].isna() & (df["colour"] == av))) for av in a])  # the "nan" category
    got = [[p.get_height() for p in cont] for cont in ax.containers]
    assert got == want
    assert [t.get_text() for t in ax.get_legend().get_texts()] == list(b) + ["nan"]
    # a number column against a text column
    fig = scout.StackbarPlot(df).plot(feature_name0="level", feature_name1="colour")
    ax = fig.axes[0]
    lv = np.unique(df["level"])
    want = [[int(np.sum((df["colour"] == c) & (df["level"] == v))) for v in lv] for c in a]
    assert [[p.get_height() for p in cont] for cont in fig.axes[0].containers] == want


# ---------------------------------------------------------------------------------------------
# The Pareto chart's front, by sorting, against the pairwise test over the finite trials


@pytest.mark.parametrize("sign", [1, -1])
def test_pareto_plot_front_equals_the_pairwise_test(sign):
    import matplotlib.pyplot as plt

    from tarvex.automl import tune
    rng = np.random.default_rng(30 + sign)
    score = rng.integers(0, 15, 400).astype(float) / 10
    nllms = rng.integers(1, 25, 400).astype(float)
    score[::37] = np.nan
    nllms[5::41] = np.inf
    score[7::43] = -np.inf
    tune.pareto_plot(score, nllms, sign=sign)
    ax = plt.gcf().axes[0]
    front_points = ax.collections[1].get_offsets()
    finite = np.isfinite(score) & np.isfinite(nllms)
    data = np.column_stack([score * sign, -nllms])
    flags = np.zeros(400, dtype=bool)
    flags[finite] = _pairwise_front(data[finite])
    want = sorted(map(tuple, np.column_stack([score, nllms])[flags].tolist()))
    assert sorted(map(tuple, np.asarray(front_points).tolist())) == want
    assert len(ax.texts) == flags.sum()


def _blas_threads():
    from threadpoolctl import threadpool_info

    return [i["num_threads"] for i in threadpool_info() if i["user_api"] == "blas"]


def _frame(n, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    x[::97] = np.nan
    return pd.DataFrame({"x": x, "k": rng.integers(0, 40, n), "f": rng.uniform(size=n).astype(np.float32),
                         "t": np.array(["a", "b", "c"], dtype=object)[rng.integers(0, 3, n)]})


def test_descriptions_fit_their_densities_without_scipy(monkeypatch):
    """The bandwidths and densities of a description are computed natively: with SciPy's covariance,
    Cholesky factor and triangular solve made to fail, every method gives the records it gave before."""
    import scipy.linalg
    import scipy.stats._kde

    from tarvex.data import scout

    meta = {"x": {"type": "numerical"}, "k": {"type": "numerical"}, "f": {"type": "numerical"},
            "t": {"type": "categorical"}}
    frames = [_frame(n, seed=n) for n in (50, 5000, 120_000)]
    before = [repr((d.describe(), d.describe_onetype(meta), d.scout_describe()))
              for d in map(scout.DataDescriber, frames)]

    def refuse(*args, **kwargs):
        raise AssertionError("SciPy's kernel density machinery was called")

    for name in ("cov", "linalg"):
        monkeypatch.setattr(scipy.stats._kde, name, refuse)
    monkeypatch.setattr(scipy.linalg, "solve_triangular", refuse)
    for frame, want in zip(frames, before):
        d = scout.DataDescriber(frame)
        assert repr((d.describe(), d.describe_onetype(meta), d.scout_describe())) == want


def test_overlapping_descriptions_leave_the_blas_threads_as_they_were():
    """Descriptions running at the same time on several threads give the records of one run alone,
    and leave the BLAS thread setting as they found it."""
    import threading

    from tarvex.data import scout

    before = _blas_threads()
    frames = [_frame(150_000, seed=k) for k in range(3)]
    want = [repr(scout.DataDescriber(f).describe()) for f in frames]
    got, errors = [None] * 6, []

    def run(k):
        try:
            got[k] = repr(scout.DataDescriber(frames[k % 3]).describe())
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    workers = [threading.Thread(target=run, args=(k,)) for k in range(6)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert not errors
    assert got == want * 2
    assert _blas_threads() == before


@pytest.mark.parametrize("wants, granted", [((8, 8), (8, 1)), ((3, 8), (3, 5)), ((1, 1, 9), (1, 1, 6)),
                                             ((0, 2), (1, 2))])
def test_parallel_regions_at_the_same_time_share_the_cores(wants, granted):
    """Regions that overlap get the cores that are free, never fewer than one thread (the caller's)."""
    cores = nc.default_threads()
    scale = lambda k: max(1, min(cores, round(k * cores / 8)))  # noqa: E731 - the table is for 8 cores
    got = nc.core_shares([scale(w) if w else 0 for w in wants])
    assert all(g >= 1 for g in got) and got[0] == min(cores, max(1, scale(wants[0]) if wants[0] else 1))
    if cores == 8:
        assert tuple(got) == granted
    assert nc.busy_threads() == 0


# ---------------------------------------------------------------------------------------------
# Properties over generated awkward columns: constant, huge, tiny and subnormal values, +-inf mixed
# in, int64 extremes, a single value. Every kernel gives the library's result or leaves the input
# to the library.

from hypothesis import assume, given  # noqa: E402
from hypothesis import strategies as st  # noqa: E402
from hypothesis.extra import numpy as hnp  # noqa: E402

_SPECIAL = {
    np.dtype(np.float64): [0.0, -0.0, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-300, 0.1, 1.0, -1.0,
                           2.0 ** 52 + 1, 2.0 ** 53, 2.0 ** 62, 1e300, -1e300, 1.7976931348623157e308,
                           -1.7976931348623157e308],
    np.dtype(np.float32): [float(np.float32(v)) for v in
                           (0.0, -0.0, 1e-45, 1.1754944e-38, 0.1, 1.0, -1.0, 2.0 ** 24, 2.0 ** 60, 1e30,
                            3.4028235e38, -3.4028235e38)],
}


def _elements(dtype, finite):
    dtype = np.dtype(dtype)
    if dtype.kind == "f":
        special = list(_SPECIAL[dtype]) + ([] if finite else [np.inf, -np.inf])
        return st.one_of(st.floats(width=dtype.itemsize * 8, allow_nan=not finite, allow_infinity=not finite),
                         st.sampled_from(special), st.integers(-3, 3).map(float))
    info = np.iinfo(dtype)
    return st.one_of(st.integers(int(info.min), int(info.max)),
                     st.sampled_from([int(info.min), int(info.min) + 1, -1, 0, 1, int(info.max) - 1, int(info.max)]),
                     st.integers(-3, 3))


def awkward_columns(dtype, finite=False, max_size=40):
    """One-dimensional columns of `dtype`: varied, constant or single values."""
    elements = _elements(dtype, finite)
    varied = hnp.arrays(dtype, st.integers(1, max_size), elements=elements)
    constant = st.builds(lambda v, n: np.full(n, v, dtype=dtype), elements, st.integers(1, max_size))
    return st.one_of(varied, constant)


def _same(got, want):
    """Equal values, NaN equal to NaN, and the same element type."""
    got, want = np.asarray(got), np.asarray(want)
    assert got.dtype == want.dtype
    np.testing.assert_array_equal(got, want)


@st.composite
def _histogram_inputs(draw):
    dtype = draw(st.sampled_from([np.float64, np.float32, np.int64, np.int32]))
    return draw(awkward_columns(dtype)), draw(st.lists(st.integers(1, 40), min_size=1, max_size=3))


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(_histogram_inputs())
def test_property_histograms_equal_numpy_or_leave_it_to_numpy(case):
    x, bins = case
    try:
        want = [np.histogram(x, bins=b, density=True) for b in bins]
    except (ValueError, IndexError):
        assert nc.histograms(x, bins) is None  # numpy's error reaches the caller
        return
    got = nc.histograms(x, bins)
    assert got is not None
    for (h, e), (wh, we) in zip(got, want):
        _same(e, we)
        _same(h, wh)


@given(st.one_of(st.floats(allow_nan=False, allow_infinity=False), st.sampled_from(_SPECIAL[np.dtype(np.float64)])),
       st.one_of(st.floats(allow_nan=False, allow_infinity=False), st.sampled_from(_SPECIAL[np.dtype(np.float64)])),
       st.integers(1, 60))
@pytest.mark.filterwarnings("ignore::RuntimeWarning")
def test_property_linspace_equals_numpy(start, stop, num):
    _same(nc.linspace(start, stop, num), np.linspace(start, stop, num))


# Columns that SciPy can fit a density to (a finite, non-zero covariance), with tiny, subnormal,
# large and tied values among ordinary ones.
_KDE_COLUMNS = hnp.arrays(np.float64, st.integers(2, 40), elements=st.one_of(
    st.floats(-1e6, 1e6), st.integers(-3, 3).map(float),
    st.sampled_from([0.0, -0.0, 5e-324, 1e-300, 1e-8, 2.0 ** 53, 1e150, -1e150])))


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(_KDE_COLUMNS, st.lists(st.floats(allow_nan=False, allow_infinity=False), max_size=5))
def test_property_kde_equals_gaussian_kde(x, extra):
    try:
        kde = gaussian_kde(x)
    except (ValueError, np.linalg.LinAlgError):
        assume(False)
    lo, hi = x.min(), x.max()
    points = list(np.linspace(lo, hi, 9)) + extra
    try:
        want = kde(points)
    except ValueError:
        assume(False)
    got = nc.kde_evaluate(kde, points)
    if got is not None:
        np.testing.assert_allclose(got, want, rtol=1e-12, atol=0)


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(awkward_columns(np.float64).map(lambda x: np.where(np.arange(len(x)) % 7 == 3, np.nan, x)))
def test_property_sorted_statistics_equal_numpy(x):
    got = nc.sorted_stats(x)
    values, counts = np.unique(x, return_counts=True)
    _same(got["unique"][0], values)
    _same(got["unique"][1], counts)
    assert got["unique_count"] == len(values)
    _same(got["median"], np.median(x))
    _same(got["quantile"], [np.quantile(x, q) for q in (0.25, 0.5, 0.75)])
    s = np.sort(x)
    _same(s[got["lo"]:got["hi"]], s[np.isfinite(s)])


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(awkward_columns(np.float64, finite=True, max_size=300))
def test_property_sums_mean_and_std_equal_numpy_and_pandas(x):
    _same(nc.add_reduce(x), np.add.reduce(x))
    mean, std = nc.pandas_mean_std(x)
    s = pd.Series(x)
    _same(mean, np.mean(s))
    _same(std, np.std(s))


@given(awkward_columns(np.int64), st.integers(0, 8))
def test_property_largest_counts_equal_numpy_sort(x, k):
    k = min(k, len(x))
    _same(nc.largest(x, k), np.sort(x)[len(x) - k:][::-1])


@given(st.integers(1, 6), st.integers(1, 6), st.integers(0, 200), st.integers(0, 2 ** 32 - 1))
def test_property_contingency_equals_pairwise_counts(na, nb, n, seed):
    rng = np.random.default_rng(seed)
    a = rng.integers(-1, na + 1, n)  # -1 and na: codes that are not counted
    b = rng.integers(-1, nb + 1, n)
    keep = (a >= 0) & (a < na) & (b >= 0) & (b < nb)
    want = _pairwise_counts(a[keep], b[keep], na, nb)
    _same(nc.contingency(a, b, na, nb), want)
    _same(nc.contingency_threads(a, b, na, nb, 3), want)


@st.composite
def _objectives(draw):
    """(n, 2) arrays of two awkward objective columns, n from 0 to 30."""
    dtype = np.dtype(draw(st.sampled_from([np.float64, np.float32, np.int64])))
    n = draw(st.integers(0, 30))
    elements = _elements(dtype, finite=False)
    column = st.one_of(hnp.arrays(dtype, n, elements=elements), elements.map(lambda v: np.full(n, v, dtype=dtype)))
    return np.column_stack([draw(column), draw(column)]) if n else np.zeros((0, 2), dtype)


@given(_objectives())
def test_property_pareto_front_equals_the_pairwise_definition(data):
    _same(nc.pareto_front(data), _pairwise_front(data))


@given(st.integers(0, 2 ** 32 - 1), st.integers(0, 50))
def test_property_legacy_gauss_equals_numpy(seed, count):
    _same(nc.legacy_gauss(seed, count), np.random.RandomState(seed).normal(0, 1, count))


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(st.sampled_from([np.float64, np.float32]).flatmap(
           lambda dt: hnp.arrays(dt, st.tuples(st.integers(1, 12), st.integers(1, 4)), elements=_elements(dt, False))),
       st.data(), st.one_of(st.floats(0, 1e3), st.sampled_from([0.0, 5e-324, 1e300])), st.integers(0, 2 ** 32 - 1))
def test_property_noisy_copy_equals_the_library_copy(x, data, scale, seed):
    pos = data.draw(st.lists(st.integers(0, x.shape[1] - 1), min_size=1, max_size=4))
    dst = np.empty_like(x)
    assert nc.write_noisy_copy(x, pos, scale, seed, dst)
    want = _library_copy(x, pos, scale, seed)
    _same(dst, want)


_WORDS = st.sampled_from(["nan", "NaN", "None", "", "a", "b", "é", "a b", "\u4e2d"])


@given(st.lists(st.one_of(_WORDS, st.text(max_size=3), st.sampled_from([None, np.nan])), min_size=1, max_size=60))
def test_property_text_counts_equal_numpy_unique_of_the_present_text(entries):
    col = np.array(entries + ["x"], dtype=object)  # at least one text
    keep = ~np.asarray(pd.isna(col), dtype=bool)
    want_v, want_c = np.unique(col[keep], return_counts=True)
    values, counts, missing = nc.text_counts(col)
    assert values.tolist() == want_v.tolist()
    _same(counts, want_c)
    assert missing == int((~keep).sum())
    values, counts, codes, missing = nc.factorize(col)
    want = _library_categories(col)
    assert values.tolist() == want[0].tolist()
    _same(counts, want[1])
    _same(codes, want[2])
    assert missing == want[3]


@pytest.mark.filterwarnings("ignore::RuntimeWarning")
@given(st.one_of(awkward_columns(np.float64), awkward_columns(np.int64)))
def test_property_factorize_equals_numpy_unique_or_declines(col):
    got = nc.factorize(col)
    if got is None:  # no present value, or both signed zeros (which one numpy keeps is open)
        zeros = col[col == 0]
        assert np.isnan(col).all() or (np.signbit(zeros).any() and not np.signbit(zeros).all())
        return
    values, counts, codes, missing = got
    want = _library_categories(col)
    _same(values, want[0])
    _same(counts, want[1])
    _same(codes, want[2])
    assert missing == want[3]
