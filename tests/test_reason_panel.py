"""Explanation dashboard: ReasonPanel's model chooser, tabbed view, global and local views and one-shot panels."""
import contextlib
import inspect
from types import SimpleNamespace

import IPython.display
import ipywidgets as widgets
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression

import tarvex.dashboard.reason_panel as rp
import tarvex.dashboard.util as util
import tarvex.dashboard.widgets as txw
import tarvex.workflow.explain_api as ea
from tarvex.data.dataset import DataSet
from tarvex.experiment import Experiment

from panel_harness import panel, panel_any, panel_kernel  # noqa: F401  (fixtures)

SIZES = {"jupyter": ("45%", "1%"), "colab": ("38%", "18%")}
SHAP_TITLE = '<h4 style="margin-bottom: 0px">SHAP:</h4>'
LIME_TITLE = '<h4 style="margin-bottom: 0px">LIME:</h4>'


def layout_of(w):
    return {k: v for k, v in w.layout.get_state().items() if not k.startswith("_") and v is not None}


def is_spacer(w, kind, size):
    if kind == "top":
        return "tx-margin-top" in w._dom_classes and w.layout.height == size
    return "tx-margin-right" in w._dom_classes and w.layout.width == size


def is_divider(w):
    return "tx-divider-box" in w._dom_classes


def top_shown(panel):  # noqa: F811
    """What reached the cell's own output, besides the hosted notebook's cell-height script."""
    return [i for i in panel.top.items if not isinstance(i.obj, IPython.display.Javascript)]


def titles(record):
    """The suptitles of the figures an area shows now (the fake front end titles each chart by its call)."""
    return [f._suptitle.get_text() for f in record.figures]


# --------------------------------------------------------------------------------------------
# Stand-ins: a recording front end and a small experiment


@pytest.fixture
def calls(monkeypatch):
    """Replace the panel's ExplainAPI by a front end that records every call and draws one titled figure
    per drawing call. Set `calls.rank` for the ranking and `calls.fail[name]` to make a call raise."""
    log = []
    state = SimpleNamespace(log=log, rank=["A", "B", "C"], fail={}, printed=False)

    class FakeAPI:
        def __init__(self, *args, **kwargs):
            if "__init__" in state.fail:
                raise state.fail["__init__"]
            self.args, self.kwargs = args, kwargs
            log.append((self, "__init__", args, kwargs))

        @property
        def pfi_rank(self):
            log.append((self, "pfi_rank", (), {}))
            if "pfi_rank" in state.fail:
                raise state.fail["pfi_rank"]
            return state.rank

        def _draw(self, name, args, kwargs):
            log.append((self, name, args, kwargs))
            if name in state.fail:
                raise state.fail[name]
            fig = plt.figure(figsize=(2, 2))
            fig.suptitle("%s%r" % (name, args))
            if state.printed:
                print("drawing", name)
            plt.show()

        def fi(self, *args, **kwargs):
            self._draw("fi", args, kwargs)

        def depplot(self, *args, **kwargs):
            self._draw("depplot", args, kwargs)

        def ale(self, *args, **kwargs):
            self._draw("ale", args, kwargs)

        def local_shap(self, *args, **kwargs):
            self._draw("local_shap", args, kwargs)

        def lime(self, *args, **kwargs):
            self._draw("lime", args, kwargs)

    monkeypatch.setattr(rp, "ExplainAPI", FakeAPI)
    state.api = FakeAPI
    return state


def drawn(state, api=None):
    """The calls after construction, as (name, args), optionally only those on one front end."""
    return [(name, args) for who, name, args, kwargs in state.log
            if name != "__init__" and (api is None or who is api)]


class FakeExperiment:
    """Registry, data rows and a noisy local-explanation step, recording what the panel asks."""

    def __init__(self, names=("m1", "m2"), rows=8, fail=None):
        self.registered_pipeline = {n: SimpleNamespace(get_feature_names=lambda n=n: ["f_" + n, "g"]) for n in names}
        self.data = SimpleNamespace(x=np.zeros((rows, 2)))
        self.prepared = []
        self.fail = fail

    def get_local_explain(self, *args, **kwargs):
        self.prepared.append((args, kwargs))
        print("preparing", args)
        plt.figure()
        plt.show()
        IPython.display.display("prepared")
        if self.fail is not None:
            raise self.fail
        return "ignored"


def make_frame(n=60, seed=0):
    rng = np.random.RandomState(seed)
    df = pd.DataFrame(rng.normal(size=(n, 3)), columns=["a", "b", "c"])
    df["y"] = 3 * df["a"] - 2 * df["b"] + 0.1 * rng.normal(size=n)
    return df


@pytest.fixture
def experiment():
    ds = DataSet(make_frame(), "y", "Regression")
    exp = Experiment(ds)
    exp.register_model(LinearRegression().fit(ds.train_x, ds.train_y), name="Linear")
    return exp


def panel_with_api(experiment, platform="jupyter"):
    """A panel holding a front end, as the tabbed view leaves it."""
    p = rp.ReasonPanel(experiment, "m1", platform)
    p.explain_api = rp.ExplainAPI(experiment=experiment, model="m1")
    return p


# --------------------------------------------------------------------------------------------
# Module and constructor


def test_module_namespace():
    names = [n for n in vars(rp) if not n.startswith("__")]
    assert names == ["widgets", "TxWidget", "display", "clear_output", "expand_colab_cell_height", "ExplainAPI",
                     "ReasonPanel"]
    assert rp.widgets is widgets and rp.TxWidget is txw.TxWidget
    assert (rp.display, rp.clear_output) == (IPython.display.display, IPython.display.clear_output)
    assert rp.expand_colab_cell_height is util.expand_colab_cell_height and rp.ExplainAPI is ea.ExplainAPI
    assert rp.__doc__ is None
    cls = rp.ReasonPanel
    assert cls.__bases__ == (object,) and cls.__doc__ is None
    assert (cls.__module__, cls.__qualname__) == ("tarvex.dashboard.reason_panel", "ReasonPanel")
    methods = ["local_panel", "local_static_panel", "global_panel", "global_static_panel", "explain_all_panel",
               "reason_panel"]
    assert [n for n in vars(cls) if not n.startswith("__")] == methods
    assert all(getattr(cls, n).__doc__ is None for n in methods + ["__init__"])
    assert str(inspect.signature(cls)) == "(experiment=None, model='', platform='jupyter')"
    assert cls.__init__.__defaults__ == (None, "", "jupyter")
    assert str(inspect.signature(cls.local_static_panel)) == "(self, idx)"
    assert str(inspect.signature(cls.global_static_panel)) == "(self, uni_feature, bi_features)"
    assert all(str(inspect.signature(getattr(cls, n))) == "(self)"
               for n in ("local_panel", "global_panel", "explain_all_panel", "reason_panel"))


