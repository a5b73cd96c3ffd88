"""Exploration charts of tarvex.data.scout, read back from the figures they draw on Agg."""
import inspect
import random

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.collections import LineCollection, PathCollection
from matplotlib.colors import Normalize, to_rgba

from tarvex.data import scout


@pytest.fixture
def frame():
    """Two text categories, two float columns and an integer column."""
    return pd.DataFrame(
        {
            "colour": ["red", "blue", "red", "green", "blue", "red", "green", "red"],
            "size": ["s", "l", "l", "s", "s", "m", "l", "s"],
            "x": [1.0, 2.5, 3.0, 4.5, 5.0, 6.5, 7.0, 9.0],
            "y": [2.0, 1.0, 4.0, 3.5, 6.0, 5.0, 8.5, 7.0],
            "n": [10, 2, 2, 3, 10, 2, 3, 3],
        }
    )


@pytest.fixture
def shown(monkeypatch):
    """Everything handed to IPython's display by the charts."""
    seen = []
    monkeypatch.setattr(scout, "display", lambda obj: seen.append(obj))
    return seen


def bars(ax):
    return [(p.get_x() + p.get_width() / 2, p.get_y(), p.get_height()) for p in ax.patches]


def ticks(labels):
    return [t.get_text() for t in labels]


# --------------------------------------------------------------------------------------------
# Signatures


@pytest.mark.parametrize(
    "cls, init, plot",
    [
        ("UnivariatePlot", {"data": None, "meta_info": None},
         {"selected_feature": inspect.Parameter.empty, "figsize": (6, 6)}),
        ("BivariatePlot", {"data": None, "meta_info": None},
         {"selected_feature": inspect.Parameter.empty, "figsize": (6, 6)}),
        ("MultivariatePlot", {"data": None}, {"plot_type": inspect.Parameter.empty, "figsize": (6, 6)}),
        ("CorrelationGraphPlot", {"data": None},
         {"corr_threshold": 0.2, "figsize": (6, 6), "node_sizes": 1000, "label_fontsize": 10, "random_state": 0}),
        ("_HisDensityPlot", {"data": None}, {"bins": 10, "feature_name": None, "figsize": (8, 6)}),
        ("BarPlot", {"data": None}, {"bins": 10, "feature_name": None, "figsize": (8, 6)}),
        ("StackbarPlot", {"data": None}, {"feature_name0": None, "feature_name1": None, "figsize": (8, 6)}),
        ("BoxVerticalPlot", {"data": None}, {"feature_name0": None, "feature_name1": None, "figsize": (8, 6)}),
        ("BoxHorizontalPlot", {"data": None}, {"feature_name0": None, "feature_name1": None, "figsize": (8, 6)}),
        ("ScatterPlot", {"data": None}, {"feature_name0": None, "feature_name1": None, "figsize": (8, 6)}),
        ("HeatmapPlot", {"data": None}, {"figsize": (8, 6)}),
    ],
)
def test_chart_classes_have_their_signatures(cls, init, plot):
    c = getattr(scout, cls)
    assert c.__doc__ is None and c.__bases__ == (object,)
    for method, want in (("__init__", init), ("plot", plot)):
        params = list(inspect.signature(getattr(c, method)).parameters.values())
        assert params[0].name == "self"
        assert {p.name: p.default for p in params[1:]} == want
        assert [p.name for p in params[1:]] == list(want)
        assert getattr(c, method).__doc__ is None


# --------------------------------------------------------------------------------------------
# Bar chart


@pytest.mark.parametrize("bins", [10, 3, None])
def test_bar_counts_distinct_values_in_numeric_order(frame, bins):
    fig = scout.BarPlot(frame).plot(bins=bins, feature_name="n")
    ax = fig.axes[0]
    assert tuple(fig.get_size_inches()) == (8, 6)
    assert [h for _, _, h in bars(ax)] == [3, 3, 2]
    assert ticks(ax.get_xticklabels()) == ["2", "3", "10"]
    assert ax.get_xlabel() == "n" and ax.get_ylabel() == "" and ax.get_title() == ""


