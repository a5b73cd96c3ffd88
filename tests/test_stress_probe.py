"""Robustness test (tarvex.diagnoser.stress_probe) and the worst-sample scorer ResilienceSingle."""
import math
import threading

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from matplotlib.patches import PathPatch
from sklearn.datasets import load_breast_cancer, load_diabetes, load_iris
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression, LogisticRegression, Ridge
from sklearn.metrics import mean_squared_error, roc_auc_score
from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

import tarvex.diagnoser.stress_probe as sp
from tarvex.diagnoser.resilience import ResilienceSingle

Robustness, RobustnessComp, RobustnessGraph = sp.Robustness, sp.RobustnessComp, sp.RobustnessGraph


# ---------------------------------------------------------------------------------------------------
# Data, models and an independent computation of the results


@pytest.fixture(scope="module")
def diabetes():
    x, y = load_diabetes(return_X_y=True)
    return x[:200], y[:200]


@pytest.fixture(scope="module")
def regressors(diabetes):
    x, y = diabetes
    return {
        "lin": LinearRegression().fit(x, y),
        "ridge": Ridge(alpha=0.5).fit(x, y),
        "forest": RandomForestRegressor(n_estimators=8, max_depth=4, random_state=0).fit(x, y),
        "tree": DecisionTreeRegressor(max_depth=4, random_state=0).fit(x, y),
    }


@pytest.fixture(scope="module")
def cancer():
    x, y = load_breast_cancer(return_X_y=True)
    idx = np.r_[0:120, 300:420]
    x, y = x[idx][:, :6], y[idx]
    return x, y, LogisticRegression(max_iter=5000).fit(x, y)


@pytest.fixture(scope="module")
def iris():
    x, y = load_iris(return_X_y=True)
    return x, y, LogisticRegression(max_iter=1000).fit(x, y)


def n_worst(ratio, n):
    return max(1, min(n, math.ceil(round(ratio * n, 8))))


def worst_scores(model, copy, y, ratios):
    """The scores on the worst-performing shares, written independently of ResilienceSingle."""
    if hasattr(model, "predict_proba"):
        proba = model.predict_proba(copy)
        true_p = proba[np.arange(len(y)), np.searchsorted(model.classes_, y)]
        out = []
        for r in ratios:
            keep = np.zeros(len(y), bool)
            for c in model.classes_:
                members = np.flatnonzero(y == c)
                worst = members[np.argsort(true_p[members], kind="stable")][: n_worst(r, len(members))]
                keep[worst] = True
            if proba.shape[1] > 2:
                out.append(roc_auc_score(y[keep], proba[keep], multi_class="ovr", labels=model.classes_))
            else:
                out.append(roc_auc_score(y[keep], proba[keep, 1]))
        return out
    err = np.sort((y - model.predict(copy)) ** 2)[::-1]
    return [err[: n_worst(r, len(y))].mean() for r in ratios]


def copy_score(model, copy, y):
    if hasattr(model, "predict_proba"):
        proba = model.predict_proba(copy)
        if proba.shape[1] > 2:
            return roc_auc_score(y, proba, multi_class="ovr")
        return roc_auc_score(y, proba[:, -1])
    return mean_squared_error(y, model.predict(copy))


def reference(model, x, y, pos, round_size, std_step, alpha_step=0.1):
    """Serial computation with numpy's global generator seeded per copy, on float copies."""
    ratios = [np.round(k * alpha_step, 8) for k in range(1, 11)]
    rows, worst = [], {}
    for i in range(5):
        level = np.round(std_step * i, 8)
        worst[level] = []
        for j in range(round_size):
            np.random.seed(j)
            noise = np.random.normal(loc=0, scale=std_step * i, size=(x.shape[0], len(pos)))
            copy = x.astype(np.float64)
            copy[:, pos] = x[:, pos] + noise
            rows.append([copy_score(model, copy, y), level])
            worst[level].extend(worst_scores(model, copy, y, ratios))
    return pd.DataFrame(rows, columns=["mse", "std"]), worst, ratios * round_size


def assert_matches_reference(rob, ref):
    res, worst, index = ref
    assert list(rob.res.columns) == ["mse", "std"]
    assert rob.res.dtypes.tolist() == [np.float64, np.float64]
    assert list(rob.res.index) == list(range(len(res)))
    np.testing.assert_array_equal(rob.res["std"].values, res["std"].values)
    np.testing.assert_allclose(rob.res["mse"].values, res["mse"].values, rtol=1e-10)
    assert list(rob.std_resi_dict) == list(worst)
    for level in worst:
        np.testing.assert_allclose(rob.std_resi_dict[level], worst[level], rtol=1e-10)
    assert rob.res_index == index


