"""Exploration dashboard: ScoutPanel's interactive panel and its one-shot panel."""
import inspect
from types import SimpleNamespace

import IPython.display
import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import tarvex.dashboard.css as css
import tarvex.dashboard.scout_panel as sp
import tarvex.dashboard.util as util
import tarvex.dashboard.widgets as txw
import tarvex.workflow.scout_api as sa
from tarvex.data.dataset import DataSet

from panel_harness import panel, panel_any, panel_kernel  # noqa: F401  (fixtures)

# The three columns share the row and wrap onto a second line where they would be narrower than 220px.
COLUMN_LAYOUT = dict(width="30%", min_width="220px", display="flex", flex_flow="column", align_items="center")
ROW_LAYOUT = {"width": "100%", "justify_content": "space-around", "flex_flow": "row wrap"}
TITLES = ["<h4>Univariate:</h4>", "<h4>Bivariate:</h4>", "<h4>Multivariate:</h4>"]


def make_frame(n=40, seed=0):
    rng = np.random.RandomState(seed)
    return pd.DataFrame({
        "a": rng.normal(size=n),
        "b": rng.choice(["u", "v", "w"], n),
        "y": rng.normal(size=n),
    })


@pytest.fixture
def ds():
    return DataSet(make_frame(), "y", "Regression")


def members(ds, **changes):
    """A plain data set object with the members the panel and ScoutAPI read, some changed."""
    fields = dict(
        feature_names=list(ds.feature_names), target_feature=ds.target_feature,
        active_all_data=ds.active_all_data, active_feature=list(ds.active_feature),
        truncated_columns_dict_10=dict(ds.truncated_columns_dict_10),
        meta_info={k: dict(v) for k, v in ds.meta_info.items()},
    )
    fields.update(changes)
    return SimpleNamespace(**fields)


@pytest.fixture
def calls(monkeypatch):
    """Record every ScoutAPI the panel builds and every drawing call on it; charts are still drawn."""
    log = []

    class SpyAPI(sa.ScoutAPI):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            log.append((self, "__init__", args, kwargs))

        def univariate_plot(self, *args, **kwargs):
            log.append((self, "univariate_plot", args, kwargs))
            return super().univariate_plot(*args, **kwargs)

        def bivariate_plot(self, *args, **kwargs):
            log.append((self, "bivariate_plot", args, kwargs))
            return super().bivariate_plot(*args, **kwargs)

        def multivariate_plot(self, *args, **kwargs):
            log.append((self, "multivariate_plot", args, kwargs))
            return super().multivariate_plot(*args, **kwargs)

    monkeypatch.setattr(sp, "ScoutAPI", SpyAPI)
    return log


def drawing(log):
    return [(name, args, kwargs) for _, name, args, kwargs in log if name != "__init__"]


def layout_of(w):
    return {k: v for k, v in w.layout.get_state().items() if not k.startswith("_") and v is not None}


# --------------------------------------------------------------------------------------------
# Module and constructor


def test_module_namespace():
    names = [n for n in vars(sp) if not n.startswith("__")]
    assert names == ["widgets", "pd", "np", "display", "clear_output", "HTML", "css_class", "TxWidget",
                     "expand_colab_cell_height", "ScoutAPI", "ScoutPanel"]
    assert sp.widgets is widgets and sp.pd is pd and sp.np is np
    assert (sp.display, sp.clear_output, sp.HTML) == (IPython.display.display, IPython.display.clear_output,
                                                      IPython.display.HTML)
    assert sp.css_class is css.css_class and sp.TxWidget is txw.TxWidget
    assert sp.expand_colab_cell_height is util.expand_colab_cell_height
    assert sp.ScoutAPI is sa.ScoutAPI
    cls = sp.ScoutPanel
    assert cls.__bases__ == (object,) and cls.__doc__ is None
    assert [n for n in vars(cls) if not n.startswith("__")] == ["scout_panel", "scout_static_panel"]
    assert all(f.__doc__ is None for f in (cls.__init__, cls.scout_panel, cls.scout_static_panel))
    assert str(inspect.signature(cls)) == "(DataSet=None, platform='jupyter')"
    assert str(inspect.signature(cls.scout_panel)) == "(self)"
    assert str(inspect.signature(cls.scout_static_panel)) == "(self, uni_feature, bi_feature_0, bi_feature_1, mul_type)"