@pytest.mark.parametrize(
    "values, labels, heights",
    [
        # text with a gap: numpy alone refuses to sort it
        (["b", None, "a", "b", np.nan], ["a", "b", "nan"], [1, 2, 2]),
        # numbers held as objects (mixed frame): the gaps are one category, not one per gap
        ([1.0, np.nan, 2.0, np.nan, np.nan], ["1.0", "2.0", "nan"], [1, 1, 3]),
        ([np.nan, np.nan], ["nan"], [2]),
    ],
)
def test_bar_counts_missing_values_as_one_category(values, labels, heights):
    df = pd.DataFrame({"c": pd.Series(values, dtype=object), "t": ["x"] * len(values)})
    assert df.values.dtype == object
    ax = scout.BarPlot(df).plot(feature_name="c").axes[0]
    assert ticks(ax.get_xticklabels()) == labels
    assert [h for _, _, h in bars(ax)] == heights


@pytest.mark.parametrize("rows", [1, 1000])  # 1000 x 5 entries: counted natively
def test_text_nan_and_missing_values_never_share_a_bar(rows):
    values = pd.Series(["nan", None, "nan", "a", np.nan] * rows, dtype=object)
    df = pd.DataFrame({"c": values, "k": ["p", "q", "p", "p", "q"] * rows})
    ax = scout.BarPlot(df).plot(feature_name="c").axes[0]
    assert [(x, h) for x, _, h in bars(ax)] == [(0, rows), (1, 2 * rows), (2, 2 * rows)]
    assert ticks(ax.get_xticklabels()) == ["a", "nan", "nan"]  # the text, then the missing values

    ax = scout.StackbarPlot(df).plot(feature_name0="c", feature_name1="k").axes[0]
    assert [[(round(r.get_x() + r.get_width() / 2, 6), r.get_height()) for r in c] for c in ax.containers] == [
        [(0, rows), (1, 2 * rows), (2, 0)], [(0, 0), (1, 0), (2, 2 * rows)]]
    assert ticks(ax.get_xticklabels()) == ["a", "nan", "nan"]


def test_bar_on_float_column_with_gaps_and_duplicate_labels():
    df = pd.DataFrame([[1.0, 5.0], [np.nan, 5.0], [1.0, 6.0], [np.nan, 6.0]], columns=["v", "v"])
    ax = scout.BarPlot(df).plot(feature_name="v").axes[0]  # the leftmost "v"
    assert ticks(ax.get_xticklabels()) == ["1.0", "nan"]
    assert [h for _, _, h in bars(ax)] == [2, 2]


# --------------------------------------------------------------------------------------------
# Column lookup


@pytest.mark.parametrize(
    "cls, kwargs",
    [
        ("_HisDensityPlot", {}),
        ("BarPlot", {"feature_name": "nope"}),
        ("StackbarPlot", {"feature_name1": "size"}),
        ("StackbarPlot", {"feature_name0": "colour", "feature_name1": "nope"}),
        ("BoxVerticalPlot", {"feature_name0": "nope", "feature_name1": "x"}),
        ("BoxHorizontalPlot", {"feature_name0": "x"}),
        ("ScatterPlot", {"feature_name0": "x", "feature_name1": "X"}),
    ],
)
def test_unknown_column_raises_index_error_before_any_figure(frame, shown, cls, kwargs):
    with pytest.raises(IndexError):
        getattr(scout, cls)(frame).plot(**kwargs)
    assert plt.get_fignums() == [] and shown == []


def test_column_chart_constructor_keeps_values_and_labels(frame):
    chart = scout.ScatterPlot(frame)
    assert chart.__dict__.keys() == {"data", "columns"}
    assert chart.data.shape == (8, 5) and chart.data.dtype == object
    assert chart.columns.tolist() == ["colour", "size", "x", "y", "n"]
    mixed = scout.BarPlot(pd.DataFrame([[1, 2]], columns=[3, "a"]))
    assert mixed.columns.tolist() == ["3", "a"]
    ax = mixed.plot(feature_name="3").axes[0]
    assert ticks(ax.get_xticklabels()) == ["1"]
    with pytest.raises(AttributeError):
        scout.BarPlot()


