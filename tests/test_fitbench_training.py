"""Training dashboard ModelTrainingPanel (tarvex.dashboard.fitbench) and the experiment's training
operations, driven through the real widgets and read back from each Output area."""
import html
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from threadpoolctl import threadpool_limits

import tarvex.dashboard.fitbench as fb
from tarvex.data.dataset import DataSet, load_example
from tarvex.experiment import Experiment
from tarvex.experiment_training import UntrainedPipeline
from tarvex.models import GAMINetClassifier, GAMINetRegressor
from tarvex.pipeline import Pipeline

REG_METRICS = ["MSE", "MAE", "RMSE", "R2"]
FEATURES = ["age", "income", "weight", "tenure"]

# The parameter tables of the three model families, as a notebook would hand them in; the fits are
# kept tiny.
MODEL_ITEM = {
    "gaminet": {
        "interact_num": ["BoundedIntText", [2, 0, 100], "Interactions"],
        "subnet_size_main_effect": ["Text", ["[8,]", "[20,]"], "Main-effect subnet"],
        "subnet_size_interaction": ["Text", ["[4, 4]", "[20, 20]"], "Interaction subnet"],
        "max_epochs": ["Text", ["3, 3, 3", "main, interaction, tuning"], "Epochs"],
        "learning_rates": ["Text", ["1e-2, 1e-2, 1e-3", "main, interaction, tuning"], "Learning rates"],
        "mono_increasing_list": ["Text", ["", "0, 2 or \"age\""], "Increasing"],
        "mono_decreasing_list": ["Text", ["", "0, 2 or \"age\""], "Decreasing"],
        "batch_size": ["BoundedIntText", [200, 1, 10000], ""],
    },
    "reludnn": {
        "hidden_layer_sizes": ["Text", ["[8]", "[40, 40]"], "Hidden layers"],
        "l1_reg": ["BoundedFloatText", [1e-5, 0, 1.0], "L1 penalty"],
        "max_epochs": ["BoundedIntText", [5, 1, 10000], "Epochs"],
    },
    "ebm": {
        "interactions": ["BoundedIntText", [1, 0, 100], "Interactions"],
        "max_rounds": ["BoundedIntText", [5, 1, 5000], "Rounds"],
        "max_leaves": ["Dropdown", [3, [2, 3, 4]], "Leaves"],
    },
}
MODEL_NAMES = {"gaminet": "GAMI", "reludnn": "DNN", "ebm": "EBM"}
MODEL_LIS = ["gaminet", "reludnn", "ebm"]
LABELS = {key: {p: spec[2] for p, spec in table.items() if spec[2] != ""} for key, table in MODEL_ITEM.items()}


@pytest.fixture(autouse=True)
def _one_thread():
    with threadpool_limits(1):
        yield


# ---------------------------------------------------------------------------------------------
# An experiment that records what the dashboard asks of it.

class Board:
    def __init__(self, rows):
        self.rows = rows


class FakeExperiment:
    def __init__(self, taken=()):
        self.custom_model_dict = {name: {"pipeline": "old " + name} for name in taken}
        self.model_dict = {"gaminet": {"pipeline": types.SimpleNamespace(get_feature_names=lambda: list(FEATURES))}}
        self.calls = []
        self.trained = []
        self.registered = []
        self.fail_on = None
        self.prepare_keys = None
        self.on_train = None

    def model_config_setting(self, set_config):
        self.calls.append(("config", set_config))
        return {"checked": set_config}

    def model_prepare(self):
        keys = self.model_list if self.prepare_keys is None else self.prepare_keys
        self.calls.append(("prepare", list(keys)))
        return {k: {"pipeline": "pipe of " + k} for k in keys}

    def singlerun(self, name):
        self.calls.append(("singlerun", name))
        if self.on_train:
            self.on_train(name)
        print("training", name)
        if name == self.fail_on:
            raise RuntimeError("training %s failed" % name)
        self.trained.append(name)

    def get_leaderboard(self, metric):
        self.calls.append(("leaderboard", metric))
        print("leaderboard printed")
        return pd.DataFrame({"Model": list(self.trained), metric: np.arange(len(self.trained), dtype=float)},
                            index=pd.RangeIndex(1, len(self.trained) + 1))

    def register_model(self, model, name=None, mlflow_flag=None):
        self.calls.append(("register", model, name, mlflow_flag))
        self.registered.append(name)

    def get_Regboard(self, metric):
        self.calls.append(("regboard", metric))
        return pd.DataFrame({"Model": list(self.registered)})


def scoring(keys):
    return types.SimpleNamespace(scoring={k: k.lower() for k in keys})


def make_panel(experiment, keys=REG_METRICS, platform=None, item=MODEL_ITEM, names=MODEL_NAMES, lis=MODEL_LIS):
    return fb.ModelTrainingPanel(platform, experiment, scoring(keys), list(lis), dict(names), item)