class ColabLike:
    def __eq__(self, other):
        return other == "colab"

    __hash__ = object.__hash__


@pytest.mark.parametrize("platform", [None, "jupyter", "colab", "Colab", "colab ", "kaggle", ColabLike()])
def test_constructor(panel, monkeypatch, platform):  # noqa: F811
    seen = []
    monkeypatch.setattr(rp, "expand_colab_cell_height", lambda *a, **k: seen.append((a, k)) or "ignored")
    exp = object()
    p = rp.ReasonPanel(exp, "m", platform) if platform is not None else rp.ReasonPanel(exp, "m", None)
    colab = platform == "colab"
    assert list(vars(p)) == ["experiment", "model", "platform", "space_style", "widget_size", "space_size",
                             "mute_out"]
    assert p.experiment is exp and p.model == "m" and p.platform is platform
    assert p.space_style == "space-between"
    assert (p.widget_size, p.space_size) == SIZES["colab" if colab else "jupyter"]
    assert type(p.mute_out) is widgets.Output
    assert len(seen) == 1 and seen[0][0][0] is platform and seen[0][1] == {}
    assert panel.top.empty


def test_constructor_defaults_and_errors(panel, monkeypatch):  # noqa: F811
    p, q = rp.ReasonPanel(), rp.ReasonPanel()
    assert (p.experiment, p.model, p.platform, p.widget_size, p.space_size) == (None, "", "jupyter", "45%", "1%")
    assert p.mute_out is not q.mute_out
    for missing in ("feature_lis", "explain_api"):
        with pytest.raises(AttributeError):
            getattr(p, missing)
    with pytest.raises(TypeError):
        rp.ReasonPanel(None, "", "jupyter", 4)
    with pytest.raises(TypeError):
        rp.ReasonPanel(exp=None)

    def broken(platform):
        raise RuntimeError("no front end")

    monkeypatch.setattr(rp, "expand_colab_cell_height", broken)
    with pytest.raises(RuntimeError, match="no front end"):
        rp.ReasonPanel()
    assert panel.top.empty


# --------------------------------------------------------------------------------------------
# Model chooser


def chooser_parts(container):
    select, area = container.children
    return select, area


def test_chooser_shape_and_nothing_done_at_build(panel, calls):  # noqa: F811
    exp = FakeExperiment(names=("m1", "m2"))
    p = rp.ReasonPanel(exp)
    container = p.reason_panel()
    assert type(container) is widgets.VBox and container._dom_classes == ("card-with-tab",)
    select, area = chooser_parts(container)
    assert type(select) is widgets.Dropdown and type(area) is widgets.Output
    assert select.options == ("Select Model", "m1", "m2") and select.value == "Select Model"
    assert (select.description, select.disabled, select.style.description_width) == ("", False, "initial")
    assert layout_of(select) == {"width": "20%", "min_width": "150px"}  # room for a name in a narrow window
    assert panel.output(area).empty and panel.top.empty
    assert calls.log == [] and exp.prepared == [] and p.model == ""
    assert "feature_lis" not in vars(p) and "explain_api" not in vars(p)


def test_choosing_a_model_builds_its_panel(panel, calls):  # noqa: F811
    exp = FakeExperiment()
    p = rp.ReasonPanel(exp)
    select, area = chooser_parts(p.reason_panel())
    panel.set(select, "m2")

    assert p.model == "m2" and p.feature_lis == ["f_m2", "g"]
    assert exp.prepared == [(("m2",), {})]
    api = p.explain_api
    assert (api.args, api.kwargs) == ((), {"experiment": exp, "model": "m2"})
    # what the preparation shows stays in the muted area, which is placed nowhere
    muted = panel.output(p.mute_out)
    assert muted.text == "preparing ('m2',)\n" and len(muted.figures) == 1 and "prepared" in muted.objects
    assert panel.top.empty

    progress, explain_all = panel.output(area).objects
    assert type(progress) is widgets.VBox and type(explain_all) is widgets.VBox
    assert drawn(calls) == [("fi", ()), ("pfi_rank", ()), ("depplot", ("C", None)), ("ale", ("C", None)),
                            ("depplot", ("C", "B")), ("ale", ("C", "B")), ("local_shap", (0,)), ("lime", (0,))]
    assert {who for who, *_ in calls.log} == {api}
    # nothing of the preparation's output reached any area in the shown tree
    shown = [panel.output(o) for o in panel.find(explain_all, widgets.Output, into_outputs=True)]
    assert all("preparing" not in r.text for r in shown + [panel.output(area)])


def test_another_choice_replaces_the_panel(panel, calls):  # noqa: F811
    exp = FakeExperiment()
    p = rp.ReasonPanel(exp)
    select, area = chooser_parts(p.reason_panel())
    panel.set(select, "m1")
    first_view = panel.output(area).objects[1]
    first_api = p.explain_api
    panel.set(select, "m2")
    progress, view = panel.output(area).objects
    assert view is not first_view and p.explain_api is not first_api
    assert p.model == "m2" and [a for a, _ in exp.prepared] == [("m1",), ("m2",)]

    # back to "Select Model": nothing runs and the last view stays
    n_calls = len(calls.log)
    panel.set(select, "Select Model")
    assert panel.output(area).objects == [progress, view]
    assert len(calls.log) == n_calls and p.model == "m2" and p.feature_lis == ["f_m2", "g"]

    # the same model again: prepared and built anew
    panel.set(select, "m2")
    assert [a for a, _ in exp.prepared] == [("m1",), ("m2",), ("m2",)]
    assert panel.output(area).objects[1] is not view


