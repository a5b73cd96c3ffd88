"""Tuning dashboard ModelTuningPanel (tarvex.dashboard.fitbench) and the experiment's tuning
operations tune_all / refit_tuned, driven through the real widgets."""
import inspect
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_diabetes, load_iris
from threadpoolctl import threadpool_limits

import tarvex.dashboard.fitbench as fb
from tarvex.automl.random_search import RandomSearch
from tarvex.automl.tpe import TPE
from tarvex.data.dataset import DataSet
from tarvex.experiment import Experiment
from tarvex.models import make_model

REG_METRICS = ["MSE", "MAE", "RMSE", "R2"]
GAM_MAIN = "[20, ]; [40, 40]; [100, 100]"
GAM_INTER = "[20, ]; [40, 40]"


@pytest.fixture(autouse=True)
def _one_thread():
    # the boosted-tree stand-in runs OpenMP threads, which crawl on a loaded machine
    with threadpool_limits(1):
        yield


# ---------------------------------------------------------------------------------------------
# Stand-ins for the experiment: estimators known only by their class name, and an experiment
# that records what the dashboard asks of it.


def estimator_of(class_name, base=object):
    return type(class_name, (base,), {})()


class FakeExperiment:
    def __init__(self, models, board_index=(7, 3, 0)):
        self.custom_model_dict = {name: {"pipeline": types.SimpleNamespace(estimator=estimator_of(cls))}
                                  for name, cls in models.items()}
        self.board_index = list(board_index)
        self.tune_calls = []
        self.refits = []
        self.registered = []
        self.fail = {}  # method name -> the error it raises

    def _maybe_fail(self, step):
        if step in self.fail:
            raise self.fail[step]

    def tune_all(self, **kw):
        self.tune_calls.append(kw)
        self._maybe_fail("tune_all")
        df = pd.DataFrame({"MSE": np.arange(len(self.board_index), dtype=float)}, index=self.board_index)
        params = {i: {"trial": i} for i in self.board_index}
        return df, params

    def refit_tuned(self, model_name, params):
        self._maybe_fail("refit_tuned")
        refit = ("refit", model_name, params)
        self.refits.append(refit)
        return refit

    def register_model(self, model, name=None, mlflow_flag=None):
        self._maybe_fail("register_model")
        self.registered.append((model, name, mlflow_flag))


MODELS = {"gam": "GAMINetRegressor", "gamc": "GAMINetClassifier", "ebm": "ExplainableBoostingRegressor",
          "ebmc": "ExplainableBoostingClassifier", "dnn": "ReluDNNRegressor", "dnnc": "ReluDNNClassifier",
          "rf": "RandomForestRegressor"}


@pytest.fixture
def fake():
    return FakeExperiment(MODELS)


@pytest.fixture
def scoring_set():
    return types.SimpleNamespace(scoring={m: m.lower() for m in REG_METRICS})


def tuning_panel(fake, dataset, platform=None):
    return fb.ModelTuningPanel(platform, fake, dataset)


def render(panel, p, model):
    """One rendering built the way the dashboard builds it; returns its widgets by name."""
    (method_label, metrics_label, iter_label, tuning_method, tuning_metrics, tuning_iter,
     hpo_widget) = p.tuning_basic_panel()
    setting_out = p.tune_setting_panel(model, hpo_widget)
    tune_out, train_out, register_widget_out, register_result_out, cap_out = p.tune_register_panel(
        model, tuning_method, tuning_metrics, tuning_iter)
    run = panel.find_one(train_out, widgets.Button, into_outputs=True, description="RUN")
    return types.SimpleNamespace(**locals())


def texts(panel, out):
    """The values of the HTML widgets shown in an area (notifications, headings)."""
    return [w.value for o in panel.output(out).objects for w in panel.walk(o) if isinstance(w, widgets.HTML)]


def register_row(panel, out):
    (row,) = panel.output(out).objects
    index, name, button = row.children
    return index, name, button


# ---------------------------------------------------------------------------------------------
# The class


def test_class_shape_and_constructor():
    C = fb.ModelTuningPanel
    assert C.__mro__ == (C, object) and C.__module__ == "tarvex.dashboard.fitbench" and C.__doc__ is None
    methods = [k for k, v in vars(C).items() if callable(v)]
    assert methods == ["__init__", "register_panel", "tuning_basic_panel", "tune_register_panel",
                       "tune_setting_panel", "tune_all_panel", "show"]
    assert C.__init__.__defaults__ == (None, None, None)
    assert str(inspect.signature(C.register_panel)) == "(self, cap_out, tuned_params_all, initial_index, model)"
    assert str(inspect.signature(C.tune_register_panel)) == "(self, model, tuning_method, tuning_metrics, tuning_iter)"
    assert C.tune_setting_panel.__qualname__ == "ModelTuningPanel.tune_setting_panel"

    p = C()
    assert vars(p) == {"experiment": None, "DataSet": None, "platform": None}
    q = C("colab", DataSet="ds", experiment="exp")
    assert (q.experiment, q.DataSet, q.platform) == ("exp", "ds", "colab")


# ---------------------------------------------------------------------------------------------
# HPO Schema card


def test_hpo_schema_card(scoring_set):
    p = fb.ModelTuningPanel(None, None, scoring_set)
    (method_label, metrics_label, iter_label, method, metrics, trials, card) = p.tuning_basic_panel()
    assert [w.value for w in (method_label, metrics_label, iter_label)] == [
        "Select Method:", "Select Metric:", "No. of Trails:"]
    assert method.options == ("Select Method", "TPE", "Random_Search") and method.value == "Random_Search"
    assert metrics.options == tuple(["Select Metrics"] + REG_METRICS) and metrics.value == "MSE"
    assert (trials.value, trials.min, trials.max, trials.step) == (10, 1, 50, 1)
    for w in (method, metrics, trials):
        assert w.layout.width == "98%" and w.style.description_width == "initial" and w.description == ""

    assert isinstance(card, widgets.VBox) and card.layout.width == "48%"
    # beside the range form, 2% apart, while both fit at 300px; above it, as wide as the card, when not
    assert (card.layout.min_width, card.layout.flex, card.layout.margin) == ("300px", "1 1 auto", "0 2% 0 0")
    heading, form = card.children
    assert heading.value == "<h4>HPO Schema:</h4>"
    assert isinstance(form, widgets.VBox) and form._dom_classes == ("inner-card",)
    # one row per setting: each label (30%, never narrower than its text) on the line of its input (70%)
    cells = [row.children for row in form.children]
    assert all(row.layout.align_items == "center" for row in form.children)
    assert [label.children for label, _ in cells] == [(method_label,), (metrics_label,), (iter_label,)]
    assert [field.children for _, field in cells] == [(method,), (metrics,), (trials,)]
    assert {(label.layout.width, label.layout.min_width, field.layout.width) for label, field in cells} == {
        ("30%", "fit-content", "70%")}

    trials.value = 80  # the widget keeps the number of trials within its bounds
    assert trials.value == 50
    assert p.tuning_basic_panel()[5].value == 10  # a new card starts from the defaults
    assert vars(p) == {"experiment": None, "DataSet": scoring_set, "platform": None}


