"""Module body of tarvex.dashboard.fitbench and ModelParameterPanel: the forms rendered from
parameter tables, read back widget by widget."""
import inspect
import subprocess
import sys

import ipywidgets as widgets
import pytest
from traitlets import TraitError

import tarvex.dashboard.fitbench as fb
from tarvex.dashboard.widgets import TxWidget

MPP = fb.ModelParameterPanel


def test_module_namespace_and_classes():
    names = [n for n in vars(fb) if not n.startswith("__")]
    assert names == ["widgets", "display", "clear_output", "TxWidget", "expand_colab_cell_height", "json",
                     "ModelParameterPanel", "ModelTuningPanel", "ModelTrainingPanel"]
    import json

    import IPython.display

    from tarvex.dashboard.util import expand_colab_cell_height

    assert fb.widgets is widgets and fb.json is json and fb.TxWidget is TxWidget
    assert fb.display is IPython.display.display and fb.clear_output is IPython.display.clear_output
    assert fb.expand_colab_cell_height is expand_colab_cell_height
    methods = {
        MPP: ["__init__", "widget_render", "train_panel", "tune_panel"],
        fb.ModelTuningPanel: ["__init__", "register_panel", "tuning_basic_panel", "tune_register_panel",
                              "tune_setting_panel", "tune_all_panel", "show"],
        fb.ModelTrainingPanel: ["__init__", "register_panel", "train_register_panel", "train_box_panel",
                                "train_all_panel"],
    }
    for cls, meths in methods.items():
        assert cls.__mro__ == (cls, object) and cls.__module__ == "tarvex.dashboard.fitbench"
        assert cls.__doc__ is None
        assert [n for n in vars(cls) if n not in ("__module__", "__qualname__", "__doc__", "__dict__",
                                                  "__weakref__")] == meths
        for m in meths:
            f = vars(cls)[m]
            assert f.__qualname__ == "%s.%s" % (cls.__name__, m) and f.__doc__ is None
    sig = {m: str(inspect.signature(getattr(MPP, m)))
           for m in ("__init__", "widget_render", "train_panel", "tune_panel")}
    assert sig == {"__init__": "(self, model_name='', parameter_dict={})", "widget_render": "(self, lis, describe)",
                   "train_panel": "(self)", "tune_panel": "(self, model_sig=0)"}
    assert MPP.tune_panel.__defaults__ == (0,)
    assert MPP.widget_render.__defaults__ is None and MPP.train_panel.__defaults__ is None
    assert str(inspect.signature(fb.ModelTrainingPanel.__init__)) == (
        "(self, platform=None, experiment=None, DataSet=None, model_lis=[], model_name_list=[], model_item={})")
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'describe'"):
        MPP().widget_render(["Text", ["", ""]])