def test_chooser_registry_edges(panel, calls):  # noqa: F811
    empty = rp.ReasonPanel(FakeExperiment(names=())).reason_panel()
    assert chooser_parts(empty)[0].options == ("Select Model",)

    exp = FakeExperiment(names=("Select Model", "m1"))
    p = rp.ReasonPanel(exp)
    select, area = chooser_parts(p.reason_panel())
    exp.registered_pipeline["late"] = exp.registered_pipeline["m1"]
    assert "late" not in select.options  # a snapshot taken when the chooser was built
    assert "late" in chooser_parts(p.reason_panel())[0].options
    panel.set(select, select.options[1])  # the model named "Select Model"
    assert exp.prepared == [] and panel.output(area).empty and p.model == ""

    with pytest.raises(AttributeError):
        rp.ReasonPanel().reason_panel()


class UnreadableData:
    """Data of an experiment whose rows cannot be read."""

    def __init__(self, error):
        self.error = error

    @property
    def x(self):
        raise self.error


def switches(panel, area):  # noqa: F811
    """The view switches shown in a chooser area (inside the explanation panels shown there)."""
    return {id(w) for w in panel.find(area, widgets.ToggleButtons, into_outputs=True)}


@pytest.mark.parametrize("point", ["preparation", "front end", "ranking", "row count"])
def test_a_failed_choice_shows_its_error_and_builds_nothing(panel_any, calls, point):  # noqa: F811
    exp = FakeExperiment()
    p = rp.ReasonPanel(exp)
    select, area = chooser_parts(p.reason_panel())
    panel_any.set(select, "m1")
    before = dict(model=p.model, feature_lis=p.feature_lis, explain_api=p.explain_api)
    shown_before, switches_before = panel_any.output(area).objects, switches(panel_any, area)

    error = RuntimeError("cannot explain m2: " + point)
    if point == "preparation":
        exp.fail = error
    elif point == "front end":
        calls.fail["__init__"] = error
    elif point == "ranking":
        calls.fail["pfi_rank"] = error
    else:
        exp.data = UnreadableData(error)
    if panel_any.kernel:
        panel_any.set(select, "m2")  # the notebook shows the traceback under the chooser
        assert panel_any.output(area).shown_errors == [error]
    else:
        with pytest.raises(RuntimeError) as raised:
            panel_any.set(select, "m2")
        assert raised.value is error

    # the panel is left as it was, and no new explanation panel is built
    assert dict(model=p.model, feature_lis=p.feature_lis, explain_api=p.explain_api) == before
    assert p.explain_api is before["explain_api"]
    fresh = rp.ReasonPanel(exp)  # a first choice that fails adds nothing to the panel
    with contextlib.suppress(RuntimeError):
        panel_any.set(chooser_parts(fresh.reason_panel())[0], "m2")
    assert fresh.model == "" and not {"feature_lis", "explain_api"} & set(vars(fresh))
    assert not switches(panel_any, area) - switches_before
    assert panel_any.output(p.mute_out).errors == [] and top_shown(panel_any) == []
    shown = panel_any.output(area).objects
    if point == "preparation":  # stopped before the progress display
        assert shown == ([] if panel_any.kernel else shown_before)
        return
    (progress,) = shown
    progress_out, _, captain_out = panel_any.find_one(progress, widgets.HBox).children
    for rec in (panel_any.output(progress_out), panel_any.output(captain_out)):
        assert rec.history and rec.empty  # shown while working, cleared after the failure


# --------------------------------------------------------------------------------------------
# Tabbed view


def test_tabbed_view_progress_and_switch(panel, calls):  # noqa: F811
    p = rp.ReasonPanel(FakeExperiment(), "m1")
    seen = []
    real_global, real_local = p.global_panel, p.local_panel

    def progress_state():
        bar = panel.find_one(panel.top.objects[0], widgets.HBox)
        progress_out, _, captain_out = bar.children
        pro = panel.output(progress_out).objects
        caption = panel.output(captain_out).objects
        return ([w.value for w in pro], [w.value for w in caption])

    def global_panel():
        seen.append(("global", progress_state(), "explain_api" in vars(p)))
        return real_global()

    def local_panel():
        seen.append(("local", progress_state()))
        return real_local()

    p.global_panel, p.local_panel = global_panel, local_panel
    explain_all = p.explain_all_panel()
    assert seen == [("global", ([0], ["<p>Calculating global explainability...</p>"]), True),
                    ("local", ([1], ["<p>Calculating local explainability...</p>"]))]

    # the progress display stays, with both its areas empty
    (progress,) = panel.top.objects
    spacer, bar = progress.children
    assert is_spacer(spacer, "top", "10px") and layout_of(bar) == {"align_items": "center"}
    progress_out, gap, captain_out = bar.children
    assert is_spacer(gap, "right", "5px")
    assert panel.output(progress_out).empty and panel.output(captain_out).empty
    pro = panel.output(progress_out).history[0].obj
    assert type(pro) is widgets.IntProgress
    assert (pro.min, pro.max, pro.value, pro.description, pro.style.description_width) == (
        0, 3, 2, "Calculating post-hoc statistics:", "initial")

    toggle, spacer, inter_out = explain_all.children
    assert type(explain_all) is widgets.VBox and explain_all._dom_classes == ()
    assert type(toggle) is widgets.ToggleButtons and is_spacer(spacer, "top", "10px")
    assert toggle.options == ("Global-Explainability", "Local-Explainability")
    assert (toggle.value, toggle.description, toggle.disabled, toggle.button_style) == (
        "Global-Explainability", "", False, "")
    assert toggle._dom_classes == ()
    (global_all,) = panel.output(inter_out).objects
    assert "fix-img" in global_all._dom_classes and len(global_all.children) == 5

    n_calls = len(calls.log)
    panel.set(toggle, "Local-Explainability")
    (local_all,) = panel.output(inter_out).objects
    assert local_all._dom_classes == ("fix-img",) and len(local_all.children) == 3
    panel.set(toggle, "Global-Explainability")
    assert panel.output(inter_out).objects == [global_all]
    panel.set(toggle, "Local-Explainability")
    assert panel.output(inter_out).objects == [local_all]
    assert len(calls.log) == n_calls  # switching computes nothing

    second = p.explain_all_panel()
    assert second is not explain_all
    assert not set(map(id, panel.walk(second))) & set(map(id, panel.walk(explain_all)))