@pytest.mark.parametrize("scoring, options, value, error", [
    ({"ACC": 1}, ("Select Metrics", "ACC"), "ACC", None),
    ({}, None, None, IndexError),
])
def test_hpo_schema_metric_choices(scoring, options, value, error):
    p = fb.ModelTuningPanel(DataSet=types.SimpleNamespace(scoring=scoring))
    if error:
        with pytest.raises(error):
            p.tuning_basic_panel()
        with pytest.raises(AttributeError):
            fb.ModelTuningPanel().tuning_basic_panel()
        return
    metrics = p.tuning_basic_panel()[4]
    assert metrics.options == options and metrics.value == value


# ---------------------------------------------------------------------------------------------
# Search range form, one row per estimator class

RANGE_FORMS = [
    # model, parameter, (max, min), bounds, float kind, text fields
    ("gam", "n_interactions", (20, 5), (0, 100), False, {"subnet_main_config": GAM_MAIN,
                                                         "subnet_interaction_config": GAM_INTER}),
    ("gamc", "n_interactions", (20, 5), (0, 100), False, {"subnet_main_config": GAM_MAIN,
                                                          "subnet_interaction_config": GAM_INTER}),
    ("ebm", "n_interactions", (20, 5), (0, 100), False, {}),
    ("ebmc", "n_interactions", (20, 5), (0, 100), False, {}),
    ("dnn", "L1_regularization", (0.01, 1e-05), (0, 1.0), True, {"layer_size_config": GAM_MAIN}),
    ("dnnc", "L1_regularization", (0.01, 1e-05), (0, 1.0), True, {"layer_size_config": GAM_MAIN}),
]


@pytest.mark.parametrize("model, param, values, bounds, is_float, fields", RANGE_FORMS)
def test_range_form_per_family(panel, fake, scoring_set, model, param, values, bounds, is_float, fields):
    p = tuning_panel(fake, scoring_set)
    hpo = p.tuning_basic_panel()[6]
    out = p.tune_setting_panel(model, hpo)

    assert isinstance(out, widgets.Output) and p.tuning_name == model + "_tuned"
    (box,) = panel.output(out).objects
    assert box.layout.flex_flow == "row wrap" and box.layout.justify_content == "space-between"
    assert box.layout.width == "100%"
    left, config_box = box.children
    assert left is hpo and config_box.layout.width == "50%"
    assert config_box.children[0].value == "<h4>Hyperparameter Configuration:</h4>"

    assert list(p.model_up_config) == list(p.model_down_config) == [param]
    up, down = p.model_up_config[param], p.model_down_config[param]
    kind = widgets.BoundedFloatText if is_float else widgets.BoundedIntText
    assert isinstance(up, kind) and isinstance(down, kind)
    assert (up.value, down.value) == values and (up.min, up.max) == (down.min, down.max) == bounds
    assert (up.description, down.description) == ("Max:", "Min:")
    shown = list(panel.walk(config_box))
    assert up in shown and down in shown
    for attr in ("subnet_main_config", "subnet_interaction_config", "layer_size_config"):
        if attr in fields:
            assert getattr(p, attr).value == fields[attr] and getattr(p, attr) in shown
        else:
            assert not hasattr(p, attr)

    up.value = 0.5 if is_float else 30  # the form's widgets are the ones the run reads
    assert p.model_up_config[param].value == up.value


