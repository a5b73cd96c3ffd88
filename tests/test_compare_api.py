"""The comparison front end CompareAPI: model lists, the four tests on known cases, and their charts."""
import copy

import numpy as np
import pytest
from sklearn.linear_model import LinearRegression, Ridge
from sklearn.metrics import mean_squared_error
from sklearn.naive_bayes import GaussianNB
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

import tarvex.workflow.compare_api as ca
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment
from tarvex.scoring import score_model
from tarvex.workflow.compare_api import CompareAPI

FEW = ["age", "bmi", "bp"]


@pytest.fixture(scope="module")
def reg():
    """Diabetes: A uses three features only, B and C all active ones (s6 is inactive)."""
    ds = load_example("diabetes", inactive_feature=["s6"])
    ex = Experiment(ds)
    cols = [ds.active_feature.index(f) for f in FEW]
    ex.register_model(ex.make_pipeline(LinearRegression().fit(ds.train_x[:, cols], ds.train_y), feature_names=FEW), "A")
    ex.register_model(DecisionTreeRegressor(max_depth=2, random_state=0).fit(ds.train_x, ds.train_y), "B")
    ex.register_model(Ridge(alpha=1.0).fit(ds.train_x, ds.train_y), "C")
    return ex


@pytest.fixture(scope="module")
def clf():
    keep = ["mean radius", "mean texture", "mean smoothness", "mean concavity"]
    full = load_example("breast_cancer")
    ds = load_example("breast_cancer", inactive_feature=[f for f in full.active_feature if f not in keep])
    ex = Experiment(ds)
    ex.register_model(DecisionTreeClassifier(max_depth=2, random_state=0).fit(ds.train_x, ds.train_y), "Tree")
    ex.register_model(GaussianNB().fit(ds.train_x, ds.train_y), "NB")
    return ex


@pytest.fixture(autouse=True)
def few_copies(monkeypatch):
    import matplotlib.pylab
    import matplotlib.pyplot

    monkeypatch.setattr(ca, "ROBUST_ROUND_SIZE", 2)
    # the robustness charts call pylab's show, a copy of pyplot's made at import: follow pyplot's
    monkeypatch.setattr(matplotlib.pylab, "show", lambda *a, **k: matplotlib.pyplot.show(*a, **k))


@pytest.fixture
def shown(monkeypatch):
    """Figures shown with plt.show, in order."""
    import matplotlib.pyplot as plt

    figs = []

    def show(*args, **kwargs):
        for n in plt.get_fignums():
            f = plt.figure(n)
            if not any(f is g for g in figs):
                figs.append(f)

    monkeypatch.setattr(plt, "show", show)
    return figs


def test_model_list(reg):
    api = CompareAPI(experiment=reg, model=["B", "", "Select Model", "A", "B"])
    assert api.model_names == ["B", "A"] and api.model == ["B", "", "Select Model", "A", "B"]
    assert api.experiment is reg and api.task_type == "Regression"
    for bad, err, text in [(["A", "Z"], ValueError, "Unknown model 'Z'"), (["A", None], ValueError, "None"),
                           (["", "Select Model"], ValueError, "No model to compare"), ([], ValueError, "No model"),
                           ("A", TypeError, "list"), (None, TypeError, "list")]:
        with pytest.raises(err, match=text):
            CompareAPI(experiment=reg, model=bad)
    with pytest.raises(TypeError, match="experiment"):
        CompareAPI(experiment=None, model=["A"])


@pytest.mark.parametrize("test, views", [
    ("accuracy", [("accuracy_plot", ("MSE",))]),
    ("robustness", [("robustness_perf", ()), ("robustness_perf_worst", (0.1,))]),
    ("reliability", [("reliability_coverage", ()), ("reliability_bandwidth", ())]),
    ("resilience", [("resilience_perf", ()), ("resilience_psi", (0.1,))]),
])
def test_views_before_their_test(reg, shown, capsys, test, views):
    api = CompareAPI(experiment=reg, model=["A", "B"])
    for name, args in views:
        assert getattr(api, name)(*args) is None
    assert capsys.readouterr().out == ("Please run %s() first\n" % test) * len(views)
    assert shown == []


