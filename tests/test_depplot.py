"""DepPlot: partial dependence of a fitted estimator, computed through scikit-learn and drawn."""
import inspect

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.base import BaseEstimator, RegressorMixin
from sklearn.inspection import partial_dependence
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from tarvex.explainer import depplot
from tarvex.explainer.depplot import DepPlot


class Formula(RegressorMixin, BaseEstimator):
    """A fitted regressor whose prediction is a given function of the data matrix."""

    def __init__(self, f=None):
        self.f = f

    def fit(self, X, y=None):
        self.fitted_ = True
        return self

    def predict(self, X):
        return self.f(np.asarray(X, dtype=float))


class Recorder:
    """Stands in for partial_dependence and keeps every call."""

    def __init__(self, result="result"):
        self.calls = []
        self.result = result

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.result


@pytest.fixture
def data():
    rng = np.random.RandomState(0)
    x = rng.uniform(-1, 1, size=(80, 3))
    y = x[:, 0] ** 2 + 2 * x[:, 0] * x[:, 1] + 0.5 * x[:, 2]
    return x, y


@pytest.fixture
def tree(data):
    x, y = data
    return DecisionTreeRegressor(max_depth=4, random_state=0).fit(x, y)


def direct(model, x, features, grid=20):
    r = partial_dependence(model, features=features, X=x, percentiles=(0, 1), grid_resolution=grid,
                           kind="average")
    return r["grid_values"], r["average"]


def unit_square(n=40, extra=None):
    """Three columns: two in [0, 1] holding both ends, one of noise."""
    rng = np.random.RandomState(1)
    x = rng.uniform(0, 1, size=(n, 3))
    x[0, :2] = 0.0
    x[1, :2] = 1.0
    return x


# --------------------------------------------------------------------------------------------
# Module shape

def test_module_shape():
    assert depplot.__doc__ is None
    assert sorted(k for k in vars(depplot) if not k.startswith("__")) == ["DepPlot", "np", "partial_dependence", "plt"]
    assert depplot.partial_dependence is partial_dependence and depplot.plt is plt
    assert DepPlot.__bases__ == (object,) and DepPlot.__doc__ is None
    assert str(inspect.signature(DepPlot)) == (
        "(estimator, feature_names=None, percentiles=(0, 1), grid=20, kind='average')")
    assert str(inspect.signature(DepPlot.fit)) == "(self, x)"
    assert str(inspect.signature(DepPlot.explain)) == "(self, feature_name0, feature_name1=None)"
    assert str(inspect.signature(DepPlot.show)) == (
        "(self, feature_name0=None, feature_name1=None, feature_id0=None, feature_id1=None, figsize=(8, 6))")
    for name in ("__init__", "fit", "explain", "show"):
        f = getattr(DepPlot, name)
        assert f.__doc__ is None and f.__qualname__ == "DepPlot." + name
    # defaults are made once
    assert DepPlot.show.__defaults__[-1] is DepPlot.show.__defaults__[-1]
    assert DepPlot(None).percentiles is DepPlot(None).percentiles


# --------------------------------------------------------------------------------------------
# Constructor and fit

def test_constructor_keeps_settings_and_turns_a_list_into_an_array():
    est = object()
    p = DepPlot(est, ["a", "b"], (0.05, 0.95), 7, "both")
    assert p.estimator is est
    assert isinstance(p.feature_names, np.ndarray) and p.feature_names.tolist() == ["a", "b"]
    assert (p.percentiles, p.grid, p.kind) == ((0.05, 0.95), 7, "both")
    names = pd.Index(["a", "b"])
    assert DepPlot(est, feature_names=names).feature_names is names
    d = DepPlot(est)
    assert (d.feature_names, d.percentiles, d.grid, d.kind) == (None, (0, 1), 20, "average")


def test_fit_makes_default_names_once():
    x = np.zeros((4, 3))
    p = DepPlot(None)
    assert p.fit(x) is None and p.x is x
    assert isinstance(p.feature_names, np.ndarray)
    assert p.feature_names.tolist() == ["X0", "X1", "X2"]
    wider = np.zeros((4, 5))
    p.fit(wider)
    assert p.x is wider and p.feature_names.tolist() == ["X0", "X1", "X2"]
    named = DepPlot(None, ["a", "b"])
    named.fit(wider)
    assert named.feature_names.tolist() == ["a", "b"]


# --------------------------------------------------------------------------------------------
# explain