def test_tabbed_view_front_end_failure_keeps_old_one(panel, calls):  # noqa: F811
    p = rp.ReasonPanel(FakeExperiment(), "m1")
    p.explain_all_panel()
    api = p.explain_api
    calls.fail["__init__"] = RuntimeError("no model")
    with pytest.raises(RuntimeError, match="no model"):
        p.explain_all_panel()
    assert p.explain_api is api


# --------------------------------------------------------------------------------------------
# Global view


@pytest.mark.parametrize("platform", ["jupyter", "colab"])
def test_global_view_shape(panel, calls, platform):  # noqa: F811
    widget_size, space_size = SIZES[platform]
    p = panel_with_api(FakeExperiment(), platform)
    before = dict(vars(p))
    view = p.global_panel()
    assert vars(p) == before
    assert type(view) is widgets.VBox and view._dom_classes == ("fix-img",)
    assert layout_of(view) == {"justify_content": "space-between"}
    vi_all, div1, uni_block, div2, bi_block = view.children
    assert is_divider(div1) and is_divider(div2) and div1 is not div2

    assert type(vi_all) is widgets.VBox and layout_of(vi_all) == {"height": "30%"}
    (vi_row,) = vi_all.children
    vi_box, space_vi, space_layout = vi_row.children
    assert layout_of(vi_row) == {"justify_content": "space-between"}
    assert type(vi_box) is widgets.Box and layout_of(vi_box) == {"width": widget_size}
    assert space_vi.children == () and layout_of(space_vi) == {"width": widget_size}
    assert space_layout.children == () and layout_of(space_layout) == {"width": space_size}

    for block, heading in [(uni_block, "<h4>Univariate:</h4>"), (bi_block, "<h4>Bivariate:</h4>")]:
        assert type(block) is widgets.VBox and layout_of(block) == {"height": "30%"}
        name_box, row = block.children
        title, name_space = name_box.children
        assert title.value == heading and layout_of(name_space) == {"height": "15px"}
        assert layout_of(row) == {"justify_content": "space-between"}
        dep_col, gap, ale_col, last = row.children
        assert is_spacer(gap, "right", "30px") and last is space_layout
        for col in (dep_col, ale_col):
            up, spacer, out = col.children
            assert type(col) is widgets.VBox and layout_of(col) == {"width": widget_size}
            assert is_spacer(spacer, "top", "10px") and type(out) is widgets.Output
        assert ale_col.children[0].children == () and layout_of(ale_col.children[0]) == {"height": "30px"}

    (uni,) = uni_block.children[1].children[0].children[0].children
    pair_row = bi_block.children[1].children[0].children[0]
    bi0, mid, bi1 = pair_row.children
    assert is_spacer(mid, "top", "5px")
    for dd, value, desc in [(uni, "C", "Feature 1:"), (bi0, "C", "Feature 1:"), (bi1, "B", "Feature 2:")]:
        assert type(dd) is widgets.Dropdown and dd.options == ("C", "B", "A")
        assert (dd.value, dd.description, dd.disabled, dd.style.description_width) == (value, desc, False, "initial")
    # the choosers shrink with their column; the pair shares its row down to 150px each, then wraps
    assert layout_of(uni) == {"min_width": "0"} and layout_of(pair_row) == {"flex_flow": "row wrap"}
    assert layout_of(bi0) == layout_of(bi1) == {"flex": "1 1 150px", "min_width": "0"}
    assert calls.rank == ["A", "B", "C"]  # the ranking itself is not reversed


def global_areas(panel, view):  # noqa: F811
    vi, dep_uni, ale_uni, dep_bi, ale_bi = [panel.output(o) for o in panel.find(view, widgets.Output)]
    return vi, dep_uni, ale_uni, dep_bi, ale_bi


def test_global_view_draws_and_redraws(panel, calls):  # noqa: F811
    p = panel_with_api(FakeExperiment())
    view = p.global_panel()
    assert drawn(calls) == [("fi", ()), ("pfi_rank", ()), ("depplot", ("C", None)), ("ale", ("C", None)),
                            ("depplot", ("C", "B")), ("ale", ("C", "B"))]
    assert all(kwargs == {} for *_, kwargs in calls.log[1:])
    areas = global_areas(panel, view)
    assert [titles(r) for r in areas] == [["fi()"], ["depplot('C', None)"], ["ale('C', None)"],
                                          ["depplot('C', 'B')"], ["ale('C', 'B')"]]
    assert panel.top.empty

    uni, bi0, bi1 = panel.find(view, widgets.Dropdown)
    del calls.log[:]
    panel.set(uni, "A")
    assert drawn(calls) == [("depplot", ("A", None)), ("ale", ("A", None))]
    assert [titles(r) for r in areas] == [["fi()"], ["depplot('A', None)"], ["ale('A', None)"],
                                          ["depplot('C', 'B')"], ["ale('C', 'B')"]]
    del calls.log[:]
    panel.set(bi0, "B")  # one feature twice is passed on
    assert drawn(calls) == [("depplot", ("B", "B")), ("ale", ("B", "B"))]
    del calls.log[:]
    panel.set(bi1, "A")
    assert drawn(calls) == [("depplot", ("B", "A")), ("ale", ("B", "A"))]
    assert titles(areas[3]) == ["depplot('B', 'A')"] and titles(areas[0]) == ["fi()"]