# ---------------------------------------------------------------------------------------------------
# Construction


def test_construction_stores_arguments_and_shares_one_default_list():
    a, b = Robustness(object()), Robustness("not a model")
    assert a.change_col is b.change_col is Robustness.__init__.__defaults__[4] == []
    assert Robustness.__init__.__defaults__ == (None, 10, 0.01, 0.1, [], None)
    comp = RobustnessComp({})
    assert comp.change_col == [] and comp.change_col is not a.change_col
    assert RobustnessComp.__init__.__defaults__[4] is comp.change_col

    r = Robustness("m", None, 5)
    assert (r.round_size, r.std_step, r.alpha_step, r.feature_names) == (5, 0.01, 0.1, None)
    listed = Robustness("m", feature_names=["a", "b"])
    assert isinstance(listed.feature_names, np.ndarray) and listed.feature_names.tolist() == ["a", "b"]
    assert Robustness("m", feature_names=("a", "b")).feature_names == ("a", "b")
    assert RobustnessComp({}, feature_names=["a"]).feature_names.tolist() == ["a"]
    assert Robustness.diagnose_perf_worst.__defaults__ == (0.1, 0.1, "noise_level")
    assert RobustnessGraph.plot_perf.__defaults__ == ((8, 6),)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'estimator'"):
        Robustness()


# ---------------------------------------------------------------------------------------------------
# Noise evaluation


@pytest.mark.parametrize(
    "case",
    ["float data, two named columns", "integer data, all columns", "tuple of names", "columns given b before a",
     # the copies made one by one (the native stack takes plain floats, ints and float arrays only)
     "numpy scalar std_step", "numpy integer round_size", "object array"],
)
def test_fit_matches_independent_computation(case, diabetes, regressors):
    x, y = diabetes
    model = regressors["forest"]
    names = ["f%d" % k for k in range(x.shape[1])]
    kwargs = dict(round_size=3, std_step=0.02)
    if case == "float data, two named columns":
        kwargs.update(feature_names=names, change_col=["f2", "f8"])
        pos = [2, 8]
    elif case == "integer data, all columns":
        x = np.round(x * 1000).astype(np.int64)
        model = LinearRegression().fit(x, y)
        kwargs.update(std_step=3.0)
        pos = list(range(x.shape[1]))
    elif case == "tuple of names":
        kwargs.update(feature_names=tuple(names), change_col=["f3"])
        pos = [3]
    elif case == "columns given b before a":
        kwargs.update(feature_names=names, change_col=["f5", "f1"])
        pos = [5, 1]
    elif case == "numpy scalar std_step":
        kwargs.update(std_step=np.float64(0.03), change_col=["x4", "x0"])
        pos = [4, 0]
    elif case == "numpy integer round_size":
        kwargs.update(round_size=np.int64(3), change_col=["x7"])
        pos = [7]
    else:
        x = x.astype(object)
        kwargs.update(change_col=["x2", "x9"])
        pos = [2, 9]
    rob = Robustness(model, **kwargs)
    rob.fit(x, y)
    assert_matches_reference(rob, reference(model, x, y, pos, int(kwargs["round_size"]), kwargs["std_step"]))
    if case == "integer data, all columns":
        # the noise is kept, not truncated back to integers
        assert rob.change_col == ["x%d" % k for k in range(10)]
        assert (rob.res["mse"][rob.res["std"] > 0] != rob.base).all()


def test_fit_attributes_and_level_zero(diabetes, regressors):
    x, y = diabetes
    model = regressors["lin"]
    rob = Robustness(model, round_size=4)
    rob.fit(x, y)
    assert rob.feature_names.tolist() == ["x%d" % k for k in range(10)]
    assert rob.change_col == rob.feature_names.tolist() and Robustness.__init__.__defaults__[4] == []
    assert rob.score is mean_squared_error
    assert rob.base == pytest.approx(mean_squared_error(y, model.predict(x)), rel=1e-12)
    assert rob.test_new_dict == {}
    levels = [0.0, 0.01, 0.02, 0.03, 0.04]
    assert list(rob.std_resi_dict) == levels and list(rob.std_resi_p) == levels
    assert rob.res["std"].tolist() == [lv for lv in levels for _ in range(4)]
    assert all(len(v) == 40 for v in rob.std_resi_dict.values())
    assert rob.res_index == [np.round(k * 0.1, 8) for k in range(1, 11)] * 4
    # level 0 adds nothing: every copy scores as the unperturbed data
    np.testing.assert_allclose(rob.res["mse"][:4], rob.base, rtol=1e-12)
    # the 100% worst share is the whole copy
    np.testing.assert_allclose(rob.std_resi_dict[0.02][9::10], rob.res["mse"][8:12], rtol=1e-10)
    # p: the per-sample loss of each level's last copy
    assert all(p.shape == (200,) for p in rob.std_resi_p.values())
    np.testing.assert_allclose(rob.std_resi_p[0.0], (y - model.predict(x)) ** 2)