# --------------------------------------------------------------------------------------------
# Stacked bars


def test_stacked_bars_count_pairs(frame):
    df = pd.DataFrame({"A": ["x", "x", "y", "y"], "B": ["p", "q", "p", "p"]})
    fig = scout.StackbarPlot(df).plot(feature_name0="A", feature_name1="B")
    ax = fig.axes[0]
    assert len(ax.containers) == 2
    p, q = ([(round(r.get_x() + r.get_width() / 2, 6), r.get_y(), r.get_height()) for r in c] for c in ax.containers)
    assert p == [(0, 0, 1), (1, 0, 2)]
    assert q == [(0, 1, 1), (1, 2, 0)]
    assert ticks(ax.get_xticklabels()) == ["x", "y"]
    legend = ax.get_legend()
    assert legend.get_title().get_text() == "B"
    assert ticks(legend.get_texts()) == ["p", "q"]
    assert ax.get_xlabel() == "A" and ax.get_ylabel() == "count" and ax.get_title() == ""
    assert tuple(fig.get_size_inches()) == (8, 6)


def test_stacked_bars_with_gaps_numeric_categories_and_one_segment():
    df = pd.DataFrame(
        {
            "A": pd.Series(["u", None, "v", "u", np.nan, "v"], dtype=object),
            "B": pd.Series([1.0, 1.0, np.nan, 2.0, np.nan, 1.0], dtype=object),
            "C": ["k"] * 6,
        }
    )
    ax = scout.StackbarPlot(df).plot(feature_name0="A", feature_name1="B").axes[0]
    assert ticks(ax.get_xticklabels()) == ["u", "v", "nan"]
    heights = [[r.get_height() for r in c] for c in ax.containers]
    bottoms = [[r.get_y() for r in c] for c in ax.containers]
    assert heights == [[1, 1, 1], [1, 0, 0], [0, 1, 1]]
    assert bottoms == [[0, 0, 0], [1, 1, 1], [2, 1, 1]]
    assert ticks(ax.get_legend().get_texts()) == ["1.0", "2.0", "nan"]

    ax = scout.StackbarPlot(df).plot(feature_name0="A", feature_name1="C").axes[0]
    assert len(ax.containers) == 1 and ticks(ax.get_legend().get_texts()) == ["k"]
    assert [r.get_height() for r in ax.containers[0]] == [2, 2, 2]


def test_stacked_bars_same_feature_twice_and_empty_frame(frame):
    ax = scout.StackbarPlot(frame).plot(feature_name0="size", feature_name1="size").axes[0]
    heights = np.array([[r.get_height() for r in c] for c in ax.containers])
    assert (heights == np.diag([3, 1, 4])).all()  # l, m, s

    with pytest.warns(UserWarning, match="No artists with labels"):
        fig = scout.StackbarPlot(frame.iloc[:0]).plot(feature_name0="colour", feature_name1="size")
    assert len(fig.axes[0].patches) == 0 and fig.axes[0].get_xlabel() == "colour"


# --------------------------------------------------------------------------------------------
# Scatter and box plots


def test_scatter_plots_first_column_on_x(frame):
    fig = scout.ScatterPlot(frame).plot(feature_name0="x", feature_name1="y", figsize=(5, 4))
    ax = fig.axes[0]
    (points,) = ax.collections
    np.testing.assert_array_equal(points.get_offsets(), frame[["x", "y"]].to_numpy())
    assert (ax.get_xlabel(), ax.get_ylabel()) == ("x", "y")
    assert tuple(fig.get_size_inches()) == (5, 4)