def test_explain_passes_positions_and_settings(monkeypatch):
    rec = Recorder()
    monkeypatch.setattr(depplot, "partial_dependence", rec)
    est = object()
    x = np.zeros((3, 4))
    p = DepPlot(est, ["a", "b", "a", "c"])
    p.fit(x)
    assert p.explain("c") == "result"
    assert p.explain("a", "c") == "result"
    assert p.explain("c", "b") == "result"
    assert p.explain("a", "a") is None          # one feature twice: nothing computed
    assert len(rec.calls) == 3
    for (args, kw), features in zip(rec.calls, ([3], [0, 3], [3, 1])):
        assert args == (est,)
        assert list(kw) == ["features", "X", "percentiles", "grid_resolution", "kind"]
        assert kw["features"] == features
        assert kw["X"] is x                      # float data goes as it is
        assert (kw["percentiles"], kw["grid_resolution"], kw["kind"]) == ((0, 1), 20, "average")


def test_explain_under_other_kinds(monkeypatch):
    rec = Recorder()
    monkeypatch.setattr(depplot, "partial_dependence", rec)
    p = DepPlot(None, ["a", "b"], kind="individual")
    p.fit(np.zeros((3, 2)))
    assert p.explain("a", "b") is None and rec.calls == []
    assert p.explain("b") == "result"
    assert rec.calls[0][1]["features"] == [1] and rec.calls[0][1]["kind"] == "individual"


def test_explain_returns_the_library_result(tree, data):
    x, _ = data
    p = DepPlot(tree)
    p.fit(x)
    r = p.explain("X1", "X0")
    grids, avg = direct(tree, x, [1, 0])
    np.testing.assert_array_equal(r["average"], avg)
    for a, b in zip(r["grid_values"], grids):
        np.testing.assert_array_equal(a, b)


@pytest.mark.filterwarnings("ignore::DeprecationWarning")  # None == name is a 0-d comparison
def test_explain_errors():
    x = np.zeros((3, 2))
    p = DepPlot(None)
    with pytest.raises(IndexError):
        p.explain("X0")                          # before fit, no names yet
    with pytest.raises(AttributeError):
        DepPlot(None, ["a"]).explain("a")        # names given, but no data
    p.fit(x)
    with pytest.raises(IndexError):
        p.explain("nope")


@pytest.mark.parametrize("frame", [False, True])
def test_integer_columns_are_evaluated_on_their_fractional_grid(frame):
    rng = np.random.RandomState(0)
    x = rng.randint(0, 100, size=(60, 3))
    x[0, 0], x[1, 0] = 0, 99
    if frame:
        x = pd.DataFrame(x, columns=["a", "b", "c"]).assign(c=lambda d: d["c"] * 0.5)
    names = ["a", "b", "c"]
    y = 3.0 * np.asarray(x)[:, 0] - np.asarray(x)[:, 1]
    model = LinearRegression().fit(x, y)
    p = DepPlot(model, names)
    p.fit(x)
    r = p.explain("a")
    grid = r["grid_values"][0]
    assert np.any(grid != np.round(grid))                      # the grid holds fractional points
    xf = np.asarray(x, dtype=float)
    expected = model.coef_[0] * grid + model.coef_[1:] @ xf[:, 1:].mean(axis=0) + model.intercept_
    np.testing.assert_allclose(r["average"][0], expected)
    assert p.x is x                                            # the stored data is left as it is
    assert np.asarray(x).dtype.kind in "iu" or x["a"].dtype.kind == "i"
    p.show("a")
    line = plt.gca().lines[0]
    np.testing.assert_allclose(line.get_ydata(), expected)
    np.testing.assert_array_equal(line.get_xdata(), grid)


# --------------------------------------------------------------------------------------------
# One-feature chart

def test_line_chart_matches_partial_dependence(tree, data, monkeypatch):
    x, _ = data
    layouts = []
    monkeypatch.setattr(plt, "tight_layout", lambda *a, **k: layouts.append(1))
    p = DepPlot(tree, ["p", "q", "r"])
    p.fit(x)
    assert p.show("q", figsize=(5, 4)) is None
    assert plt.get_fignums() == [1]
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (5, 4)
    assert len(fig.axes) == 1
    ax = fig.axes[0]
    grids, avg = direct(tree, x, [1])
    (line,) = ax.lines
    np.testing.assert_array_equal(line.get_xdata(), grids[0])
    np.testing.assert_array_equal(line.get_ydata(), avg[0])
    assert ax.get_title() == "Partial Dependence Plot" and ax.title.get_fontsize() == 15
    assert ax.get_xlabel() == "q" and ax.xaxis.label.get_fontsize() == 12
    assert ax.get_ylabel() == "" and len(ax.images) == 0
    assert layouts == []