def test_runs_are_identical_and_leave_the_global_generator_alone(diabetes, regressors):
    x, y = diabetes
    model = regressors["forest"]
    first = Robustness(model, round_size=4, std_step=0.05)
    first.fit(x, y)

    # Another thread keeps reseeding and drawing from numpy's global generator during the second run.
    stop = threading.Event()

    def churn():
        while not stop.is_set():
            np.random.seed(12345)
            np.random.normal(size=50)

    worker = threading.Thread(target=churn)
    worker.start()
    try:
        second = Robustness(model, round_size=4, std_step=0.05)
        second.fit(x, y)
    finally:
        stop.set()
        worker.join()
    pd.testing.assert_frame_equal(first.res, second.res)
    assert first.std_resi_dict == second.std_resi_dict

    np.random.seed(7)
    state = np.random.get_state()[1].copy()
    third = Robustness(model, round_size=4, std_step=0.05)
    third.fit(x, y)
    np.testing.assert_array_equal(np.random.get_state()[1], state)
    pd.testing.assert_frame_equal(first.res, third.res)


def test_levels_run_as_five_tasks_on_a_thread_pool(diabetes, regressors, monkeypatch):
    x, y = diabetes
    calls, made = [], []
    real_parallel = sp.Parallel

    def recording_parallel(**kwargs):
        calls.append(kwargs)
        return real_parallel(**kwargs)

    class RecordingResilience(ResilienceSingle):
        def __init__(self, **kwargs):
            made.append((sorted(kwargs), threading.get_ident()))
            super().__init__(**kwargs)

    monkeypatch.setattr(sp, "Parallel", recording_parallel)
    monkeypatch.setattr(sp, "ResilienceSingle", RecordingResilience)
    rob = Robustness(regressors["lin"], round_size=2, alpha_step=0.05)
    rob.fit(x, y)
    assert calls == [{"n_jobs": -1, "backend": "threading"}]
    assert len(made) == 10
    assert {tuple(k) for k, _ in made} == {("estimator", "feature_names", "ratios")}
    assert threading.get_ident() not in {t for _, t in made}
    assert list(rob.std_resi_dict) == [0.0, 0.01, 0.02, 0.03, 0.04]


def test_ratio_labels_follow_alpha_step(diabetes, regressors):
    x, y = diabetes
    model = regressors["tree"]
    rob = Robustness(model, round_size=2, alpha_step=0.05, change_col=["x2"])
    rob.fit(x, y)
    assert rob.res_index[:10] == [np.round(k * 0.05, 8) for k in range(1, 11)]
    assert_matches_reference(rob, reference(model, x, y, [2], 2, 0.01, alpha_step=0.05))
    # ratios beyond the whole sample cannot be scored
    with pytest.raises(ValueError, match="between 0"):
        Robustness(model, round_size=1, alpha_step=0.2).fit(x, y)


@pytest.mark.parametrize("data", ["binary", "multiclass"])
def test_classifiers_are_scored_by_auc(data, cancer, iris):
    x, y, model = cancer if data == "binary" else iris
    rob = Robustness(model, round_size=2, std_step=0.1)
    rob.fit(x, y)
    if data == "binary":
        assert rob.score is roc_auc_score
        assert rob.base == roc_auc_score(y, model.predict_proba(x)[:, -1])
    else:
        assert rob.base == roc_auc_score(y, model.predict_proba(x), multi_class="ovr")
    assert_matches_reference(rob, reference(model, x, y, list(range(x.shape[1])), 2, 0.1))
    np.testing.assert_allclose(rob.res["mse"][:2], rob.base)
    assert rob.diagnose_perf()["y_label"] == "AUC"
    assert rob.diagnose_perf_worst()["y_label"] == "AUC"


def test_fit_failures(diabetes, regressors):
    x, y = diabetes
    frame = pd.DataFrame(x, columns=[f"x{k}" for k in range(10)])
    with pytest.raises(pd.errors.InvalidIndexError):  # a data frame cannot be indexed by column positions
        Robustness(LinearRegression().fit(frame, y), round_size=1).fit(frame, y)
    with pytest.raises(IndexError, match="'nope' is not among the feature names"):
        Robustness(regressors["lin"], change_col=["nope"]).fit(x, y)
    with pytest.raises(ValueError):
        Robustness(regressors["lin"], round_size=1, std_step=-0.1).fit(x, y)
    fresh = Robustness("not a model", round_size=1)
    with pytest.raises(AttributeError, match="score"):
        fresh.fit(x, y)
    assert fresh.feature_names.tolist()[:2] == ["x0", "x1"]
    fitted = Robustness(regressors["lin"], round_size=1)
    fitted.fit(x, y)
    fitted.estimator = "not a model"
    with pytest.raises(UnboundLocalError, match="'pred'"):
        fitted.fit(x, y)


