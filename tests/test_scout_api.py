"""Exploration front end: ScoutAPI (frames, cast table, requests, scout dispatch) and ScoutGraph."""
import inspect
from types import SimpleNamespace

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest

import tarvex.data.scout as scout
import tarvex.workflow.scout_api as sa
from tarvex.data.dataset import load_example

# --------------------------------------------------------------------------------------------
# Data set stand-ins


def make_ds(columns, target="y", short=None, types=None):
    """A minimal data set object over `columns` (name -> list of values, the target last)."""
    frame = pd.DataFrame(columns)
    names = list(frame.columns)
    assert names[-1] == target
    meta = {n: {"type": (types or {}).get(n, "numerical")} for n in names}
    return SimpleNamespace(
        active_all_data=frame.to_numpy(dtype=object),
        active_feature=names[:-1],
        target_feature=target,
        truncated_columns_dict_10=short or {n: n[:10] for n in names},
        meta_info=meta,
    )


@pytest.fixture
def mixed_ds():
    return make_ds(
        {
            "ints": [1, 2, 3, 4],
            "floats": [0.5, 1.5, np.nan, 3.25],
            "num_text": ["1.5", "2", "-3", "4e1"],
            "text": ["a", "b", "a", "c"],
            "mixed": ["1", "x", "2", "3"],
            "flags": [True, False, True, True],
            "y": [10.0, 20.0, 30.0, 40.0],
        },
        types={"text": "categorical", "mixed": "categorical", "flags": "categorical"},
    )


class Recorder:
    """Fake chart dispatchers that record how ScoutGraph makes and calls them."""

    def __init__(self):
        self.calls = []
        rec = self

        def make(kind):
            class Fake:
                def __init__(self, *args, **kwargs):
                    rec.calls.append((kind, "init", args, kwargs))

                def plot(self, *args, **kwargs):
                    rec.calls.append((kind, "plot", args, kwargs))
                    return "a figure"

            Fake.__name__ = kind
            return Fake

        self.Univariate = make("UnivariatePlot")
        self.Bivariate = make("BivariatePlot")
        self.Multivariate = make("MultivariatePlot")

    def plots(self):
        return [(kind, args, kwargs) for kind, what, args, kwargs in self.calls if what == "plot"]


@pytest.fixture
def charts(monkeypatch):
    rec = Recorder()
    monkeypatch.setattr(sa, "UnivariatePlot", rec.Univariate)
    monkeypatch.setattr(sa, "BivariatePlot", rec.Bivariate)
    monkeypatch.setattr(sa, "MultivariatePlot", rec.Multivariate)
    return rec


@pytest.fixture
def requests(monkeypatch):
    """Replace ScoutGraph by a recorder of the requests handed to it."""
    seen = []

    class FakeGraph:
        @staticmethod
        def plot_univariate(scout_result, **kw):
            seen.append(("plot_univariate", scout_result, kw))

        @staticmethod
        def plot_bivariate(scout_result, **kw):
            seen.append(("plot_bivariate", scout_result, kw))

        @staticmethod
        def plot_multivariate(scout_result, **kw):
            seen.append(("plot_multivariate", scout_result, kw))

    monkeypatch.setattr(sa, "ScoutGraph", FakeGraph)
    return seen


# --------------------------------------------------------------------------------------------
# Module surface


def test_module_binds_dispatchers_and_plain_classes():
    assert sa.UnivariatePlot is scout.UnivariatePlot
    assert sa.BivariatePlot is scout.BivariatePlot
    assert sa.MultivariatePlot is scout.MultivariatePlot
    assert sa.pd is pd and sa.np is np
    for cls in (sa.ScoutAPI, sa.ScoutGraph):
        assert cls.__bases__ == (object,) and cls.__doc__ is None
        assert cls.__module__ == "tarvex.workflow.scout_api"
    sig = inspect.signature(sa.ScoutAPI.scout)
    assert str(sig) == ("(self, show=None, uni_feature=None, bi_features=None, "
                        "multi_type='correlation_heatmap', figsize=(6, 6))")
    assert str(inspect.signature(sa.ScoutAPI)) == "(DataSet=None)"
    assert str(inspect.signature(sa.ScoutAPI.bivariate_plot)) == "(self, feature_0, feature_1, figsize=(6, 6))"
    assert str(inspect.signature(sa.ScoutGraph.plot_multivariate)) == "(scout_result, figsize=(6, 6))"
    assert isinstance(sa.ScoutGraph.__dict__["plot_univariate"], staticmethod)


# --------------------------------------------------------------------------------------------
# Construction and the cast table