def test_accuracy(reg, clf, shown):
    api = CompareAPI(experiment=reg, model=["A", "C"])
    assert api.accuracy() is None
    obj = api.accuracy_obj
    assert (obj.metric1, obj.metric2) == ("MSE", "R2")
    assert list(obj.table.columns) == ["Model", "Split", "MSE", "MAE", "RMSE", "R2"]
    assert list(zip(obj.table["Model"], obj.table["Split"])) == [("A", "Train"), ("A", "Test"), ("C", "Train"),
                                                                 ("C", "Test")]
    for name in ("A", "C"):
        pipe = reg.registered_pipeline[name]
        for split in ("Train", "Test"):
            row = obj.table[(obj.table["Model"] == name) & (obj.table["Split"] == split)].iloc[0]
            x, y = reg.split_xy(pipe, split.lower())
            for metric in ("MSE", "R2"):
                assert row[metric] == pytest.approx(score_model(metric, pipe, x, y))

    api.accuracy_plot("R2", figsize=(5, 3))
    (fig,) = shown
    ax = fig.axes[0]
    assert tuple(fig.get_size_inches()) == (5, 3) and ax.get_title() == "Accuracy: R2"
    t = obj.table.set_index(["Split", "Model"])["R2"]
    assert [b.get_height() for b in ax.patches] == pytest.approx(
        [t["Train", "A"], t["Train", "C"], t["Test", "A"], t["Test", "C"]])
    assert [x.get_text() for x in ax.get_xticklabels()] == ["A", "C"]
    with pytest.raises(ValueError, match="Unknown metric 'AUC'"):
        api.accuracy_plot("AUC")

    capi = CompareAPI(experiment=clf, model=["Tree", "NB"])
    capi.accuracy()
    assert (capi.accuracy_obj.metric1, capi.accuracy_obj.metric2) == ("ACC", "AUC")
    capi.accuracy_plot("AUC")
    assert shown[-1].axes[0].get_ylabel() == "AUC"


def test_robustness(reg, shown):
    api = CompareAPI(experiment=reg, model=["A", "B", "C"])
    numeric = ["age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5"]
    api.robustness("All Features", 0.02)
    comp = api.robustness_obj
    assert comp.change_col == numeric and comp.numer_feature_lis == numeric and comp.std_step == 0.02
    assert list(comp.feature_names) == reg.data.active_feature
    # unperturbed copies score exactly as the models do on the held-out rows (A through its own columns)
    for name in ("A", "B", "C"):
        pipe = reg.registered_pipeline[name]
        expected = mean_squared_error(reg.data.test_y, pipe.predict(reg.split_xy(pipe, "test")[0]))
        level0 = comp.res_dict[name].loc[comp.res_dict[name]["std"] == 0, "mse"]
        assert list(level0) == pytest.approx([expected] * 2)
    api.robustness(["s5"], 0.5)  # noise on a feature that A does not use leaves A's scores unchanged
    res_a = api.robustness_obj.res_dict["A"]
    assert res_a["mse"].nunique() == 1 and api.robustness_obj.res_dict["C"]["mse"].nunique() > 1

    api.robustness("bmi", 0.01)
    assert api.robustness_obj.change_col == ["bmi"]
    api.robustness_perf(figsize=(7, 4))
    api.robustness_perf_worst(np.round(3 * 0.1, 2))
    perf, worst = shown
    assert tuple(perf.get_size_inches()) == (7, 4)
    assert perf.axes[0].get_title() == 'Model Performance: Perturb on "bmi"'
    assert [t.get_text() for t in perf.axes[0].get_legend().get_texts()] == ["A", "B", "C"]
    assert worst.axes[0].get_title() == "30%-Worst Sample Performance"

    api.robustness("bmi", 0)  # no noise: one level only
    assert set(api.robustness_obj.res_dict["B"]["std"]) == {0.0}
    for bad, step, text in [("nope", 0.01, "Cannot perturb"), ([], 0.01, "Cannot perturb"),
                            ("bmi", -0.01, "noise step"), ("bmi", "0.1", "noise step"), ("bmi", float("nan"), "noise")]:
        before = api.robustness_obj
        with pytest.raises(ValueError, match=text):
            api.robustness(bad, step)
        assert api.robustness_obj is before