# ---------------------------------------------------------------------------------------------------
# Records of one model


@pytest.fixture(scope="module")
def fitted(diabetes, regressors):
    x, y = diabetes
    rob = Robustness(regressors["forest"], round_size=3)
    rob.fit(x, y)
    return rob


def test_diagnose_and_perf_record(fitted):
    d = fitted.diagnose()
    assert list(d) == ["std", "mse"]
    np.testing.assert_array_equal(d["std"], fitted.res["std"].values)
    np.testing.assert_array_equal(d["mse"], fitted.res["mse"].values)

    rec = fitted.diagnose_perf()
    assert list(rec) == ["key", "purpose", "title", "y_label", "data"]
    assert rec["key"] == "robustness_perf" and rec["purpose"] == "diagnose" and rec["y_label"] == "MSE"
    assert rec["data"] is fitted.res
    # the empty change_col became every feature; without numeric features listed, every feature is all
    assert rec["title"] == "Model Performance: Perturb on All Features"


@pytest.mark.parametrize(
    "change_col, numer, title",
    [
        (["x3"], None, 'Model Performance: Perturb on "x3"'),
        (["x1", "x2"], ["a", "b"], "Model Performance: Perturb on All Features"),
        (["x1", "x2"], ["a", "b", "c"], "Model Performance: Perturb on Multi Features"),
        (["x1", "x2"], None, "Model Performance: Perturb on Multi Features"),
    ],
)
def test_perf_titles(fitted, change_col, numer, title):
    rob = Robustness(fitted.estimator, feature_names=fitted.feature_names, change_col=change_col,
                     numer_feature_lis=numer)
    rob.res = fitted.res
    assert rob.diagnose_perf()["title"] == title


def test_worst_record_over_noise_levels(fitted):
    rec = fitted.diagnose_perf_worst()
    assert list(rec) == ["key", "purpose", "params", "y_label", "title", "data"]
    assert rec["key"] == "robustness_perf_worst" and rec["purpose"] == "diagnose"
    assert rec["params"] == {"plot_type": "noise_level", "std_": 0.1, "worst_ratio": 0.1}
    assert rec["title"] == "10%-Worst Sample Performance"
    data = rec["data"]
    assert list(data.columns) == ["Alpha", "MSE", "noise_level"]
    assert list(data.index) == list(range(0, 150, 10))
    assert (data["Alpha"] == 0.1).all()
    assert data["noise_level"].tolist() == [lv for lv in [0.0, 0.01, 0.02, 0.03, 0.04] for _ in range(3)]
    assert data["MSE"].tolist() == [fitted.std_resi_dict[lv][n] for lv in fitted.std_resi_dict for n in (0, 10, 20)]


def test_worst_record_over_ratios(fitted):
    rec = fitted.diagnose_perf_worst(0.03, xaxis="worst_ratio")
    assert rec["params"] == {"plot_type": "worst_ratio", "std_": 0.03, "worst_ratio": 0.1}
    assert rec["title"] == "Worst Sample Performance"
    data = rec["data"]
    assert list(data.index) == list(range(90, 120))
    assert (data["noise_level"] == 0.03).all()
    assert data["Alpha"].tolist() == fitted.res_index
    assert data["MSE"].tolist() == fitted.std_resi_dict[0.03]


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"xaxis": "worst_ratio"},
         r"std_ 0\.1 matches no noise level; the available noise levels are \[0\.0, 0\.0[12], "),
        ({"worst_ratio": 0.25}, r"worst_ratio 0\.25 matches no worst-sample ratio; .* \[0\.1, 0\.2, .*, 1\.0\]"),
    ],
)
@pytest.mark.parametrize("cls", ["one", "comparison"])
def test_worst_record_without_rows_names_the_available_values(cls, kwargs, message, fitted, comparisons):
    obj = fitted if cls == "one" else comparisons[2]
    with pytest.raises(ValueError, match=message):
        obj.diagnose_perf_worst(**kwargs)