def test_attributes_and_their_order(mixed_ds):
    api = sa.ScoutAPI(mixed_ds)
    assert list(vars(api)) == ["DataSet", "data", "meta", "trunc_data"]
    assert api.DataSet is mixed_ds
    assert api.meta is mixed_ds.meta_info
    assert list(api.data.columns) == ["ints", "floats", "num_text", "text", "mixed", "flags", "y"]
    assert list(api.trunc_data.columns) == ["ints", "floats", "num_text", "text", "mixed", "flags", "y"]


@pytest.mark.parametrize(
    "column, dtype, values",
    [
        ("ints", np.float32, [1, 2, 3, 4]),
        ("floats", np.float32, [0.5, 1.5, np.nan, 3.25]),
        ("num_text", np.float32, [1.5, 2, -3, 40]),
        ("flags", np.float32, [1, 0, 1, 1]),
        ("y", np.float32, [10, 20, 30, 40]),
        ("text", object, ["a", "b", "a", "c"]),
        ("mixed", object, ["1", "x", "2", "3"]),
    ],
)
def test_cast_table(mixed_ds, column, dtype, values, capsys):
    api = sa.ScoutAPI(mixed_ds)
    for frame in (api.data, api.trunc_data):
        col = frame[column]
        assert col.dtype == dtype
        if dtype is object:
            assert col.tolist() == values
        else:
            np.testing.assert_array_equal(col.to_numpy(), np.array(values, dtype=np.float32))
    assert capsys.readouterr() == ("", "")


def test_duplicate_short_names_are_cast_by_position():
    ds = make_ds(
        {"measure_alpha": [1, 2, 3], "measure_beta": ["u", "v", "w"], "measure_gamma": ["4", "5", "6"],
         "y": [0, 1, 0]},
        short={"measure_alpha": "measure", "measure_beta": "measure", "measure_gamma": "measure", "y": "y"},
    )
    api = sa.ScoutAPI(ds)
    t = api.trunc_data
    assert list(t.columns) == ["measure", "measure", "measure", "y"]
    assert [str(t.iloc[:, i].dtype) for i in range(4)] == ["float32", "object", "float32", "float32"]
    assert t.iloc[:, 1].tolist() == ["u", "v", "w"]
    np.testing.assert_array_equal(t.iloc[:, 2].to_numpy(), np.float32([4, 5, 6]))
    # the long-named frame is unaffected by the clash
    assert [str(d) for d in api.data.dtypes] == ["float32", "object", "float32", "float32"]


class _RaisesOnFloat:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize("odd", [
    [_RaisesOnFloat(ValueError("no number"))] * 2,
    [_RaisesOnFloat(TypeError("not a number"))] * 2,
    [1, 2 ** 1100],  # an integer beyond the float range: OverflowError
], ids=["ValueError", "TypeError", "OverflowError"])
def test_conversion_errors_leave_the_column_as_it_was(odd):
    ds = make_ds({"odd": pd.Series(odd, dtype=object), "y": [1, 2]})
    api = sa.ScoutAPI(ds)
    assert api.data["odd"].dtype == object
    assert api.data["odd"].tolist() == odd
    assert api.data["y"].dtype == np.float32


@pytest.mark.parametrize("exc", [RuntimeError("broken value"), ZeroDivisionError("broken value")])
def test_other_errors_while_casting_propagate(exc):
    ds = make_ds({"odd": [_RaisesOnFloat(exc), 1.0], "y": [1, 2]})
    with pytest.raises(type(exc), match="broken value"):
        sa.ScoutAPI(ds)


def test_frames_are_own_copies_and_later_changes_are_not_seen(mixed_ds):
    api = sa.ScoutAPI(mixed_ds)
    mixed_ds.active_all_data[0, 0] = 99
    mixed_ds.active_feature = ["ints"]
    assert api.data["ints"].iloc[0] == 1 and api.trunc_data["ints"].iloc[0] == 1
    assert api.data.shape == (4, 7)


@pytest.mark.parametrize(
    "change, error",
    [
        (lambda ds: None, AttributeError),
        (lambda ds: delattr(ds, "meta_info") or ds, AttributeError),
        (lambda ds: ds.truncated_columns_dict_10.pop("text") and ds, KeyError),
        (lambda ds: setattr(ds, "active_feature", ["a", "b"]) or ds, ValueError),
    ],
    ids=["no data set", "missing member", "missing short name", "column list mismatch"],
)
def test_construction_errors_propagate(mixed_ds, change, error):
    with pytest.raises(error):
        sa.ScoutAPI(change(mixed_ds))


def test_real_data_set_converts_every_column():
    ds = load_example("breast_cancer")
    api = sa.ScoutAPI(DataSet=ds)
    assert (api.data.dtypes == np.float32).all()
    assert list(api.data.columns) == ds.active_feature + ["target"]
    assert list(api.trunc_data.columns) == [ds.truncated_columns_dict_10[c] for c in api.data.columns]
    np.testing.assert_allclose(api.data.to_numpy(), ds.active_all_data.astype(np.float32))


