"""Comparison dashboard: ModelRivalPanel's chooser, tabs, the four live views and the one-shot views."""
import html
import inspect
import re
from types import SimpleNamespace

import IPython.display
import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, Ridge
from sklearn.tree import DecisionTreeRegressor

import tarvex.dashboard.rival_panel as rp
import tarvex.dashboard.util as util
import tarvex.dashboard.widgets as txw
import tarvex.workflow.compare_api as ca
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment

from panel_harness import panel, panel_any, panel_kernel  # noqa: F401  (fixtures)

METHODS = ["accuracy_panel", "accuracy_static_panel", "robustness_panel", "robustness_static_panel",
           "reliability_panel", "reliability_static_panel", "resilience_panel", "resilience_static_panel",
           "compare_all_panel", "rival_panel", "compare_high_code_panel"]
TABS = ["Accuracy", "Reliability", "Robustness", "Resilience"]


# --------------------------------------------------------------------------------------------
# Fixtures


@pytest.fixture(scope="module")
def experiment():
    """The diabetes data with three small registered regressors (A uses three features only)."""
    ds = load_example("diabetes", inactive_feature=["s6"])
    ex = Experiment(ds)
    few = ["age", "bmi", "bp"]
    cols = [ds.active_feature.index(f) for f in few]
    ex.register_model(ex.make_pipeline(LinearRegression().fit(ds.train_x[:, cols], ds.train_y),
                                       feature_names=few), "A")
    ex.register_model(DecisionTreeRegressor(max_depth=2, random_state=0).fit(ds.train_x, ds.train_y), "B")
    ex.register_model(Ridge(alpha=1.0).fit(ds.train_x, ds.train_y), "C")
    return ex


@pytest.fixture(autouse=True)
def few_copies(monkeypatch):
    monkeypatch.setattr(ca, "ROBUST_ROUND_SIZE", 2)


@pytest.fixture(autouse=True)
def pylab_show_follows_pyplot(monkeypatch):
    """The robustness charts call matplotlib.pylab's show, a copy of pyplot's made when pylab was first
    imported; make it call pyplot's current show, so the harness sees those charts whatever the order."""
    import matplotlib.pylab
    import matplotlib.pyplot

    monkeypatch.setattr(matplotlib.pylab, "show", lambda *a, **k: matplotlib.pyplot.show(*a, **k))


class CallLog(list):
    """Calls on the front ends: (front end, method name, args, kwargs); `hooks` run at each method call."""

    def __init__(self):
        super().__init__()
        self.hooks = []

    def drawing(self):
        """(name, args) of every call but the constructor, in order."""
        return [(name, args) for _, name, args, _ in self if name != "__init__"]

    def apis(self):
        return [api for api, name, _, _ in self if name == "__init__"]


FRONT_END_METHODS = ["accuracy", "accuracy_plot", "robustness", "robustness_perf", "robustness_perf_worst",
                     "reliability", "reliability_coverage", "reliability_bandwidth", "resilience",
                     "resilience_perf", "resilience_psi"]


@pytest.fixture
def calls(monkeypatch):
    """Record every CompareAPI the panel builds and every call on it; the real comparisons still run."""
    log = CallLog()

    def spy(name):
        def method(self, *args, **kwargs):
            log.append((self, name, args, kwargs))
            for hook in log.hooks:
                hook(name)
            return getattr(ca.CompareAPI, name)(self, *args, **kwargs)
        return method

    def __init__(self, *args, **kwargs):
        log.append((self, "__init__", args, kwargs))
        ca.CompareAPI.__init__(self, *args, **kwargs)

    spy_class = type("SpyAPI", (ca.CompareAPI,), dict({n: spy(n) for n in FRONT_END_METHODS}, __init__=__init__))
    monkeypatch.setattr(rp, "CompareAPI", spy_class)
    return log


class FakeAPI:
    """A front end that only records its calls (and remembers the panel of its test)."""

    log = None

    def __init__(self, **kwargs):
        FakeAPI.log.append((self, "__init__", (), kwargs))

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def call(*args, **kwargs):
            FakeAPI.log.append((self, name, args, kwargs))
            if name == "accuracy":
                self.accuracy_obj = SimpleNamespace(metric1="M1", metric2="M2")
        return call


@pytest.fixture
def fake(monkeypatch):
    log = []
    FakeAPI.log = log
    monkeypatch.setattr(rp, "CompareAPI", FakeAPI)
    return log


def names_of(log, skip_init=True):
    return [(name, args) for _, name, args, _ in log if not (skip_init and name == "__init__")]


def layout_of(w):
    return {k: v for k, v in w.layout.get_state().items() if not k.startswith("_") and v is not None}


def controls_of(view):
    """The captions, gaps and controls of a live view's controls row, in order: each captioned control
    stands in a box of its own, so that a narrow window never parts it from its caption."""
    flat = []
    for kid in view.children[0].children:
        flat.extend(kid.children if type(kid) is widgets.HBox else [kid])
    return flat


def chosen(p, names, feature_lis=("age", "bmi", "bp")):
    """Put a panel in the state the chooser leaves: names chosen, feature list stored."""
    p.reg_model_list = list(names)
    p.feature_lis = list(feature_lis)
    return p


def with_api(p, api):
    p.compare_api = api
    return p


def titles(record):
    return [ax.get_title() for fig in record.figures for ax in fig.axes]


def check_result_row(row, widget_size, space_size):
    assert type(row) is widgets.HBox
    assert layout_of(row) == {"justify_content": "space-between"}
    left, gap, right, space = row.children
    for col in (left, right):
        assert type(col) is widgets.Box and layout_of(col) == {"width": widget_size}
        (out,) = col.children
        assert type(out) is widgets.Output
    assert "tx-margin-right" in gap._dom_classes and gap.layout.width == "30px"
    assert type(space) is widgets.Box and space.children == () and layout_of(space) == {"width": space_size}
    return left.children[0], right.children[0]


# --------------------------------------------------------------------------------------------
# Module and constructor


