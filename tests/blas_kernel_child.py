"""What the native densities reproduce under one OpenBLAS kernel: run by test_native.py in a process of
its own with OPENBLAS_CORETYPE set (numpy's OpenBLAS reads it when it loads). Prints one line of JSON:
the kernel numpy's OpenBLAS took, the dot product order found, the density path, and the problems seen.

  * the dot product in the order found equals numpy's, at lengths of every residue of 16 and longer;
  * the native bandwidth (in that order) and the one with numpy's dot product equal gaussian_kde's,
    bit for bit, for float64, float32, int64 and int32 values (beyond 10,000 values against
    gaussian_kde on one BLAS thread, as the order is modelled for one thread);
  * a description of columns with missing values, float32 and integers runs with SciPy's covariance,
    Cholesky factor and triangular solve made to fail, and its densities equal gaussian_kde's at the
    same points, bit for bit.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

import _nativecheck as nc  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
from scipy.stats import gaussian_kde  # noqa: E402
from threadpoolctl import threadpool_info, threadpool_limits  # noqa: E402


def numpy_kernel():
    """The kernel of numpy's own OpenBLAS (SciPy loads one of its own)."""
    numpy_dir = os.path.dirname(np.__file__)
    for info in threadpool_info():
        if info["internal_api"] == "openblas" and os.path.dirname(info["filepath"]).startswith(numpy_dir):
            return info["architecture"]
    return None


def fitted(kde):
    return (kde._data_covariance[0, 0], kde.factor, kde.cho_cov[0, 0])


def dot_problems(order):
    rng = np.random.default_rng(1)
    out = []
    for n in list(range(1, 50)) + [63, 64, 65, 96, 112, 257, 1000, 4099, 10000]:
        x, y = rng.normal(size=n), rng.normal(size=n) * 1e3
        want = np.dot(x.reshape(1, -1), y.reshape(-1, 1))[0, 0]
        if nc.blas_dot(x, y, order) != want:
            out.append(f"dot product of {n} values in the order {order}")
    return out


def bandwidth_problems():
    rng = np.random.default_rng(2)
    cases = {f"normal-{n}": rng.normal(50.0, 3.0, n) for n in (2, 3, 17, 31, 33, 100, 4099, 10000)}
    cases.update({
        "float32": rng.normal(0.0, 1.0, 3001).astype(np.float32),
        "int64": rng.integers(-500, 500, 2500),
        "int32": rng.integers(0, 7, 777).astype(np.int32),
        "lognormal": rng.lognormal(0.0, 2.0, 5000),
    })
    out = []
    for name, x in cases.items():
        want = fitted(gaussian_kde(x.astype(float)))
        if nc.kde_fit(x) != want:
            out.append(f"bandwidth of {name}")
        if nc.kde_bandwidth_numpy_dot(x) != want:
            out.append(f"bandwidth of {name} with numpy's dot product")
    x = rng.exponential(size=300_000)
    with threadpool_limits(limits=1, user_api="blas"):
        want = fitted(gaussian_kde(x))
    if nc.kde_fit(x) != want:
        out.append("bandwidth of 300,000 values")
    return out


def frame():
    rng = np.random.default_rng(3)
    n = 3000
    gappy = rng.normal(5.0, 2.0, n)
    gappy[::7] = np.nan
    f32 = rng.lognormal(0.0, 1.0, n).astype(np.float32)
    f32[::11] = np.nan
    return pd.DataFrame({"gappy": gappy, "f32": f32, "k": rng.integers(0, 90, n),
                         "t": np.array(["a", "b", "c"], dtype=object)[rng.integers(0, 3, n)]})


def describe_problems():
    import scipy.linalg
    import scipy.stats._kde

    from tarvex.data import scout

    df = frame()
    scout.DataDescriber(df.iloc[:50]).describe()  # the module finds out what it reproduces here, with SciPy

    def refuse(*args, **kwargs):
        raise AssertionError("SciPy's kernel density machinery was called")

    saved = [(scipy.stats._kde, "cov"), (scipy.stats._kde, "linalg"), (scipy.linalg, "solve_triangular")]
    saved = [(owner, name, getattr(owner, name)) for owner, name in saved]
    for owner, name, _ in saved:
        setattr(owner, name, refuse)
    try:
        features = scout.DataDescriber(df).describe()[2]["features"]
    except AssertionError as e:
        return [f"the description called SciPy: {e}"]
    finally:
        for owner, name, value in saved:
            setattr(owner, name, value)
    out = []
    for name in ("gappy", "f32", "k"):
        x = df[name].to_numpy()
        x = x[np.isfinite(x)]
        kde = gaussian_kde(x.astype(float))
        for key, part in features[name]["numerical"]["histogram"].items():
            if part["density"] != kde(part["mid"]).tolist():
                out.append(f"densities of {name} ({key} bins)")
    return out


def main():
    order = nc.dot_order()
    problems = []
    if order is not None:
        problems += dot_problems(order)
    problems += bandwidth_problems()
    problems += describe_problems()
    print(json.dumps({"kernel": numpy_kernel(), "order": order, "path": nc.density_path(), "problems": problems}))


if __name__ == "__main__":
    main()