@pytest.mark.parametrize("rank, values", [(["A", "B"], ("B", "B", "A")), (["A"], ("A",)), ([], None)])
def test_global_view_of_few_features(panel, calls, rank, values):  # noqa: F811
    calls.rank = rank
    p = panel_with_api(FakeExperiment())
    if values is None:
        with pytest.raises(ValueError, match="at least one ranked feature"):
            p.global_panel()
        assert drawn(calls) == [("fi", ()), ("pfi_rank", ())]  # refused before any chooser or effect chart
        return
    view = p.global_panel()
    assert tuple(d.value for d in panel.find(view, widgets.Dropdown)) == values
    if len(rank) > 1:
        assert len(view.children) == 5
        return
    # a single feature: no pair block, and nothing asked of the front end about a pair
    vi_all, divider, uni_block = view.children
    assert is_divider(divider) and uni_block.children[0].children[0].value == "<h4>Univariate:</h4>"
    assert drawn(calls) == [("fi", ()), ("pfi_rank", ()), ("depplot", ("A", None)), ("ale", ("A", None))]
    assert [titles(panel.output(o)) for o in panel.find(view, widgets.Output)] == [
        ["fi()"], ["depplot('A', None)"], ["ale('A', None)"]]


def test_global_view_errors(panel_any, calls):  # noqa: F811
    calls.fail["depplot"] = KeyError("bad feature")
    p = panel_with_api(FakeExperiment())
    if not panel_any.kernel:
        with pytest.raises(KeyError):
            p.global_panel()
        return
    view = p.global_panel()
    vi, dep_uni, ale_uni, dep_bi, ale_bi = global_areas(panel_any, view)
    assert [type(e) for e in dep_uni.shown_errors + dep_bi.shown_errors] == [KeyError, KeyError]
    assert titles(ale_uni) == ["ale('C', None)"] and titles(vi) == ["fi()"]

    with pytest.raises(AttributeError):
        rp.ReasonPanel(FakeExperiment()).global_panel()


# --------------------------------------------------------------------------------------------
# Local view


@pytest.mark.parametrize("platform", ["jupyter", "colab"])
def test_local_view_shape(panel, calls, platform):  # noqa: F811
    widget_size, space_size = SIZES[platform]
    p = panel_with_api(FakeExperiment(rows=12), platform)
    before = dict(vars(p))
    view = p.local_panel()
    assert vars(p) == before
    assert type(view) is widgets.VBox and view._dom_classes == ()
    assert layout_of(view) == {"justify_content": "space-between"}
    ui0, spacer, graphs = view.children
    assert is_spacer(spacer, "top", "10px")
    label, gap, box = ui0.children
    assert label.value == "<p>Sample Index:</p>" and is_spacer(gap, "right", "5px")
    assert layout_of(ui0) == {"width": "50%", "align_items": "center"}
    assert type(box) is widgets.BoundedIntText
    assert (box.value, box.min, box.max, box.disabled, box.description) == (0, 0, 11, False, "")
    assert box.style.description_width == "initial" and layout_of(box) == {"width": "50%"}

    assert layout_of(graphs) == {"justify_content": "space-between"}
    holder, gap, shap_col, space_layout = graphs.children
    assert type(holder) is widgets.Box and layout_of(holder) == {"width": widget_size}
    (lime_col,) = holder.children
    assert is_spacer(gap, "right", "30px")
    assert space_layout.children == () and layout_of(space_layout) == {"width": space_size}
    for col, title, width in [(shap_col, SHAP_TITLE, widget_size), (lime_col, LIME_TITLE, "100%")]:
        name, spacer, out = col.children
        assert name.value == title and is_spacer(spacer, "top", "10px") and type(out) is widgets.Output
        assert layout_of(col) == {"width": width}


def test_local_view_draws_and_redraws(panel, calls):  # noqa: F811
    p = panel_with_api(FakeExperiment(rows=12))
    view = p.local_panel()
    assert drawn(calls) == [("local_shap", (0,)), ("lime", (0,))]
    lime_out, shap_out = [panel.output(o) for o in panel.find(view, widgets.Output)]
    assert titles(shap_out) == ["local_shap(0,)"] and titles(lime_out) == ["lime(0,)"]

    box = panel.find_one(view, widgets.BoundedIntText)
    del calls.log[:]
    panel.set(box, 5)
    assert drawn(calls) == [("local_shap", (5,)), ("lime", (5,))]
    assert titles(shap_out) == ["local_shap(5,)"] and titles(lime_out) == ["lime(5,)"]
    del calls.log[:]
    panel.set(box, -3)  # held at the lowest index
    panel.set(box, 99)  # and at the last row
    assert box.value == 11
    assert drawn(calls) == [("local_shap", (0,)), ("lime", (0,)), ("local_shap", (11,)), ("lime", (11,))]

    with pytest.raises(AttributeError):
        rp.ReasonPanel().local_panel()


def test_local_view_errors_show_in_their_column(panel_kernel, calls):  # noqa: F811
    calls.fail["lime"] = IndexError("no such sample")
    view = panel_with_api(FakeExperiment()).local_panel()
    lime_out, shap_out = [panel_kernel.output(o) for o in panel_kernel.find(view, widgets.Output)]
    assert [type(e) for e in lime_out.shown_errors] == [IndexError]
    assert titles(shap_out) == ["local_shap(0,)"] and shap_out.shown_errors == []


@pytest.mark.parametrize("view, fail, area", [("global", "ale", 2), ("local", "local_shap", 1)])
def test_redraw_errors_show_in_their_own_area(panel_any, calls, view, fail, area):  # noqa: F811
    p = panel_with_api(FakeExperiment(rows=12))
    tree = getattr(p, view + "_panel")()
    records = [panel_any.output(o) for o in panel_any.find(tree, widgets.Output)]
    control, value = ((panel_any.find(tree, widgets.Dropdown)[0], "A") if view == "global"
                      else (panel_any.find_one(tree, widgets.BoundedIntText), 5))
    calls.fail[fail] = KeyError("cannot draw")
    if not panel_any.kernel:
        with pytest.raises(KeyError):
            panel_any.set(control, value)
        return
    panel_any.set(control, value)
    assert [[type(e) for e in r.shown_errors] for r in records] == [
        [KeyError] if i == area else [] for i in range(len(records))]
    assert top_shown(panel_any) == []