@pytest.mark.parametrize(
    "args, space, passed",
    [
        ((), "5px", "jupyter"),
        (("jupyter",), "5px", "jupyter"),
        (("colab",), "30px", "colab"),
        (("Colab",), "5px", "Colab"),
        ((None,), "5px", None),
        (("kaggle",), "5px", "kaggle"),
    ],
)
def test_constructor(monkeypatch, ds, args, space, passed):
    seen = []
    monkeypatch.setattr(sp, "expand_colab_cell_height", lambda *a, **k: seen.append((a, k)) or "ignored")
    p = sp.ScoutPanel(ds, *args)
    assert vars(p) == {"DataSet": ds, "scout_name_space": space}
    assert seen == [((passed,), {})]


def test_constructor_rejects_other_arguments_and_passes_helper_errors(monkeypatch):
    with pytest.raises(TypeError):
        sp.ScoutPanel(None, "jupyter", 3)
    with pytest.raises(TypeError):
        sp.ScoutPanel(data=None)

    def broken(platform):
        raise RuntimeError("no front end")

    monkeypatch.setattr(sp, "expand_colab_cell_height", broken)
    with pytest.raises(RuntimeError, match="no front end"):
        sp.ScoutPanel()


# --------------------------------------------------------------------------------------------
# Interactive panel: shape


@pytest.mark.parametrize("platform, space", [("jupyter", "5px"), ("colab", "30px")])
def test_tree_shape_and_classes(panel, ds, platform, space):  # noqa: F811
    p = sp.ScoutPanel(ds, platform)
    tree = p.scout_panel()
    assert type(tree) is widgets.HBox
    assert tree._dom_classes == ("fix-img",)
    assert layout_of(tree) == ROW_LAYOUT
    cols = tree.children
    assert len(cols) == 3
    layouts = [tree.layout]
    for col, title in zip(cols, TITLES):
        assert type(col) is widgets.VBox and len(col.children) == 4
        name, controls, spacer, out = col.children
        assert type(name) is widgets.HTML and name.value == title
        assert type(controls) is widgets.HBox
        assert "tx-margin-top" in spacer._dom_classes and spacer.layout.height == space
        assert type(out) is widgets.Output
        assert layout_of(col) == COLUMN_LAYOUT
        layouts += [col.layout, controls.layout]
    assert len({id(x) for x in layouts}) == len(layouts)  # one Layout per widget

    uni_fea, = cols[0].children[1].children
    fea1, fea2 = cols[1].children[1].children
    pt, = cols[2].children[1].children
    # The two bivariate dropdowns shrink to share their row; the plot type keeps room for its text.
    for dd, value, desc, lay in [(uni_fea, "a", "", {"width": "70%"}),
                                 (fea1, "a", "", {"width": "80%", "min_width": "0"}),
                                 (fea2, "b", "", {"width": "80%", "min_width": "0"}),
                                 (pt, "Correlation Heatmap", "Plot Type:", {"width": "80%", "min_width": "200px"})]:
        assert type(dd) is widgets.Dropdown
        assert (dd.value, dd.description, dd.disabled, layout_of(dd)) == (value, desc, False, lay)
    for dd in (uni_fea, fea1, fea2):
        assert dd.options == ("a", "b", "y")
    assert pt.options == ("Correlation Heatmap", "Correlation Graph")
    centred = dict(width="100%", display="flex", flex_flow="column", align_items="center")
    assert layout_of(cols[0].children[1]) == centred and layout_of(cols[2].children[1]) == centred
    assert layout_of(cols[1].children[1]) == {"width": "100%"}
    assert (p.ini_uni_feature, p.ini_bi_feature0, p.ini_bi_feature1) == ("a", "a", "b")
    assert isinstance(p.scout_api, sa.ScoutAPI) and p.scout_api.DataSet is ds
    assert "platform" not in vars(p)


def test_charts_drawn_at_build_into_their_own_areas(panel, ds, calls):  # noqa: F811
    tree = sp.ScoutPanel(ds).scout_panel()
    assert drawing(calls) == [("univariate_plot", ("a",), {}), ("bivariate_plot", ("a", "b"), {}),
                              ("multivariate_plot", ("Correlation Heatmap",), {})]
    assert calls[0][1:] == ("__init__", (), {"DataSet": ds})
    uni, bi, mul = panel.outputs(tree)
    assert [len(r.figures) for r in (uni, bi, mul)] == [1, 1, 1]
    assert panel.top.empty and panel.errors == []
    hist = uni.figures[0].axes[0]
    assert len(hist.patches) == 20  # density histogram of the numeric feature a
    assert tuple(uni.figures[0].get_size_inches()) == (6, 6)
    box = bi.figures[0].axes[0]  # numerical a against categorical b: horizontal boxes, one per value
    assert sorted(t.get_text() for t in box.get_yticklabels()) == ["u", "v", "w"]
    heat = mul.figures[0].axes[0]
    assert [t.get_text() for t in heat.get_xticklabels()] == ["a", "b", "y"]