@pytest.mark.parametrize("cls, names", [("BoxVerticalPlot", ("colour", "x")), ("BoxHorizontalPlot", ("x", "colour"))])
def test_box_plots_draw_one_box_per_category(frame, cls, names):
    fig = getattr(scout, cls)(frame).plot(feature_name0=names[0], feature_name1=names[1])
    ax = fig.axes[0]
    vertical = cls == "BoxVerticalPlot"
    cats = ticks(ax.get_xticklabels() if vertical else ax.get_yticklabels())
    assert cats == ["red", "blue", "green"]
    (boxes,) = ax.containers
    for cat, box, median in zip(cats, boxes.boxes, boxes.medians):
        values = frame.loc[frame.colour == cat, "x"]
        ext = box.get_path().get_extents()
        lo, hi = (ext.y0, ext.y1) if vertical else (ext.x0, ext.x1)
        assert (lo, hi) == pytest.approx(tuple(np.percentile(values, [25, 75])))
        line = median.get_ydata() if vertical else median.get_xdata()
        assert line[0] == pytest.approx(np.median(values))
    assert (ax.get_xlabel(), ax.get_ylabel()) == names


# --------------------------------------------------------------------------------------------
# Density histogram


def test_density_histogram_with_curve(frame):
    fig = scout._HisDensityPlot(frame).plot(feature_name="x")
    ax = fig.axes[0]
    assert tuple(fig.get_size_inches()) == (8, 6)
    assert len(ax.patches) == 10
    assert sum(p.get_height() * p.get_width() for p in ax.patches) == pytest.approx(1)
    (line,) = ax.lines
    assert line.get_linestyle() == "--" and to_rgba(line.get_color()) == to_rgba("red")
    xs = line.get_xdata()
    assert len(xs) == 100 and (xs[0], xs[-1]) == (1.0, 9.0)
    kde = scout.gaussian_kde(frame.x.to_numpy())
    np.testing.assert_allclose(line.get_ydata(), kde(xs))
    assert ax.get_xlabel() == "x" and ax.get_ylabel() == "" and ax.get_title() == ""


def test_density_histogram_leaves_out_missing_values(shown):
    df = pd.DataFrame({"v": [1.0, 2.0, np.nan, 4.0, 3.0, 2.5], "t": list("abcdef")})  # object values
    ax = scout._HisDensityPlot(df).plot(bins=4, feature_name="v").axes[0]
    assert shown == []
    assert len(ax.patches) == 4 and sum(p.get_height() * p.get_width() for p in ax.patches) == pytest.approx(1)
    xs = ax.lines[0].get_xdata()
    assert (xs[0], xs[-1]) == (1.0, 4.0)
    np.testing.assert_allclose(ax.lines[0].get_ydata(), scout.gaussian_kde([1.0, 2.0, 4.0, 3.0, 2.5])(xs))


@pytest.mark.parametrize(
    "values",
    [[3.0, 3.0, 3.0], [0.1] * 45, [2.5] * 45 + [np.nan], ["a", "b", "c"], [np.nan, np.nan, np.nan],
     [1.0, np.nan, np.nan]],
    ids=["constant", "constant-fitted-by-scipy", "constant-with-gap", "text", "all-missing", "one-value"],
)
def test_density_histogram_unavailable_opens_no_figure(shown, values):
    df = pd.DataFrame({"v": values})
    assert scout._HisDensityPlot(df).plot(feature_name="v") is None
    assert plt.get_fignums() == []
    (widget,) = shown
    assert isinstance(widget, scout.widgets.HTML)
    assert widget.value == "The data of this feature is unavailable"


# --------------------------------------------------------------------------------------------
# Correlation charts


def test_heatmap_draws_correlations_with_green_white_orange(frame):
    num = frame[["x", "y", "n"]]
    fig = scout.HeatmapPlot(num).plot()
    assert tuple(fig.get_size_inches()) == (8, 6)
    ax = fig.axes[0]
    (mesh,) = ax.collections
    np.testing.assert_allclose(mesh.get_array().reshape(3, 3), num.corr().values)
    assert mesh.get_clim() == (-1, 1)
    cmap = mesh.get_cmap()
    assert cmap.name == "RedGreenRed"
    for v, colour in ((0.0, "green"), (0.5, "white"), (1.0, "orange")):
        np.testing.assert_allclose(cmap(v), to_rgba(colour), atol=0.01)
    assert ticks(ax.get_xticklabels()) == ["x", "y", "n"] and ticks(ax.get_yticklabels()) == ["x", "y", "n"]
    assert len(fig.axes) == 2  # the colour bar
    assert mesh.get_linewidths()[0] == 0.5