def shown_views(panel, area):  # noqa: F811
    """The global and local views of the explanation panel shown in a chooser area."""
    toggle, _, inter_out = panel.output(area).objects[-1].children
    panel.set(toggle, "Local-Explainability")
    (local_all,) = panel.output(inter_out).objects
    panel.set(toggle, "Global-Explainability")
    (global_all,) = panel.output(inter_out).objects
    return global_all, local_all


def test_each_view_keeps_its_own_front_end(panel_any, calls):  # noqa: F811
    p = rp.ReasonPanel(FakeExperiment())
    (select1, area1), (select2, area2) = chooser_parts(p.reason_panel()), chooser_parts(p.reason_panel())
    panel_any.set(select1, "m1")
    api1 = p.explain_api
    panel_any.set(select2, "m2")
    api2 = p.explain_api
    assert (api1.kwargs["model"], api2.kwargs["model"], p.model) == ("m1", "m2", "m2")
    views1, views2 = shown_views(panel_any, area1), shown_views(panel_any, area2)

    def redraw(views, feature, idx):
        """Change a feature and the sample index of one rendering: who drew what."""
        global_all, local_all = views
        del calls.log[:]
        panel_any.set(panel_any.find(global_all, widgets.Dropdown)[0], feature)
        panel_any.set(panel_any.find_one(local_all, widgets.BoundedIntText), idx)
        return [(who, name, args) for who, name, args, _ in calls.log]

    def expected(api, feature, idx):
        return [(api, "depplot", (feature, None)), (api, "ale", (feature, None)),
                (api, "local_shap", (idx,)), (api, "lime", (idx,))]

    assert redraw(views1, "A", 3) == expected(api1, "A", 3)

    # one-shot panels of the panel's model (now m2) draw through a front end of their own
    del calls.log[:]
    p.global_static_panel("B", ["A", "C"])
    api3 = p.explain_api
    p.local_static_panel(1)
    api4 = p.explain_api
    assert {api3.kwargs["model"], api4.kwargs["model"]} == {"m2"}
    assert {who for who, name, *_ in calls.log if name != "__init__"} == {api3, api4}
    assert [name for who, name, *_ in calls.log if who is api4] == ["__init__", "local_shap", "lime"]

    # and every rendering still draws its own model
    assert redraw(views1, "B", 4) == expected(api1, "B", 4)
    assert redraw(views2, "A", 2) == expected(api2, "A", 2)
    assert panel_any.errors == []


# --------------------------------------------------------------------------------------------
# One-shot panels


@pytest.mark.parametrize("platform", ["jupyter", "colab"])
def test_global_static_panel(panel, calls, platform):  # noqa: F811
    widget_size, space_size = SIZES[platform]
    exp = FakeExperiment()
    p = rp.ReasonPanel(exp, "m2", platform)
    view = p.global_static_panel("B", ("A", "C", "ignored"))
    api = p.explain_api
    assert (api.args, api.kwargs) == ((), {"experiment": exp, "model": "m2"})
    assert drawn(calls) == [("fi", ()), ("depplot", ("B", None)), ("depplot", ("A", "C")), ("ale", ("B", None)),
                            ("ale", ("A", "C"))]
    assert exp.prepared == [] and top_shown(panel) == []

    assert type(view) is widgets.VBox and view._dom_classes == ("fix-img",)
    assert layout_of(view) == {"justify_content": "space-between"}
    vi_all, div1, uni_block, div2, bi_block = view.children
    assert is_divider(div1) and is_divider(div2)
    assert type(vi_all) is widgets.HBox and layout_of(vi_all) == {"justify_content": "space-between"}
    vi_box, space_vi, space_layout = vi_all.children
    assert layout_of(vi_box) == layout_of(space_vi) == {"width": widget_size}
    assert layout_of(space_layout) == {"width": space_size} and space_vi.children == ()
    charts = {}
    for block, heading in [(uni_block, "<h4>Univariate:</h4>"), (bi_block, "<h4>Bivariate:</h4>")]:
        assert layout_of(block) == {"height": "30%"}
        name_box, row = block.children
        assert [w.value for w in name_box.children[:1]] == [heading]
        assert layout_of(name_box.children[1]) == {"height": "15px"}
        assert layout_of(row) == {"justify_content": "space-between", "height": widget_size}
        dep_box, gap, ale_box, last = row.children
        assert is_spacer(gap, "right", "30px") and last is space_layout
        for b in (dep_box, ale_box):
            assert type(b) is widgets.Box and layout_of(b) == {"width": widget_size}
        charts[heading] = [titles(panel.output(b.children[0])) for b in (dep_box, ale_box)]
    assert titles(panel.output(vi_box.children[0])) == ["fi()"]
    assert charts == {"<h4>Univariate:</h4>": [["depplot('B', None)"], ["ale('B', None)"]],
                      "<h4>Bivariate:</h4>": [["depplot('A', 'C')"], ["ale('A', 'C')"]]}
    assert not panel.find(view, widgets.Dropdown)


def test_global_static_panel_arguments_and_failures(panel_any, calls):  # noqa: F811
    p = rp.ReasonPanel(FakeExperiment(), "m1")
    feature = object()
    one = p.global_static_panel(uni_feature=feature, bi_features=["A", "A"])
    first = p.explain_api
    assert [args for _, name, args, _ in calls.log if name in ("depplot", "ale")] == [
        (feature, None), ("A", "A"), (feature, None), ("A", "A")]
    assert calls.log[2][2][0] is feature
    two = p.global_static_panel("A", "BC")  # any indexable pair
    assert p.explain_api is not first and one is not two
    assert drawn(calls, p.explain_api)[2] == ("depplot", ("B", "C"))

    for bad in [lambda: p.global_static_panel("A"), lambda: p.global_static_panel("A", ["A", "B"], 3),
                lambda: p.global_static_panel("A", bi_feature=["A", "B"]),
                lambda: p.global_static_panel("A", ["A", "B"], uni_feature="A")]:
        api = p.explain_api
        with pytest.raises(TypeError):
            bad()
        assert p.explain_api is api

    calls.fail["__init__"] = RuntimeError("no model")
    with pytest.raises(RuntimeError):
        p.global_static_panel("A", ["A", "B"])
    del calls.fail["__init__"]

    # a pair of one name: the pair areas show the indexing error, the rest is drawn
    if not panel_any.kernel:
        with pytest.raises(IndexError):
            p.global_static_panel("A", ["A"])
        assert p.explain_api is not api  # set before drawing, kept after the failure
        return
    view = p.global_static_panel("A", ["A"])
    outs = [panel_any.output(o) for o in panel_any.find(view, widgets.Output)]
    vi, dep_uni, ale_uni, dep_bi, ale_bi = outs
    assert [type(e) for e in dep_bi.shown_errors + ale_bi.shown_errors] == [IndexError, IndexError]
    assert titles(vi) == ["fi()"] and titles(dep_uni) == ["depplot('A', None)"]
    assert titles(ale_uni) == ["ale('A', None)"]