def test_reliability(reg, clf, shown):
    api = CompareAPI(experiment=reg, model=["B", "C"])
    api.reliability(0.2)
    obj = api.reliability_obj
    assert list(obj.table.columns) == ["Model", "Coverage", "Expected Coverage", "Bandwidth"]
    for name, row in zip(["B", "C"], obj.table.itertuples(index=False)):
        own = reg.get_reliability(name, alpha=0.2).reliability
        assert (row.Model, row.Coverage, row.Bandwidth) == (name, own.coverage, own.bandwidth)
        assert row[2] == pytest.approx(0.8)
    api.reliability_coverage()
    api.reliability_bandwidth(figsize=(4, 4))
    cov, band = shown
    ax = cov.axes[0]
    assert [b.get_height() for b in ax.patches] == list(obj.table["Coverage"])
    assert ax.get_lines()[0].get_ydata()[0] == pytest.approx(0.8) and ax.get_title() == "Coverage (expected 0.8)"
    assert [b.get_height() for b in band.axes[0].patches] == list(obj.table["Bandwidth"])
    assert band.axes[0].get_ylabel() == "Average bandwidth" and tuple(band.get_size_inches()) == (4, 4)
    for alpha in (0, 1, -0.1, float("nan"), "0.1"):
        with pytest.raises(ValueError, match="alpha .*strictly between 0 and 1"):
            api.reliability(alpha)
    assert api.reliability_obj is obj

    capi = CompareAPI(experiment=clf, model=["Tree", "NB"])
    capi.reliability(0.1)
    capi.reliability_bandwidth()
    assert shown[-1].axes[0].get_ylabel() == "Average set size"


def test_resilience(reg, clf, shown):
    api = CompareAPI(experiment=reg, model=["A", "C"])
    api.resilience("None")
    obj = api.resilience_obj
    assert obj.feature is None and obj.y_label == "MSE"
    assert list(obj.table.columns) == ["Worst Sample Ratio", "A", "C"]
    assert list(obj.table["Worst Sample Ratio"]) == pytest.approx([0.1 * k for k in range(1, 11)])
    for name in ("A", "C"):
        pipe = reg.registered_pipeline[name]
        x, y = reg.split_xy(pipe, "test")
        assert obj.table[name].iloc[-1] == pytest.approx(mean_squared_error(y, pipe.predict(x)))  # all samples
        assert list(obj.table[name]) == list(reg.get_resilience(name, None).diagnose_perf()["data"]["MSE"])
        assert obj.table[name].is_monotonic_decreasing  # the worst share scores worst
    api.resilience_perf()
    api.resilience_psi(0.2, figsize=(6, 5))
    perf, psi = shown
    ax = perf.axes[0]
    assert ax.get_title() == "Worst Sample Performance" and ax.get_ylabel() == "MSE"
    assert [list(line.get_ydata()) for line in ax.get_lines()] == [list(obj.table["A"]), list(obj.table["C"])]
    ax = psi.axes[0]
    assert ax.get_title() == "PSI: worst 20% against the rest" and tuple(psi.get_size_inches()) == (6, 5)
    # A knows three features, C nine: the ten largest shifts at most, one bar per model and feature
    labels = [t.get_text() for t in ax.get_yticklabels()]
    assert len(labels) == 9 and set(FEW) <= set(labels) and len(ax.patches) == 18
    table_c = reg.get_resilience("C", None).diagnose_single_separated(alpha=0.2, plot_type="psi")["psi"]
    heights_c = {lab: b.get_width() for lab, b in zip(labels, ax.patches[9:])}
    assert heights_c == pytest.approx(dict(zip(table_c["Feature"], table_c["PSI"])))

    api.resilience("bmi")
    assert api.resilience_obj.feature == "bmi"
    api.resilience_perf()
    assert shown[-1].axes[0].get_title() == 'Worst Sample Performance (immune feature "bmi")'
    with pytest.raises(ValueError, match=r"Model 'A' does not use the feature 's5'.*\(age, bmi, bp\)"):
        api.resilience("s5")
    assert api.resilience_obj.feature == "bmi"
    for ratio in (0, 1, 1.0, 1.5, float("nan"), "0.2"):  # the worst share and the rest both need samples
        with pytest.raises(ValueError, match="strictly between 0 and 1"):
            api.resilience_psi(ratio)
    assert len(shown) == 3

    capi = CompareAPI(experiment=clf, model=["Tree", "NB"])
    capi.resilience("None")
    assert capi.resilience_obj.y_label == "AUC"