def test_module_namespace_and_class_shape():
    names = [n for n in vars(rp) if not n.startswith("__")]
    assert names == ["widgets", "display", "clear_output", "TxWidget", "expand_colab_cell_height", "np",
                     "CompareAPI", "ModelRivalPanel"]
    assert rp.widgets is widgets and rp.np is np and rp.CompareAPI is ca.CompareAPI
    assert (rp.display, rp.clear_output) == (IPython.display.display, IPython.display.clear_output)
    assert rp.TxWidget is txw.TxWidget and rp.expand_colab_cell_height is util.expand_colab_cell_height
    cls = rp.ModelRivalPanel
    assert cls.__bases__ == (object,) and cls.__doc__ is None and cls.__module__ == "tarvex.dashboard.rival_panel"
    assert [n for n in vars(cls) if not n.startswith("__")] == METHODS
    assert str(inspect.signature(cls)) == "(experiment=None, model1='', model2='', model3='', platform='jupyter')"
    sigs = {"robustness_static_panel": "(self, feature, alpha_step, std_)",
            "reliability_static_panel": "(self, alpha)",
            "resilience_static_panel": "(self, sample_feature, alpha)",
            "compare_high_code_panel": "(self, model1='Select Model', model2='Select Model', model3='Select Model')"}
    for name in METHODS:
        f = getattr(cls, name)
        assert str(inspect.signature(f)) == sigs.get(name, "(self)")
        assert f.__qualname__ == "ModelRivalPanel." + name and f.__doc__ is None


def fake_experiment(names=("a", "b", "c"), inactive=()):
    return SimpleNamespace(data=SimpleNamespace(nfeature_names=list(names), inactive_feature=list(inactive)),
                           registered_pipeline={})