# --------------------------------------------------------------------------------------------
# Requests


def test_request_records(mixed_ds, requests):
    api = sa.ScoutAPI(mixed_ds)
    assert api.univariate_plot("ints") is None
    assert api.bivariate_plot("ints", "text", figsize=(3, 2)) is None
    assert api.multivariate_plot("correlation_graph", (5, 5)) is None
    (n0, r0, k0), (n1, r1, k1), (n2, r2, k2) = requests
    assert (n0, list(r0), k0) == ("plot_univariate", ["key", "feature_0", "data", "meta"], {"figsize": (6, 6)})
    assert r0["key"] == "univariate" and r0["feature_0"] == "ints"
    assert (n1, list(r1), k1) == ("plot_bivariate", ["key", "feature_0", "feature_1", "data", "meta"],
                                  {"figsize": (3, 2)})
    assert (r1["key"], r1["feature_0"], r1["feature_1"]) == ("bivariate", "ints", "text")
    assert (n2, list(r2), k2) == ("plot_multivariate", ["key", "multi_type", "trunc_data", "data", "meta"],
                                  {"figsize": (5, 5)})
    assert (r2["key"], r2["multi_type"]) == ("multivariate", "Correlation Graph")
    for r in (r0, r1, r2):  # the API's own objects, no copies
        assert r["data"] is api.data and r["meta"] is api.meta
    assert r2["trunc_data"] is api.trunc_data
    assert r0 is not r1


@pytest.mark.parametrize(
    "word, sent",
    [
        ("correlation_heatmap", "Correlation Heatmap"),
        ("correlation_graph", "Correlation Graph"),
        ("Correlation Heatmap", "Correlation Heatmap"),
        ("Correlation Graph", "Correlation Graph"),
        ("CORRELATION_HEATMAP", "CORRELATION_HEATMAP"),
        ("pairplot", "pairplot"),
        (None, None),
    ],
)
def test_chart_word_mapping(mixed_ds, requests, word, sent):
    sa.ScoutAPI(mixed_ds).multivariate_plot(word)
    assert requests[0][1]["multi_type"] == sent


# --------------------------------------------------------------------------------------------
# ScoutGraph


def test_scout_graph_makes_one_dispatcher_per_request(charts):
    data, meta, trunc = object(), object(), object()
    g = sa.ScoutGraph
    assert g.plot_univariate({"data": data, "meta": meta, "feature_0": "a"}) is None
    assert g().plot_bivariate({"data": data, "meta": meta, "feature_0": "a", "feature_1": "b"}, (2, 3)) is None
    assert g.plot_multivariate({"trunc_data": trunc, "multi_type": "Correlation Graph"}, figsize=(4, 4)) is None
    assert charts.calls == [
        ("UnivariatePlot", "init", (data, meta), {}),
        ("UnivariatePlot", "plot", (["a"],), {"figsize": (6, 6)}),
        ("BivariatePlot", "init", (data, meta), {}),
        ("BivariatePlot", "plot", (["a", "b"],), {"figsize": (2, 3)}),
        ("MultivariatePlot", "init", (trunc,), {}),
        ("MultivariatePlot", "plot", (), {"plot_type": "Correlation Graph", "figsize": (4, 4)}),
    ]


# --------------------------------------------------------------------------------------------
# scout: argument checks and dispatch


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        (dict(show="univariate", uni_feature="ints", figsize=(3, 3)),
         [("UnivariatePlot", (["ints"],), {"figsize": (3, 3)})]),
        (dict(show="bivariate", bi_features=["ints", "text", "ignored"]),
         [("BivariatePlot", (["ints", "text"],), {"figsize": (6, 6)})]),
        (dict(show="multivariate"),
         [("MultivariatePlot", (), {"plot_type": "Correlation Heatmap", "figsize": (6, 6)})]),
        (dict(show="multivariate", multi_type="correlation_graph", figsize=(2, 2)),
         [("MultivariatePlot", (), {"plot_type": "Correlation Graph", "figsize": (2, 2)})]),
        (dict(show="univariate"), [("UnivariatePlot", ([None],), {"figsize": (6, 6)})]),
        (dict(), []),
        (dict(show="Univariate", uni_feature="ints"), []),
        (dict(show="everything", bi_features=["a", "b"]), []),
    ],
)
def test_scout_dispatch(mixed_ds, charts, kwargs, expected):
    assert sa.ScoutAPI(mixed_ds).scout(**kwargs) is None
    assert charts.plots() == expected


class StrChild(str):
    pass