@pytest.mark.parametrize("platform", ["jupyter", "colab"])
def test_local_static_panel(panel, calls, platform):  # noqa: F811
    widget_size, space_size = SIZES[platform]
    exp = FakeExperiment()
    p = rp.ReasonPanel(exp, "m1", platform)
    view = p.local_static_panel(3)
    api = p.explain_api
    assert (api.args, api.kwargs) == ((), {"experiment": exp, "model": "m1"})
    assert drawn(calls) == [("local_shap", (3,)), ("lime", (3,))]
    assert exp.prepared == [] and top_shown(panel) == []

    assert type(view) is widgets.VBox and view._dom_classes == ()
    assert layout_of(view) == {"justify_content": "space-between"}
    (graphs,) = view.children
    holder, gap, shap_col, space_layout = graphs.children
    assert layout_of(graphs) == {"justify_content": "space-between"}
    assert layout_of(holder) == {"width": widget_size} and is_spacer(gap, "right", "30px")
    assert layout_of(space_layout) == {"width": space_size}
    (lime_col,) = holder.children
    for col, title, width, chart in [(shap_col, SHAP_TITLE, widget_size, "local_shap(3,)"),
                                     (lime_col, LIME_TITLE, "100%", "lime(3,)")]:
        name, spacer, out = col.children
        assert name.value == title and is_spacer(spacer, "top", "10px")
        assert layout_of(col) == {"width": width} and titles(panel.output(out)) == [chart]
    assert not panel.find(view, widgets.BoundedIntText)

    idx = np.int64(3)
    del calls.log[:]
    p.local_static_panel(idx=idx)
    assert [args[0] is idx for _, name, args, _ in calls.log if name != "__init__"] == [True, True]
    assert p.explain_api is not api
    for bad in [lambda: p.local_static_panel(), lambda: p.local_static_panel(1, 2),
                lambda: p.local_static_panel(index=1)]:
        api = p.explain_api
        with pytest.raises(TypeError):
            bad()
        assert p.explain_api is api


def test_local_static_panel_errors(panel_any, calls):  # noqa: F811
    calls.fail["local_shap"] = IndexError("no such sample")
    calls.printed = True
    p = rp.ReasonPanel(FakeExperiment(), "m1")
    if not panel_any.kernel:
        with pytest.raises(IndexError):
            p.local_static_panel(50)
        assert drawn(calls) == [("local_shap", (50,))]
        return
    view = p.local_static_panel(50)
    lime_out, shap_out = [panel_any.output(o) for o in panel_any.find(view, widgets.Output)]
    assert [type(e) for e in shap_out.shown_errors] == [IndexError]
    assert titles(lime_out) == ["lime(50,)"] and lime_out.text == "drawing lime\n"
    assert panel_any.top.empty


# --------------------------------------------------------------------------------------------
# End to end, with the real front end


def test_real_model_through_the_chooser(panel, experiment):  # noqa: F811
    p = rp.ReasonPanel(experiment)
    select, area = chooser_parts(p.reason_panel())
    panel.set(select, "Linear")
    assert isinstance(p.explain_api, ea.ExplainAPI) and p.explain_api.model == "Linear"
    assert "Linear" in experiment.local_explain_dict  # prepared on the way
    explain_all = panel.output(area).objects[1]
    toggle, _, inter_out = explain_all.children
    (global_all,) = panel.output(inter_out).objects
    vi, dep_uni, ale_uni, dep_bi, ale_bi = global_areas(panel, global_all)
    (fi_fig,) = vi.figures
    bars = fi_fig.axes[0]
    assert [t.get_text() for t in bars.get_yticklabels()] == p.explain_api.pfi_rank
    assert p.explain_api.pfi_rank[-2:] == ["b", "a"]  # the target is 3a - 2b
    uni = panel.find(global_all, widgets.Dropdown)[0]
    assert uni.value == "a"
    line = dep_uni.figures[0].axes[0].lines[0]
    slope = np.polyfit(line.get_xdata(), line.get_ydata(), 1)[0]
    assert slope == pytest.approx(experiment.registered_pipeline["Linear"].estimator.coef_[0])
    assert dep_bi.figures[0].axes[0].collections and len(dep_bi.figures[0].axes) == 2  # heat map and colour bar
    # a linear model has no interaction: its pair effect is rounding noise, reported, not coloured
    assert ale_bi.figures == [] and ale_bi.text == "No interaction effect between a and b\n"
    assert tuple(fi_fig.get_size_inches()) == (8, 6)

    panel.set(toggle, "Local-Explainability")
    (local_all,) = panel.output(inter_out).objects
    lime_out, shap_out = [panel.output(o) for o in panel.find(local_all, widgets.Output)]
    box = panel.find_one(local_all, widgets.BoundedIntText)
    assert box.max == experiment.data.x.shape[0] - 1
    panel.set(box, box.max)  # the last sample is explained
    assert "sample %d" % box.max in shap_out.figures[0].axes[0].get_title()
    assert "sample %d" % box.max in lime_out.figures[0].axes[0].get_title()
    assert panel.errors == [] and top_shown(panel) == []