def test_range_form_keeps_attributes_of_other_families(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    p.tune_setting_panel("gam", p.tuning_basic_panel()[6])
    main, inter = p.subnet_main_config, p.subnet_interaction_config
    p.tune_setting_panel("ebm", p.tuning_basic_panel()[6])
    assert p.subnet_main_config is main and p.subnet_interaction_config is inter
    assert p.model_up_config["n_interactions"] is not None and p.tuning_name == "ebm_tuned"


def test_range_form_refuses_other_models(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    assert p.tune_setting_panel("Select Model", None) is None
    assert p.tuning_name == "Select Model_tuned" and not hasattr(p, "model_up_config")

    with pytest.raises(ValueError, match="RandomForestRegressor"):
        p.tune_setting_panel("rf", p.tuning_basic_panel()[6])
    assert p.tuning_name == "rf_tuned" and not hasattr(p, "model_up_config")

    # the class name must match exactly: a subclass under another name is no GAMINet model
    base = type("GAMINetRegressor", (), {})
    fake.custom_model_dict["sub"] = {"pipeline": types.SimpleNamespace(estimator=estimator_of("MyGAM", base))}
    with pytest.raises(ValueError, match="MyGAM"):
        p.tune_setting_panel("sub", p.tuning_basic_panel()[6])
    with pytest.raises(KeyError):
        p.tune_setting_panel("missing", p.tuning_basic_panel()[6])
    assert p.tuning_name == "missing_tuned"


# ---------------------------------------------------------------------------------------------
# Action row


def test_action_row(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    r = render(panel, p, "ebm")
    for out in (r.tune_out, r.cap_out, r.register_result_out):
        assert panel.output(out).empty
    (column,) = panel.output(r.train_out).objects
    spacer, run = column.children
    assert "tx-margin-top" in spacer._dom_classes and spacer.layout.height == "20px"
    assert run.button_style == "danger" and "pbtn" in run._dom_classes and run.layout.width == "48%"
    assert column.layout.width == "40%" and column.layout.flex_flow == "column"
    assert panel.output(r.train_out).clears == 0

    index, name, button = register_row(panel, r.register_widget_out)
    # no search yet: no leaderboard row to offer
    assert isinstance(index, widgets.Dropdown) and index.options == () and index.value is None
    assert index.description == "Select Index:"
    assert (name.value, name.placeholder, name.description) == ("ebm_tuned", "Tuned model name", "Tuned model name:")
    assert button.description == "Register" and button.button_style == "danger" and "pbtn" in button._dom_classes
    row = panel.output(r.register_widget_out).objects[0]
    assert isinstance(row, widgets.HBox) and row.layout.width == "98%" and row.layout.align_items == "center"
    assert (index.layout.width, name.layout.width, button.layout.width) == ("28%", "40%", "20%")
    # in a narrow window the index and the name keep room for their values and the button wraps
    assert row.layout.flex_flow == "row wrap" and (index.layout.min_width, name.layout.min_width) == (
        "140px", "270px")


# ---------------------------------------------------------------------------------------------
# RUN: search space, search call, leaderboard, new register row

SPACES = {
    "gam": lambda p: {
        "interact_num": {"Type": "integer", "Mapping": list(range(5, 21))},
        "subnet_size_main_effect": {"Type": "categorical", "Mapping": [[20], [40, 40], [100, 100]]},
        "subnet_size_interaction": {"Type": "categorical", "Mapping": [[20], [40, 40]]},
    },
    "ebmc": lambda p: {"interactions": {"Type": "integer", "Mapping": list(range(5, 21))}},
    "dnn": lambda p: {
        "l1_reg": {"Type": "continuous", "Range": [1e-05, 0.01], "Wrapper": p.config_space["l1_reg"]["Wrapper"]},
        "hidden_layer_sizes": {"Type": "categorical", "Mapping": [[20], [40, 40], [100, 100]]},
    },
}


@pytest.mark.parametrize("model", list(SPACES))
def test_run_builds_the_search_space_and_shows_the_leaderboard(panel, fake, scoring_set, model):
    p = tuning_panel(fake, scoring_set)
    r = render(panel, p, model)
    r.tuning_method.value = "TPE"
    r.tuning_metrics.value = "RMSE"
    r.tuning_iter.value = 3
    panel.click(r.run)

    (call,) = fake.tune_calls
    assert list(call) == ["model_name", "tune_iteration", "search_algorithm", "config_space", "scoring_metric"]
    assert (call["model_name"], call["tune_iteration"], call["search_algorithm"], call["scoring_metric"]) == (
        model, 3, "TPE", "RMSE")
    assert call["config_space"] is p.config_space and p.config_space == SPACES[model](p)
    assert [list(e) for e in p.config_space.values()] == [list(e) for e in SPACES[model](p).values()]
    if model == "dnn":
        wrapper = p.config_space["l1_reg"]["Wrapper"]
        assert wrapper(0.5) == 0.5 and wrapper(x=3) == 3 and wrapper.__name__ == "<lambda>"

    heading, table = panel.output(r.tune_out).objects
    assert isinstance(heading, widgets.VBox) and "tx-divider-box" in heading.children[0]._dom_classes
    assert heading.children[1].value == "<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>"
    assert "tx-table-box" in table._dom_classes and "tx-highlight" in table.value
    (caption,) = texts(panel, r.cap_out)
    assert "Model Tuning Done" in caption and 'tx-notification-info' in caption
    shown = [i.obj.value for i in panel.output(r.cap_out).history if i.kind == "display"]
    assert len(shown) == 2 and "Model Tuning ..." in shown[0]
    assert p.tuned_params_all == {7: {"trial": 7}, 3: {"trial": 3}, 0: {"trial": 0}}

    index, name, _ = register_row(panel, r.register_widget_out)
    assert index.options == (7, 3, 0) and index.value == 7 and name.value == model + "_tuned"
    assert panel.output(r.register_result_out).empty


def test_run_reads_the_form_at_click_time(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    r = render(panel, p, "gam")
    p.model_down_config["n_interactions"].value = 7
    p.model_up_config["n_interactions"].value = 7
    p.subnet_main_config.value = "[8, 8]"
    p.subnet_interaction_config.value = "\t (4,) ;[2]"
    r.tuning_method.value = "TPE"
    panel.click(r.run)
    p.model_up_config["n_interactions"].value = 9
    r.tuning_metrics.value = "R2"
    r.tuning_iter.value = 4
    panel.click(r.run)

    first, second = fake.tune_calls
    assert first["config_space"]["interact_num"]["Mapping"] == [7]  # equal bounds: one fixed value
    assert first["config_space"]["subnet_size_main_effect"]["Mapping"] == [[8, 8]]
    assert first["config_space"]["subnet_size_interaction"]["Mapping"] == [(4,), [2]]
    assert (first["search_algorithm"], first["scoring_metric"], first["tune_iteration"]) == ("TPE", "MSE", 10)
    assert second["config_space"]["interact_num"]["Mapping"] == [7, 8, 9]
    assert (second["scoring_metric"], second["tune_iteration"]) == ("R2", 4)


@pytest.mark.parametrize("model, param, value, key, expected", [
    ("ebm", "n_interactions", 7, "interactions", {"Type": "integer", "Mapping": [7]}),
    ("dnn", "L1_regularization", 0.01, "l1_reg", {"Type": "continuous", "Range": [0.01, 0.01]}),
])
def test_equal_bounds_search_one_value(panel, fake, scoring_set, model, param, value, key, expected):
    p = tuning_panel(fake, scoring_set)
    r = render(panel, p, model)
    p.model_down_config[param].value = value
    p.model_up_config[param].value = value
    panel.click(r.run)
    (call,) = fake.tune_calls
    assert {k: v for k, v in call["config_space"][key].items() if k != "Wrapper"} == expected
    assert "Model Tuning Done" in texts(panel, r.cap_out)[0]


def form_widget(p, r, key):
    """A widget of a rendering by a short name: "method", "metric", "min:<param>", "max:<param>", or
    the panel attribute of a candidate text."""
    if key in ("method", "metric"):
        return r.tuning_method if key == "method" else r.tuning_metrics
    if ":" in key:
        side, param = key.split(":")
        return (p.model_down_config if side == "min" else p.model_up_config)[param]
    return getattr(p, key)


RUN_REFUSALS = [
    ("ebm", {"method": "Select Method"}, "Choose a search method"),
    ("ebm", {"metric": "Select Metrics"}, "Choose a metric"),
    ("ebm", {"min:n_interactions": 10, "max:n_interactions": 3}, "n_interactions: Min 10 is above Max 3"),
    ("dnn", {"min:L1_regularization": 0.5, "max:L1_regularization": 0.1},
     "L1_regularization: Min 0.5 is above Max 0.1"),
    ("dnn", {"layer_size_config": "[20, ]; [40, 40];"}, "Layer_sizes: one candidate is empty"),
    ("dnn", {"layer_size_config": " "}, "Layer_sizes: no candidate is given"),
    ("dnn", {"layer_size_config": "[20] * 2"}, "Layer_sizes: cannot read the candidate '[20] * 2'"),
    ("gam", {"subnet_main_config": "[20]; oops"}, "Subnet1_size: cannot read the candidate 'oops'"),
    ("gam", {"subnet_interaction_config": "[20, ]; [40, 40"}, "Subnet2_size: cannot read the candidate"),
    # read as a literal, never run
    ("gam", {"subnet_interaction_config": "__import__('os').getcwd()"}, "Subnet2_size: cannot read"),
    # literals that are not widths
    ("gam", {"subnet_main_config": "[20, ]; [0]"}, "Subnet1_size: cannot use the candidate '[0]'"),
    ("dnn", {"layer_size_config": "[20]; [-1]"}, "Layer_sizes: cannot use the candidate '[-1]'"),
]


@pytest.mark.parametrize("model, settings, words", RUN_REFUSALS)
def test_run_refuses_unusable_settings_in_its_caption(panel_any, fake, scoring_set, model, settings, words):
    p = tuning_panel(fake, scoring_set)
    r = render(panel_any, p, model)
    panel_any.click(r.run)
    space, params = p.config_space, p.tuned_params_all
    board, row = panel_any.output(r.tune_out).objects, panel_any.output(r.register_widget_out).objects

    for key, value in settings.items():
        form_widget(p, r, key).value = value
    panel_any.click(r.run)  # raises nothing, in a notebook or not
    (caption,) = texts(panel_any, r.cap_out)
    assert words in caption and "Model Tuning" not in caption
    assert len(fake.tune_calls) == 1 and p.config_space is space and p.tuned_params_all is params
    assert panel_any.output(r.tune_out).objects == board
    assert panel_any.output(r.register_widget_out).objects == row and not panel_any.errors


KEPT = "The leaderboard and register row of the previous search are kept."


@pytest.mark.parametrize("first_search", [True, False])
def test_a_search_without_trials(panel_any, fake, scoring_set, first_search):
    p = tuning_panel(fake, scoring_set)
    r = render(panel_any, p, "ebm")
    if first_search:
        panel_any.click(r.run)
    params = getattr(p, "tuned_params_all", None)
    board, row = panel_any.output(r.tune_out).objects, panel_any.output(r.register_widget_out).objects

    fake.board_index = []
    panel_any.click(r.run)
    (caption,) = texts(panel_any, r.cap_out)
    words = "The search returned no trial, so there is nothing to register."
    assert (words + (" " + KEPT if first_search else "")) in caption and "Done" not in caption
    assert getattr(p, "tuned_params_all", None) is params and panel_any.output(r.tune_out).objects == board
    assert panel_any.output(r.register_widget_out).objects == row and not panel_any.errors


@pytest.mark.parametrize("scored, offered", [
    ({7, 3, 0}, (7, 3, 0)),
    ({7, 0}, (7, 0)),
    ({3, 0}, (3, 0)),  # the best row of the board failed: the first trial offered is the next one
    (set(), None),
])
def test_failed_trials_are_never_offered_for_registration(panel_any, fake, scoring_set, scored, offered):
    p = tuning_panel(fake, scoring_set)
    r = render(panel_any, p, "dnn")
    tune_all = fake.tune_all

    def with_failures(**kw):  # a failed trial has no tuned parameter set
        df, params = tune_all(**kw)
        return df, {i: params[i] for i in params if i in scored}

    fake.tune_all = with_failures
    panel_any.click(r.run)
    (caption,) = texts(panel_any, r.cap_out)
    if offered is None:
        assert "All 3 trials of the search failed, so there is no tuned model to register." in caption
        assert "Done" not in caption and KEPT not in caption
        assert panel_any.output(r.tune_out).empty and not hasattr(p, "tuned_params_all")
        assert register_row(panel_any, r.register_widget_out)[0].options == ()
        return
    assert "Model Tuning Done" in caption
    index, _, button = register_row(panel_any, r.register_widget_out)
    assert index.options == offered and index.value == offered[0]
    panel_any.click(button)
    assert fake.refits == [("refit", "dnn", {"trial": offered[0]})]


class Boom(Exception):
    pass


@pytest.mark.parametrize("step", ["tune_all", "refit_tuned", "register_model"])
def test_experiment_errors_replace_the_caption(panel_any, fake, scoring_set, step):
    p = tuning_panel(fake, scoring_set)
    r = render(panel_any, p, "ebm")
    panel_any.click(r.run)
    params = p.tuned_params_all
    board, row = panel_any.output(r.tune_out).objects, panel_any.output(r.register_widget_out).objects
    cap = r.cap_out if step == "tune_all" else r.register_result_out
    fake.fail[step] = Boom(step)

    p.model_down_config["n_interactions"].value = 1
    button = r.run if step == "tune_all" else register_row(panel_any, r.register_widget_out)[2]
    if panel_any.kernel:
        panel_any.click(button)  # the click ends; the traceback is shown in the caption area
        assert [type(e) for e in panel_any.output(cap).shown_errors] == [Boom]
    else:
        with pytest.raises(Boom):
            panel_any.click(button)
    assert texts(panel_any, cap) == []  # no "..." caption left
    # nothing of the failed work is stored or shown
    assert p.tuned_params_all is params and panel_any.output(r.tune_out).objects == board
    assert panel_any.output(r.register_widget_out).objects == row and fake.registered == []
    if step == "tune_all":
        assert p.config_space["interactions"]["Mapping"][0] == 1  # the space of the failed search stays


# ---------------------------------------------------------------------------------------------
# Register row


@pytest.mark.parametrize("search_first, name, words", [
    (False, None, "Nothing to register yet"),
    (True, "", "Type a name for the tuned model"),
    (True, "  ", "Type a name for the tuned model"),
])
def test_register_refusals(panel_any, fake, scoring_set, search_first, name, words):
    p = tuning_panel(fake, scoring_set)
    r = render(panel_any, p, "gam")
    if search_first:
        panel_any.click(r.run)
    _, name_field, button = register_row(panel_any, r.register_widget_out)
    if name is not None:
        name_field.value = name
    panel_any.click(button)
    (caption,) = texts(panel_any, r.register_result_out)
    assert words in caption and "Registering" not in caption
    assert fake.refits == [] and fake.registered == [] and not panel_any.errors


def test_register_tuned_variants(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    r = render(panel, p, "dnnc")
    panel.click(r.run)
    index, name, button = register_row(panel, r.register_widget_out)
    panel.click(button)
    assert fake.refits == [("refit", "dnnc", {"trial": 7})]
    assert fake.registered == [(("refit", "dnnc", {"trial": 7}), "dnnc_tuned", False)]
    assert "Register 'dnnc_tuned' Done" in texts(panel, r.register_result_out)[0]
    history = [i.obj.value for i in panel.output(r.register_result_out).history if i.kind == "display"]
    assert "Registering 'dnnc_tuned' ..." in history[0]

    index.value = 3
    name.value = "second"
    panel.click(button)
    assert fake.refits[-1] == ("refit", "dnnc", {"trial": 3}) and fake.registered[-1][1] == "second"
    assert "Register 'second' Done" in texts(panel, r.register_result_out)[0]

    panel.click(r.run)  # a new search: a new row with the default name; the messages stay
    _, name2, _ = register_row(panel, r.register_widget_out)
    assert name2.value == "dnnc_tuned" and "Register 'second' Done" in texts(panel, r.register_result_out)[0]

# ---------------------------------------------------------------------------------------------
# The card


@pytest.mark.parametrize("platform, width", [("colab", "50%"), ("jupyter", "100%"), (None, "100%"),
                                             ("lab", "100%")])
def test_card_shape(panel, fake, scoring_set, platform, width):
    p = tuning_panel(fake, scoring_set, platform)
    assert p.show() is None
    (card,) = panel.top.objects
    assert isinstance(card, widgets.Box) and card._dom_classes == ("card",)
    assert card.layout.width == width and card.layout.flex_flow == "column"
    drop, area = card.children
    assert drop.options == tuple(["Select Model"] + list(MODELS)) and drop.value == "Select Model"
    assert drop.description == "Select Model:" and drop.layout.width == "45%"
    assert isinstance(area, widgets.Output) and panel.output(area).empty

    drop.value = "gam"
    (column,) = panel.output(area).objects
    kids = column.children
    assert len(kids) == 8 and column.layout.width == "100%"
    assert "tx-divider-box" in kids[0]._dom_classes and "tx-divider-box" in kids[4]._dom_classes
    assert kids[5].value == "<h4>Register Tuned model:</h4>"
    assert all(isinstance(k, widgets.Output) for k in (kids[1], kids[2], kids[6], kids[7]))
    # the leaderboard and its caption have the card's width: nothing stands beside them
    assert kids[3].layout.width == "100%" and all(isinstance(k, widgets.Output) for k in kids[3].children)
    assert panel.find(column, widgets.Button, into_outputs=True, description="RUN")
    assert panel.find(column, widgets.Text, into_outputs=True, value=GAM_MAIN)


def test_card_follows_the_model_dropdown(panel, fake, scoring_set):
    p = tuning_panel(fake, scoring_set)
    p.show()
    drop, area = panel.top.objects[0].children

    drop.value = "ebm"
    first = panel.output(area).objects[0]
    method = panel.find_one(first, widgets.Dropdown, into_outputs=True, value="Random_Search")
    method.value = "TPE"
    run = panel.find_one(first, widgets.Button, into_outputs=True, description="RUN")
    panel.click(run)

    drop.value = "dnn"
    second = panel.output(area).objects
    assert len(second) == 1 and second[0] is not first
    assert panel.find(second[0], widgets.Text, into_outputs=True, value=GAM_MAIN)

    drop.value = "Select Model"  # leaves the last rendering in place
    assert panel.output(area).objects == second

    drop.value = "ebm"  # rebuilt from scratch: defaults, no leaderboard
    third = panel.output(area).objects[0]
    assert third is not first
    assert panel.find(third, widgets.Dropdown, into_outputs=True, value="Random_Search")
    assert not panel.find(third, widgets.HTML, into_outputs=True, value=(
        "<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>"))

    fake.custom_model_dict["late"] = fake.custom_model_dict["ebm"]
    assert "late" not in drop.options
    p.show()
    assert "late" in panel.top.objects[-1].children[0].options


def test_card_edge_cases(panel, scoring_set):
    p = fb.ModelTuningPanel(None, FakeExperiment({}), scoring_set)
    p.show()
    drop, area = panel.top.objects[0].children
    assert drop.options == ("Select Model",) and panel.output(area).empty

    with pytest.raises(AttributeError):
        fb.ModelTuningPanel().show()
    assert len(panel.top.objects) == 1

    # a dropdown handed over already set to a model is rendered at once by the binding
    fake = FakeExperiment({"ebm": "ExplainableBoostingRegressor"})
    q = fb.ModelTuningPanel(None, fake, scoring_set)
    area2 = q.tune_all_panel(widgets.Dropdown(options=["Select Model", "ebm"], value="ebm"))
    assert len(panel.output(area2).objects) == 1


def test_a_model_outside_the_families_is_reported_in_the_tuning_area(panel_any, fake, scoring_set):
    tuning_panel(fake, scoring_set).show()
    drop, area = panel_any.top.objects[0].children
    drop.value = "ebm"
    if panel_any.kernel:
        drop.value = "rf"
        (shown,) = panel_any.output(area).shown_errors
        assert isinstance(shown, ValueError)
    else:
        with pytest.raises(ValueError):
            drop.value = "rf"
    # the area no longer shows the previous model's rendering under the new choice
    assert panel_any.output(area).objects == []
    assert "RandomForestRegressor" in str(panel_any.output(area).errors[0])


@pytest.mark.parametrize("other", ["gam", "dnn"])
def test_each_card_of_one_panel_keeps_its_own_rendering(panel, scoring_set, other):
    fake = FakeExperiment({"EBM": "ExplainableBoostingRegressor", "gam": "GAMINetRegressor",
                           "dnn": "ReluDNNRegressor"})
    p = tuning_panel(fake, scoring_set)
    p.show()
    p.show()
    (drop_a, area_a), (drop_b, area_b) = [card.children for card in panel.top.objects]

    def find(area, cls, **kw):
        return panel.find_one(panel.output(area).objects[0], cls, into_outputs=True, **kw)

    drop_a.value = "EBM"
    find(area_a, widgets.BoundedIntText, description="Min:").value = 2
    find(area_a, widgets.BoundedIntText, description="Max:").value = 3
    drop_b.value = other
    assert p.tuning_name == other + "_tuned"  # the panel attributes follow the latest rendering

    panel.click(find(area_a, widgets.Button, description="RUN"))
    (call,) = fake.tune_calls
    assert call["model_name"] == "EBM"
    assert call["config_space"] == {"interactions": {"Type": "integer", "Mapping": [2, 3]}}
    name = find(area_a, widgets.Text, description="Tuned model name:")
    assert name.value == "EBM_tuned"
    panel.click(find(area_a, widgets.Button, description="Register"))
    assert fake.registered == [(("refit", "EBM", {"trial": 7}), "EBM_tuned", False)]

    panel.click(find(area_b, widgets.Button, description="RUN"))
    assert fake.tune_calls[1]["model_name"] == other
    assert fake.tune_calls[1]["config_space"] == SPACES[other](p)
    panel.click(find(area_b, widgets.Button, description="Register"))
    assert fake.registered[1][1] == other + "_tuned"


# ---------------------------------------------------------------------------------------------
# The experiment's tuning operations on the stand-in model families


@pytest.fixture(scope="module")
def reg_data():
    frame = load_diabetes(as_frame=True).frame.iloc[:120, [0, 2, 3, 8, 10]]
    return DataSet(frame, "target", "Regression", name="diabetes")


@pytest.fixture(scope="module")
def reg_models(reg_data):
    small = {"ebm": dict(max_rounds=10, interactions=1, max_bins=16),
             "reludnn": dict(max_epochs=15, hidden_layer_sizes=(4,)),
             "gaminet": dict(max_epochs=(5, 5, 5), interact_num=1, subnet_size_main_effect=(4,),
                             subnet_size_interaction=(4,))}
    with threadpool_limits(1):
        return {key: make_model(key, "Regression", **kw).fit(reg_data.train_x, reg_data.train_y)
                for key, kw in small.items()}


@pytest.fixture
def tracking(in_tmp_cwd, monkeypatch):
    """A fresh MLflow store in the test's directory; the client's address is restored afterwards."""
    import mlflow
    from mlflow.tracking._tracking_service import utils

    monkeypatch.setattr(utils, "_tracking_uri", None)
    monkeypatch.delenv("MLFLOW_TRACKING_URI", raising=False)
    uri = "sqlite:///" + str(in_tmp_cwd / "runs.db")
    mlflow.set_tracking_uri(uri)
    return mlflow


@pytest.fixture
def reg_exp(reg_data, reg_models):
    exp = Experiment(reg_data)
    for key, est in reg_models.items():
        exp.custom_model_dict[key + "_1"] = {"pipeline": exp.make_pipeline(est, name=key + "_1")}
    return exp


def test_dashboard_end_to_end(panel, tracking, reg_exp):
    fb.ModelTuningPanel("jupyter", reg_exp, reg_exp.data).show()
    drop, area = panel.top.objects[0].children
    drop.value = "ebm_1"
    column = panel.output(area).objects[0]
    find = lambda cls, **kw: panel.find_one(column, cls, into_outputs=True, **kw)  # noqa: E731
    find(widgets.BoundedIntText, description="Max:").value = 2
    find(widgets.BoundedIntText, description="Min:").value = 1
    method = find(widgets.Dropdown, value="Random_Search")
    method.value = "TPE"
    find(widgets.Dropdown, value="MSE").value = "RMSE"
    find(widgets.BoundedIntText, value=10, max=50).value = 3
    panel.click(find(widgets.Button, description="RUN"))

    table = panel.find_one(column, widgets.HTML, into_outputs=True, css="tx-table-box")
    assert "RMSE" in table.value and "interactions" in table.value
    runs = tracking.search_runs(experiment_ids=["0"])
    assert len(runs) == 3 and set(runs["tags.mlflow.runName"]) == {"tune"}
    assert set(runs["tags.trial_name"]) == {"ebm_1"} and (runs["metrics.score"] < 0).all()

    index = find(widgets.Dropdown, description="Select Index:")
    name = find(widgets.Text, description="Tuned model name:")
    assert name.value == "ebm_1_tuned"
    chosen = index.value  # the leaderboard's trials, best first
    assert sorted(index.options) == [0, 1, 2] and chosen == index.options[0]
    panel.click(find(widgets.Button, description="Register"))
    tuned = reg_exp.registered_pipeline["ebm_1_tuned"]
    assert tuned.estimator.interactions in (1, 2) and tuned.estimator is not reg_exp.custom_model_dict[
        "ebm_1"]["pipeline"].estimator
    assert reg_exp.custom_model_dict["ebm_1"]["pipeline"].estimator.interactions == 1
    assert list(reg_exp.get_Regboard("RMSE")["Model"]) == ["ebm_1_tuned"]
    assert type(chosen) is int


@pytest.mark.parametrize("model, space, algorithm", [
    ("reludnn_1", {"l1_reg": {"Type": "continuous", "Range": [1e-5, 1e-2], "Wrapper": lambda x: x},
                   "hidden_layer_sizes": {"Type": "categorical", "Mapping": [[3], [4, 4]]}}, "Random_Search"),
    ("gaminet_1", {"interact_num": {"Type": "integer", "Mapping": [0, 1]},
                   "subnet_size_main_effect": {"Type": "categorical", "Mapping": [[4]]},
                   "subnet_size_interaction": {"Type": "categorical", "Mapping": [[4]]}}, "TPE"),
    # equal bounds: one fixed value
    ("reludnn_1", {"l1_reg": {"Type": "continuous", "Range": [1e-3, 1e-3], "Wrapper": lambda x: x}}, "TPE"),
])
def test_tune_all_and_refit(tracking, reg_exp, model, space, algorithm):
    board, params = reg_exp.tune_all(model_name=model, tune_iteration=3, search_algorithm=algorithm,
                                     config_space=space, scoring_metric="MAE")
    assert list(board.columns) == ["MAE"] + list(space)
    assert sorted(board.index) == [0, 1, 2] and set(params) == {0, 1, 2}
    assert board["MAE"].is_monotonic_increasing and (board["MAE"] > 0).all()  # errors, smallest first
    for i in board.index:
        assert list(params[i]) == list(space)
        assert [board.loc[i, k] for k in space] == [params[i][k] for k in space]
    runs = tracking.search_runs(experiment_ids=["0"])
    assert sorted(-runs["metrics.score"]) == pytest.approx(sorted(board["MAE"]))

    best = board.index[0]
    refit = reg_exp.refit_tuned(model, params[best])
    original = reg_exp.custom_model_dict[model]["pipeline"]
    assert refit.get_feature_names() == original.get_feature_names()
    assert {k: refit.estimator.get_params()[k] for k in space} == params[best]
    assert refit.predict(reg_exp.data.test_x).shape == (len(reg_exp.data.test_y),)
    assert original.estimator.get_params()["random_state"] == refit.estimator.get_params()["random_state"]


def test_tune_all_records_into_the_working_directory_by_default(in_tmp_cwd, monkeypatch, reg_exp):
    import mlflow
    from mlflow.tracking._tracking_service import utils

    monkeypatch.setattr(utils, "_tracking_uri", None)
    monkeypatch.delenv("MLFLOW_TRACKING_URI", raising=False)
    set_to = []
    real = mlflow.set_tracking_uri
    monkeypatch.setattr(mlflow, "set_tracking_uri", lambda uri: (set_to.append(uri),
                                                                 real("sqlite:///" + str(in_tmp_cwd / "d.db"))))
    space = {"interactions": {"Type": "integer", "Mapping": [1]}}
    reg_exp.tune_all(model_name="ebm_1", tune_iteration=1, search_algorithm="TPE", config_space=space,
                     scoring_metric="R2")
    assert set_to == ["sqlite:///mlruns.db"]

    set_to.clear()  # an address chosen by the user is kept
    reg_exp.tune_all(model_name="ebm_1", tune_iteration=1, search_algorithm="TPE", config_space=space,
                     scoring_metric="R2")
    assert set_to == []


EBM_SPACE = {"interactions": {"Type": "integer", "Mapping": [1, 2]}}


@pytest.mark.parametrize("kw, error, match", [
    (dict(search_algorithm="Select Method"), ValueError, "search method"),
    (dict(scoring_metric="Select Metrics"), ValueError, "Choose a metric"),
    (dict(scoring_metric="AUC"), ValueError, "Choose a metric"),
    (dict(model_name="nope"), KeyError, "nope"),
    (dict(config_space={"interactions": {"Type": "integer", "Mapping": []}}), ValueError, "minimum above"),
    (dict(config_space={"interact_num": {"Type": "integer", "Mapping": [1]}}), ValueError, "interact_num"),
    (dict(config_space={}), ValueError, "non-empty"),
    (dict(model_name="reludnn_1", config_space={
        "l1_reg": {"Type": "continuous", "Range": [0.1, 0.01], "Wrapper": abs}}), ValueError, "above the maximum"),
    (dict(tune_iteration=0), ValueError, "at least 1"),
])
def test_tune_all_refuses_unfinished_settings(tracking, reg_exp, kw, error, match):
    args = dict(model_name="ebm_1", tune_iteration=2, search_algorithm="TPE", config_space=EBM_SPACE,
                scoring_metric="MSE")
    args.update(kw)
    with pytest.raises(error, match=match):
        reg_exp.tune_all(**args)
    assert len(tracking.search_runs(experiment_ids=["0"])) == 0


@pytest.mark.parametrize("cls", [TPE, RandomSearch])
def test_search_classes_keep_a_fixed_continuous_value(cls):
    space = {"l1": {"Type": "continuous", "Range": [0.01, 0.01], "Wrapper": lambda x: x},
             "n": {"Type": "integer", "Mapping": [1, 2, 3]}}
    s = cls(config=space, max_runs=14, random_state=0)  # past TPE's random warm-up
    s.fmax(lambda p: (p["n"], 0.0))
    assert set(s.logs["l1"]) == {0.01} and set(s.logs["n"]) <= {1, 2, 3}


def test_tune_all_fails_when_every_trial_fails(tracking, reg_exp):
    space = {"hidden_layer_sizes": {"Type": "categorical", "Mapping": [[0], [-3]]}}
    with pytest.raises(ValueError, match="^All 2 trials of the search failed: no parameter set of model "
                                         "'reludnn_1' could be fitted and scored$"):
        reg_exp.tune_all(model_name="reludnn_1", tune_iteration=2, search_algorithm="Random_Search",
                         config_space=space, scoring_metric="MSE")
    runs = tracking.search_runs(experiment_ids=["0"])
    assert len(runs) == 2 and set(runs["tags.trial_status"]) == {"failed"}


def test_tune_all_keeps_failed_trials_out_of_the_tuned_parameter_sets(tracking, reg_exp):
    space = {"hidden_layer_sizes": {"Type": "categorical", "Mapping": [[4], [0]]}}
    board, params = reg_exp.tune_all(model_name="reludnn_1", tune_iteration=4, search_algorithm="Random_Search",
                                     config_space=space, scoring_metric="MSE")
    failed = board["MSE"].isna()
    assert 0 < failed.sum() < len(board) and not failed.iloc[: (~failed).sum()].any()  # failed trials last
    assert set(params) == set(board.index[~failed])
    assert all(board.loc[i, "hidden_layer_sizes"] == [0] for i in board.index[failed])
    assert all(params[i] == {"hidden_layer_sizes": [4]} for i in params)


def test_tune_all_multiclass_metric(tracking):
    frame = load_iris(as_frame=True).frame.sample(90, random_state=0)
    data = DataSet(frame, "target", "Classification")
    exp = Experiment(data)
    with threadpool_limits(1):
        est = make_model("reludnn", "Classification", max_epochs=10, hidden_layer_sizes=(4,)).fit(
            data.train_x, data.train_y)
    exp.custom_model_dict["dnn"] = {"pipeline": exp.make_pipeline(est)}
    space = {"hidden_layer_sizes": {"Type": "categorical", "Mapping": [[3], [5]]}}
    for metric in ("F1", "AUC", "LogLoss"):
        board, params = exp.tune_all(model_name="dnn", tune_iteration=2, search_algorithm="Random_Search",
                                     config_space=space, scoring_metric=metric)
        assert np.isfinite(board[metric]).all() and (board[metric] > 0).all()
    assert board["LogLoss"].is_monotonic_increasing
    refit = exp.refit_tuned("dnn", params[board.index[0]])
    assert list(refit.classes_) == [0, 1, 2]


@pytest.mark.parametrize("trained", [True, False])
def test_tune_a_model_filed_by_the_training_operations(tracking, reg_data, trained):
    exp = Experiment(reg_data)
    exp.model_list = ["reludnn"]
    exp.model_config = exp.model_config_setting({"reludnn": {"hidden_layer_sizes": [4], "max_epochs": 10}})
    exp.custom_model_dict["ReLU-DNN"] = exp.model_prepare()["reludnn"]
    if trained:
        with threadpool_limits(1):
            exp.singlerun("ReLU-DNN")
    space = {"l1_reg": {"Type": "continuous", "Range": [1e-5, 1e-3], "Wrapper": lambda x: x}}
    board, params = exp.tune_all(model_name="ReLU-DNN", tune_iteration=2, search_algorithm="TPE",
                                 config_space=space, scoring_metric="R2")
    assert board["R2"].is_monotonic_decreasing  # a score: largest first
    refit = exp.refit_tuned("ReLU-DNN", params[board.index[0]])
    exp.register_model(refit, name="tuned")
    assert refit.estimator.get_params()["max_epochs"] == 10 and refit.estimator.l1_reg == params[board.index[0]][
        "l1_reg"]
    assert list(exp.get_Regboard("R2")["Model"]) == ["tuned"]


# ---------------------------------------------------------------------------------------------
# The dashboard on the real experiment: what RUN refuses, and searches that give nothing


def real_rendering(h, exp, model):
    p = fb.ModelTuningPanel(None, exp, exp.data)
    r = render(h, p, model)
    r.tuning_iter.value = 2
    return p, r


@pytest.mark.parametrize("model, field, text, words", [
    ("reludnn_1", "layer_size_config", "[0]", "Layer_sizes: cannot use the candidate '[0]': 0 is not a width above 0"),
    ("reludnn_1", "layer_size_config", "[-5]", "cannot use the candidate '[-5]': -5 is not a width above 0"),
    ("reludnn_1", "layer_size_config", "[2.5]", "cannot use the candidate '[2.5]': 2.5 is not a whole number"),
    ("reludnn_1", "layer_size_config", "[]", "cannot use the candidate '[]': no width is given"),
    ("reludnn_1", "layer_size_config", "'abc'",
     "cannot use the candidate \"'abc'\": 'abc' is neither a width nor a list of widths"),
    ("reludnn_1", "layer_size_config", "None", "cannot use the candidate 'None': None is neither a width"),
    ("reludnn_1", "layer_size_config", "[[20]]", "cannot use the candidate '[[20]]': [20] is not a whole number"),
    ("reludnn_1", "layer_size_config", "[True]", "cannot use the candidate '[True]': True is not a whole number"),
    ("reludnn_1", "layer_size_config", "[20]; [-1]", "cannot use the candidate '[-1]': -1 is not a width above 0"),
    ("reludnn_1", "layer_size_config", "[4, 1e400]", "cannot use the candidate '[4, 1e400]': a number is not finite"),
    ("gaminet_1", "subnet_main_config", "[4]; 0", "Subnet1_size: cannot use the candidate '0'"),
    ("gaminet_1", "subnet_interaction_config", "(4, -4)", "Subnet2_size: cannot use the candidate '(4, -4)'"),
    ("reludnn_1", "layer_size_config", "4; (3, 3); [2.0]", None),  # a width, a tuple, a whole float
])
def test_run_checks_every_candidate_before_the_search(panel_any, tracking, reg_exp, model, field, text, words):
    h = panel_any
    p, r = real_rendering(h, reg_exp, model)
    getattr(p, field).value = text
    h.click(r.run)
    (caption,) = texts(h, r.cap_out)
    runs = tracking.search_runs(experiment_ids=["0"])
    assert not h.errors
    if words is None:
        assert "Model Tuning Done" in caption and len(runs) == 2
        assert p.config_space["hidden_layer_sizes"]["Mapping"] == [4, (3, 3), [2.0]]
        return
    hint = ("; write each candidate as a whole number above 0 or a list of them, separated by ';', for example "
            "[20, ]; [40, 40].")
    assert words in caption and hint in caption and "Model Tuning" not in caption
    assert len(runs) == 0 and not hasattr(p, "config_space") and h.output(r.tune_out).empty
    assert register_row(h, r.register_widget_out)[0].options == ()


def test_searches_that_give_nothing_keep_the_previous_results(panel_any, tracking, reg_exp):
    import copy

    h = panel_any
    est = copy.deepcopy(reg_exp.custom_model_dict["reludnn_1"]["pipeline"].estimator)
    reg_exp.custom_model_dict["DNN"] = {"pipeline": reg_exp.make_pipeline(est, name="DNN")}
    p, r = real_rendering(h, reg_exp, "DNN")
    p.layer_size_config.value = "[3]; [4]"
    h.click(r.run)
    assert "Model Tuning Done" in texts(h, r.cap_out)[0]
    params = p.tuned_params_all
    board, row = h.output(r.tune_out).objects, h.output(r.register_widget_out).objects

    def kept():
        assert "Done" not in texts(h, r.cap_out)[0] and KEPT in texts(h, r.cap_out)[0]
        assert p.tuned_params_all is params and h.output(r.tune_out).objects == board
        assert h.output(r.register_widget_out).objects == row and not h.errors

    # a search that returns no trial
    tune_all = reg_exp.tune_all

    def no_trial(**kw):
        df, _ = tune_all(**kw)
        return df.iloc[:0], {}

    reg_exp.tune_all = no_trial
    h.click(r.run)
    assert "The search returned no trial, so there is nothing to register." in texts(h, r.cap_out)[0]
    kept()
    del reg_exp.tune_all

    # a model none of whose trials can be fitted: every trial is recorded as failed
    est.set_params(batch_size=0)
    h.click(r.run)
    (caption,) = texts(h, r.cap_out)
    assert ("Model tuning failed: All 2 trials of the search failed: no parameter set of model 'DNN' could be "
            "fitted and scored. " + KEPT) in caption
    kept()
    runs = tracking.search_runs(experiment_ids=["0"])
    assert len(runs) == 6 and (runs["tags.trial_status"] == "failed").sum() == 2