@pytest.mark.parametrize(
    "alpha_step, worst_ratio, title",
    [(0.0125, 0.125, "12.5%-Worst Sample Performance"), (0.1, 1, "100%-Worst Sample Performance"),
     (0.07, 0.07, "7.000000000000001%-Worst Sample Performance")],
)
def test_worst_title_percentages(diabetes, regressors, alpha_step, worst_ratio, title):
    x, y = diabetes
    rob = Robustness(regressors["lin"], round_size=1, alpha_step=alpha_step, change_col=["x0"])
    rob.fit(x, y)
    rec = rob.diagnose_perf_worst(worst_ratio=worst_ratio)
    assert rec["title"] == title and len(rec["data"]) == 5


def test_record_failures(fitted):
    with pytest.raises(UnboundLocalError, match="'title'"):
        fitted.diagnose_perf_worst(xaxis="other")
    odd = Robustness("not a model", change_col=["x0"])
    with pytest.raises(UnboundLocalError, match="'ylabel'"):
        odd.diagnose_perf()
    with pytest.raises(AttributeError, match="res_index"):
        Robustness(fitted.estimator).diagnose_perf_worst()


# ---------------------------------------------------------------------------------------------------
# Comparison of several models


@pytest.fixture(scope="module")
def comparisons(diabetes, regressors):
    """RobustnessComp fitted on the first 1, 2, 3 and 4 of the regressors."""
    x, y = diabetes
    out = {}
    names = list(regressors)
    for m in range(1, 5):
        comp = RobustnessComp({n: regressors[n] for n in names[:m]}, round_size=3, std_step=0.02)
        comp.fit(x, y)
        out[m] = comp
    return out


def offsets(m):
    return [0.5 * ((k + 0.5) / m - 0.5) for k in range(m)]


def test_comparison_fit_runs_one_robustness_per_model(comparisons, diabetes):
    x, y = diabetes
    comp = comparisons[2]
    assert list(comp.res_dict) == ["lin", "ridge"] and list(comp.std_resi_dict) == ["lin", "ridge"]
    assert comp.feature_names.tolist() == ["x%d" % k for k in range(10)]
    assert comp.change_col == comp.feature_names.tolist()
    assert RobustnessComp.__init__.__defaults__[4] == []
    for name, model in comp.estimator.items():
        res, worst, index = reference(model, x, y, list(range(10)), 3, 0.02)
        np.testing.assert_allclose(comp.res_dict[name]["mse"].values, res["mse"].values, rtol=1e-10)
        for level in worst:
            np.testing.assert_allclose(comp.std_resi_dict[name][level], worst[level], rtol=1e-10)
    assert comp.res_index == index


def test_comparison_with_data_per_model(diabetes, regressors):
    x, y = diabetes
    comp = RobustnessComp({"a": regressors["lin"], "b": regressors["tree"]}, round_size=2, change_col=["x2"],
                          feature_names=["x%d" % k for k in range(10)])
    comp.fit({"a": x[:100], "b": x[100:]}, {"a": y[:100], "b": y[100:]})
    first = mean_squared_error(y[:100], regressors["lin"].predict(x[:100]))
    second = mean_squared_error(y[100:], regressors["tree"].predict(x[100:]))
    assert comp.res_dict["a"]["mse"][0] == pytest.approx(first)
    assert comp.res_dict["b"]["mse"][0] == pytest.approx(second)
    assert comp.diagnose_perf()["title"] == 'Model Performance: Perturb on "x2"'


@pytest.mark.parametrize("m", [1, 2, 3, 4])
def test_comparison_perf_record(comparisons, m):
    comp = comparisons[m]
    rec = comp.diagnose_perf()
    assert list(rec) == ["key", "purpose", "title", "y_label", "order", "line", "data"]
    assert (rec["key"], rec["purpose"], rec["y_label"]) == ("robustness_perf", "compare", "MSE")
    assert rec["title"] == "Model Performance: Perturb on All Features"
    names = list(comp.estimator)
    assert list(rec["order"]) == names
    data = rec["data"]
    assert list(data.columns) == ["mse", "std", "Model Name"]
    assert list(data.index) == list(range(15 * m))
    assert data["Model Name"].tolist() == [n for n in names for _ in range(15)]
    assert all(list(t.columns) == ["mse", "std", "Model Name"] for t in comp.res_dict.values())

    line = rec["line"]
    assert list(line.columns) == ["_std", "Model Name", "mse"]
    assert line.dtypes["_std"] == np.float64 and line.dtypes["mse"] == np.float64
    expected = data.groupby(["std", "Model Name"])["mse"].median()
    levels = sorted(data["std"].unique())
    assert list(zip(line["Model Name"], line["mse"])) == [(n, v) for (_, n), v in expected.items()]
    want = [levels.index(lv) + offsets(m)[names.index(n)] for (lv, n) in expected.index]
    np.testing.assert_allclose(line["_std"], want)

    d = comp.diagnose()
    np.testing.assert_array_equal(d["mse"], data["mse"].values)
    np.testing.assert_array_equal(d["std"], data["std"].values)
    assert comp.diagnose_perf()["line"].equals(line)


