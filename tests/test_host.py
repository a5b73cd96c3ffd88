"""Host package layer: data set, pipeline, experiment, dashboard helpers, and the panel harness."""
import ipywidgets as widgets
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from IPython.display import Javascript, clear_output, display
from sklearn.base import is_classifier, is_regressor
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

from tarvex.dashboard.css import css_class
from tarvex.dashboard.util import expand_colab_cell_height
from tarvex.dashboard.widgets import TxWidget
from tarvex.data.dataset import DataSet, load_example, short_names
from tarvex.diagnoser.factories import DiagnosisMixin
from tarvex.experiment import Experiment
from tarvex.pipeline import Pipeline


@pytest.fixture(scope="module")
def diabetes():
    return load_example("diabetes")


@pytest.fixture(scope="module")
def cancer():
    return load_example("breast_cancer")


@pytest.fixture
def mixed_frame():
    rng = np.random.RandomState(0)
    n = 40
    return pd.DataFrame({
        "num_a": rng.normal(size=n),
        "city": rng.choice(["Oslo", "Rome", "Lima"], size=n),
        "num_b": rng.uniform(size=n),
        "drop_me": rng.normal(size=n),
        "label": np.tile(["yes", "no"], n // 2),
    })


def fitted(data, kind="linear"):
    if data.task_type == "Regression":
        est = LinearRegression() if kind == "linear" else DecisionTreeRegressor(max_depth=2, random_state=0)
    else:
        est = (LogisticRegression(solver="liblinear") if kind == "linear"
               else DecisionTreeClassifier(max_depth=1, random_state=0))
    return est.fit(data.train_x, data.train_y)


# -- data set ---------------------------------------------------------------------------------

@pytest.mark.parametrize("name, task, n_rows, n_feat, metrics", [
    ("diabetes", "Regression", 442, 10, ["MSE", "MAE", "RMSE", "R2"]),
    ("breast_cancer", "Classification", 569, 30, ["ACC", "AUC", "Precision", "LogLoss", "Recall", "F1"]),
])
def test_bundled_examples(name, task, n_rows, n_feat, metrics):
    data = load_example(name)
    assert (data.task_type, data.target_feature, data.name) == (task, "target", name)
    assert list(data.scoring) == metrics
    assert data.feature_names == data.active_feature and len(data.active_feature) == n_feat
    assert data.nfeature_names == data.active_feature and data.inactive_feature == []
    # active data: features in order, then the target, without labels of its own
    assert isinstance(data.active_all_data, np.ndarray) and data.active_all_data.shape == (n_rows, n_feat + 1)
    frame = pd.DataFrame(data.active_all_data, columns=data.active_feature + [data.target_feature])
    pd.testing.assert_frame_equal(frame, data.raw_data[data.active_feature + ["target"]], check_dtype=False)
    assert set(data.meta_info) == set(data.active_feature) | {"target"}
    assert all(data.meta_info[f]["type"] == "numerical" for f in data.active_feature)
    assert data.meta_info["target"]["type"] == ("numerical" if task == "Regression" else "categorical")
    short = data.truncated_columns_dict_10
    assert list(short) == data.active_feature + ["target"]
    assert len(set(short.values())) == len(short) and all(len(s) <= 10 for s in short.values())
    assert data.x.shape == (n_rows, n_feat) and data.y.shape == (n_rows,)


def test_split_is_seeded_disjoint_and_stratified(cancer):
    assert len(np.intersect1d(cancer.train_idx, cancer.test_idx)) == 0
    assert len(cancer.train_idx) + len(cancer.test_idx) == 569 and len(cancer.test_idx) == 114
    np.testing.assert_array_equal(cancer.test_x, cancer.x[cancer.test_idx])
    np.testing.assert_array_equal(cancer.train_y, cancer.y[cancer.train_idx])
    again = load_example("breast_cancer")
    np.testing.assert_array_equal(again.test_idx, cancer.test_idx)
    other = load_example("breast_cancer", random_state=1)
    assert not np.array_equal(other.test_idx, cancer.test_idx)
    # class shares kept in both parts
    assert abs(cancer.train_y.mean() - cancer.test_y.mean()) < 0.02


def test_mixed_frame_with_inactive_feature(mixed_frame):
    data = DataSet(mixed_frame, "label", "Classification", inactive_feature=["drop_me"], test_ratio=0.25)
    assert data.active_feature == ["num_a", "city", "num_b"] == data.feature_names
    assert data.nfeature_names == ["num_a", "num_b", "drop_me"]  # inactive ones stay listed
    assert data.cfeature_names == ["city"]
    assert data.meta_info["city"] == {"type": "categorical"}
    assert data.meta_info["label"]["type"] == "categorical"
    # the active data keeps the text column; the model matrix codes it
    assert list(data.active_all_data[:3, 1]) == list(mixed_frame["city"][:3])
    assert data.x.dtype == float and data.x.shape == (40, 3)
    codes = {"Lima": 0.0, "Oslo": 1.0, "Rome": 2.0}
    np.testing.assert_array_equal(data.x[:, 1], mixed_frame["city"].map(codes).to_numpy())
    assert len(data.test_idx) == 10
    # the frame given is not changed nor shared
    mixed_frame.loc[0, "num_a"] = 99.0
    assert data.raw_data.loc[0, "num_a"] != 99.0


@pytest.mark.parametrize("names, expected", [
    (["age", "bmi"], ["age", "bmi"]),
    (["mean concavity", "mean concave points"], ["mean conca", "mean con~1"]),
    (["abcdefghijXY", "abcdefghijZ", "abcdefghijW"], ["abcdefghij", "abcdefgh~1", "abcdefgh~2"]),
    (["perimeter error"], ["perimeter"]),
    ([1, "1"], ["1", "1~1"]),
    (["abcdefgh~1", "abcdefghijk", "abcdefghijl"], ["abcdefgh~1", "abcdefghij", "abcdefgh~2"]),
])
def test_short_names_are_distinct_and_short(names, expected):
    assert list(short_names(names).values()) == expected


@pytest.mark.parametrize("make, exc, match", [
    (lambda f: DataSet(f, "nope", "Regression"), ValueError, "Unknown target 'nope'"),
    (lambda f: DataSet(f.iloc[:0], "num_a", "Regression"), ValueError, "empty"),
    (lambda f: DataSet(pd.DataFrame(), "num_a", "Regression"), ValueError, "empty"),
    (lambda f: DataSet(f, "num_a", "regression"), ValueError, "Unknown task type 'regression'"),
    (lambda f: DataSet(f, "num_a", None), ValueError, "Unknown task type"),
    (lambda f: DataSet(f[["num_a"]], "num_a", "Regression"), ValueError, "no feature column"),
    (lambda f: DataSet(f.rename(columns={"num_b": "num_a"}), "label", "Classification"), ValueError,
     "unique"),
    (lambda f: DataSet(f, "label", "Regression"), ValueError, "must be numeric"),
    (lambda f: DataSet(f.assign(label="yes"), "label", "Classification"), ValueError, "two classes"),
    (lambda f: DataSet(f.assign(num_a=np.nan), "num_a", "Regression"), ValueError, "missing values"),
    (lambda f: DataSet(f, "num_a", "Regression", inactive_feature=["ghost"]), ValueError, "ghost"),
    (lambda f: DataSet(f[["num_a", "num_b"]], "num_a", "Regression", inactive_feature=["num_b"]),
     ValueError, "Every feature is inactive"),
    (lambda f: DataSet(f, "num_a", "Regression", test_ratio=1.0), ValueError, "test_ratio"),
    (lambda f: DataSet(f.to_numpy(), "num_a", "Regression"), TypeError, "DataFrame"),
    (lambda f: load_example("iris"), ValueError, "Unknown example 'iris'"),
])
def test_bad_input_is_refused(mixed_frame, make, exc, match):
    with pytest.raises(exc, match=match):
        make(mixed_frame)


# -- pipeline -----------------------------------------------------------------------------------

def test_pipeline_wraps_fitted_estimator(cancer, diabetes):
    est = fitted(cancer)
    pipe = Pipeline(est, cancer.active_feature)
    assert pipe.estimator is est and pipe.name == "LogisticRegression"
    names = pipe.get_feature_names()
    names.append("x")
    assert pipe.get_feature_names() == cancer.active_feature  # a copy each time
    frame = pd.DataFrame(cancer.test_x, columns=cancer.active_feature)
    np.testing.assert_array_equal(pipe.predict(cancer.test_x), est.predict(cancer.test_x))
    np.testing.assert_array_equal(pipe.predict(frame[cancer.active_feature[::-1]]), est.predict(cancer.test_x))
    np.testing.assert_allclose(pipe.predict_proba(cancer.test_x), est.predict_proba(cancer.test_x))
    assert is_classifier(pipe) and not is_regressor(pipe)
    reg = Pipeline(fitted(diabetes), diabetes.active_feature)
    assert is_regressor(reg) and not hasattr(reg, "predict_proba") and not hasattr(reg, "classes_")


@pytest.mark.parametrize("make, exc, match", [
    (lambda d: Pipeline(LinearRegression(), d.active_feature), ValueError, "not fitted"),
    (lambda d: Pipeline(fitted(d), d.active_feature[:3]), ValueError, "fitted on 10 features"),
    (lambda d: Pipeline(object(), d.active_feature), TypeError, "no predict"),
    (lambda d: Pipeline(fitted(d), d.active_feature).predict(d.test_x[:, :4]), ValueError, "10 columns"),
    (lambda d: Pipeline(fitted(d), d.active_feature).predict(pd.DataFrame({"age": [1.0]})), ValueError,
     "lacks"),
])
def test_pipeline_errors(diabetes, make, exc, match):
    with pytest.raises(exc, match=match):
        make(diabetes)


# -- experiment ---------------------------------------------------------------------------------

def test_experiment_register_and_board(diabetes):
    exp = Experiment(diabetes)
    assert isinstance(exp, DiagnosisMixin)
    assert exp.data is diabetes and exp.task_type == "Regression"
    assert exp.registered_pipeline == {} and exp.custom_model_dict == {} and exp.model_dict == {}
    assert exp.model_list == [] and exp.model_config == {}
    empty = exp.get_Regboard("MSE")
    assert list(empty.columns) == ["Model", "Train MSE", "Test MSE"] and len(empty) == 0

    tree, lin = fitted(diabetes, "tree"), fitted(diabetes)
    assert exp.register_model(tree, name="Tree", mlflow_flag=False) is None
    exp.register_model(Pipeline(lin, diabetes.active_feature), name="Linear", mlflow_flag=False)
    assert list(exp.registered_pipeline) == ["Tree", "Linear"]
    assert exp.registered_pipeline["Tree"].estimator is tree

    board = exp.get_Regboard("MSE")
    assert list(board["Model"]) == ["Linear", "Tree"]  # smaller error first
    assert list(board.index) == [1, 2]
    mse = np.mean((lin.predict(diabetes.test_x) - diabetes.test_y) ** 2)
    assert board.loc[1, "Test MSE"] == pytest.approx(mse)
    assert list(exp.get_Regboard("R2")["Model"]) == ["Linear", "Tree"]  # larger is better

    exp.register_model(lin, name="Tree")  # a name registered again is replaced
    assert list(exp.registered_pipeline) == ["Tree", "Linear"]
    assert exp.registered_pipeline["Tree"].estimator is lin


def test_experiment_classification_board(cancer):
    exp = Experiment(cancer)
    exp.register_model(fitted(cancer, "tree"))  # name defaults to the class name
    exp.register_model(fitted(cancer), name="LR")
    assert list(exp.registered_pipeline) == ["DecisionTreeClassifier", "LR"]
    for metric in cancer.scoring:
        board = exp.get_Regboard(metric)
        assert board.shape == (2, 3) and board.iloc[:, 1:].notna().all().all()
    assert list(exp.get_Regboard("AUC")["Model"]) == ["LR", "DecisionTreeClassifier"]
    assert list(exp.get_Regboard("LogLoss")["Model"]) == ["LR", "DecisionTreeClassifier"]


def test_experiment_on_a_feature_subset(mixed_frame):
    data = DataSet(mixed_frame, "label", "Classification")
    exp = Experiment(data)
    cols = [data.active_feature.index(n) for n in ["num_b", "num_a"]]
    est = LogisticRegression(solver="liblinear").fit(data.train_x[:, cols], data.train_y)
    exp.register_model(Pipeline(est, ["num_b", "num_a"]), name="two")
    board = exp.get_Regboard("ACC")
    assert board.loc[1, "Test ACC"] == pytest.approx((est.predict(data.test_x[:, cols]) == data.test_y).mean())


@pytest.mark.parametrize("act, exc, match", [
    (lambda e, d: Experiment(d.raw_data), TypeError, "DataSet"),
    (lambda e, d: e.get_Regboard("ACC"), ValueError, "Unknown metric 'ACC' for a Regression task"),
    (lambda e, d: e.register_model(fitted(d), name=""), ValueError, "non-empty name"),
    (lambda e, d: e.register_model(LinearRegression(), name="x"), ValueError, "not fitted"),
    (lambda e, d: e.split_xy(e.registered_pipeline["m"], "valid"), ValueError, "Unknown split"),
])
def test_experiment_errors(diabetes, act, exc, match):
    exp = Experiment(diabetes)
    exp.register_model(fitted(diabetes), name="m")
    with pytest.raises(exc, match=match):
        act(exp, diabetes)
    assert list(exp.registered_pipeline) == ["m"]


# -- dashboard helpers --------------------------------------------------------------------------

def test_txwidget_widgets_carry_their_arguments():
    top, right = TxWidget.margin_top("15px"), TxWidget.margin_right("30px")
    assert isinstance(top, widgets.Widget) and top.layout.height == "15px"
    assert top.layout.width is None  # a vertical gap: between two controls of a row it takes no room
    assert isinstance(right, widgets.Widget) and right.layout.width == "30px"
    assert "<hr" in TxWidget.divider().value
    note = TxWidget.notification(text="Please run accuracy() first", signal_type="info")
    assert isinstance(note, widgets.HTML) and "Please run accuracy() first" in note.value
    assert "tx-notification-info" in note._dom_classes
    assert "&lt;b&gt;" in TxWidget.notification(text="<b>", signal_type="info").value
    with pytest.raises(ValueError, match="signal_type"):
        TxWidget.notification(text="x", signal_type="loud")
    with pytest.raises(TypeError):
        TxWidget.notification("positional text")


def test_txwidget_table_marks_the_asked_row():
    df = pd.DataFrame({"Model": ["LR", "Tree"], "Test MSE": [2900.123456, 3500.5]}, index=[1, 2])
    plain = TxWidget.table(df)
    assert isinstance(plain, widgets.HTML) and "tx-highlight" not in plain.value
    marked = TxWidget.table(df, hightlight_row=1).value
    rows = marked.split("<tr")[2:]
    assert "tx-highlight" in rows[0] and "LR" in rows[0] and "2900.1235" in rows[0]
    assert "tx-highlight" not in rows[1] and "Tree" in rows[1]
    assert "<th>Test MSE</th>" in marked
    assert "tx-highlight" not in TxWidget.table(df.iloc[:0], hightlight_row=1).value
    with pytest.raises(TypeError):
        TxWidget.table([[1, 2]])
    with pytest.raises(TypeError):
        TxWidget.table(df, hightlight_row="1")


def test_colab_cell_height_and_stylesheet(panel):
    for platform in ("jupyter", None, "Colab"):
        assert expand_colab_cell_height(platform) is None
    assert panel.top.empty
    expand_colab_cell_height("colab")
    assert [type(o) for o in panel.top.objects] == [Javascript]
    for name in ("card", "pbtn", "fix-img", "inner-card", "card-with-tab", "register-btn-colab"):
        assert "." + name in css_class
    assert css_class.startswith("<style>")


# -- the panel harness on real widgets -----------------------------------------------------------

def register_row(exp, metric):
    """A register row as the training dashboard builds one: choose a model, register, show the board."""
    choose = widgets.Dropdown(options=["Select Model"] + list(exp.custom_model_dict), value="Select Model")
    button = widgets.Button(description="Register")
    cap_out, board_out = widgets.Output(), widgets.Output()

    def register(_):
        name = choose.value
        if name == "Select Model":
            with cap_out:
                clear_output()
                display(TxWidget.notification(text="Please select a model", signal_type="info"))
            return
        exp.register_model(exp.custom_model_dict[name]["pipeline"], name=name, mlflow_flag=False)
        with board_out:
            df = exp.get_Regboard(metric)
            clear_output()
            display(TxWidget.table(df, hightlight_row=1))

    button.on_click(register)
    return widgets.VBox([widgets.HBox([choose, button]), cap_out, board_out])


def test_harness_drives_a_register_row(panel, diabetes):
    exp = Experiment(diabetes)
    exp.custom_model_dict["Linear"] = {"pipeline": exp.make_pipeline(fitted(diabetes))}
    row = register_row(exp, "MSE")
    button = panel.find_one(row, widgets.Button, description="Register")
    choose = panel.find_one(row, widgets.Dropdown)
    cap, board = panel.outputs(row)

    panel.click(button)
    assert [o.value for o in cap.objects] == [TxWidget.notification(text="Please select a model").value]
    assert board.empty and exp.registered_pipeline == {}

    panel.set(choose, "Linear")
    panel.click(button)
    panel.click(button)
    assert list(exp.registered_pipeline) == ["Linear"]
    assert board.clears == 2 and len(board.objects) == 1  # cleared before each redraw
    (table,) = panel.find(row, widgets.HTML, into_outputs=True, css="tx-table-box")
    assert "Linear" in table.value and "tx-highlight" in table.value


@pytest.mark.parametrize("kernel", [False, True], ids=["plain", "kernel"])
def test_harness_both_behaviours_of_with_out(panel, diabetes, kernel):
    panel.kernel = kernel
    exp = Experiment(diabetes)
    exp.custom_model_dict["Linear"] = {"pipeline": exp.make_pipeline(fitted(diabetes))}
    row = register_row(exp, "AUC")  # not a regression metric: the board fails inside its area
    panel.set(panel.find_one(row, widgets.Dropdown), "Linear")
    button = panel.find_one(row, widgets.Button)
    if kernel:
        panel.click(button)  # the kernel shows the traceback in the area and goes on
        board = panel.outputs(row)[1]
        assert [type(e) for e in board.shown_errors] == [ValueError]
        assert "Unknown metric 'AUC'" in str(board.errors[0])
        assert panel.top.empty  # shown once, in its own area
    else:
        with pytest.raises(ValueError, match="Unknown metric 'AUC'"):
            panel.click(button)
    assert list(exp.registered_pipeline) == ["Linear"]  # registered before the board failed
    assert len(panel.errors) == 1


def test_harness_records_interactive_output(panel_any):
    choice = widgets.Dropdown(options=["line", "text", "nothing", "fail"], value="line")

    def draw(kind):
        if kind == "line":
            plt.figure(figsize=(3, 2))
            plt.plot([0, 1], [1, 0])
            plt.show()
        elif kind == "text":
            print("no chart")
        elif kind == "fail":
            raise KeyError(kind)

    out = widgets.interactive_output(draw, {"kind": choice})
    rec = panel_any.output(out)
    (fig,) = rec.figures
    assert fig.get_size_inches().tolist() == [3, 2] and len(fig.axes[0].lines) == 1
    panel_any.set(choice, "text")
    assert rec.figures == [] and rec.text == "no chart\n"  # the area is redrawn, not appended
    panel_any.set(choice, "nothing")  # cleared with wait=True: the old content stays until new output
    assert rec.text == "no chart\n" and rec.clears == 3
    if panel_any.kernel:
        panel_any.set(choice, "fail")
        assert [type(e) for e in rec.shown_errors] == [KeyError] and rec.text == ""
    else:
        with pytest.raises(KeyError):
            panel_any.set(choice, "fail")
    assert panel_any.top.empty