@pytest.fixture
def again(reg, monkeypatch):
    """Register a new model under the name "A" (put back after the test); returns the old A's pipeline."""
    old = reg.registered_pipeline["A"]
    ds = reg.data
    tree = DecisionTreeRegressor(max_depth=3, random_state=0).fit(ds.train_x, ds.train_y)

    def register():
        monkeypatch.setitem(reg.registered_pipeline, "A", reg.make_pipeline(tree))
    register.old = old
    return register


# each test, and what of its result shows which model was compared as "A"
TESTS_OF_A = [
    ("accuracy", (), lambda api: api.accuracy_obj.table.query("Model == 'A'").iloc[:, 2:].to_numpy().tolist()),
    ("robustness", ("All Features", 0.05), lambda api: api.robustness_obj.diagnose_perf()["data"].to_numpy().tolist()),
    ("reliability", (0.1,), lambda api: api.reliability_obj.table.iloc[0, 1:].tolist()),
    ("resilience", ("bmi",), lambda api: api.resilience_obj.table["A"].tolist()),
]


@pytest.mark.parametrize("test, args, of_a", TESTS_OF_A, ids=[t[0] for t in TESTS_OF_A])
def test_a_front_end_keeps_its_models_after_a_name_is_registered_again(reg, again, test, args, of_a):
    api = CompareAPI(experiment=reg, model=["A", "C"])
    getattr(api, test)(*args)
    before = of_a(api)
    again()
    getattr(api, test)(*args)  # the same models as when the front end was made
    assert of_a(api) == before and api.pipelines["A"] is again.old
    fresh = CompareAPI(experiment=reg, model=["A", "C"])  # a front end made now compares the new A
    getattr(fresh, test)(*args)
    assert of_a(fresh) != before and fresh.pipelines["A"] is reg.registered_pipeline["A"]


def test_a_copy_compares_the_same_models_and_keeps_its_own_results(reg, again, shown):
    api = CompareAPI(experiment=reg, model=["A", "C"])
    api.resilience("None")
    again()
    twin = copy.copy(api)
    assert twin.pipelines == api.pipelines and twin.model_names == ["A", "C"]
    twin.resilience("bmi")
    assert (api.resilience_obj.feature, twin.resilience_obj.feature) == (None, "bmi")
    api.resilience_perf()
    twin.resilience_perf()
    assert [f.axes[0].get_title() for f in shown] == ["Worst Sample Performance",
                                                      'Worst Sample Performance (immune feature "bmi")']
    assert [list(line.get_ydata()) for line in shown[0].axes[0].get_lines()] == [
        list(api.resilience_obj.table["A"]), list(api.resilience_obj.table["C"])]
    old_a = reg.get_resilience(again.old, "bmi").diagnose_perf()["data"]["MSE"]
    assert list(twin.resilience_obj.table["A"]) == list(old_a)