def test_comparison_line_follows_model_order_not_names(diabetes, regressors):
    x, y = diabetes
    comp = RobustnessComp({"B": regressors["lin"], "A": regressors["tree"]}, round_size=2)
    comp.fit(x, y)
    rec = comp.diagnose_perf()
    assert list(rec["order"]) == ["B", "A"]
    line = rec["line"]
    assert line["Model Name"].tolist()[:2] == ["A", "B"]
    np.testing.assert_allclose(line["_std"][line["Model Name"] == "B"], np.arange(5) - 0.125)
    np.testing.assert_allclose(line["_std"][line["Model Name"] == "A"], np.arange(5) + 0.125)


@pytest.mark.parametrize("m", [1, 3])
def test_comparison_worst_record(comparisons, m):
    comp = comparisons[m]
    names = list(comp.estimator)
    rec = comp.diagnose_perf_worst()
    assert list(rec) == ["key", "purpose", "params", "y_label", "title", "order", "line", "data"]
    assert (rec["key"], rec["purpose"], rec["y_label"]) == ("robustness_perf_worst", "compare", "MSE")
    assert rec["params"] == {"plot_type": "noise_level", "std_": 0.1, "worst_ratio": 0.1}
    assert rec["title"] == "10%-Worst Sample Performance"
    assert list(rec["order"]) == names
    data = rec["data"]
    assert list(data.columns) == ["Model Name", "Alpha", "MSE", "noise_level"]
    assert list(data.index) == list(range(0, 150 * m, 10))
    levels = [0.0, 0.02, 0.04, 0.06, 0.08]
    assert data["MSE"].tolist() == [comp.std_resi_dict[n][lv][k] for n in names for lv in levels for k in (0, 10, 20)]
    line = rec["line"]
    expected = data.groupby(["noise_level", "Model Name"])["MSE"].median()
    assert list(zip(line["Model Name"], line["mse"])) == [(n, v) for (_, n), v in expected.items()]
    np.testing.assert_allclose(line["_std"], [levels.index(lv) + offsets(m)[names.index(n)]
                                              for lv, n in expected.index])

    by_ratio = comp.diagnose_perf_worst(std_=0.04, xaxis="worst_ratio")
    assert by_ratio["title"] == "Worst Sample Performance"
    assert by_ratio["params"] == {"plot_type": "worst_ratio", "std_": 0.04, "worst_ratio": 0.1}
    assert len(by_ratio["data"]) == 30 * m and (by_ratio["data"]["noise_level"] == 0.04).all()
    assert len(by_ratio["line"]) == 10 * m
    ratios = [np.round(k * 0.1, 8) for k in range(1, 11)]
    np.testing.assert_allclose(by_ratio["line"]["_std"],
                               [ratios.index(r) + offsets(m)[names.index(n)]
                                for r, n in zip(sorted(ratios * m), by_ratio["line"]["Model Name"])])


def test_comparison_rejects_regressors_mixed_with_classifiers(cancer, regressors, comparisons):
    x, y, clf = cancer
    mixed = RobustnessComp({"reg": DecisionTreeRegressor().fit(x, y), "clf": clf}, round_size=1)
    with pytest.raises(ValueError, match=r"Cannot compare regressors with classifiers.*\['reg'\].*\['clf'\]"):
        mixed.fit(x, y)
    # also when a model is swapped for a classifier after fitting
    fitted2 = comparisons[2]
    comp = RobustnessComp({"lin": regressors["lin"], "ridge": DecisionTreeClassifier()}, change_col=["x0"])
    comp.res_dict, comp.std_resi_dict = dict(fitted2.res_dict), dict(fitted2.std_resi_dict)
    comp.res_index, comp.std_step = fitted2.res_index, fitted2.std_step
    with pytest.raises(ValueError, match="Cannot compare regressors with classifiers"):
        comp.diagnose_perf()
    with pytest.raises(ValueError, match="Cannot compare regressors with classifiers"):
        comp.diagnose_perf_worst()