def test_heatmap_follows_later_frame_changes_but_graph_does_not(frame):
    num = frame[["x", "y"]].copy()
    heat, graph = scout.HeatmapPlot(num), scout.CorrelationGraphPlot(num)
    num["y"] = -num["x"]
    assert heat.plot().axes[0].collections[0].get_array().ravel()[1] == pytest.approx(-1)
    assert graph.corr[0, 1] != pytest.approx(-1)


def test_heatmap_without_data_fails_after_opening_its_figure():
    heat = scout.HeatmapPlot()
    assert heat.data is None
    with pytest.raises(AttributeError):
        heat.plot()
    (num,) = plt.get_fignums()
    assert plt.figure(num).axes == []


def graph_edges(fig):
    """{(name, name): RGBA colour} of the edges drawn in a correlation graph."""
    ax = fig.axes[0]
    where = {tuple(np.round(t.get_position(), 6)): t.get_text() for t in ax.texts}
    edges = {}
    for coll in ax.collections:
        if isinstance(coll, LineCollection):
            for seg, colour in zip(coll.get_segments(), coll.get_colors()):
                a, b = (where[tuple(np.round(p, 6))] for p in seg)
                edges[tuple(sorted((a, b)))] = tuple(colour)
    return edges


@pytest.fixture
def corr_frame():
    rng = np.random.RandomState(0)
    a = rng.normal(size=60)
    return pd.DataFrame(
        {
            "a": a,
            "b": -a + 0.4 * rng.normal(size=60),  # strongly negative with a
            "c": a + 1.2 * rng.normal(size=60),  # moderately positive with a
            "k": np.ones(60),  # constant: NaN with everything
        }
    )


@pytest.mark.parametrize("how", ["just-below-ab", "equal-ab", "equal-ac", "negative", "none"])
def test_graph_edges_follow_threshold(corr_frame, how):
    corr = corr_frame.corr()
    ab, ac, bc = abs(corr.loc["a", "b"]), abs(corr.loc["a", "c"]), abs(corr.loc["b", "c"])
    assert ac < ab and bc < ab
    threshold, want = {
        "just-below-ab": (np.nextafter(ab, 0), {("a", "b")}),
        "equal-ab": (ab, set()),  # equal does not pass
        "equal-ac": (ac, {("a", "b")} | ({("b", "c")} if bc > ac else set())),
        "negative": (-0.1, {("a", "b"), ("a", "c"), ("b", "c")}),  # NaN pairs with k never pass
        "none": (1.5, set()),
    }[how]
    fig = scout.CorrelationGraphPlot(corr_frame).plot(corr_threshold=threshold)
    edges = graph_edges(fig)
    assert set(edges) == want
    norm = Normalize(-1, 1)
    colours = scout.LinearSegmentedColormap.from_list("RedGreenRed", ["green", "white", "orange"])
    for (u, v), rgba in edges.items():
        np.testing.assert_allclose(rgba, colours(norm(corr.loc[u, v])))
    # nodes, labels and title are drawn whatever passes
    assert sorted(t.get_text() for t in fig.axes[0].texts) == ["a", "b", "c", "k"]
    assert fig.axes[0].get_title() == "Correlation Cut-off at %0.2f" % threshold


def test_graph_edge_colours_show_the_sign(corr_frame):
    edges = graph_edges(scout.CorrelationGraphPlot(corr_frame).plot(corr_threshold=0.5))
    r, g, b, _ = edges[("a", "b")]
    assert g > r and g > b  # green for a strong negative coefficient
    df = pd.DataFrame({"u": [1.0, 2, 3, 4, 5], "w": [1.1, 2.0, 3.2, 3.9, 5.1]})
    r, g, b, _ = graph_edges(scout.CorrelationGraphPlot(df).plot())[("u", "w")]
    assert r == pytest.approx(1) and b < 0.2  # orange for a strong positive one