def test_real_one_shot_panels(panel_any, experiment):  # noqa: F811
    p = rp.ReasonPanel(experiment)
    with pytest.raises(ValueError, match="Unknown model ''"):
        p.global_static_panel("a", ["a", "b"])  # no model chosen: the front end refuses
    assert "explain_api" not in vars(p)
    p.model = "Linear"
    view = p.global_static_panel("c", ["a", "b"])
    outs = [panel_any.output(o) for o in panel_any.find(view, widgets.Output)]
    assert [len(r.figures) for r in outs] == [1, 1, 1, 1, 0]
    assert outs[-1].text == "No interaction effect between a and b\n"
    local = p.local_static_panel(2)
    lime_out, shap_out = [panel_any.output(o) for o in panel_any.find(local, widgets.Output)]
    assert "sample 2" in shap_out.figures[0].axes[0].get_title()
    if panel_any.kernel:
        bad = p.local_static_panel(10 ** 6)
        assert all(isinstance(r.shown_errors[0], IndexError)
                   for r in (panel_any.output(o) for o in panel_any.find(bad, widgets.Output)))
    assert panel_any.top.empty


def test_real_single_feature_model(panel_any):  # noqa: F811
    df = make_frame()[["a", "y"]]
    ds = DataSet(df, "y", "Regression")
    exp = Experiment(ds)
    exp.register_model(LinearRegression().fit(ds.train_x, ds.train_y), name="One")
    p = rp.ReasonPanel(exp)
    select, area = chooser_parts(p.reason_panel())
    panel_any.set(select, "One")
    global_all, local_all = shown_views(panel_any, area)
    assert len(global_all.children) == 3  # importance, divider, one-feature block; no pair
    (uni,) = panel_any.find(global_all, widgets.Dropdown)
    assert uni.options == ("a",)
    vi, dep_uni, ale_uni = [panel_any.output(o) for o in panel_any.find(global_all, widgets.Output)]
    assert [len(r.figures) for r in (vi, dep_uni, ale_uni)] == [1, 1, 1]
    line = dep_uni.figures[0].axes[0].lines[0]
    assert np.polyfit(line.get_xdata(), line.get_ydata(), 1)[0] == pytest.approx(
        exp.registered_pipeline["One"].estimator.coef_[0])
    assert [len(panel_any.output(o).figures) for o in panel_any.find(local_all, widgets.Output)] == [1, 1]
    assert panel_any.errors == [] and top_shown(panel_any) == []


def test_real_view_keeps_its_model_after_the_name_is_registered_again(panel_any, experiment):  # noqa: F811
    from sklearn.tree import DecisionTreeRegressor

    p = rp.ReasonPanel(experiment)
    select, area = chooser_parts(p.reason_panel())
    linear = experiment.registered_pipeline["Linear"]
    panel_any.set(select, "Linear")
    global_all, local_all = shown_views(panel_any, area)
    ds = experiment.data
    experiment.register_model(DecisionTreeRegressor(max_depth=1).fit(ds.train_x, ds.train_y), name="Linear")
    tree = experiment.registered_pipeline["Linear"]

    box = panel_any.find_one(local_all, widgets.BoundedIntText)
    idx = int(np.argmax(np.abs(linear.predict(ds.x) - tree.predict(ds.x))))
    panel_any.set(box, idx)
    row = ds.x[idx:idx + 1]
    assert abs(linear.predict(row)[0] - tree.predict(row)[0]) > 1
    for rec in (panel_any.output(o) for o in panel_any.find(local_all, widgets.Output)):
        (fig,) = rec.figures  # SHAP and LIME of the model the view was made for
        assert "sample %d (Prediction %.4g," % (idx, linear.predict(row)[0]) in fig.axes[0].get_title()
    uni = panel_any.find(global_all, widgets.Dropdown)[0]
    panel_any.set(uni, "b")
    _, dep_uni, _, _, _ = global_areas(panel_any, global_all)
    line = dep_uni.figures[0].axes[0].lines[0]
    assert np.polyfit(line.get_xdata(), line.get_ydata(), 1)[0] == pytest.approx(linear.estimator.coef_[1])

    p.model = "Linear"  # a one-shot panel made now explains the model the name stands for now
    lime_out, shap_out = [panel_any.output(o) for o in panel_any.find(p.local_static_panel(idx), widgets.Output)]
    assert "(Prediction %.4g," % tree.predict(row)[0] in shap_out.figures[0].axes[0].get_title()
    assert panel_any.errors == [] and top_shown(panel_any) == []


@pytest.fixture
def with_missing():
    """Diabetes with 10% of bmi missing and a registered model that takes NaN."""
    from sklearn import datasets
    from sklearn.ensemble import HistGradientBoostingRegressor

    frame = datasets.load_diabetes(as_frame=True).frame
    rng = np.random.RandomState(1)
    frame.loc[rng.choice(len(frame), len(frame) // 10, replace=False), "bmi"] = np.nan
    ds = DataSet(frame, "target", "Regression")
    exp = Experiment(ds)
    exp.register_model(HistGradientBoostingRegressor(random_state=0).fit(ds.train_x, ds.train_y), name="HGB")
    return exp


def test_real_ale_of_a_feature_with_missing_values(panel_any, with_missing):  # noqa: F811
    p = rp.ReasonPanel(with_missing)
    select, area = chooser_parts(p.reason_panel())
    panel_any.set(select, "HGB")
    global_all, _ = shown_views(panel_any, area)
    uni, bi0, bi1 = panel_any.find(global_all, widgets.Dropdown)
    panel_any.set(uni, "bmi")
    panel_any.set(bi0, "bmi")
    panel_any.set(bi1, "age")
    p.model = "HGB"
    one_shot = p.global_static_panel("bmi", ["bmi", "age"])
    for view in (global_all, one_shot):
        _, _, ale_uni, _, ale_bi = global_areas(panel_any, view)
        (line,) = ale_uni.figures[0].axes[0].lines[:1]  # a line over the present values, not a zero point
        assert np.isfinite(line.get_xdata()).all() and len(line.get_xdata()) > 10 and np.ptp(line.get_ydata()) > 50
        (heat,) = ale_bi.figures  # the pair has an effect to show
        assert ale_bi.text == "" and heat.axes[0].get_title() == "Accumulated local effects: bmi and age"
    assert panel_any.errors == [] and top_shown(panel_any) == []