def test_dropdown_change_redraws_only_its_chart(panel, ds, calls):  # noqa: F811
    tree = sp.ScoutPanel(ds).scout_panel()
    recs = panel.outputs(tree)
    before = [list(r.figures) for r in recs]
    histories = [len(r.history) for r in recs]
    uni_fea, fea1, fea2, pt = panel.find(tree, widgets.Dropdown)
    del calls[:]

    panel.set(uni_fea, "b")
    assert drawing(calls) == [("univariate_plot", ("b",), {})]
    assert len(recs[0].figures) == 1 and recs[0].figures[0] is not before[0][0]
    assert len(recs[0].figures[0].axes[0].patches) == 3  # bar chart of b's three values
    assert [r.figures for r in recs[1:]] == before[1:]
    assert [len(r.history) for r in recs[1:]] == histories[1:]

    del calls[:]
    panel.set(fea2, "a")  # the same name in both: passed on unchanged, one-feature chart
    assert drawing(calls) == [("bivariate_plot", ("a", "a"), {})]
    assert len(recs[1].figures) == 1 and len(recs[1].figures[0].axes[0].patches) == 20

    del calls[:]
    panel.set(pt, "Correlation Graph")
    assert drawing(calls) == [("multivariate_plot", ("Correlation Graph",), {})]
    (graph,) = recs[2].figures
    assert {t.get_text() for ax in graph.axes for t in ax.texts} == {"a", "b", "y"}
    assert recs[0].figures[0].axes[0].patches and panel.errors == []


# --------------------------------------------------------------------------------------------
# Interactive panel: choices and failures


def test_single_feature_and_target(panel, ds, calls):  # noqa: F811
    one = members(ds, feature_names=["a"])
    p = sp.ScoutPanel(one)
    tree = p.scout_panel()
    fea1, fea2 = tree.children[1].children[1].children
    assert (fea1.value, fea2.value, fea1.options) == ("a", "y", ("a", "y"))
    assert ("bivariate_plot", ("a", "y"), {}) in drawing(calls)


def test_target_only_is_refused_before_anything_is_built(panel, ds, calls):  # noqa: F811
    p = sp.ScoutPanel(members(ds, feature_names=[]))
    with pytest.raises(ValueError, match="at least two columns") as info:
        p.scout_panel()
    assert "['y']" in str(info.value)
    assert calls == [] and panel.top.empty
    assert not {"scout_api", "ini_uni_feature", "ini_bi_feature0", "ini_bi_feature1"} & set(vars(p))

    p.DataSet = ds  # a working build first: the refused one leaves its ScoutAPI in place
    p.scout_panel()
    api = p.scout_api
    p.DataSet = members(ds, feature_names=[])
    with pytest.raises(ValueError):
        p.scout_panel()
    assert p.scout_api is api and p.ini_bi_feature1 == "b"


def test_no_data_set_fails_before_any_widget(panel, calls):  # noqa: F811
    p = sp.ScoutPanel()
    with pytest.raises(AttributeError):
        p.scout_panel()
    with pytest.raises(AttributeError):
        p.scout_static_panel("a", "a", "b", "Correlation Heatmap")
    assert "scout_api" not in vars(p) and calls == []


def test_older_tree_draws_through_the_newest_scout_api(panel, ds, calls):  # noqa: F811
    p = sp.ScoutPanel(ds)
    first = p.scout_panel()
    api1 = p.scout_api
    second = p.scout_panel()
    api2 = p.scout_api
    assert first is not second and api1 is not api2
    assert not set(map(id, panel.walk(first))) & set(map(id, panel.walk(second)))
    del calls[:]

    uni_old = panel.find(first, widgets.Dropdown)[0]
    panel.set(uni_old, "y")
    assert [(api, name, args) for api, name, args, _ in calls] == [(api2, "univariate_plot", ("y",))]
    assert len(panel.outputs(first)[0].figures) == 1  # drawn into the old tree's own area

    # after a one-shot build the old trees draw through that call's ScoutAPI, over a new data set
    other = DataSet(make_frame(seed=1), "y", "Regression")
    p.DataSet = other
    p.scout_static_panel("a", "a", "b", "Correlation Graph")
    api3 = p.scout_api
    assert api3.DataSet is other
    del calls[:]
    pt_old = panel.find(first, widgets.Dropdown)[-1]
    panel.set(pt_old, "Correlation Graph")
    assert [(api, name, args) for api, name, args, _ in calls] == [(api3, "multivariate_plot", ("Correlation Graph",))]
    assert panel.find(first, widgets.Dropdown)[0].options == ("a", "b", "y")