def test_graph_draws_its_colour_bar_into_its_own_figure(corr_frame):
    other = plt.figure(1)
    other.add_subplot(1, 1, 1).plot([0, 1], [0, 1])
    fig = scout.CorrelationGraphPlot(corr_frame).plot()
    assert fig is not other and len(other.axes) == 1 and len(other.axes[0].collections) == 0
    assert sorted(plt.get_fignums()) == [1, fig.number]
    markers = [c for ax in fig.axes for c in ax.collections if isinstance(c, PathCollection)
               and c.get_array() is not None and list(c.get_array()) == [-1, 1]]
    (sc,) = markers
    bar = sc.colorbar
    assert bar is not None and bar.ax.figure is fig and not bar.outline.get_visible()
    assert tuple(np.round(bar.ax.get_position().bounds, 6)) == (0.9, 0.15, 0.03, 0.7)
    assert bar.norm.vmin == -1 and bar.norm.vmax == 1 and bar.cmap.name == "RedGreenRed"
    assert not fig.axes[0].axison
    assert tuple(fig.get_size_inches()) == (6, 6)


def test_graph_title_default_and_reseeded_generators(corr_frame):
    graph = scout.CorrelationGraphPlot(corr_frame)
    assert graph.feature_names.tolist() == ["a", "b", "c", "k"]
    assert np.isnan(graph.corr[0, 3])
    assert graph.plot().axes[0].get_title() == "Correlation Cut-off at 0.20"
    first = (random.random(), np.random.random())
    graph.plot(corr_threshold=0.5, random_state=0)
    assert (random.random(), np.random.random()) == first
    with pytest.raises(TypeError):
        graph.plot(corr_threshold="high")
    with pytest.raises(AttributeError):
        scout.CorrelationGraphPlot()


# --------------------------------------------------------------------------------------------
# Every chart opens exactly one figure and returns it


@pytest.mark.parametrize(
    "make",
    [
        lambda f: scout.BarPlot(f).plot(feature_name="colour"),
        lambda f: scout._HisDensityPlot(f).plot(feature_name="x"),
        lambda f: scout.StackbarPlot(f).plot(feature_name0="colour", feature_name1="size"),
        lambda f: scout.BoxVerticalPlot(f).plot(feature_name0="size", feature_name1="y"),
        lambda f: scout.BoxHorizontalPlot(f).plot(feature_name0="y", feature_name1="size"),
        lambda f: scout.ScatterPlot(f).plot(feature_name0="x", feature_name1="x"),
        lambda f: scout.HeatmapPlot(f[["x", "y"]]).plot(),
        lambda f: scout.CorrelationGraphPlot(f[["x", "y", "n"]]).plot(),
    ],
    ids=["bar", "hisden", "stack", "boxv", "boxh", "scatter", "heatmap", "graph"],
)
def test_each_chart_opens_one_figure_and_returns_it(frame, make):
    plt.figure(7)  # an unrelated open figure stays untouched
    fig = make(frame)
    assert plt.get_fignums() == [7, fig.number]
    assert fig.axes and plt.gcf() is fig
    assert plt.figure(7).axes == []


# --------------------------------------------------------------------------------------------
# Dispatchers


class Chart:
    """Stands in for a concrete chart and records its plot calls."""

    def __init__(self, name):
        self.name, self.calls = name, []

    def plot(self, *args, **kwargs):
        assert args == ()
        self.calls.append(kwargs)
        return "figure of " + self.name


def stub(dispatcher, names):
    charts = {n: Chart(n) for n in names}
    for n, c in charts.items():
        setattr(dispatcher, n, c)
    return charts


META = {"c1": {"type": "categorical"}, "c2": {"type": "categorical"},
        "n1": {"type": "numerical"}, "n2": {"type": "numerical"},
        "o": {"type": "Numerical"}, "z": {"type": None}}