def test_import_shows_nothing():
    code = ("import IPython.display as d, ipywidgets as w\n"
            "shown = []\n"
            "d.display = lambda *a, **k: shown.append(a)\n"
            "made = []\n"
            "w.Widget.on_widget_constructed(made.append)\n"
            "import tarvex.dashboard.fitbench\n"
            "print(len(shown), len(made))\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["0", "0"]


def test_shared_default_table():
    a, b = MPP(), MPP("m")
    own = MPP("x", {})
    assert a.parameter_dict is b.parameter_dict is MPP.__init__.__defaults__[1]
    assert (a.model_name, b.model_name) == ("", "m")
    a.parameter_dict["k"] = ["Text", ["", ""], "K"]
    try:
        assert "k" in MPP().parameter_dict and own.parameter_dict == {}
    finally:
        a.parameter_dict.clear()


# ---------------------------------------------------------------------------------------------
# widget_render


@pytest.mark.parametrize("lis, describe, cls, expect", [
    (["BoundedIntText", [5, 0, 100]], "Min:", widgets.BoundedIntText, {"value": 5, "min": 0, "max": 100}),
    (["BoundedFloatText", [1e-5, 0, 1.0], "label"], "", widgets.BoundedFloatText,
     {"value": 1e-5, "min": 0.0, "max": 1.0}),
    (("Text", ("abc", "type here")), "Max:", widgets.Text, {"value": "abc", "placeholder": "type here"}),
    (["Dropdown", ["b", ["a", "b"]]], "Max:", widgets.Dropdown, {"value": "b", "options": ("a", "b")}),
    (["Dropdown", [3, [2, 3, 4], "unused"]], "", widgets.Dropdown, {"value": 3, "options": (2, 3, 4)}),
    (["IntText", [1, 0, 2]], "", None, None),
    (["Checkbox"], "", None, None),
    (["text", ["a", "b"]], "", None, None),
])
def test_widget_render(lis, describe, cls, expect):
    w = MPP("other", {"anything": 1}).widget_render(lis, describe)
    if cls is None:
        assert w is None
        return
    assert type(w) is cls
    for k, v in expect.items():
        assert getattr(w, k) == v
    shown = (w.description, w.disabled, w.style.description_width, w.layout.width)
    assert shown == (describe, False, "initial", "auto")
    assert w is not MPP().widget_render(lis, describe)


@pytest.mark.parametrize("lis, error", [
    (["Dropdown", ["z", ["a", "b"]]], TraitError),
    (["BoundedIntText", [1, 0]], IndexError),
    ([], IndexError),
])
def test_widget_render_errors(lis, error):
    with pytest.raises(error):
        MPP().widget_render(lis, "")


# ---------------------------------------------------------------------------------------------
# train_panel


def parts(form):
    """The form's title, name row, separator and parameter rows (each a caption cell and an input cell)."""
    title, card = form.children
    name_row, divider, rows = card.children
    return title, card, name_row, divider, rows.children


TABLES = [
    ("empty", {}, []),
    ("unlabelled", {"a": ["Text", ["x", ""], ""], "b": ["Bogus", [], ""]}, []),
    ("mixed", {"epochs": ["Text", ["3, 3", "e"], "Epochs"], "hidden": ["Text", ["", ""], ""],
               "rate": ["BoundedFloatText", [0.1, 0, 1], "Rate"], "leaves": ["Dropdown", [3, [2, 3]], "Leaves"]},
     [("Epochs", widgets.Text, "3, 3"), ("Rate", widgets.BoundedFloatText, 0.1), ("Leaves", widgets.Dropdown, 3)]),
    ("html label", {"a": ["Text", ["", ""], "<b>Bold</b>"]}, [("<b>Bold</b>", widgets.Text, "")]),
]


@pytest.mark.parametrize("case, table, rows", TABLES, ids=[t[0] for t in TABLES])
def test_train_panel(case, table, rows):
    p = MPP("GAMI", table)
    result = p.train_panel()
    assert isinstance(result, tuple) and len(result) == 3
    form, name, config = result
    title, card, name_row, divider, param_rows = parts(form)
    assert (form.layout.display, form.layout.flex_flow, form.layout.width) == ("flex", "column", "100%")
    assert title.value == "<h4 style='margin: 10px 0px;'>Customize Model</h4>"
    assert card._dom_classes == ("inner-card",) and form._dom_classes == ()
    assert (card.layout.display, card.layout.flex_flow, card.layout.width) == ("flex", "column", "auto")
    assert "tx-divider" in divider.value
    caption_box, field = name_row.children
    assert caption_box.children[0].value == "Model name:" and caption_box.layout.width == "155px"
    assert field is name and (name.value, name.placeholder, name.layout.width) == ("GAMI", "Input name", "65%")
    assert name.style.description_width == "initial"
    assert name_row.layout.width == "99%"
    # each caption on the row of its input, however the rows wrap: caption cell 155px, input cell 65%
    cells = [row.children for row in param_rows]
    assert [(row.layout.width, row.layout.align_items) for row in param_rows] == [("100%", "center")] * len(rows)
    assert {(caption.layout.width, field.layout.width) for caption, field in cells} <= {("155px", "65%")}
    assert [caption.children[0].value for caption, _ in cells] == [label + ":" for label, _, _ in rows]
    assert list(config) == [label for label, _, _ in rows]
    shown = [field.children[0] for _, field in cells]
    assert shown == list(config.values())  # the very widgets shown
    for (label, cls, value), w in zip(rows, shown):
        assert type(w) is cls and w.value == value and w.description == ""
    assert p.__dict__ == {"model_name": "GAMI", "parameter_dict": table}


def test_train_panel_forms_are_independent():
    p = MPP("", {"a": ["Text", ["x", ""], "A"]})
    form1, name1, config1 = p.train_panel()
    config1["A"].value = "typed"
    name1.value = "mine"
    p.model_name = "later"
    form2, name2, config2 = p.train_panel()
    assert config2["A"].value == "x" and name2.value == "later" and form2 is not form1
    assert parts(form1)[4][0].children[1].children[0] is config1["A"] and config1["A"].value == "typed"
    assert MPP().train_panel()[1].value == ""


@pytest.mark.parametrize("table, error, text", [
    (None, AttributeError, ""),
    ({"a": ["Text", ["x", ""]]}, IndexError, ""),
    ({"a": ["Text", ["x", ""], 5]}, TypeError, ""),
    ({"a": ["IntText", [1], "A"]}, TraitError, ""),
    ({"a": ["Dropdown", ["z", ["x"]], "A"]}, TraitError, ""),
    # one label for two parameters: the form could show and hand back only one widget for both
    ({"a": ["Text", ["first", ""], "Same"], "b": ["BoundedIntText", [2, 0, 9], "Other"],
      "c": ["Text", ["last", ""], "Same"]}, ValueError, "'a' and 'c' have the same label 'Same'"),
    ({"lr": ["BoundedFloatText", [0.1, 0, 1], "Rate"], "decay": ["Dropdown", [3, [2, 3]], "Rate"],
      "n": ["Text", ["", ""], ""], "m": ["Text", ["", ""], ""]},
     ValueError, "'lr' and 'decay' have the same label 'Rate'"),
])
def test_train_panel_errors(table, error, text):
    with pytest.raises(error, match=text):
        MPP("m", table).train_panel()


# ---------------------------------------------------------------------------------------------
# tune_panel


RANGES = {"n_interactions": [["BoundedIntText", [5, 0, 100]], ["BoundedIntText", [20, 0, 100]]],
          5: [["BoundedFloatText", [1e-05, 0, 1.0]], ["BoundedFloatText", [0.01, 0, 1.0]]]}
MAIN, INTER = "[20, ]; [40, 40]; [100, 100]", "[20, ]; [40, 40]"


@pytest.mark.parametrize("call, fields", [
    ({}, []), ({"model_sig": 0}, []), ({"model_sig": 3}, []), ({"model_sig": None}, []), ({"model_sig": "1"}, []),
    ({"model_sig": 1}, [("Subnet1_size", MAIN), ("Subnet2_size", INTER)]),
    ({"model_sig": 1.0}, [("Subnet1_size", MAIN), ("Subnet2_size", INTER)]),
    ({"model_sig": True}, [("Subnet1_size", MAIN), ("Subnet2_size", INTER)]),
    ({"model_sig": 2}, [("Layer_sizes", MAIN)]), ({"model_sig": 2.0}, [("Layer_sizes", MAIN)]),
])
@pytest.mark.parametrize("table", [RANGES, {}], ids=["ranges", "empty"])
def test_tune_panel(call, fields, table):
    result = MPP("m", table).tune_panel(**call)
    assert len(result) == 3 + len(fields)
    form, up, down = result[:3]
    title, rows_box = form.children
    assert title.value == "<h4>Hyperparameter Configuration:</h4>"
    assert form._dom_classes == () and rows_box._dom_classes == ("inner-card",)
    assert (form.layout.display, form.layout.flex_flow, form.layout.width) == ("flex", "column", "50%")
    # beside the search settings while both fit at 300px, under them (growing to the card's width) when not
    assert (form.layout.min_width, form.layout.flex) == ("300px", "1 1 auto")
    assert list(up) == list(down) == list(table)
    rows = rows_box.children
    assert len(rows) == len(table) + len(fields)
    for row, (name, (lo, hi)) in zip(rows, table.items()):
        label, hi_box, lo_box = row.children
        assert label.children[0].value == "<p>%s:</p>" % name and row.layout.align_items == "center"
        assert [b.layout.width for b in row.children] == ["28%", "41%", "41%"]
        # no sideways scrolling: the label box holds the whole name, the inputs fill their boxes exactly
        assert label.layout.min_width == "fit-content"
        assert {(w.layout.width, w.layout.margin) for w in (up[name], down[name])} == {
            ("100%", "var(--jp-widgets-margin) 0")}
        assert hi_box.children[0] is up[name] and lo_box.children[0] is down[name]
        assert (up[name].description, up[name].value, down[name].description, down[name].value) == (
            "Max:", hi[1][0], "Min:", lo[1][0])
    for row, (label, value), field in zip(rows[len(table):], fields, result[3:]):
        label_box, shown = row.children
        assert label_box.children[0].value == "<p>%s:</p>" % label and label_box.layout.width == "32%"
        assert label_box.layout.min_width == "fit-content"  # the caption shows whole; the field shrinks
        assert shown is field and type(field) is widgets.Text
        assert (field.value, field.placeholder, field.layout.width, field.description) == (
            value, "[20,]; [40,40]...", "90%", "")
        field.value = "[8]"
        assert shown.value == "[8]"


def test_tune_panel_edits_reach_the_returned_widgets():
    form, up, down = MPP("m", RANGES).tune_panel()
    first_row = form.children[1].children[0]
    first_row.children[1].children[0].value = 33
    first_row.children[2].children[0].value = 7
    assert (up["n_interactions"].value, down["n_interactions"].value) == (33, 7)
    again = MPP("m", RANGES).tune_panel()
    assert again[1]["n_interactions"].value == 20


@pytest.mark.parametrize("table, call, error", [
    (None, {}, AttributeError),
    ({"a": [["BoundedIntText", [1, 0, 2]]]}, {}, IndexError),
    ({"a": [["IntText", [1, 0, 2]], ["BoundedIntText", [1, 0, 2]]]}, {}, TraitError),
    (RANGES, {"model_sig": 1, "other": 2}, TypeError),
])
def test_tune_panel_errors(table, call, error):
    with pytest.raises(error):
        MPP("m", table).tune_panel(**call)
    with pytest.raises(TypeError):
        MPP("m", RANGES).tune_panel(1, 2)