class Card:
    """One dashboard card with handles on its parts."""

    def __init__(self, h, panel):
        self.h = h
        self.panel = panel
        self.card = panel.train_all_panel()
        top, self.m20, self.board_out, self.prog_out, self.cap_out, self.m15, self.divider, self.reg_title, \
            self.reg_out, self.m10, self.reg_cap_out, self.reg_board_out = self.card.children
        left, right = top.children[0].children, top.children[1]
        self.top = top
        self.chooser = left[1]
        self.run_area = left[2]
        self.form_area = right.children[0]
        self.rows = {key: row for key, row in zip(panel.model_item, self.chooser.children)}
        run_row = h.output(self.run_area).objects[0]
        self.metric, self.run = run_row.children

    def check(self, key):
        return self.rows[key].children[0]

    def gear(self, key):
        return self.rows[key].children[1]

    def open_form(self, key):
        """The form of one model, shown in the parameter area by its gear."""
        if self.panel.last_but != key:
            self.h.click(self.gear(key))
        (form,) = self.h.output(self.form_area).objects
        return form

    def field(self, key, label):
        form = self.open_form(key)
        rows = {caption.children[0].value: field.children[0]
                for caption, field in (row.children for row in form.children[1].children[2].children)}
        return rows[label + ":"]

    def name_field(self, key):
        form = self.open_form(key)
        return form.children[1].children[0].children[1]

    def register_row(self):
        objs = self.h.output(self.reg_out).objects
        assert len(objs) == 1
        return objs[0].children

    def caption(self, out):
        return [o.value for o in self.h.output(out).objects]


def notes(h, out):
    return [o.value for o in h.output(out).objects]


def says(h, out, text):
    shown = notes(h, out)
    return len(shown) == 1 and ">%s</div>" % text in shown[0]


# ---------------------------------------------------------------------------------------------
# Constructor and card


def test_constructor_stores_its_arguments_and_expands_the_cell(monkeypatch):
    seen = []
    monkeypatch.setattr(fb, "expand_colab_cell_height", seen.append)
    exp, ds = object(), object()
    lis, names, item = ["gaminet"], {"gaminet": "GAMI"}, {"gaminet": {}}
    p = fb.ModelTrainingPanel("colab", exp, ds, lis, names, item)
    assert (p.platform, p.experiment, p.DataSet) == ("colab", exp, ds)
    assert p.model_lis is lis and p.model_name_list is names and p.model_item is item
    private = [n for n in vars(p) if n.startswith("_ModelTrainingPanel__")]
    assert private == ["_ModelTrainingPanel__training_msg", "_ModelTrainingPanel__leaderboard",
                       "_ModelTrainingPanel__register_msg", "_ModelTrainingPanel__progress"]
    assert all(isinstance(getattr(p, n), widgets.Output) for n in private)
    q = fb.ModelTrainingPanel()
    assert seen == ["colab", None]
    defaults = fb.ModelTrainingPanel.__init__.__defaults__
    assert defaults[:3] == (None, None, None)
    assert q.model_lis is defaults[3] and q.model_name_list is defaults[4] and q.model_item is defaults[5]
    assert defaults[3] is not defaults[4]
    assert fb.ModelTrainingPanel().model_item is q.model_item


@pytest.mark.parametrize("platform, width, css", [
    ("colab", "80%", "register-btn-colab"), (None, "99%", "register-btn"),
    ("jupyter", "99%", "register-btn"), ("Colab", "99%", "register-btn"),
])
def test_card_shape(panel, platform, width, css):
    c = Card(panel, make_panel(FakeExperiment(), platform=platform))
    assert isinstance(c.card, widgets.VBox) and c.card._dom_classes == ("card",)
    assert c.top.layout.width == width and c.top.layout.justify_content == "space-between"
    left, right = c.top.children
    assert (left.layout.width, right.layout.width) == ("50%", "48%")
    # side by side, 2% apart, while both fit at 300px; else the form wraps under the chooser and both
    # grow to the card's width
    assert c.top.layout.flex_flow == "row wrap" and left.layout.margin == "0 2% 0 0"
    assert {(col.layout.min_width, col.layout.flex) for col in (left, right)} == {("300px", "1 1 auto")}
    assert right._dom_classes == ("fix-config-from-overflow",)
    assert left.children[0].value == "<h4 style='margin: 10px 0px;'>Choose Model</h4>"
    assert c.reg_title.value == "<h4 style='margin-top: 0px;'>Register Trained Model</h4>"
    assert c.reg_out._dom_classes == (css,)
    assert [m.layout.height for m in (c.m20, c.m15, c.m10)] == ["20px", "15px", "10px"]
    # chooser: one ticked row per model, with its gear
    assert c.chooser._dom_classes == ("list",)
    for key, row in c.rows.items():
        check, gear = row.children
        assert row._dom_classes == ("list-item",)
        assert (check.value, check.description, check.indent) == (True, MODEL_NAMES[key], False)
        assert (gear.icon, gear.button_style, gear.description, gear._dom_classes) == ("cog", "danger", "", ("pbtn",))
    # run row and first register row; the other areas are empty
    assert (c.metric.options, c.metric.value, c.metric.description) == (tuple(REG_METRICS), "MSE", "Rank Metric:")
    assert (c.run.description, c.run.button_style, c.run._dom_classes) == ("RUN", "danger", ("pbtn",))
    drop, button = c.register_row()
    assert drop.options == ("Select Model",) and drop.description == "Model Name:"
    assert (button.description, button._dom_classes) == ("Register", ("pbtn",))
    for out in (c.form_area, c.board_out, c.prog_out, c.cap_out, c.reg_cap_out, c.reg_board_out):
        assert panel.output(out).empty
    assert not panel.top.of_type(widgets.Widget)  # nothing is shown until the caller displays the card
    assert c.panel.last_but == 0
    assert c.panel.config_compare == LABELS


def test_card_needs_a_data_set_and_an_experiment(panel):
    with pytest.raises(AttributeError):
        fb.ModelTrainingPanel().train_all_panel()
    with pytest.raises(IndexError):
        make_panel(FakeExperiment(), keys=[]).train_all_panel()
    c = Card(panel, make_panel(FakeExperiment(taken=["old"]), item={}, names={}, lis=[]))
    assert c.chooser.children == () and c.panel.config_compare == {}
    assert c.register_row()[0].options == ("Select Model", "old")