PAIR_CHARTS = ["hisden", "bar", "stack", "bvp", "bhp", "sca"]


@pytest.mark.parametrize(
    "name, chart, kwargs",
    [
        ("n1", "hisden", {"feature_name": "n1", "bins": 20, "figsize": (6, 6)}),
        ("c1", "bar", {"feature_name": "c1", "figsize": (6, 6)}),
        ("o", None, None),
        ("z", None, None),
    ],
)
def test_univariate_dispatch(frame, name, chart, kwargs):
    up = scout.UnivariatePlot(frame, META)
    assert isinstance(up.hisden, scout._HisDensityPlot) and isinstance(up.bar, scout.BarPlot)
    assert up.data is frame and up.meta_info is META
    charts = stub(up, ["hisden", "bar"])
    got = up.plot([name, "ignored"])
    assert got == (None if chart is None else "figure of " + chart)
    for n, c in charts.items():
        assert c.calls == ([kwargs] if n == chart else [])


@pytest.mark.parametrize(
    "pair, chart",
    [
        (("c1", "c2"), "stack"),
        (("c1", "n1"), "bvp"),
        (("n1", "c1"), "bhp"),
        (("n1", "n2"), "sca"),
        (("n1", "o"), None),
        (("o", "c1"), None),
        (("z", "n1"), None),
    ],
)
def test_bivariate_dispatch_by_type_pair(frame, pair, chart):
    bp = scout.BivariatePlot(frame, META)
    charts = stub(bp, PAIR_CHARTS)
    got = bp.plot(list(pair) + ["third"], figsize=(3, 2))
    assert got == (None if chart is None else "figure of " + chart)
    for n, c in charts.items():
        want = [{"feature_name0": pair[0], "feature_name1": pair[1], "figsize": (3, 2)}] if n == chart else []
        assert c.calls == want


@pytest.mark.parametrize("name, chart", [("n1", "hisden"), ("c1", "bar"), ("o", None)])
def test_bivariate_same_feature_draws_one_feature_chart_and_returns_none(frame, name, chart):
    bp = scout.BivariatePlot(frame, META)
    charts = stub(bp, PAIR_CHARTS)
    assert bp.plot([name, name]) is None
    for n, c in charts.items():
        assert len(c.calls) == (1 if n == chart else 0)
    if chart == "hisden":
        assert charts["hisden"].calls[0]["bins"] == 20


@pytest.mark.parametrize(
    "plot_type, chart",
    [("Correlation Heatmap", "heatmap"), ("Correlation Graph", "graph"),
     ("correlation_heatmap", None), ("Correlation graph", None), (None, None)],
)
def test_multivariate_dispatch_by_view_name(frame, plot_type, chart):
    mp = scout.MultivariatePlot(frame)
    assert isinstance(mp.heatmap, scout.HeatmapPlot) and isinstance(mp.graph, scout.CorrelationGraphPlot)
    assert mp.heatmap.data is mp.data and mp.graph.data is mp.data
    charts = stub(mp, ["heatmap", "graph"])
    assert mp.plot(plot_type) == (None if chart is None else "figure of " + chart)
    for n, c in charts.items():
        assert c.calls == ([{"figsize": (6, 6)}] if n == chart else [])


class Meta(dict):
    """A feature-type map that records every lookup."""

    def __init__(self, *a):
        super().__init__(*a)
        self.looked = []

    def __getitem__(self, key):
        self.looked.append(key)
        return super().__getitem__(key)