@pytest.mark.parametrize("kwargs, label", [
    ({"feature_id0": 2}, "X2"),
    ({"feature_name0": "X1", "feature_id0": 2}, "X1"),   # the name wins over the position
    ({"feature_name0": "X0"}, "X0"),
])
def test_line_chart_by_position_and_default_names(tree, data, kwargs, label):
    x, _ = data
    p = DepPlot(tree)
    p.fit(x)
    p.show(**kwargs)
    ax = plt.gca()
    assert ax.get_xlabel() == label
    grids, avg = direct(tree, x, [int(label[1])])
    np.testing.assert_array_equal(ax.lines[0].get_ydata(), avg[0])


def test_several_outputs_draw_the_first(data):
    x, _ = data
    y = np.c_[2 * x[:, 0], -5 * x[:, 0] + x[:, 1]]
    model = LinearRegression().fit(x, y)
    p = DepPlot(model)
    p.fit(x)
    p.show("X0")
    grids, avg = direct(model, x, [0])
    assert avg.shape[0] == 2
    np.testing.assert_array_equal(plt.gca().lines[0].get_ydata(), avg[0])
    p.show("X0", "X1")
    grids, avg = direct(model, x, [0, 1])
    np.testing.assert_array_equal(plt.gca().images[0].get_array(), np.flipud(avg[0].T))


def test_line_chart_under_per_sample_kinds(tree, data):
    x, _ = data
    p = DepPlot(tree, kind="individual")
    p.fit(x)
    with pytest.raises(ValueError, match="'individual'"):
        p.show("X0")
    assert plt.get_fignums() == []
    p.kind = "both"
    p.show("X0")
    both = partial_dependence(tree, features=[0], X=x, percentiles=(0, 1), grid_resolution=20, kind="both")
    np.testing.assert_array_equal(plt.gca().lines[0].get_ydata(), both["average"][0])


# --------------------------------------------------------------------------------------------
# Two-feature chart

def test_heat_map_matches_partial_dependence(tree, data, monkeypatch):
    x, _ = data
    layouts = []
    real_layout = plt.tight_layout
    monkeypatch.setattr(plt, "tight_layout", lambda *a, **k: (layouts.append(1), real_layout(*a, **k)))
    p = DepPlot(tree, ["p", "q", "r"])
    p.fit(x)
    assert p.show("p", "q") is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 6)
    ax, cax = fig.axes
    (grid0, grid1), avg = direct(tree, x, [0, 1])
    z = avg[0]
    (im,) = ax.images
    arr = im.get_array()
    np.testing.assert_array_equal(arr, np.flipud(z.T))
    # lower-right cell: p's highest and q's lowest grid value; upper-left the reverse
    assert arr[-1, -1] == z[-1, 0] and arr[0, 0] == z[0, -1]
    assert list(im.get_extent()) == [grid0.min(), grid0.max(), grid1.min(), grid1.max()]
    assert im.get_interpolation() == "nearest" and ax.get_aspect() == "auto"
    assert im.colorbar is not None and im.colorbar.ax is cax and im.colorbar.orientation == "vertical"
    rng = z.max() - z.min()
    assert im.colorbar.formatter.fmt == "%0.{}f".format(max(int(-np.log10(rng)) + 2, 0))
    assert ax.get_title() == "Partial Dependence Plot" and ax.title.get_fontsize() == 15
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("p", "q")
    assert ax.xaxis.label.get_fontsize() == 12 and ax.yaxis.label.get_fontsize() == 12
    assert layouts == [1]


def test_heat_map_with_grids_of_different_sizes(data):
    x, _ = data
    x = x.copy()
    x[:, 1] = np.tile([0.0, 1.0, 2.0], len(x))[: len(x)]
    model = DecisionTreeRegressor(max_depth=4, random_state=0).fit(x, x[:, 0] * x[:, 1])
    p = DepPlot(model)
    p.fit(x)
    p.show("X0", "X1")
    im = plt.gca().images[0]
    assert im.get_array().shape == (3, 20)
    assert list(im.get_extent())[2:] == [0.0, 2.0]
    p.show(feature_id0=1, feature_id1=0)
    assert plt.gca().images[0].get_array().shape == (20, 3)
    assert (plt.gca().get_xlabel(), plt.gca().get_ylabel()) == ("X1", "X0")


@pytest.mark.parametrize("scale, fmt", [
    (0.02, "%0.3f"), (0.5, "%0.2f"), (2, "%0.2f"), (20, "%0.1f"), (250, "%0.0f"), (1000, "%0.0f"),
    (123456, "%0.0f"),
])
def test_colour_bar_precision(scale, fmt):
    model = Formula(lambda X: scale * X[:, 0] * X[:, 1]).fit(None)
    x = unit_square()
    p = DepPlot(model)
    p.fit(x)
    p.show("X0", "X1")
    cb = plt.gca().images[0].colorbar
    assert cb.formatter.fmt == fmt