@pytest.mark.parametrize(
    "platform, sizes",
    [
        ("colab", ("36%", "18%", "<h4>Variable Importance:</h4>")),
        ("Colab", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
        ("jupyter", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
        ("", ("45%", "1%", "<h4>Variable Importance:        </h4>")),
        (None, ("45%", "1%", "<h4>Variable Importance:        </h4>")),
    ],
)
def test_constructor(monkeypatch, platform, sizes):
    seen = []
    monkeypatch.setattr(rp, "expand_colab_cell_height", lambda *a, **k: seen.append((a, k)) or "ignored")
    ex = fake_experiment()
    p = rp.ModelRivalPanel(ex, platform=platform)
    assert vars(p) == {"experiment": ex, "numer_feature_lis": ["a", "b", "c"], "platform": platform,
                       "space_style": "space-between", "model1": "", "model2": "", "model3": "",
                       "widget_size": sizes[0], "space_size": sizes[1], "vi_label": sizes[2]}
    assert seen == [((platform,), {})]


@pytest.mark.parametrize(
    "names, inactive, expected",
    [(["a", "b", "c", "b"], ["b"], ["a", "c"]), (["a", "b", "c", "b"], [], ["a", "b", "c", "b"]), ([], ["x"], [])],
)
def test_numeric_features_leave_out_inactive_ones(names, inactive, expected):
    p = rp.ModelRivalPanel(fake_experiment(names, inactive), "m1", "m2")
    assert p.numer_feature_lis == expected and (p.model1, p.model2, p.model3) == ("m1", "m2", "")


def test_constructor_failures(monkeypatch):
    cls = rp.ModelRivalPanel
    p = cls.__new__(cls)
    with pytest.raises(AttributeError):
        p.__init__()  # no experiment: reading its data fails
    assert vars(p) == {"experiment": None}
    with pytest.raises(TypeError):
        cls(fake_experiment(), "a", "b", "c", "jupyter", 1)
    with pytest.raises(TypeError):
        cls(fake_experiment(), models=[])

    def broken(platform):
        raise RuntimeError("no front end")

    monkeypatch.setattr(rp, "expand_colab_cell_height", broken)
    p = cls.__new__(cls)
    with pytest.raises(RuntimeError, match="no front end"):
        p.__init__(fake_experiment(), platform="colab")
    assert p.widget_size == "36%" and p.vi_label == "<h4>Variable Importance:</h4>"


# --------------------------------------------------------------------------------------------
# The chooser and the code-driven entry


def test_chooser_tree(panel, experiment):  # noqa: F811
    card = rp.ModelRivalPanel(experiment).rival_panel()
    assert type(card) is widgets.VBox and card._dom_classes == ("card",)
    row, gap, out = card.children
    assert "tx-margin-top" in gap._dom_classes and gap.layout.height == "10px"
    assert type(out) is widgets.Output and panel.output(out).empty
    assert type(row) is widgets.HBox and layout_of(row) == {"align_items": "center", "flex_flow": "row wrap"}
    *drops, spacer, button = row.children
    assert spacer.layout.width == "20px"
    for d in drops:
        assert type(d) is widgets.Dropdown
        assert d.options == ("Select Model", "A", "B", "C") and d.value == "Select Model"
        assert (d.description, d.disabled, d.style.description_width) == ("", False, "initial")
        assert layout_of(d) == {"width": "30%"}
    assert len({id(d.layout) for d in drops}) == 3
    assert type(button) is widgets.Button
    assert (button.description, button.button_style, button._dom_classes) == ("Compare", "danger", ("pbtn",))
    assert layout_of(button) == {"width": "20%", "min_width": "fit-content"}  # never cut, it wraps instead
    (handler,) = button._click_handlers.callbacks
    assert handler.__qualname__ == "ModelRivalPanel.rival_panel.<locals>.model_compare_all"
    assert str(inspect.signature(handler)) == "(b)"
    assert panel.top.empty


def test_chooser_with_empty_registry_offers_nothing_to_compare(panel, fake):  # noqa: F811
    card = rp.ModelRivalPanel(fake_experiment()).rival_panel()
    drops = panel.find(card, widgets.Dropdown)
    assert [d.options for d in drops] == [("Select Model",)] * 3
    panel.click(panel.find_one(card, widgets.Button))
    assert fake == [] and panel.output(card.children[2]).empty


@pytest.mark.parametrize("picks", [{}, {0: "A"}, {1: "B"}, {2: "C"}])
def test_fewer_than_two_models_does_nothing(panel, experiment, fake, picks):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    card = p.rival_panel()
    drops = panel.find(card, widgets.Dropdown)
    for i, name in picks.items():
        panel.set(drops[i], name)
    before = dict(vars(p))
    panel.click(panel.find_one(card, widgets.Button))
    assert vars(p) == before and fake == [] and panel.output(card.children[2]).history == []
    assert p.compare_high_code_panel(*[picks.get(i, "Select Model") for i in range(3)]) is None
    assert vars(p) == before and fake == []


def test_compare_button_runs_the_comparison(panel, experiment, calls):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    card = p.rival_panel()
    m1, m2, m3 = panel.find(card, widgets.Dropdown)
    panel.set(m1, "A")
    panel.set(m3, "C")
    panel.click(panel.find_one(card, widgets.Button))

    assert (p.model1, p.model2, p.model3) == ("A", "Select Model", "C")
    assert p.reg_model_list == ["A", "C"]
    assert p.feature_lis == ["age", "bmi", "bp"]  # the first chosen model's own features
    (api,) = calls.apis()
    assert p.compare_api is api and calls[0][3] == {"experiment": experiment, "model": ["A", "C"]}
    assert calls[0][3]["model"] is p.reg_model_list
    assert api.model_names == ["A", "C"]

    rec = panel.output(card.children[2])
    progress, tabs = rec.objects
    assert type(progress) is widgets.VBox and type(tabs) is widgets.VBox
    toggle, inter_out = tabs.children
    assert toggle.options == tuple(TABS) and toggle.value == "Accuracy"
    (shown,) = panel.output(inter_out).objects
    assert type(shown) is widgets.Box and shown._dom_classes == ("inner-padding",)
    view = shown.children[0]
    left, right = check_result_row(view.children[1], "45%", "1%")
    assert titles(panel.output(left)) == ["Accuracy: MSE"] and titles(panel.output(right)) == ["Accuracy: R2"]
    bars = panel.output(left).figures[0].axes[0].patches
    assert len(bars) == 4  # train and test of two models
    assert panel.errors == [] and panel.top.empty


def test_second_click_clears_and_replaces(panel, experiment, fake):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    card = p.rival_panel()
    m1, m2, m3 = panel.find(card, widgets.Dropdown)
    panel.set(m1, "A")
    panel.set(m2, "B")
    button = panel.find_one(card, widgets.Button)
    panel.click(button)
    rec = panel.output(card.children[2])
    first_tabs = rec.objects[-1]
    panel.set(m1, "Select Model")
    panel.set(m3, "C")
    panel.click(button)
    assert [i.kind for i in rec.history].count("clear") == 2
    assert len(rec.objects) == 2 and rec.objects[-1] is not first_tabs
    assert (p.model1, p.model2, p.model3) == ("Select Model", "B", "C")
    assert p.reg_model_list == ["B", "C"] and p.feature_lis == experiment.registered_pipeline["B"].get_feature_names()
    inits = [kw["model"] for _, name, _, kw in fake if name == "__init__"]
    assert inits == [["A", "B"], ["B", "C"]]


def test_high_code_panel(panel, experiment, calls):  # noqa: F811
    p = rp.ModelRivalPanel(experiment, platform="colab")
    assert p.compare_high_code_panel() is None and p.compare_high_code_panel("B") is None
    assert calls.apis() == [] and "reg_model_list" not in vars(p)

    card = p.compare_high_code_panel("B", model3="B")  # the same model twice is compared once
    assert type(card) is widgets.VBox and card._dom_classes == ("card",)
    (out,) = card.children
    assert (p.model1, p.model2, p.model3) == ("B", "Select Model", "B")
    assert p.reg_model_list == ["B", "B"] and p.compare_api.model_names == ["B"]
    progress, tabs = panel.output(out).objects
    view = panel.output(tabs.children[1]).objects[0].children[0]
    left, right = check_result_row(view.children[1], "36%", "18%")
    assert len(panel.output(left).figures) == 1

    # a name that differs from the placeholder only in case counts as chosen (and is refused)
    p2 = rp.ModelRivalPanel(experiment)
    calls.clear()
    with pytest.raises(ValueError, match="Unknown model 'select model'"):
        p2.compare_high_code_panel("A", "select model")
    assert calls[0][3]["model"] == ["A", "select model"] and "reg_model_list" not in vars(p2)


@pytest.fixture
def with_inactive(monkeypatch, experiment):
    """The experiment with one more registered model, D, that uses the inactive feature s6."""
    ds = experiment.data
    x = np.column_stack([ds.train_x[:, ds.active_feature.index("age")], ds.train_x[:, 0]])
    pipe = experiment.make_pipeline(LinearRegression().fit(x, ds.train_y), feature_names=["age", "s6"])
    monkeypatch.setitem(experiment.registered_pipeline, "D", pipe)
    return experiment


@pytest.mark.parametrize("names, error, text", [
    (("a", "B"), KeyError, "Unknown model 'a': choose among the registered models 'A', 'B', 'C', 'D'"),
    (("A", "b"), ValueError, "Unknown model 'b'"),  # refused by the front end
    (("A", "D"), ValueError, "not active"),          # a view fails: D uses an inactive feature
])
def test_failed_comparison_leaves_the_panel_as_it_was(panel_any, with_inactive, names, error, text):  # noqa: F811
    p = rp.ModelRivalPanel(with_inactive)
    p.compare_high_code_panel("A", "B")
    before = dict(vars(p))
    if panel_any.kernel:
        card = p.compare_high_code_panel(*names)
        rec = panel_any.output(card.children[0])
        (err,) = rec.shown_errors
        assert isinstance(err, error) and text in str(err)
    else:
        with pytest.raises(error, match=text):
            p.compare_high_code_panel(*names)
    assert vars(p) == before and p.compare_api is before["compare_api"]
    p.accuracy_static_panel()  # the one-shot views still compare the earlier choice
    assert p.compare_api.model_names == ["A", "B"]


def progress_areas(harness, rec):
    """The bar's and the caption's records in the progress row shown in an area."""
    row = rec.objects[0]
    bar_out, _, caption_out = row.children[1].children
    return harness.output(bar_out), harness.output(caption_out)


def test_error_in_a_view_clears_progress_and_is_shown(panel_any, with_inactive):  # noqa: F811
    p = rp.ModelRivalPanel(with_inactive)
    card = p.rival_panel()
    m1, m2, _ = panel_any.find(card, widgets.Dropdown)
    panel_any.set(m1, "A")
    panel_any.set(m2, "D")
    button = panel_any.find_one(card, widgets.Button)
    if panel_any.kernel:
        panel_any.click(button)
    else:
        with pytest.raises(ValueError, match="not active"):
            panel_any.click(button)
    rec = panel_any.output(card.children[2])
    bar, caption = progress_areas(panel_any, rec)
    assert bar.empty and caption.empty and bar.clears and caption.clears
    if panel_any.kernel:
        (err,) = rec.shown_errors
        assert "not active" in str(err)
    assert panel_any.top.empty and "reg_model_list" not in vars(p) and (p.model1, p.model2) == ("", "")


# --------------------------------------------------------------------------------------------
# Tabs


def test_tabs_progress_and_switching(panel, experiment, calls):  # noqa: F811
    p = chosen(rp.ModelRivalPanel(experiment), ["B", "C"], experiment.registered_pipeline["B"].get_feature_names())
    seen = []

    def progress_now(name):
        if not panel.top.objects:
            return
        row = panel.top.objects[0]
        bar_out, _, caption_out = row.children[1].children
        bar = panel.output(bar_out).objects
        caption = [w.value for w in panel.output(caption_out).objects]
        seen.append((name, bar[0].value if bar else None, caption))

    calls.hooks.append(progress_now)
    container = p.compare_all_panel()

    # progress: the row is displayed first, then each view is captioned while the bar counts finished views
    firsts = {}
    for name, value, caption in seen:
        firsts.setdefault(name, (value, caption))
    assert firsts["accuracy"] == (0, ["<p>Calculating Accuracy..</p>"])
    assert firsts["reliability"] == (1, ["<p>Calculating Reliability..</p>"])
    assert firsts["robustness"] == (2, ["<p>Calculating Robustness..</p>"])
    assert firsts["resilience"] == (3, ["<p>Calculating Resilience..</p>"])
    (row,) = panel.top.objects
    assert type(row) is widgets.VBox
    top_gap, bar_row = row.children
    assert top_gap.layout.height == "5px" and layout_of(bar_row) == {"align_items": "center"}
    bar_out, gap, caption_out = bar_row.children
    assert gap.layout.width == "5px"
    assert panel.output(bar_out).empty and panel.output(caption_out).empty  # cleared at the end
    (bar,) = [i.obj for i in panel.output(bar_out).history if i.kind == "display"]
    assert type(bar) is widgets.IntProgress
    assert (bar.min, bar.max, bar.value, bar.description) == (0, 4, 4, "Computing comparative statistics:")
    assert bar.style.description_width == "initial"

    # the views are not shown while built; the accuracy tab is shown at once
    assert [name for name, _ in calls.drawing()] == [
        "accuracy", "accuracy_plot", "accuracy_plot", "reliability", "reliability_coverage", "reliability_bandwidth",
        "robustness", "robustness_perf", "robustness_perf_worst", "resilience", "resilience_perf", "resilience_psi"]
    toggle, inter_out = container.children
    assert type(container) is widgets.VBox and container._dom_classes == ()
    assert type(toggle) is widgets.ToggleButtons and toggle.options == tuple(TABS)
    assert (toggle.value, toggle.description, toggle.button_style, toggle.disabled) == ("Accuracy", "", "", False)
    shown = {}
    calls.clear()
    for tab in ["Accuracy", "Robustness", "Reliability", "Resilience", "Robustness"]:
        panel.set(toggle, tab)
        (box,) = panel.output(inter_out).objects
        assert box._dom_classes == ("inner-padding",)
        shown.setdefault(tab, box.children[0])
        assert box.children[0] is shown[tab]
    assert calls.drawing() == []  # switching tabs computes nothing
    rob = shown["Robustness"]
    assert [type(c) for c in rob.children] == [widgets.HBox, widgets.Box, widgets.HBox]
    left, right = check_result_row(rob.children[2], "45%", "1%")
    assert len(panel.output(left).figures) == 1 and len(panel.output(right).figures) == 1


def test_tabs_twice_and_without_a_choice(panel, experiment, fake):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    with pytest.raises(AttributeError, match="reg_model_list"):
        p.compare_all_panel()
    bar, caption = progress_areas(panel, panel.top)
    assert bar.empty and caption.empty and "compare_api" not in vars(p)

    chosen(p, ["A", "B", "C"])
    p.compare_all_panel()
    first = p.compare_api
    p.compare_all_panel()
    assert p.compare_api is not first
    starts = [i for i, (_, name, _, _) in enumerate(fake) if name == "__init__"]
    assert [fake[i][3]["model"] for i in starts] == [["A", "B", "C"]] * 2
    second = fake[starts[1]:]
    assert second[0][0] is p.compare_api and len(second) == 13
    assert all(api is p.compare_api for api, _, _, _ in second)


# --------------------------------------------------------------------------------------------
# What every view shares


@pytest.mark.parametrize("stored", [("A", "", ""), ("Select Model", "B", "C"), ("A", "Select Model", "A")])
@pytest.mark.parametrize("view, args", [
    ("accuracy_static_panel", ()), ("robustness_static_panel", ("All Features", 0.01, 0.1)),
    ("reliability_static_panel", (0.1,)), ("resilience_static_panel", ("None", 0.1)),
])
def test_one_shot_views_compare_only_chosen_names(panel, fake, stored, view, args):  # noqa: F811
    p = rp.ModelRivalPanel(fake_experiment(), *stored)
    getattr(p, view)(*args)
    ((api, _, _, kw),) = [c for c in fake if c[1] == "__init__"]
    assert kw["model"] == [n for n in stored if n not in ("", "Select Model")] and p.compare_api is api


class ScriptedAPI:
    """A front end whose charts are one printed line each; it refuses (ValueError) or fails
    (RuntimeError) a test call whose first argument is `bad`."""

    TESTS = ("robustness", "reliability", "resilience")

    def __init__(self, bad, error):
        self.bad, self.error, self.calls = bad, error, []

    def __getattr__(self, name):
        if name.startswith("__"):
            raise AttributeError(name)

        def call(*args):
            self.calls.append(name)
            if name in self.TESTS:
                if args[0] == self.bad:
                    raise self.error("cannot use %r" % (args[0],))
            else:
                print("chart", name, *args)
        return call


LIVE = [  # builder, (position of the control, value making the test call fail, what it passes), ratio control
    ("robustness_panel", (1, "bmi", ["bmi"]), 7),
    ("reliability_panel", (1, 1, 0), None),
    ("resilience_panel", (2, "bmi", "bmi"), 6),
]


@pytest.mark.parametrize("error", [ValueError, RuntimeError], ids=["refused", "failed"])
@pytest.mark.parametrize("builder, control, ratio_at", LIVE, ids=[v[0] for v in LIVE])
def test_live_view_failed_test_call_leaves_no_stale_chart(panel_any, builder, control, ratio_at, error):  # noqa: F811
    at, value, bad = control
    api = ScriptedAPI(bad, error)
    p = chosen(with_api(rp.ModelRivalPanel(fake_experiment(["age", "bmi"])), api), ["A", "B"], ["age", "bmi"])
    view = getattr(p, builder)()
    left, right = check_result_row(view.children[2], "45%", "1%")
    controls = controls_of(view)
    assert panel_any.output(left).text and panel_any.output(right).text.startswith("chart")
    api.calls.clear()
    if error is RuntimeError and not panel_any.kernel:
        with pytest.raises(RuntimeError, match="cannot use"):
            panel_any.set(controls[at], value)
        return
    panel_any.set(controls[at], value)
    rec = panel_any.output(left)
    if error is ValueError:  # one message, no traceback
        (note,) = notes(rec)
        assert note.startswith("cannot use") and rec.shown_errors == [] and panel_any.errors == []
    else:  # the notebook shows the error in the area of the failed call
        (err,) = rec.shown_errors
        assert isinstance(err, RuntimeError)
    assert rec.text == "" and panel_any.output(right).empty
    if ratio_at is not None:  # a new ratio draws nothing from the earlier result either
        panel_any.set(controls[ratio_at], controls[ratio_at].options[4])
        assert panel_any.output(right).empty
    assert api.calls == [builder.split("_")[0]] and panel_any.top.empty


def notes(record):
    """The texts of the notifications shown in an area."""
    return [html.unescape(re.sub("<[^>]*>", "", w.value)) for w in record.objects
            if "tx-notification-box" in getattr(w, "_dom_classes", ())]


# --------------------------------------------------------------------------------------------
# Accuracy view


@pytest.mark.parametrize("platform, sizes", [("jupyter", ("45%", "1%")), ("colab", ("36%", "18%"))])
def test_accuracy_views(panel, experiment, calls, platform, sizes):  # noqa: F811
    p = rp.ModelRivalPanel(experiment, "B", "C", platform=platform)
    with pytest.raises(AttributeError, match="compare_api"):
        p.accuracy_panel()
    view = p.accuracy_static_panel()
    (api,) = calls.apis()
    assert calls[0][3] == {"experiment": experiment, "model": ["B", "C"]}
    assert p.compare_api is api and api.model_names == ["B", "C"]
    assert calls.drawing() == [("accuracy", ()), ("accuracy_plot", ("MSE",)), ("accuracy_plot", ("R2",))]
    assert type(view) is widgets.VBox and view._dom_classes == ("fix-img",) and layout_of(view) == {"width": "100%"}
    top, row = view.children
    assert top.layout.height == "5px" and row._dom_classes == ()
    left, right = check_result_row(row, *sizes)
    assert titles(panel.output(left)) == ["Accuracy: MSE"] and titles(panel.output(right)) == ["Accuracy: R2"]
    assert panel.top.figures == [] and panel.errors == []

    calls.clear()
    again = p.accuracy_panel()  # the tab builder uses the one-shot view's front end
    assert again is not view and calls.apis() == []
    assert [a for a, name, _, _ in calls] == [api] * 3
    assert titles(panel.output(left)) == ["Accuracy: MSE"]  # the first view keeps its charts


def test_accuracy_left_chart_failure_is_shown_and_building_goes_on(panel_kernel, fake):  # noqa: F811
    p = rp.ModelRivalPanel(fake_experiment())

    class Broken:
        def accuracy(self):
            self.accuracy_obj = SimpleNamespace(metric2="M2")  # no metric1

        def accuracy_plot(self, metric):
            fake.append((self, "accuracy_plot", (metric,), {}))

    p.compare_api = Broken()
    view = p.accuracy_panel()
    left, right = check_result_row(view.children[1], "45%", "1%")
    assert isinstance(panel_kernel.output(left).shown_errors[0], AttributeError)
    assert names_of(fake) == [("accuracy_plot", ("M2",))]


# --------------------------------------------------------------------------------------------
# Robustness view


def test_robustness_live_view(panel, experiment, fake):  # noqa: F811
    p = with_api(rp.ModelRivalPanel(experiment), FakeAPI())
    del fake[:]
    view = p.robustness_panel()
    assert names_of(fake) == [("robustness", ("All Features", 0.01)), ("robustness_perf", ()),
                              ("robustness_perf_worst", (0.1,))]
    assert type(fake[0][2][1]) is float and type(fake[2][2][0]) is np.float64

    assert type(view) is widgets.VBox and layout_of(view) == {"width": "100%"} and view._dom_classes == ()
    controls, gap, result = view.children
    assert gap.layout.height == "10px" and result._dom_classes == ("fix-img",)
    check_result_row(result, "45%", "1%")
    kids = controls_of(view)
    # the row wraps in a narrow window; each caption stays on one line beside its control
    assert type(controls) is widgets.HBox and layout_of(controls) == {"flex_flow": "row wrap", "align_items": "center"}
    pairs = [k for k in controls.children if type(k) is widgets.HBox]
    assert [layout_of(pair) for pair in pairs] == [{"align_items": "center"}] * 3
    assert [layout_of(pair.children[0]) for pair in pairs] == [{"flex": "0 0 auto"}] * 3
    assert [k.value for k in kids if type(k) is widgets.HTML] == ["Perturb:", "Noise Step:", "Worst Sample Ratio:"]
    assert [k.layout.width for k in kids if "tx-margin-right" in k._dom_classes] == ["10px", "10px"]
    feature, step, ratio = kids[1], kids[4], kids[7]
    assert feature.options == ("All Features", "age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5")
    assert p.numer_feature_lis == list(feature.options[1:])
    assert (step.value, step.min, step.max, step.step) == (0.01, 0, 100, 0.01)
    assert len(ratio.options) == 9 and all(type(r) is np.float64 for r in ratio.options)
    assert list(ratio.options) == [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]
    assert ratio.options[2] == 0.3 and 1.0 not in ratio.options
    # wide enough for "All Features" and most names, for the step and for a ratio
    for w, width in [(feature, "160px"), (step, "90px"), (ratio, "70px")]:
        assert (w.description, w.disabled, w.style.description_width, layout_of(w)) == ("", False, "initial",
                                                                                        {"width": width})

    del fake[:]
    panel.set(feature, "bmi")
    assert names_of(fake) == [("robustness", (["bmi"], 0.01)), ("robustness_perf", ()),
                              ("robustness_perf_worst", (0.1,))]
    del fake[:]
    panel.set(ratio, ratio.options[4])
    assert names_of(fake) == [("robustness_perf_worst", (0.5,))]
    del fake[:]
    panel.set(step, 250)
    panel.set(step, 0)
    panel.set(feature, "All Features")
    assert [args for name, args in names_of(fake) if name == "robustness"] == [
        (["bmi"], 100.0), (["bmi"], 0.0), ("All Features", 0.0)]
    assert names_of(fake)[-1] == ("robustness_perf_worst", (0.5,))


def test_robustness_charts_and_one_shot(panel, experiment, calls):  # noqa: F811
    p = chosen(rp.ModelRivalPanel(experiment, "A", "B", "Select Model"), ["A", "C"])
    p.compare_api = ca.CompareAPI(experiment=experiment, model=["A", "C"])
    live = p.robustness_panel()
    left, right = check_result_row(live.children[2], "45%", "1%")
    assert titles(panel.output(left)) == ["Model Performance: Perturb on All Features"]
    assert titles(panel.output(right)) == ["10%-Worst Sample Performance"]
    (fig,) = panel.output(left).figures
    assert [t.get_text() for t in fig.axes[0].get_legend().get_texts()] == ["A", "C"]

    one = p.robustness_static_panel("bmi", 0.05, 0.3)
    (api,) = calls.apis()
    assert p.compare_api is api and api.model_names == ["A", "B"]
    assert calls[0][3]["model"] == ["A", "B"]
    assert calls.drawing() == [("robustness", (["bmi"], 0.05)), ("robustness_perf", ()),
                               ("robustness_perf_worst", (0.3,))]
    assert type(one) is widgets.VBox and len(one.children) == 1 and layout_of(one) == {"width": "100%"}
    (row,) = one.children
    assert row._dom_classes == ("fix-img",)
    l2, r2 = check_result_row(row, "45%", "1%")
    assert titles(panel.output(l2)) == ['Model Performance: Perturb on "bmi"']
    assert titles(panel.output(r2)) == ["30%-Worst Sample Performance"]

    # the live view built before keeps drawing through its own front end
    calls.clear()
    ratio = controls_of(live)[7]
    panel.set(ratio, ratio.options[1])
    assert calls == [] and p.compare_api is api
    (fig,) = panel.output(right).figures
    assert fig.axes[0].get_title() == "20%-Worst Sample Performance"
    assert [t.get_text() for t in fig.axes[0].get_legend().get_texts()] == ["A", "C"]


@pytest.mark.parametrize("feature, passed", [
    ("bmi", ["bmi"]), (np.str_("bmi"), ["bmi"]), ("All Features", "All Features"), (7, [7]),
    (["bmi", "bp"], ["bmi", "bp"]), (("bp",), ["bp"]), ({"bmi"}, ["bmi"]), (pd.Index(["bmi", "bp"]), ["bmi", "bp"]),
    (np.array(["bmi"]), ["bmi"]), (iter(["bp", "bmi"]), ["bp", "bmi"]), ([], []), (["All Features"], ["All Features"]),
], ids=["name", "numpy name", "all", "non-string name", "list", "tuple", "set", "Index", "array", "iterator",
        "empty", "the word in a list"])
def test_one_shot_robustness_reads_an_iterable_of_names(panel, fake, feature, passed):  # noqa: F811
    rp.ModelRivalPanel(fake_experiment(), "A", "B").robustness_static_panel(feature, 0.02, 0.3)
    ((name, (features, step)),) = names_of(fake)[:1]
    assert (name, features, step) == ("robustness", passed, 0.02) and type(features) is type(passed)


@pytest.mark.parametrize("feature, title", [
    (pd.Index(["bmi"]), '"bmi"'), (np.array(["bmi"]), '"bmi"'), ({"bmi", "bp"}, "Multi Features"),
    (("bp",), '"bp"'), ("s5", '"s5"'),
])
def test_one_shot_robustness_of_names_in_any_iterable(panel_any, experiment, feature, title):  # noqa: F811
    p = rp.ModelRivalPanel(experiment, "B", "C")
    left, right = check_result_row(p.robustness_static_panel(feature, 0.05, 0.2).children[0], "45%", "1%")
    assert titles(panel_any.output(left)) == ["Model Performance: Perturb on %s" % title]
    assert titles(panel_any.output(right)) == ["20%-Worst Sample Performance"]
    assert panel_any.errors == [] and panel_any.top.empty


def test_robustness_one_shot_errors_reach_the_caller(panel_kernel, experiment):  # noqa: F811
    p = rp.ModelRivalPanel(experiment, "A", "C")
    with pytest.raises(ValueError, match="Cannot perturb"):
        p.robustness_static_panel("nope", 0.01, 0.1)
    assert "compare_api" not in vars(p)  # stored only once its test has run
    p.robustness_static_panel("bmi", 0.01, 0.1)
    before = p.compare_api
    p.model1 = p.model2 = ""
    with pytest.raises(ValueError, match="No model to compare"):
        p.robustness_static_panel("All Features", 0.01, 0.1)
    assert p.compare_api is before


# --------------------------------------------------------------------------------------------
# Reliability view


def test_reliability_live_view(panel, experiment, fake):  # noqa: F811
    p = with_api(rp.ModelRivalPanel(experiment, platform="colab"), FakeAPI())
    del fake[:]
    view = p.reliability_panel()
    assert names_of(fake) == [("reliability", (1 - 0.9,)), ("reliability_coverage", ()),
                              ("reliability_bandwidth", ())]
    level = fake[0][2][0]
    assert level == 1 - 0.9 and level != 0.1 and level < 0.1
    assert type(view) is widgets.VBox and view._dom_classes == ("fix-img",) and layout_of(view) == {"width": "100%"}
    controls, gap, row = view.children
    assert gap.layout.height == "10px" and layout_of(controls) == {"width": "40%", "min_width": "300px"}
    label, sig = controls.children
    assert type(label) is widgets.HTML and label.value == "Expected Coverage (1-alpha):"
    assert layout_of(label) == {"flex": "0 0 auto"}  # the caption keeps its one line beside the box
    assert type(sig) is widgets.BoundedFloatText
    assert (sig.value, sig.min, sig.max, sig.step, sig.disabled) == (0.9, 0, 1, 0.01, False)
    assert sig.style.description_width == "initial" and layout_of(sig) == {"width": "40%"} and sig.description == ""
    check_result_row(row, "36%", "18%")

    for value, expected in [(1, 0.0), (0, 1.0), (0.75, 1 - 0.75)]:
        del fake[:]
        panel.set(sig, value)
        assert names_of(fake) == [("reliability", (expected,)), ("reliability_coverage", ()),
                                  ("reliability_bandwidth", ())]


def test_reliability_charts_and_one_shot(panel_kernel, experiment, calls):  # noqa: F811
    p = rp.ModelRivalPanel(experiment, "B", "C")
    one = p.reliability_static_panel(0.2)
    assert calls.drawing() == [("reliability", (0.2,)), ("reliability_coverage", ()), ("reliability_bandwidth", ())]
    assert calls[0][3]["model"] == ["B", "C"]
    assert type(one) is widgets.VBox and one._dom_classes == ("fix-img",) and len(one.children) == 1
    left, right = check_result_row(one.children[0], "45%", "1%")
    assert titles(panel_kernel.output(left)) == ["Coverage (expected 0.8)"]
    assert titles(panel_kernel.output(right)) == ["Bandwidth (alpha = 0.2)"]
    ax = panel_kernel.output(left).figures[0].axes[0]
    table = p.compare_api.reliability_obj.table
    assert [b.get_height() for b in ax.patches] == pytest.approx(list(table["Coverage"]))
    assert ax.get_lines()[0].get_ydata()[0] == pytest.approx(0.8)


def test_reliability_refused_level_clears_both_charts(panel_any, experiment):  # noqa: F811
    p = with_api(rp.ModelRivalPanel(experiment), ca.CompareAPI(experiment=experiment, model=["B", "C"]))
    live = p.reliability_panel()
    left, right = check_result_row(live.children[2], "45%", "1%")
    assert titles(panel_any.output(right)) == ["Bandwidth (alpha = 0.1)"]
    coverage = live.children[0].children[1]
    panel_any.set(coverage, 1)  # level 0 is refused
    (note,) = notes(panel_any.output(left))
    assert "alpha = 0" in note and "strictly between 0 and 1" in note
    assert panel_any.output(left).figures == [] and panel_any.output(right).empty
    assert panel_any.errors == [] and panel_any.top.empty
    panel_any.set(coverage, 0.8)
    assert titles(panel_any.output(left)) == ["Coverage (expected 0.8)"]
    assert titles(panel_any.output(right)) == ["Bandwidth (alpha = 0.2)"] and notes(panel_any.output(left)) == []


# --------------------------------------------------------------------------------------------
# Resilience view


def test_resilience_live_view(panel, experiment, fake):  # noqa: F811
    p = chosen(with_api(rp.ModelRivalPanel(experiment), FakeAPI()), ["A", "B"])
    del fake[:]
    view = p.resilience_panel()
    assert names_of(fake) == [("resilience", ("None",)), ("resilience_perf", ()), ("resilience_psi", (0.1,))]
    assert type(view) is widgets.VBox and view._dom_classes == () and layout_of(view) == {"width": "100%"}
    controls, gap, row = view.children
    assert gap.layout.height == "10px" and row._dom_classes == ("fix-img",)
    check_result_row(row, "45%", "1%")
    kids = controls_of(view)
    assert layout_of(controls) == {"flex_flow": "row wrap", "align_items": "center"}
    pairs = [k for k in controls.children if type(k) is widgets.HBox]
    assert [len(pair.children) for pair in pairs] == [3, 3]  # caption, gap, control
    assert [layout_of(pair.children[0]) for pair in pairs] == [{"flex": "0 0 auto"}] * 2
    assert [k.value for k in kids if type(k) is widgets.HTML] == ["Immutable Feature:", "Worst Sample Ratio:"]
    assert [k.layout.width for k in kids if "tx-margin-right" in k._dom_classes] == ["5px", "5px", "10px"]
    feature, ratio = kids[2], kids[6]
    assert feature.options == ("None", "age", "bmi", "bp") and p.feature_lis == ["age", "bmi", "bp"]
    assert (feature.style.description_width, layout_of(feature)) == ("initial", {"width": "160px"})
    assert list(ratio.options) == [0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9] and ratio.value == 0.1
    assert ratio.options[2] == 0.3 and layout_of(ratio) == {"width": "70px"}

    del fake[:]
    panel.set(ratio, ratio.options[2])
    assert names_of(fake) == [("resilience_psi", (0.3,))]
    del fake[:]
    panel.set(feature, "bmi")
    assert names_of(fake) == [("resilience", ("bmi",)), ("resilience_perf", ()), ("resilience_psi", (0.3,))]

    p.feature_lis = []
    assert controls_of(p.resilience_panel())[2].options == ("None",)
    p.feature_lis = ("age",)
    with pytest.raises(TypeError):
        p.resilience_panel()
    del p.feature_lis
    with pytest.raises(AttributeError, match="feature_lis"):
        p.resilience_panel()


def test_resilience_charts_and_one_shot(panel, experiment, calls):  # noqa: F811
    p = chosen(rp.ModelRivalPanel(experiment, "A", "C", "Select Model"), ["A", "C"])
    p.compare_all_panel()
    tabs_api = p.compare_api
    live = p.resilience_panel()
    left, right = check_result_row(live.children[2], "45%", "1%")
    assert titles(panel.output(left)) == ["Worst Sample Performance"]
    assert titles(panel.output(right)) == ["PSI: worst 10% against the rest"]

    one = p.resilience_static_panel("bmi", 0.2)
    api = p.compare_api
    assert api is not tabs_api and calls[-4][3]["model"] == ["A", "C"]
    assert [(n, a) for _, n, a, _ in calls[-3:]] == [("resilience", ("bmi",)), ("resilience_perf", ()),
                                                    ("resilience_psi", (0.2,))]
    assert type(one) is widgets.VBox and len(one.children) == 1 and one._dom_classes == ()
    l2, r2 = check_result_row(one.children[0], "45%", "1%")
    assert titles(panel.output(l2)) == ['Worst Sample Performance (immune feature "bmi")']
    assert titles(panel.output(r2)) == ["PSI: worst 20% against the rest"]

    calls.clear()  # the live view keeps its own copy of the tabs' front end: their models, its own results
    ratio = controls_of(live)[6]
    panel.set(ratio, ratio.options[3])
    ((own, name, args, _),) = calls
    assert (name, args) == ("resilience_psi", (0.4,)) and own not in (tabs_api, api)
    assert own.pipelines == tabs_api.pipelines and own.resilience_obj is not tabs_api.resilience_obj
    assert titles(panel.output(right)) == ["PSI: worst 40% against the rest"]
    assert panel.output(left).figures and titles(panel.output(left)) == ["Worst Sample Performance"]


def test_resilience_feature_another_model_lacks_is_refused(panel_any, experiment):  # noqa: F811
    names = experiment.registered_pipeline["C"].get_feature_names()
    p = chosen(rp.ModelRivalPanel(experiment), ["C", "A"], names)
    p.compare_api = ca.CompareAPI(experiment=experiment, model=["C", "A"])
    live = p.resilience_panel()
    left, right = check_result_row(live.children[2], "45%", "1%")
    feature, ratio = controls_of(live)[2], controls_of(live)[6]
    panel_any.set(feature, "s5")  # A uses age, bmi and bp only
    (note,) = notes(panel_any.output(left))
    assert "Model 'A' does not use the feature 's5'" in note
    assert panel_any.output(left).figures == [] and panel_any.output(right).empty
    panel_any.set(ratio, ratio.options[2])  # no PSI chart of an earlier feature either
    assert panel_any.output(right).empty
    panel_any.set(feature, "bmi")
    assert titles(panel_any.output(right)) == ["PSI: worst 30% against the rest"]
    assert titles(panel_any.output(left)) == ['Worst Sample Performance (immune feature "bmi")']
    assert panel_any.errors == [] and panel_any.top.empty


# --------------------------------------------------------------------------------------------
# What each view draws from: its own models and its own last test


def chart_data(fig):
    """What a chart shows, in data coordinates: its bars and boxes, lines and tick labels."""
    out = []
    for ax in fig.axes:
        out.append([p.get_patch_transform().transform(p.get_path().vertices).round(9).tolist() for p in ax.patches])
        out.append([line.get_xydata().round(9).tolist() for line in ax.get_lines()])
        out.append([t.get_text() for t in ax.get_yticklabels() + ax.get_xticklabels()])
    return out


def reference_chart(harness, api, test, args, chart, chart_args):
    """The chart that a front end draws after the given test."""
    out = widgets.Output()
    with out:
        getattr(api, test)(*args)
        getattr(api, chart)(*chart_args)
    (fig,) = harness.output(out).figures
    return chart_data(fig)


@pytest.fixture
def register_again(experiment, monkeypatch):
    """Register a depth-1 tree as "A" (put back after the test)."""
    ds = experiment.data

    def register():
        tree = DecisionTreeRegressor(max_depth=1, random_state=0).fit(ds.train_x, ds.train_y)
        monkeypatch.setitem(experiment.registered_pipeline, "A", experiment.make_pipeline(tree))
    return register


TABS_AFTER = [  # tab, (position of the control, new value), the front end's test and chart of the right-hand area
    ("Reliability", (1, 0.8), ("reliability", (1 - 0.8,)), ("reliability_bandwidth", ())),
    ("Robustness", (1, "bmi"), ("robustness", (["bmi"], 0.01)), ("robustness_perf_worst", (0.1,))),
    ("Resilience", (2, "bmi"), ("resilience", ("bmi",)), ("resilience_psi", (0.1,))),
]


@pytest.mark.parametrize("tab, control, test, chart", TABS_AFTER, ids=[t[0] for t in TABS_AFTER])
def test_a_card_keeps_its_models_after_a_name_is_registered_again(
        panel_any, experiment, register_again, tab, control, test, chart):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    card = p.compare_high_code_panel("A", "C")
    before = ca.CompareAPI(experiment=experiment, model=["A", "C"])  # the models of the card
    register_again()
    now = ca.CompareAPI(experiment=experiment, model=["A", "C"])
    toggle, inter_out = panel_any.output(card.children[0]).objects[-1].children
    panel_any.set(toggle, tab)
    view = panel_any.output(inter_out).objects[0].children[0]
    _, right = check_result_row(view.children[2], "45%", "1%")
    at, value = control
    panel_any.set(controls_of(view)[at], value)
    (fig,) = panel_any.output(right).figures
    assert chart_data(fig) == reference_chart(panel_any, before, *test, *chart)
    assert chart_data(fig) != reference_chart(panel_any, now, *test, *chart)
    panel_any.set(toggle, "Accuracy")  # and the accuracy tab shows the same models' scores
    acc = panel_any.output(inter_out).objects[0].children[0]
    left, _ = check_result_row(acc.children[1], "45%", "1%")
    assert chart_data(panel_any.output(left).figures[0]) == reference_chart(panel_any, before, "accuracy", (),
                                                                             "accuracy_plot", ("MSE",))
    assert panel_any.errors == [] and panel_any.top.empty


LIVE_KINDS = [  # builder, (position of the control, value) set in the second view, ratio position, default test
    ("resilience_panel", (2, "bmi"), 6, ("resilience", ("None",)), "resilience_psi"),
    ("robustness_panel", (1, "bmi"), 7, ("robustness", ("All Features", 0.01)), "robustness_perf_worst"),
]


@pytest.mark.parametrize("builder, control, ratio_at, test, chart", LIVE_KINDS, ids=[k[0] for k in LIVE_KINDS])
def test_live_views_of_one_kind_keep_their_own_test(
        panel_any, experiment, builder, control, ratio_at, test, chart):  # noqa: F811
    p = rp.ModelRivalPanel(experiment)
    p.compare_high_code_panel("A", "C")
    tabs_api = p.compare_api
    v1, v2 = getattr(p, builder)(), getattr(p, builder)()
    at, value = control
    panel_any.set(controls_of(v2)[at], value)  # a test of the second view only
    ratio = controls_of(v1)[ratio_at]
    panel_any.set(ratio, ratio.options[1])  # the first view redraws from its own last test
    _, right1 = check_result_row(v1.children[2], "45%", "1%")
    _, right2 = check_result_row(v2.children[2], "45%", "1%")
    ref = ca.CompareAPI(experiment=experiment, model=["A", "C"])
    (fig,) = panel_any.output(right1).figures
    assert chart_data(fig) == reference_chart(panel_any, ref, *test, chart, (ratio.options[1],))
    assert controls_of(v1)[at].value == test[1][0]
    (fig2,) = panel_any.output(right2).figures
    assert chart_data(fig2) != chart_data(fig)
    assert p.compare_api is tabs_api and panel_any.errors == [] and panel_any.top.empty


def test_live_view_built_before_any_comparison_has_a_front_end_of_its_own(panel_any, experiment):  # noqa: F811
    p = chosen(rp.ModelRivalPanel(experiment, "A", "Select Model", "C"), ["A", "C"])
    view = p.resilience_panel()
    assert "compare_api" not in vars(p)
    p.compare_high_code_panel("B", "C")  # a later comparison of other models
    ratio = controls_of(view)[6]
    panel_any.set(ratio, ratio.options[2])
    _, right = check_result_row(view.children[2], "45%", "1%")
    (fig,) = panel_any.output(right).figures
    assert [t.get_text() for t in fig.axes[0].get_legend().get_texts()] == ["A", "C"]
    assert fig.axes[0].get_title() == "PSI: worst 30% against the rest"
    assert panel_any.errors == [] and panel_any.top.empty

    empty = chosen(rp.ModelRivalPanel(experiment), ["A", "C"])
    for builder in ("robustness_panel", "reliability_panel", "resilience_panel"):
        with pytest.raises(ValueError, match="No model to compare"):  # no stored name to compare
            getattr(empty, builder)()
    assert "compare_api" not in vars(empty)