class ListChild(list):
    pass


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(show=5), "Argument 'show' has incorrect type (expected str, got int)"),
        (dict(show=StrChild("univariate"), uni_feature="ints"),
         "Argument 'show' has incorrect type (expected str, got StrChild)"),
        (dict(show="univariate", uni_feature=3.5),
         "Argument 'uni_feature' has incorrect type (expected str, got float)"),
        (dict(show="multivariate", bi_features=("a", "b")),
         "Argument 'bi_features' has incorrect type (expected list, got tuple)"),
        (dict(show="bivariate", bi_features=ListChild(["ints", "y"])),
         "Argument 'bi_features' has incorrect type (expected list, got ListChild)"),
        (dict(show="multivariate", multi_type=["correlation_graph"]),
         "Argument 'multi_type' has incorrect type (expected str, got list)"),
        (dict(show=None, multi_type=b"x"), "Argument 'multi_type' has incorrect type (expected str, got bytes)"),
        (dict(show=1, uni_feature=2, bi_features=3, multi_type=4),
         "Argument 'show' has incorrect type (expected str, got int)"),
        (dict(uni_feature="a", bi_features={"a"}, multi_type=4),
         "Argument 'bi_features' has incorrect type (expected list, got set)"),
    ],
)
def test_scout_type_errors(mixed_ds, charts, kwargs, message):
    with pytest.raises(TypeError) as info:
        sa.ScoutAPI(mixed_ds).scout(**kwargs)
    assert str(info.value) == message
    assert charts.calls == []


@pytest.mark.parametrize(
    "bi_features, error, message",
    [(None, TypeError, "'NoneType' object is not subscriptable"), (["ints"], IndexError, "list index out of range")],
)
def test_scout_bivariate_without_two_names(mixed_ds, charts, bi_features, error, message):
    with pytest.raises(error, match=message):
        sa.ScoutAPI(mixed_ds).scout(show="bivariate", bi_features=bi_features)
    assert charts.calls == []


# --------------------------------------------------------------------------------------------
# Drawing through the real charts


def _only_figure():
    nums = plt.get_fignums()
    assert len(nums) == 1
    return plt.figure(nums[0])


@pytest.fixture
def real_ds():
    rng = np.random.RandomState(0)
    n = 60
    return make_ds(
        {
            "body_height_cm": rng.normal(170, 10, n),
            "weight": rng.normal(70, 8, n),
            "colour": rng.choice(["red", "green", "blue"], n),
            "y": rng.normal(0, 1, n),
        },
        types={"colour": "categorical"},
    )


def test_univariate_numeric_draws_histogram_at_default_size(real_ds):
    api = sa.ScoutAPI(real_ds)
    assert api.scout(show="univariate", uni_feature="body_height_cm") is None
    fig = _only_figure()
    assert tuple(fig.get_size_inches()) == (6, 6)
    ax = fig.axes[0]
    assert len(ax.patches) == 20 and len(ax.lines) >= 1


def test_bivariate_same_name_twice_draws_the_one_feature_chart(real_ds):
    sa.ScoutAPI(real_ds).bivariate_plot("colour", "colour", figsize=(4, 3))
    fig = _only_figure()
    assert tuple(fig.get_size_inches()) == (4, 3)
    assert len(fig.axes[0].patches) == 3  # one bar per colour


def test_bivariate_two_numeric_draws_scatter(real_ds):
    sa.ScoutAPI(real_ds).scout(show="bivariate", bi_features=["body_height_cm", "weight"])
    ax = _only_figure().axes[0]
    assert sum(len(c.get_offsets()) for c in ax.collections) == 60


def test_multivariate_views_use_the_short_names(real_ds):
    api = sa.ScoutAPI(real_ds)
    api.scout(show="multivariate")  # default word: the heat map
    fig = _only_figure()
    assert tuple(fig.get_size_inches()) == (6, 6)
    heat = fig.axes[0]
    assert [t.get_text() for t in heat.get_xticklabels()] == ["body_heigh", "weight", "colour", "y"]
    assert heat.collections  # the heat map's mesh
    plt.close("all")
    api.multivariate_plot("Correlation Graph")
    fig = _only_figure()
    labels = {t.get_text() for ax in fig.axes for t in ax.texts}
    assert labels == {"body_heigh", "weight", "colour", "y"}
    # the correlation view encodes a copy: the API's frame keeps its text
    assert api.trunc_data["colour"].dtype == object


def test_unknown_chart_word_draws_nothing(real_ds):
    assert sa.ScoutAPI(real_ds).multivariate_plot("Pair Plot") is None
    assert plt.get_fignums() == []


def test_univariate_without_feature_raises_the_maps_key_error(real_ds):
    with pytest.raises(KeyError):
        sa.ScoutAPI(real_ds).scout(show="univariate")