@pytest.mark.parametrize("key", ["grid_values", "values"])
def test_either_grid_key_is_read(monkeypatch, key):
    g0, g1 = np.array([0.0, 1.0, 2.0]), np.array([5.0, 6.0])
    z = np.array([[[0.0, 1.0], [2.0, 3.0], [4.0, 5.0]]])
    monkeypatch.setattr(depplot, "partial_dependence", Recorder({key: [g0, g1], "average": z}))
    p = DepPlot(None, ["a", "b"])
    p.fit(np.zeros((2, 2)))
    p.show("a", "b")
    im = plt.gca().images[0]
    assert list(im.get_extent()) == [0.0, 2.0, 5.0, 6.0]
    np.testing.assert_array_equal(im.get_array(), [[1.0, 3.0, 5.0], [0.0, 2.0, 4.0]])
    assert im.colorbar.formatter.fmt == "%0.2f"
    p.show("a")
    assert list(plt.gca().lines[0].get_xdata()) == [0.0, 1.0, 2.0]


# --------------------------------------------------------------------------------------------
# Messages and errors

@pytest.mark.parametrize("kwargs", [
    {"feature_name0": "X0", "feature_name1": "X0"},
    {"feature_id0": 1, "feature_id1": 1},
    {"feature_name0": "X1", "feature_id1": 1},           # a name and a position of one feature
    {"feature_id0": 0, "feature_name1": "X0"},
    {"feature_name0": "a", "feature_name1": "a", "feature_id0": 0, "feature_id1": 3},
])
def test_one_feature_twice_prints_a_message(capsys, kwargs):
    def fail(*a, **k):
        raise AssertionError("nothing is computed")

    p = DepPlot(None, ["X0", "X1", "X2", "a"])
    p.fit(np.zeros((3, 4)))
    p.explain = fail
    assert p.show(**kwargs) is None
    assert capsys.readouterr().out == "Two feature names should be different\n"
    assert plt.get_fignums() == []


def test_different_names_with_equal_positions_draw_the_names(tree, data, capsys):
    x, _ = data
    p = DepPlot(tree)
    p.fit(x)
    p.show("X2", "X0", feature_id0=1, feature_id1=1)
    assert capsys.readouterr().out == ""
    ax = plt.gca()
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("X2", "X0")
    np.testing.assert_array_equal(ax.images[0].get_array(), np.flipud(direct(tree, x, [2, 0])[1][0].T))


def test_flat_pair_prints_no_interaction(capsys):
    p = DepPlot(Formula(lambda X: np.full(len(X), 3.0)).fit(None))
    p.fit(unit_square())
    assert p.show("X0", "X1") is None
    assert capsys.readouterr().out == "No this interaction effect\n"
    assert plt.get_fignums() == []


@pytest.mark.parametrize("f", [
    lambda X: np.where(X[:, 0] > 0.5, np.inf, X[:, 1]),
    lambda X: np.where(X[:, 1] > 0.5, np.nan, X[:, 0]),
    lambda X: np.full(len(X), np.nan),
])
def test_non_finite_pair_is_reported_not_drawn(capsys, f):
    p = DepPlot(Formula(f).fit(None))
    p.fit(unit_square())
    assert p.show("X0", "X1") is None
    assert capsys.readouterr().out == "The partial dependence of this pair is not finite and cannot be drawn\n"
    assert plt.get_fignums() == []


@pytest.mark.parametrize("kwargs", [{}, {"feature_name1": "X1"}, {"feature_id1": 1}, {"figsize": (4, 4)}])
def test_show_needs_the_first_feature(kwargs):
    p = DepPlot(None)
    p.fit(np.zeros((3, 2)))
    with pytest.raises(ValueError, match="feature_name0 or feature_id0"):
        p.show(**kwargs)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("kind", ["individual", "both"])
def test_pair_under_another_kind_is_an_error(tree, data, kind):
    x, _ = data
    p = DepPlot(tree, kind=kind)
    p.fit(x)
    with pytest.raises(ValueError, match="kind 'average'"):
        p.show("X0", "X1")
    assert plt.get_fignums() == []


def test_bad_positions_and_names():
    p = DepPlot(None)
    with pytest.raises(TypeError):
        p.show(feature_id0=0)                    # no names before fit
    p.fit(np.zeros((3, 2)))
    with pytest.raises(IndexError):
        p.show(feature_id0=5)
    with pytest.raises(IndexError):
        p.show("X0", feature_id1=5)
    with pytest.raises(IndexError):
        p.show("nope")
    assert plt.get_fignums() == []