def test_comparison_of_classifiers_and_record_failures(cancer):
    x, y, clf = cancer
    comp = RobustnessComp({"logit": clf, "tree": DecisionTreeClassifier(max_depth=3, random_state=0).fit(x, y)},
                          round_size=1, change_col=["x0", "x1"], numer_feature_lis=["x0", "x1"])
    comp.fit(x, y)
    assert comp.diagnose_perf()["y_label"] == "AUC"
    assert comp.diagnose_perf_worst()["y_label"] == "AUC"
    assert list(comp.diagnose_perf_worst()["data"].columns) == ["Model Name", "Alpha", "AUC", "noise_level"]
    with pytest.raises(UnboundLocalError, match="'title'"):
        comp.diagnose_perf_worst(xaxis="other")
    with pytest.raises(UnboundLocalError, match="'model_name'"):
        RobustnessComp({}).diagnose_perf_worst()
    with pytest.raises(AttributeError, match="'res_index'"):  # before fit
        RobustnessComp({"logit": clf}).diagnose_perf_worst()
    with pytest.raises(AttributeError, match="items"):
        RobustnessComp(None).fit(x, y)


def test_comparison_with_non_text_model_names(diabetes, regressors):
    x, y = diabetes
    comp = RobustnessComp({1: regressors["lin"], 2: regressors["tree"]}, round_size=2)
    comp.fit(x, y)
    for rec in (comp.diagnose_perf(), comp.diagnose_perf_worst()):
        assert rec["line"]["Model Name"].tolist() == [1, 2] * 5
        assert rec["line"]["mse"].dtype == np.float64
    RobustnessGraph.plot_perf(comp.diagnose_perf())
    ax = plt.gcf().axes[0]
    assert len(boxes(ax)) == 10 and len(ax.lines[-2].get_xdata()) == 5


# ---------------------------------------------------------------------------------------------------
# Charts


def boxes(ax):
    """The box patches (the legend's proxy rectangles are patches of the axes too)."""
    return [p for p in ax.patches if isinstance(p, PathPatch)]


def box_centres(ax, n_categories):
    """x centre of every box, one row per category (ascending), one column per hue slot."""
    centres = sorted((p.get_path().vertices[:, 0].min() + p.get_path().vertices[:, 0].max()) / 2
                     for p in boxes(ax))
    return np.array(centres).reshape(n_categories, -1)


def assert_lines_on_box_centres(ax, rec, n_categories, median_col):
    order = list(rec["order"])
    m = len(order)
    centres = box_centres(ax, n_categories)
    assert centres.shape == (n_categories, m)
    drawn = ax.lines[-m:]
    by_x = {tuple(np.round(drawn_line.get_xdata(), 9)): drawn_line for drawn_line in drawn}
    data = rec["data"]
    for k, name in enumerate(order):
        line = by_x[tuple(np.round(centres[:, k], 9))]
        medians = data[data["Model Name"] == name].groupby(median_col[0])[median_col[1]].median()
        np.testing.assert_allclose(line.get_ydata(), medians.values)


def labels_of(fig):
    ax = fig.axes[0]
    return ax.get_title(), ax.get_xlabel(), ax.get_ylabel(), ax.title.get_fontsize(), ax.xaxis.label.get_fontsize()


@pytest.mark.parametrize("m", [1, 2, 3, 4])
def test_plot_perf_comparison_lines_sit_on_box_centres(comparisons, m):
    rec = comparisons[m].diagnose_perf()
    assert RobustnessGraph.plot_perf(rec) is None
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (8, 6)
    assert labels_of(fig) == ("Model Performance: Perturb on All Features", "Perturbation Size (X St. Dev)",
                              "MSE", 15, 12)
    ax = fig.axes[0]
    assert len(boxes(ax)) == 5 * m
    assert [t.get_text() for t in ax.get_xticklabels()] == ["0.0", "0.02", "0.04", "0.06", "0.08"]
    assert_lines_on_box_centres(ax, rec, 5, ("std", "mse"))


@pytest.mark.parametrize("m", [1, 2, 3, 4])
def test_plot_perf_worst_comparison_lines_sit_on_box_centres(comparisons, m):
    comp = comparisons[m]
    rec = comp.diagnose_perf_worst()
    RobustnessGraph.plot_perf_worst(rec, figsize=(5, 4))
    fig = plt.gcf()
    assert tuple(fig.get_size_inches()) == (5, 4)
    assert labels_of(fig) == ("10%-Worst Sample Performance", "Perturbation Size (X St. Dev)", "MSE", 15, 12)
    assert_lines_on_box_centres(fig.axes[0], rec, 5, ("noise_level", "MSE"))

    rec = comp.diagnose_perf_worst(std_=0.02, xaxis="worst_ratio")
    RobustnessGraph.plot_perf_worst(rec)
    fig = plt.gcf()
    assert labels_of(fig)[:3] == ("Worst Sample Performance", "Worst Sample Ratio", "MSE")
    assert len(boxes(fig.axes[0])) == 10 * m
    assert_lines_on_box_centres(fig.axes[0], rec, 10, ("Alpha", "MSE"))