def test_gear_buttons_show_one_form_at_a_time(panel):
    c = Card(panel, make_panel(FakeExperiment()))
    steps = [("gaminet", "gaminet"), ("gaminet", None), ("gaminet", "gaminet"), ("ebm", "ebm"), ("gaminet", "gaminet")]
    forms = {}
    for key, shown in steps:
        panel.click(c.gear(key))
        objs = panel.output(c.form_area).objects
        assert c.panel.last_but == (shown if shown else 0)
        if shown is None:
            assert objs == []
        else:
            assert len(objs) == 1
            assert forms.setdefault(key, objs[0]) is objs[0]  # the same form each time
    # a value typed into a form survives hiding and showing it
    epochs = c.field("gaminet", "Epochs")
    epochs.value = "7, 7, 7"
    assert c.field("gaminet", "Epochs").value == "7, 7, 7"
    assert c.name_field("ebm").value == "EBM" and c.name_field("ebm").placeholder == "Input name"


def test_second_card_resets_the_shared_gear_state(panel):
    p = make_panel(FakeExperiment())
    first = Card(panel, p)
    panel.click(first.gear("ebm"))
    second = Card(panel, p)
    assert p.last_but == 0 and first.card is not second.card
    panel.click(first.gear("ebm"))  # shown again rather than hidden
    assert len(panel.output(first.form_area).objects) == 1 and p.last_but == "ebm"


def test_chooser_edge_cases(panel):
    item = {"a": {"x": ["Text", ["t", ""], ""]}, "b": {"x": ["Text", ["1", ""], "X"], "y": ["Text", ["2", ""], "Y"]}}
    p = make_panel(FakeExperiment(), item=item, names={"a": "A", "b": "B"}, lis=["a", "b"])
    box, area, to_train, config, names = p.train_box_panel()
    assert p.config_compare == {"a": {}, "b": {"x": "X", "y": "Y"}}
    assert config["a"] == {} and list(config["b"]) == ["X", "Y"] and config["b"]["Y"].value == "2"
    assert list(to_train["a"]) == ["check", "button", "box"] and names["b"].value == "B"
    assert list(p.click_dict) == ["a", "b"]
    item["b"]["y"][2] = "X"  # one label for two parameters: the form is refused
    with pytest.raises(ValueError, match="same label 'X'"):
        make_panel(FakeExperiment(), item=item, names={"a": "A", "b": "B"}, lis=["a", "b"]).train_box_panel()


# ---------------------------------------------------------------------------------------------
# Parameter texts: what RUN hands to the experiment, or the caption message that refuses the text

MONO_HINT = 'write feature positions such as 0, 2 or quoted feature names such as "age", "bmi"'
SIZE_HINT = "write the widths as whole numbers above 0 separated by commas, for example [40, 40] or [20,]"
EPOCH_HINT = "write whole numbers separated by commas, for example 100, 100, 50"
RATE_HINT = "write numbers separated by commas, for example 1e-2, 1e-2, 1e-3"
NO_12 = ("there is no feature at position %s; the 10 features are at positions 0 to 9 "
         "(or -10 to -1 counting from the end)")
NOT_FINITE = "a number is not finite (too large, Infinity or NaN); " + SIZE_HINT


class Refused:
    """The reason a caption gives for refusing a text."""

    def __init__(self, why):
        self.why = why

    def __repr__(self):
        return "Refused(%r)" % self.why