def test_callback_errors_reach_the_notebook(panel_kernel, ds):  # noqa: F811
    p = sp.ScoutPanel(ds)
    tree = p.scout_panel()
    p.scout_api.meta = {}  # the next chart's type lookup fails
    panel_kernel.set(panel_kernel.find(tree, widgets.Dropdown)[0], "b")
    (err,) = panel_kernel.errors
    assert isinstance(err, KeyError)
    assert panel_kernel.output(tree.children[0].children[3]).shown_errors == [err]


# --------------------------------------------------------------------------------------------
# One-shot panel


def test_static_panel_shape_and_charts(panel, ds, calls):  # noqa: F811
    p = sp.ScoutPanel(ds)
    tree = p.scout_static_panel("a", "a", "y", "Correlation Graph")
    assert drawing(calls) == [("univariate_plot", ("a",), {}), ("bivariate_plot", ("a", "y"), {}),
                              ("multivariate_plot", ("Correlation Graph",), {})]
    assert calls[0][1:] == ("__init__", (), {"DataSet": ds}) and p.scout_api is calls[0][0]
    assert type(tree) is widgets.HBox and tree._dom_classes == ("fix-img",)
    assert layout_of(tree) == ROW_LAYOUT
    for col, title in zip(tree.children, TITLES):
        assert type(col) is widgets.VBox and layout_of(col) == COLUMN_LAYOUT
        name, out = col.children
        assert type(name) is widgets.HTML and name.value == title and type(out) is widgets.Output
    assert not panel.find(tree, widgets.Dropdown)
    uni, bi, mul = panel.outputs(tree)
    assert [len(r.figures) for r in (uni, bi, mul)] == [1, 1, 1]
    assert len(bi.figures[0].axes[0].collections) >= 1  # scatter of a and y
    assert {t.get_text() for ax in mul.figures[0].axes for t in ax.texts} == {"a", "b", "y"}
    assert panel.top.empty
    assert not {"ini_uni_feature", "ini_bi_feature0", "ini_bi_feature1"} & set(vars(p))


@pytest.mark.parametrize(
    "mul_type, kind",
    [("correlation_heatmap", "heat"), ("Correlation Heatmap", "heat"), ("correlation_graph", "graph"),
     ("Correlation Graph", "graph"), ("correlation heatmap", None), ("CORRELATION GRAPH", None), (None, None)],
)
def test_static_panel_correlation_words(panel, ds, mul_type, kind):  # noqa: F811
    tree = sp.ScoutPanel(ds).scout_static_panel(uni_feature="b", bi_feature_0="b", bi_feature_1="b",
                                                mul_type=mul_type)
    uni, bi, mul = panel.outputs(tree)
    assert len(bi.figures) == 1 and len(bi.figures[0].axes[0].patches) == 3  # b twice: b's bar chart
    if kind is None:
        assert mul.empty
    elif kind == "heat":
        assert [t.get_text() for t in mul.figures[0].axes[0].get_xticklabels()] == ["a", "b", "y"]
    else:
        assert {t.get_text() for ax in mul.figures[0].axes for t in ax.texts} == {"a", "b", "y"}
    assert panel.errors == []


def test_static_panel_untyped_feature_draws_nothing(panel, ds):  # noqa: F811
    odd = members(ds)
    odd.meta_info["b"]["type"] = "text"
    tree = sp.ScoutPanel(odd).scout_static_panel("b", "a", "a", "Correlation Heatmap")
    uni, bi, mul = panel.outputs(tree)
    assert uni.empty and len(bi.figures) == 1 and len(mul.figures) == 1 and panel.errors == []


def test_static_panel_calls_are_independent(panel, ds):  # noqa: F811
    p = sp.ScoutPanel(ds)
    one = p.scout_static_panel("a", "a", "b", "Correlation Heatmap")
    api1 = p.scout_api
    two = p.scout_static_panel("a", "a", "b", "Correlation Heatmap")
    assert one is not two and p.scout_api is not api1
    assert not set(map(id, panel.walk(one))) & set(map(id, panel.walk(two)))
    with pytest.raises(TypeError):
        p.scout_static_panel("a", "a", "b")
    with pytest.raises(TypeError):
        p.scout_static_panel("a", "a", "b", mul="Correlation Graph")


def test_static_panel_drawing_errors(panel_any, ds):  # noqa: F811
    p = sp.ScoutPanel(ds)
    if not panel_any.kernel:
        with pytest.raises(KeyError):
            p.scout_static_panel("nope", "a", "b", "Correlation Heatmap")
        return
    tree = p.scout_static_panel("nope", "a", "b", "Correlation Heatmap")
    uni, bi, mul = panel_any.outputs(tree)
    assert [type(e) for e in uni.shown_errors] == [KeyError]
    assert len(bi.figures) == 1 and len(mul.figures) == 1