def test_single_model_charts(fitted):
    RobustnessGraph.plot_perf(fitted.diagnose_perf())
    fig = plt.gcf()
    assert labels_of(fig) == ("Model Performance: Perturb on All Features", "Perturbation Size (X St. Dev)",
                              "MSE", 15, 12)
    ax = fig.axes[0]
    assert len(ax.patches) == 5
    # palette "Blues": lighter boxes for the lower levels
    shades = [p.get_facecolor()[0] for p in ax.patches]
    assert shades == sorted(shades, reverse=True)

    RobustnessGraph.plot_perf_worst(fitted.diagnose_perf_worst())
    fig = plt.gcf()
    assert labels_of(fig)[:3] == ("10%-Worst Sample Performance", "Perturbation Size (X St. Dev)", "MSE")
    assert len(fig.axes[0].patches) == 5

    RobustnessGraph.plot_perf_worst(fitted.diagnose_perf_worst(0.02, xaxis="worst_ratio"))
    fig = plt.gcf()
    assert labels_of(fig)[:3] == ("Worst Sample Performance", "Worst Sample Ratio", "MSE")
    ax = fig.axes[0]
    assert len(ax.patches) == 10
    widths = {round(np.ptp(p.get_path().vertices[:, 0]), 6) for p in ax.patches}
    assert widths == {0.5}
    assert len(plt.get_fignums()) == 3


def test_worst_chart_other_plot_type_and_purpose(fitted):
    rec = fitted.diagnose_perf_worst()
    RobustnessGraph.plot_perf_worst(dict(rec, params={"plot_type": "other"}))
    assert plt.gcf().axes == []
    RobustnessGraph.plot_perf_worst(dict(rec, purpose="other"))
    fig = plt.gcf()
    assert len(fig.axes[0].patches) == 0 and fig.axes[0].get_title() == "10%-Worst Sample Performance"
    with pytest.raises(KeyError, match="order"):
        RobustnessGraph.plot_perf(dict(fitted.diagnose_perf(), purpose="compare"))


def test_shift_histogram():
    rng = np.random.RandomState(0)
    data = pd.DataFrame({"age": np.r_[rng.normal(0, 1, 80), rng.normal(1, 1, 40)],
                         "resi_type_": ["Worst"] * 80 + ["Remaining"] * 40})
    assert RobustnessGraph.plot_shift_histogram({"data": data, "x_feature_name": "age", "result": "Shift"}) is None
    fig = plt.gcf()
    ax = fig.axes[0]
    assert (ax.get_title(), ax.get_xlabel(), ax.get_ylabel()) == ("Shift", "age", "Percent")
    assert ax.get_legend().get_title().get_text() == "Population"
    assert len(ax.patches) == 20
    heights = np.array([p.get_height() for p in ax.patches]).reshape(2, 10)
    widths = np.array([p.get_width() for p in ax.patches]).reshape(2, 10)
    np.testing.assert_allclose((heights * widths).sum(axis=1) * 2 / 0.8, 1.0, rtol=1e-6)


# ---------------------------------------------------------------------------------------------------
# ResilienceSingle


def test_resilience_single_worst_shares(diabetes, regressors, iris):
    x, y = diabetes
    model = regressors["lin"]
    rs = ResilienceSingle(estimator=model, feature_names=None)
    scores = rs.fit_for_robust(x, y)
    assert len(scores) == 10 and scores == sorted(scores, reverse=True)
    err = np.sort((y - model.predict(x)) ** 2)[::-1]
    assert scores[0] == pytest.approx(err[:20].mean())
    assert scores[-1] == pytest.approx(mean_squared_error(y, model.predict(x)))
    np.testing.assert_allclose(rs.p, (y - model.predict(x)) ** 2)

    # tied and missing losses: the means over the losses gathered in the order of a stable argsort
    y_tied = np.round(y / 50.0)
    y_tied[::37] = np.nan
    loss = (y_tied - model.predict(x)) ** 2
    worst = loss[np.argsort(-loss, kind="stable")]
    want = [float(np.mean(worst[: ResilienceSingle._count(r, len(y))])) for r in rs.ratios]
    np.testing.assert_array_equal(rs.fit_for_robust(x, y_tied), want)

    xi, yi, clf = iris
    rs = ResilienceSingle(estimator=clf, feature_names=["a", "b", "c", "d"], ratios=[0.5, 1.0])
    scores = rs.fit_for_robust(xi, yi)
    assert scores[1] == pytest.approx(roc_auc_score(yi, clf.predict_proba(xi), multi_class="ovr"))
    assert scores[0] <= scores[1]
    with pytest.raises(ValueError, match="between 0"):
        ResilienceSingle(estimator=clf, ratios=[0.0])