# (model key, field label, text, value handed to the experiment or Refused(reason)); the data set has
# the features age, sex, bmi, bp, s1 .. s6
TEXT_CASES = [
    ("gaminet", "Increasing", "", []),
    ("gaminet", "Increasing", "0,2", ["age", "bmi"]),
    ("gaminet", "Increasing", "1, 3", ["sex", "bp"]),
    ("gaminet", "Decreasing", "-1", ["s6"]),
    ("gaminet", "Decreasing", "   ", []),
    ("gaminet", "Decreasing", '"age","bmi"', ["age", "bmi"]),
    ("gaminet", "Decreasing", '"age", "bmi"', ["age", "bmi"]),
    ("gaminet", "Decreasing", '"age",bmi', ["age", "bmi"]),
    ("gaminet", "Increasing", "12", Refused(NO_12 % 12)),
    ("gaminet", "Increasing", "-11", Refused(NO_12 % -11)),
    ("gaminet", "Increasing", "1.5",
     Refused("'1.5' is neither a feature position nor a quoted feature name; " + MONO_HINT)),
    ("gaminet", "Increasing", ",1", Refused("an entry is empty; " + MONO_HINT)),
    ("gaminet", "Decreasing", "age",
     Refused("'age' is neither a feature position nor a quoted feature name; " + MONO_HINT)),
    ("gaminet", "Decreasing", '"bmi", "height"', Refused("there is no feature named 'height'")),
    ("gaminet", "Main-effect subnet", "[20,]", [20]),
    ("gaminet", "Main-effect subnet", "[40,40]", [40, 40]),
    ("gaminet", "Main-effect subnet", "[10, 10, 5]", [10, 10, 5]),
    ("gaminet", "Interaction subnet", "[20,40,]", [20, 40]),
    ("gaminet", "Interaction subnet", "20,40", [20, 40]),
    ("gaminet", "Interaction subnet", "[20]", [20]),
    ("gaminet", "Interaction subnet", "[20, ]", [20]),
    ("gaminet", "Main-effect subnet", "[20, x]", Refused("'x' is not a whole number; " + SIZE_HINT)),
    ("gaminet", "Main-effect subnet", "[2.5]", Refused("'2.5' is not a whole number; " + SIZE_HINT)),
    ("gaminet", "Main-effect subnet", "[0, 4]", Refused("'0' is not a width above 0; " + SIZE_HINT)),
    ("gaminet", "Main-effect subnet", "", Refused("no width is given; " + SIZE_HINT)),
    ("gaminet", "Main-effect subnet", "[]", Refused("no width is given; " + SIZE_HINT)),
    ("gaminet", "Interaction subnet", "[20,,30]", Refused("an entry is empty; " + SIZE_HINT)),
    ("gaminet", "Interaction subnet", "[20, 30", Refused("the brackets do not match; " + SIZE_HINT)),
    ("gaminet", "Epochs", "3, 3, 3", [3, 3, 3]),
    ("gaminet", "Epochs", "5,,7,", [5, 7]),
    ("gaminet", "Epochs", "", []),
    ("gaminet", "Epochs", "100, ", Refused("an entry is empty; " + EPOCH_HINT)),
    ("gaminet", "Epochs", "1.5", Refused("'1.5' is not a whole number; " + EPOCH_HINT)),
    ("gaminet", "Learning rates", "1e-3,1e-3,1e-4", [0.001, 0.001, 0.0001]),
    ("gaminet", "Learning rates", "", []),
    ("gaminet", "Learning rates", "1e-2, fast", Refused("'fast' is not a number; " + RATE_HINT)),
    ("gaminet", "Learning rates", "inf, 1e-2, 1e-3", Refused("'inf' is not a finite number; " + RATE_HINT)),
    ("gaminet", "Learning rates", "1e-2, nan", Refused("'nan' is not a finite number; " + RATE_HINT)),
    ("gaminet", "Learning rates", "1e-2, 1e400", Refused("'1e400' is not a finite number; " + RATE_HINT)),
    ("reludnn", "Hidden layers", "[40, 40]", [40, 40]),
    ("reludnn", "Hidden layers", "40", 40),
    ("reludnn", "Hidden layers", " [8.0] ", [8.0]),
    ("reludnn", "Hidden layers", "[20,]", [20]),
    ("reludnn", "Hidden layers", "[20, ]", [20]),
    ("reludnn", "Hidden layers", "20, 20,", [20, 20]),
    ("reludnn", "Hidden layers", "[20, x]", Refused("'x' is not a whole number; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "-4, 8", Refused("'-4' is not a width above 0; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "", Refused("no width is given; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "__import__('os')",
     Refused("\"__import__('os')\" is not a whole number; " + SIZE_HINT)),
    # JSON texts are checked as widths too, in the notation they were typed in
    ("reludnn", "Hidden layers", "[-4, 8]", Refused("-4 is not a width above 0; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "0", Refused("0 is not a width above 0; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "-5", Refused("-5 is not a width above 0; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "[]", Refused("no width is given; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "[1.5]", Refused("1.5 is not a whole number; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "[[20]]", Refused("[20] is not a whole number; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "[20, false]", Refused("false is not a whole number; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", "true", Refused("true is neither a width nor a list of widths; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", '"40"', Refused('"40" is neither a width nor a list of widths; ' + SIZE_HINT)),
    ("reludnn", "Hidden layers", "null", Refused("null is neither a width nor a list of widths; " + SIZE_HINT)),
    ("reludnn", "Hidden layers", '{"a": 1}',
     Refused('{"a": 1} is neither a width nor a list of widths; ' + SIZE_HINT)),
    ("reludnn", "Hidden layers", "Infinity", Refused(NOT_FINITE)),
    ("reludnn", "Hidden layers", "1e400", Refused(NOT_FINITE)),
    ("reludnn", "Hidden layers", "[20, NaN]", Refused(NOT_FINITE)),
    ("reludnn", "Hidden layers", "[8, 1e2]", [8, 100.0]),
]


@pytest.mark.parametrize("key, label, text, expected", TEXT_CASES)
def test_parameter_texts(panel_any, diabetes, key, label, text, expected):
    h = panel_any
    exp = Experiment(diabetes)
    handed = []
    check = exp.model_config_setting
    exp.model_config_setting = lambda set_config: check(handed.append(set_config) or set_config)
    c = Card(h, make_panel(exp))
    for other in MODEL_LIS:
        c.check(other).value = other == key
    if key == "gaminet":
        c.field("gaminet", "Epochs").value = "2, 1, 1"
    param = {v: p for p, v in LABELS[key].items()}[label]
    c.field(key, label).value = text
    h.click(c.run)
    assert h.errors == [] and h.output(c.prog_out).empty
    if isinstance(expected, Refused):
        message = "%s, %s: cannot read %r: %s" % (MODEL_NAMES[key], label, text, expected.why)
        assert says(h, c.cap_out, html.escape(message, quote=False))
        assert handed == [] and exp.model_list == [] and exp.custom_model_dict == {}
    else:
        assert handed[0][key][param] == expected
        assert list(handed[0]) == [key]


def test_unticked_forms_are_not_read(panel, diabetes):
    exp = Experiment(diabetes)
    c = Card(panel, make_panel(exp))
    c.check("gaminet").value = c.check("reludnn").value = False
    c.field("gaminet", "Main-effect subnet").value = "[20, x]"
    c.field("gaminet", "Increasing").value = "12"
    c.field("reludnn", "Hidden layers").value = "[[["
    panel.click(c.run)
    assert says(panel, c.cap_out, "Model Training Done")
    assert list(exp.custom_model_dict) == ["EBM"]
    assert exp.model_config == {"ebm": {"interactions": 1, "max_rounds": 5, "max_leaves": 3}}


# ---------------------------------------------------------------------------------------------
# Training run


def test_run_trains_ticked_models_in_order(panel):
    exp = FakeExperiment()
    c = Card(panel, make_panel(exp))
    bars = []
    exp.on_train = lambda name: bars.append((panel.output(c.prog_out).objects[-1].description,
                                             panel.output(c.prog_out).objects[-1].value))
    c.name_field("reludnn").value = "net one"
    c.check("ebm").value = False
    c.metric.value = "R2"
    panel.click(c.run)
    assert exp.model_list == ["gaminet", "reludnn"]
    kinds = [call[0] for call in exp.calls]
    assert kinds == ["config", "prepare", "singlerun", "leaderboard", "singlerun", "leaderboard"]
    assert list(exp.custom_model_dict) == ["GAMI", "net one"]
    assert exp.custom_model_dict["GAMI"] == {"pipeline": "pipe of gaminet"}
    assert bars == [("Training GAMI:", 0), ("Training net one:", 1)]
    assert c.panel.model_name_config == {"gaminet": "GAMI", "reludnn": "net one", "ebm": "EBM"}
    # the board of the last model, highlighted; the printing of the experiment stays hidden
    board = panel.output(c.board_out).objects
    assert len(board) == 2 and "Leaderboard" in board[0].children[1].value
    assert "tx-highlight" in board[1].value and "net one" in board[1].value
    assert [("leaderboard", "R2")] * 2 == [call for call in exp.calls if call[0] == "leaderboard"]
    for out in c.card.children:
        if isinstance(out, widgets.Output):
            assert "training" not in panel.output(out).text
    assert says(panel, c.cap_out, "Model Training Done")
    assert panel.output(c.prog_out).empty
    drop = c.register_row()[0]
    assert drop.options == ("Select Model", "GAMI", "net one")


def test_leaderboard_highlights_only_the_last_board(panel):
    exp = FakeExperiment()
    c = Card(panel, make_panel(exp))
    boards = []
    exp.on_train = lambda name: boards.append([o.value for o in panel.output(c.board_out).objects[1:]])
    panel.click(c.run)
    boards.append([o.value for o in panel.output(c.board_out).objects[1:]])
    assert boards[0] == []
    assert ["tx-highlight" in b[0] for b in boards[1:]] == [False, False, True]


@pytest.mark.parametrize("taken, typed, expected", [
    ([], ["GAMI", "GAMI", "GAMI"], ["GAMI", "GAMI_v2", "GAMI_v3"]),
    (["GAMI", "GAMI_v2"], ["GAMI", "x", "y"], ["GAMI_v3", "x", "y"]),
    (["GAMI_v2"], ["GAMI_v2", "x", "y"], ["GAMI_v2_v2", "x", "y"]),
    (["M "], ["M ", "M ", "y"], ["M _v2", "M _v3", "y"]),  # the suffix follows whatever the name ends with
])
def test_run_names_every_model_uniquely(panel, taken, typed, expected):
    exp = FakeExperiment(taken=taken)
    c = Card(panel, make_panel(exp))
    for key, name in zip(MODEL_LIS, typed):
        c.name_field(key).value = name
    panel.click(c.run)
    assert exp.trained == expected
    assert list(exp.custom_model_dict) == list(taken) + expected


@pytest.mark.parametrize("typed, why", [
    ("", "the name is empty; type a name for the model before pressing RUN"),
    ("   ", "the name is empty; type a name for the model before pressing RUN"),
    ("\t ", "the name is empty; type a name for the model before pressing RUN"),
    ("Select Model", "'Select Model' is the register row's entry for no model; type another name"),
])
def test_run_refuses_a_name_that_cannot_be_registered(panel_any, diabetes, typed, why):
    h = panel_any
    exp = Experiment(diabetes)
    c = Card(h, make_panel(exp, keys=list(diabetes.scoring)))
    c.check("gaminet").value = False
    c.name_field("gaminet").value = ""  # an unticked model's name is not used
    c.name_field("reludnn").value = typed
    h.click(c.run)
    assert h.errors == [] and says(h, c.cap_out, html.escape("DNN, Model name: " + why, quote=False))
    assert exp.custom_model_dict == {} and (exp.model_list, exp.model_config) == ([], {})
    assert h.output(c.prog_out).empty and h.output(c.board_out).empty
    assert c.register_row()[0].options == ("Select Model",)

    c.name_field("reludnn").value = "DNN"
    h.click(c.run)
    assert says(h, c.cap_out, "Model Training Done") and list(exp.custom_model_dict) == ["DNN", "EBM"]


def test_run_reports_a_model_whose_names_are_all_taken(panel):
    taken = ["GAMI"] + ["GAMI_v%d" % n for n in range(2, 20)]
    exp = FakeExperiment(taken=taken)
    c = Card(panel, make_panel(exp))
    c.check("ebm").value = False
    panel.click(c.run)
    assert exp.trained == ["DNN"]
    assert says(panel, c.cap_out, "Model Training Done. Not trained: GAMI (the names GAMI to GAMI_v19 are all taken)")
    assert "tx-highlight" not in panel.output(c.board_out).objects[1].value
    assert panel.output(c.prog_out).empty


def test_run_pairs_names_with_their_own_models(panel):
    exp = FakeExperiment()
    c = Card(panel, make_panel(exp, lis=["ebm", "gaminet"]))
    panel.click(c.run)
    assert exp.custom_model_dict == {"EBM": {"pipeline": "pipe of ebm"}, "GAMI": {"pipeline": "pipe of gaminet"}}


def test_run_with_nothing_to_train(panel):
    exp = FakeExperiment(taken=["old"])
    c = Card(panel, make_panel(exp))
    for key in MODEL_LIS:
        c.check(key).value = False
    exp.prepare_keys = []
    panel.click(c.run)
    assert exp.model_list == [] and exp.trained == []
    assert panel.output(c.board_out).empty
    assert says(panel, c.cap_out, "Model Training Done")
    assert panel.output(c.prog_out).empty
    assert c.register_row()[0].options == ("Select Model", "old")


def test_failed_run_keeps_nothing_and_says_why(panel_any):
    # iris has three classes, for which the additive model refuses monotonic features when it is fitted
    h = panel_any
    iris = classification_set("load_iris")
    exp = Experiment(iris)
    c = Card(h, make_panel(exp, keys=list(iris.scoring), lis=["ebm", "gaminet", "reludnn"]))
    c.check("reludnn").value = False
    c.check("gaminet").value = False
    h.click(c.run)  # a first run that completes: EBM
    assert list(exp.custom_model_dict) == ["EBM"]
    before = (list(exp.model_list), exp.model_config)
    c.check("gaminet").value = True
    c.field("gaminet", "Increasing").value = "0"
    boards = []
    exp_train = exp.singlerun
    exp.singlerun = lambda name: boards.append([o.value for o in h.output(c.board_out).objects[1:]]) or exp_train(name)
    failed = ("Training GAMI failed, so no model of this run was kept: Monotonic features need a regression "
              "or a two-class target; y has 3 classes")
    for _ in range(2):  # the second RUN fails alike and files no "_v2" of the failed model
        h.click(c.run)
        assert h.errors == [] and not h.output(c.cap_out).shown_errors
        assert says(h, c.cap_out, failed)
        assert h.output(c.prog_out).empty
        assert list(exp.custom_model_dict) == ["EBM"]
        assert (exp.model_list, exp.model_config) == before
        assert c.register_row()[0].options == ("Select Model", "EBM")
        # EBM_v2 was trained and ranked before GAMI failed; the board goes back to the kept models
        assert "EBM_v2" in boards[-1][0]
        table = h.output(c.board_out).objects[1].value
        assert ">EBM<" in table and "EBM_v2" not in table
    c.field("gaminet", "Increasing").value = ""
    h.click(c.run)
    assert says(h, c.cap_out, "Model Training Done")
    assert list(exp.custom_model_dict) == ["EBM", "EBM_v2", "GAMI"]


def test_failed_first_run_leaves_the_board_empty(panel):
    iris = classification_set("load_iris")
    exp = Experiment(iris)
    c = Card(panel, make_panel(exp, keys=list(iris.scoring), lis=["ebm", "gaminet", "reludnn"]))
    c.field("gaminet", "Increasing").value = "0"
    panel.click(c.run)
    assert says(panel, c.cap_out, "Training GAMI failed, so no model of this run was kept: Monotonic features "
                                  "need a regression or a two-class target; y has 3 classes")
    assert panel.output(c.board_out).empty and panel.output(c.prog_out).empty
    assert exp.custom_model_dict == {} and (exp.model_list, exp.model_config) == ([], {})


@pytest.mark.parametrize("fail, caption", [
    ("config", "Model training failed: bad configuration"),
    ("prepare", "Model training failed: KeyError: 'gaminet'"),
    ("board", "Model training failed, so no model of this run was kept: no board"),
])
def test_run_failing_in_the_experiment(panel_any, fail, caption):
    h = panel_any
    exp = FakeExperiment(taken=["old"])
    c = Card(h, make_panel(exp))
    if fail == "config":
        exp.model_config_setting = lambda set_config: (_ for _ in ()).throw(ValueError("bad configuration"))
    elif fail == "prepare":
        exp.model_prepare = lambda: {}["gaminet"]
    else:
        exp.get_leaderboard = lambda metric: (_ for _ in ()).throw(ValueError("no board"))
    h.click(c.run)
    assert h.errors == [] and says(h, c.cap_out, caption)
    assert h.output(c.prog_out).empty and list(exp.custom_model_dict) == ["old"]
    assert not hasattr(exp, "model_list") and not hasattr(exp, "model_config")


def test_two_cards_write_only_into_their_own_areas(panel):
    exp = FakeExperiment()
    p = make_panel(exp)
    first, second = Card(panel, p), Card(panel, p)
    panel.click(second.run)
    assert panel.output(first.board_out).empty and panel.output(first.cap_out).empty
    assert not panel.output(second.board_out).empty


# ---------------------------------------------------------------------------------------------
# Registration


def test_register_row(panel):
    exp = FakeExperiment(taken=["my model"])
    c = Card(panel, make_panel(exp, keys=["AUC", "ACC", "F1"]))
    drop, button = c.register_row()
    panel.click(button)
    assert says(panel, c.reg_cap_out, "Please select a model to register") and exp.registered == []
    drop.value = "my model"
    panel.click(button)
    assert exp.calls[-2:] == [("register", "old my model", "my model", False), ("regboard", "AUC")]
    assert says(panel, c.reg_cap_out, "Register my model Done")
    heading, table = panel.output(c.reg_board_out).objects
    assert "Registered Model" in heading.children[1].value and "my model" in table.value
    panel.click(button)  # a second registration replaces the table
    assert len(panel.output(c.reg_board_out).objects) == 2
    drop.value = "Select Model"
    panel.click(button)
    assert says(panel, c.reg_cap_out, "Please select a model to register")
    assert len(panel.output(c.reg_board_out).objects) == 2


def test_register_error_shows_in_the_register_caption(panel_any):
    h = panel_any
    exp = FakeExperiment(taken=["m"])
    c = Card(h, make_panel(exp))

    def refuse(model, name=None, mlflow_flag=None):
        raise ValueError("not fitted")

    exp.register_model = refuse
    drop, button = c.register_row()
    drop.value = "m"
    if h.kernel:
        h.click(button)
        assert [str(e) for e in h.output(c.reg_cap_out).shown_errors] == ["not fitted"]
    else:
        with pytest.raises(ValueError, match="not fitted"):
            h.click(button)
    assert h.output(c.reg_board_out).empty and not h.top.items


def test_register_row_keeps_its_metric_until_the_next_run(panel):
    exp = FakeExperiment(taken=["m"])
    c = Card(panel, make_panel(exp))
    c.metric.value = "MAE"
    drop, button = c.register_row()
    drop.value = "m"
    panel.click(button)
    assert exp.calls[-1] == ("regboard", "MSE")
    c.check("gaminet").value = c.check("reludnn").value = False
    panel.click(c.run)
    drop, button = c.register_row()
    drop.value = "EBM"
    panel.click(button)
    assert exp.calls[-1] == ("regboard", "MAE")


# ---------------------------------------------------------------------------------------------
# With the real experiment and models


@pytest.fixture(scope="module")
def diabetes():
    return load_example("diabetes")


def test_dashboard_trains_ranks_and_registers(panel, diabetes):
    exp = Experiment(diabetes)
    c = Card(panel, make_panel(exp, keys=list(diabetes.scoring)))
    c.field("gaminet", "Increasing").value = '"bmi", "s5"'
    c.field("gaminet", "Decreasing").value = "3"
    panel.click(c.run)
    assert says(panel, c.cap_out, "Model Training Done")
    assert list(exp.custom_model_dict) == ["GAMI", "DNN", "EBM"]
    gam = exp.custom_model_dict["GAMI"]["pipeline"]
    assert isinstance(gam, Pipeline) and isinstance(gam.estimator, GAMINetRegressor)
    assert gam.estimator.mono_increasing_list == ["bmi", "s5"]
    assert exp.model_config["gaminet"]["mono_decreasing_list"] == ["bp"]
    board = exp.get_leaderboard("MSE")
    assert sorted(board["Model"]) == ["DNN", "EBM", "GAMI"] and list(board.index) == [1, 2, 3]
    assert board["Test MSE"].is_monotonic_increasing
    shown = panel.output(c.board_out).objects[1].value
    assert all(name in shown for name in ("GAMI", "DNN", "EBM"))
    drop, button = c.register_row()
    drop.value = "EBM"
    panel.click(button)
    assert list(exp.registered_pipeline) == ["EBM"]
    assert exp.registered_pipeline["EBM"] is exp.custom_model_dict["EBM"]["pipeline"]
    assert "EBM" in panel.output(c.reg_board_out).objects[1].value


# ---------------------------------------------------------------------------------------------
# The experiment's training operations and the model families


TINY = {"gaminet": {"max_epochs": [3], "interact_num": 1, "subnet_size_main_effect": [4]},
        "reludnn": {"hidden_layer_sizes": [4], "max_epochs": 3},
        "ebm": {"max_rounds": 3, "interactions": 1}}


def train_all(exp, keys=("gaminet", "reludnn", "ebm")):
    exp.model_list = list(keys)
    exp.model_config = exp.model_config_setting({k: TINY[k] for k in keys})
    for key, record in exp.model_prepare().items():
        exp.custom_model_dict[key] = record
        exp.singlerun(key)
    return exp


def test_experiment_training_operations(diabetes, capsys):
    exp = Experiment(diabetes)
    assert exp.model_dict == {}
    default = exp.model_dict["gaminet"]  # readable before any preparation, and not stored
    assert isinstance(default["pipeline"], UntrainedPipeline) and "gaminet" not in exp.model_dict
    assert default["pipeline"].get_feature_names() == diabetes.active_feature
    exp.model_list = ["ebm"]
    exp.model_config = {"ebm": {"max_rounds": 2}}
    prepared = exp.model_prepare()
    assert list(prepared) == ["ebm"] and exp.model_dict["ebm"] is prepared["ebm"]
    assert prepared["ebm"]["pipeline"].estimator.max_rounds == 2
    exp.custom_model_dict["mine"] = prepared["ebm"]
    assert exp.get_leaderboard("MSE").empty  # untrained models are not ranked
    with pytest.raises(ValueError, match="not fitted"):
        exp.register_model(exp.custom_model_dict["mine"]["pipeline"], name="mine")
    with pytest.raises(ValueError, match="has not been trained"):
        prepared["ebm"]["pipeline"].predict(diabetes.test_x)
    pipe = exp.singlerun("mine")
    assert "Trained mine (ExplainableBoostingRegressor)" in capsys.readouterr().out
    assert exp.custom_model_dict["mine"]["pipeline"] is pipe and pipe.name == "mine"
    assert exp.model_dict["ebm"]["pipeline"] is pipe  # one record in both tables
    train_all(exp, ["gaminet", "reludnn"])
    for metric, ascending in (("MSE", True), ("R2", False)):
        board = exp.get_leaderboard(metric)
        assert list(board.columns) == ["Model", "Estimator", "Train " + metric, "Test " + metric, "Fit time (s)"]
        assert sorted(board["Model"]) == ["gaminet", "mine", "reludnn"] and list(board.index) == [1, 2, 3]
        scores = list(board["Test " + metric])
        assert scores == sorted(scores, reverse=not ascending)
    row = exp.get_leaderboard("MSE").set_index("Model").loc["mine"]
    assert row["Test MSE"] == pytest.approx(np.mean((pipe.predict(diabetes.test_x) - diabetes.test_y) ** 2))


@pytest.mark.parametrize("call, error, match", [
    (lambda e: e.model_config_setting([]), TypeError, "must be a dict"),
    (lambda e: e.model_config_setting({"xgb": {}}), ValueError, "Unknown model key 'xgb'"),
    (lambda e: e.model_config_setting({"ebm": {"depth": 2}}), ValueError, "has no parameter 'depth'"),
    (lambda e: e.model_config_setting({"gaminet": {"max_epochs": []}}), ValueError, "one to three values"),
    (lambda e: e.model_config_setting({"gaminet": {"mono_increasing_list": ["height"]}}), ValueError,
     "unknown feature 'height'"),
    (lambda e: e.model_config_setting({"gaminet": {"mono_increasing_list": [12]}}), ValueError, "outside the 10"),
    (lambda e: e.model_config_setting({"gaminet": {"mono_increasing_list": ["bmi"], "mono_decreasing_list": [2]}}),
     ValueError, "both increasing and decreasing"),
    (lambda e: e.model_config_setting({"reludnn": {"hidden_layer_sizes": [0]}}), ValueError, "at least 1"),
    (lambda e: e.model_config_setting({"reludnn": {"l1_reg": -1}}), ValueError, "l1_reg"),
    # numbers that are not finite are refused in words, whatever the parameter
    (lambda e: e.model_config_setting({"gaminet": {"learning_rates": [np.inf, 1e-2]}}), ValueError,
     r"learning_rates must be a finite number above 0, got inf"),
    (lambda e: e.model_config_setting({"ebm": {"learning_rate": np.nan}}), ValueError, "finite number above 0"),
    (lambda e: e.model_config_setting({"reludnn": {"hidden_layer_sizes": [np.inf]}}), ValueError,
     "hidden_layer_sizes must be a whole number, got inf"),
    (lambda e: e.model_config_setting({"gaminet": {"max_epochs": [np.nan]}}), ValueError, "whole number, got nan"),
    (lambda e: e.model_config_setting({"reludnn": {"l1_reg": np.inf}}), ValueError, "finite number of at least 0"),
    (lambda e: e.model_config_setting({"ebm": {"interactions": 2.5}}), ValueError, "whole number"),
    (lambda e: e.singlerun("nobody"), ValueError, "Unknown model 'nobody'"),
    (lambda e: e.get_leaderboard("AUC"), ValueError, "Unknown metric 'AUC'"),
])
def test_experiment_training_errors(diabetes, call, error, match):
    exp = Experiment(diabetes)
    with pytest.raises(error, match=match):
        call(exp)
    exp.model_list = ["forest"]
    with pytest.raises(ValueError, match="Unknown model key 'forest'"):
        exp.model_prepare()


def test_configuration_accepts_search_draws(diabetes):
    exp = Experiment(diabetes)
    config = {"gaminet": {"interact_num": 12.0, "max_epochs": [5, 6], "mono_increasing_list": ["bmi", -1]},
              "ebm": {"interactions": 3.0}}
    assert exp.model_config_setting(config) == config and exp.model_config_setting(config) is not config


def classification_set(loader):
    from sklearn import datasets

    bunch = getattr(datasets, loader)(as_frame=True)
    frame = bunch.frame.copy()
    frame["target"] = np.asarray(bunch.target_names)[bunch.target]
    return DataSet(frame.iloc[::2].reset_index(drop=True), "target", "Classification")


@pytest.mark.parametrize("loader", ["load_breast_cancer", "load_iris"])
def test_classifiers_train_and_rank(loader):
    ds = classification_set(loader)
    exp = train_all(Experiment(ds))
    for key in ("gaminet", "reludnn", "ebm"):
        est = exp.custom_model_dict[key]["pipeline"].estimator
        proba = est.predict_proba(ds.test_x)
        assert proba.shape == (len(ds.test_x), len(est.classes_)) and np.allclose(proba.sum(axis=1), 1)
        assert set(est.predict(ds.test_x)) <= set(est.classes_) and est.classes_.dtype.kind in "OU"
    for metric in ("ACC", "AUC", "LogLoss"):
        assert len(exp.get_leaderboard(metric)) == 3


def test_monotonic_effects_of_the_additive_model(diabetes):
    from sklearn.base import clone

    x, y = diabetes.train_x, diabetes.train_y
    model = GAMINetRegressor(mono_increasing_list=["bmi"], mono_decreasing_list=[3],
                             feature_names=diabetes.active_feature,
                             max_epochs=[60, 20, 20], learning_rates=[1e-2, 1e-2, 1e-3], interact_num=0)
    model.fit(x, y)
    grid = np.tile(x.mean(axis=0), (40, 1))
    for j, sign in ((2, 1), (3, -1)):
        g = grid.copy()
        g[:, j] = np.linspace(x[:, j].min(), x[:, j].max(), 40)
        assert np.all(sign * np.diff(model.predict(g)) >= -1e-9)
    assert model.interaction_list_ == []
    assert clone(model).get_params() == model.get_params()
    iris = classification_set("load_iris")
    with pytest.raises(ValueError, match="two-class"):
        GAMINetClassifier(mono_increasing_list=[0], max_epochs=[1]).fit(iris.train_x, iris.train_y)