def test_dispatch_lookup_errors(frame):
    meta = Meta(META)
    with pytest.raises(IndexError):
        scout.BivariatePlot(frame, meta).plot(["c1"])
    with pytest.raises(IndexError):
        scout.UnivariatePlot(frame, meta).plot([])
    assert meta.looked == []
    with pytest.raises(KeyError, match="missing"):
        scout.BivariatePlot(frame, meta).plot(["missing", "also"])
    assert meta.looked == ["missing"]
    with pytest.raises(KeyError, match="type"):
        scout.UnivariatePlot(frame, {"x": {"kind": "numerical"}}).plot(["x"])
    with pytest.raises(TypeError):
        scout.UnivariatePlot(frame).plot(["x"])
    # known to the map but not a column: the chart's lookup fails before any figure
    with pytest.raises(IndexError):
        scout.BivariatePlot(frame, META).plot(["n1", "n2"])
    assert plt.get_fignums() == []
    for cls in ("UnivariatePlot", "BivariatePlot", "MultivariatePlot"):
        with pytest.raises(AttributeError):
            getattr(scout, cls)()


def test_dispatchers_draw_real_charts(frame):
    meta = {"colour": {"type": "categorical"}, "size": {"type": "categorical"},
            "x": {"type": "numerical"}, "y": {"type": "numerical"}}
    fig = scout.UnivariatePlot(frame, meta).plot(["x"])
    assert len(fig.axes[0].patches) == 20 and tuple(fig.get_size_inches()) == (6, 6)
    bp = scout.BivariatePlot(frame, meta)
    fig = bp.plot(["colour", "size"])
    assert fig.axes[0].get_legend().get_title().get_text() == "size"
    fig = bp.plot(["y", "colour"])
    assert ticks(fig.axes[0].get_yticklabels()) == ["red", "blue", "green"]
    assert bp.plot(["x", "x"]) is None
    assert len(plt.get_fignums()) == 4


# --------------------------------------------------------------------------------------------
# Multivariate frame preparation


def test_multivariate_turns_every_column_into_numbers():
    df = pd.DataFrame(
        {
            "text": ["b", "a", "b", "c"],
            "numtext": ["1.5", "2", "-3", "0"],
            "ints": [1, 2, 3, 4],
            "mixed": pd.Series([1, "a", 10, 2], dtype=object),
            "gappy": pd.Series(["b", np.nan, "a", "b"], dtype=object),
            "mixgap": pd.Series([2, "a", np.nan, 2], dtype=object),
            # None is missing like NaN, not one more category
            "nonegap": pd.Series(["b", None, "a", np.nan], dtype=object),
            "mixnone": pd.Series([2, "a", None, 2], dtype=object),
        }
    )
    before = df.copy()
    mp = scout.MultivariatePlot(df)
    out = mp.data
    assert (out.dtypes == np.float64).all()
    np.testing.assert_array_equal(out["text"], [1.0, 0.0, 1.0, 2.0])
    np.testing.assert_array_equal(out["numtext"], [1.5, 2.0, -3.0, 0.0])
    np.testing.assert_array_equal(out["ints"], [1.0, 2.0, 3.0, 4.0])
    # numbers mixed with text are encoded by their text: "1" < "10" < "2" < "a"
    np.testing.assert_array_equal(out["mixed"], [0.0, 3.0, 1.0, 2.0])
    np.testing.assert_array_equal(out["gappy"], [1.0, np.nan, 0.0, 1.0])
    np.testing.assert_array_equal(out["mixgap"], [0.0, 1.0, np.nan, 0.0])
    np.testing.assert_array_equal(out["nonegap"], [1.0, np.nan, 0.0, np.nan])
    np.testing.assert_array_equal(out["mixnone"], [0.0, 1.0, np.nan, 0.0])
    pd.testing.assert_frame_equal(df, before)
    fig = mp.plot("Correlation Heatmap")
    assert fig.axes[0].collections[0].get_array().shape == (8, 8)


def test_multivariate_with_duplicate_labels_draws_graph():
    df = pd.DataFrame([["a", 1.0, 2.0], ["b", 2.0, 1.0], ["a", 3.0, 0.5]], columns=["v", "v", "w"])
    mp = scout.MultivariatePlot(df)
    np.testing.assert_array_equal(mp.data.iloc[:, 0], [0.0, 1.0, 0.0])
    fig = mp.plot("Correlation Graph")
    assert sorted(t.get_text() for t in fig.axes[0].texts) == ["v", "w"]
