"""The diagnosis result objects and charts behind CheckupAPI, and the experiment's factories.

Known cases: conformal coverage near 1 - alpha on held-out data, worst-share scores no better than the
overall score, planted weak, overfitting and underfitting regions found by the slice tests.
"""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn import metrics
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeRegressor

import tarvex.workflow.checkup_api as ck
from tarvex.data.dataset import DataSet, load_example
from tarvex.diagnoser.accuracy_evaluation import AccuracyEvaluation, AccuracyGraph
from tarvex.diagnoser.overfit_underfit import OverfitGraph, OverfitUnderfit
from tarvex.diagnoser.reliability_evaluation import (
    ReliabilityGraph,
    ReliabilityResult,
    SplitConformal,
    conformal_quantile,
    psi,
)
from tarvex.diagnoser.residual_analysis import ResidualAnalysis, ResidualGraph
from tarvex.diagnoser.resilience import Resilience, ResilienceGraph
from tarvex.diagnoser.stress_probe import Robustness
from tarvex.diagnoser.weakness_detection import WeakSpot, WeakspotGraph
from tarvex.experiment import Experiment
from tarvex.workflow.checkup_api import CheckupAPI

NAMES = ["x0", "x1", "x2"]


# ---------------------------------------------------------------------------------------------------
# Synthetic data with planted regions


def make_regression(n, seed, noisy=lambda x: x[:, 0] > 0.7, noise=(0.1, 2.0)):
    """y = 3 x0 + 2 x1 + noise; the noise is large where `noisy` holds."""
    rng = np.random.RandomState(seed)
    x = rng.uniform(0, 1, size=(n, 3))
    scale = np.where(noisy(x), noise[1], noise[0])
    y = 3 * x[:, 0] + 2 * x[:, 1] + rng.normal(0, 1, n) * scale
    return x, y


@pytest.fixture(scope="module")
def hetero():
    """A linear model on data whose noise is large for x0 > 0.7."""
    tx, ty = make_regression(2000, 0)
    sx, sy = make_regression(3000, 1)
    return LinearRegression().fit(tx, ty), tx, ty, sx, sy


@pytest.fixture(scope="module")
def binary():
    rng = np.random.RandomState(3)

    def make(n):
        x = rng.normal(size=(n, 3))
        p = 1 / (1 + np.exp(-(2 * x[:, 0] - x[:, 1])))
        return x, (rng.uniform(size=n) < p).astype(int)

    tx, ty = make(1500)
    sx, sy = make(3000)
    return LogisticRegression().fit(tx, ty), tx, ty, sx, sy


# ---------------------------------------------------------------------------------------------------
# Reliability


@pytest.mark.parametrize("alpha", [0.1, 0.2])
def test_conformal_coverage_regression(hetero, alpha):
    model, tx, ty, sx, sy = hetero
    rel = SplitConformal(model, tx, ty, sx, sy, NAMES, "Regression", alpha=alpha)
    assert abs(rel.coverage - (1 - alpha)) < 0.03
    # the spread model widens the bands where the noise is large
    wide_region = sx[:, 0] > 0.7
    assert rel.width[wide_region].mean() > 3 * rel.width[~wide_region].mean()
    assert np.allclose(rel.upper - rel.lower, rel.width)
    assert rel.bandwidth == pytest.approx(rel.width.mean())


def test_conformal_coverage_classification(binary):
    model, tx, ty, sx, sy = binary
    rel = SplitConformal(model, tx, ty, sx, sy, NAMES, "Classification", alpha=0.1)
    assert abs(rel.coverage - 0.9) < 0.03
    # a set holds the true class exactly when the sample counts as covered
    truth_in_set = rel.sets[np.arange(len(sy)), sy]
    assert np.array_equal(truth_in_set, rel.covered)
    assert set(np.unique(rel.width)) <= {0.0, 1.0, 2.0}


def test_reliability_records(hetero, capsys):
    model, tx, ty, sx, sy = hetero
    rel = ReliabilityResult(model, tx, ty, sx[:600], sy[:600], NAMES, "Regression", alpha=0.1, depth=4).reliability
    res = rel.diagnose_result()
    assert list(res) == ["title", "coverage", "bandwidth"]
    assert "alpha = 0.1" in res["title"] and ("%.4f" % rel.coverage) in res["coverage"]
    # narrow against wide bands: x0 drives the width
    rec = rel.diagnose_psi(1.1)
    assert rec["data"]["Feature"].iloc[0] == "x0"
    assert rec["n_wide"] + rec["n_narrow"] == 600
    marg = rel.diagnose_marginal("x0", bins=10, threshold_ratio=1.1)
    table = marg["data"]
    assert len(table) == 10 and table["count"].sum() == 600
    flagged = table[table["flag"]]
    assert len(flagged) and flagged["lower"].min() >= 0.6
    # default feature: the one of the largest PSI
    assert rel.diagnose_marginal(None, bins=4)["feature_name"] == "x0"
    perf = rel.diagnose_perf()["data"]
    assert perf["prediction"].is_monotonic_increasing and len(perf) == 600


@pytest.mark.parametrize("kwargs, message", [
    ({"alpha": 0}, "alpha"), ({"alpha": 1.5}, "alpha"), ({"alpha": "0.1"}, "alpha"),
])
def test_reliability_rejects_bad_alpha(hetero, kwargs, message):
    model, tx, ty, sx, sy = hetero
    with pytest.raises(ValueError, match=message):
        SplitConformal(model, tx, ty, sx[:50], sy[:50], NAMES, "Regression", **kwargs)


@pytest.mark.parametrize("call, error", [
    (lambda r: r.diagnose_marginal("nope"), "Unknown feature 'nope'"),
    (lambda r: r.diagnose_marginal("x0", bins=0), "bins"),
    (lambda r: r.diagnose_marginal("x0", bins=2.5), "bins"),
])
def test_reliability_view_errors(hetero, call, error):
    model, tx, ty, sx, sy = hetero
    rel = SplitConformal(model, tx, ty, sx[:100], sy[:100], NAMES, "Regression")
    with pytest.raises(ValueError, match=error):
        call(rel)


@pytest.mark.parametrize("scores, alpha, expected", [
    (range(1, 10), 0.1, 9), (range(1, 10), 0.5, 5), (range(1, 20), 0.1, 18), ([3.0], 0.5, 3.0), ([2, 1], 0.9, 1),
])
def test_conformal_quantile(scores, alpha, expected):
    assert conformal_quantile(list(scores), alpha) == expected


def test_psi_known_cases():
    rng = np.random.RandomState(0)
    a = rng.normal(size=5000)
    assert psi(a, rng.normal(size=5000)) < 0.01
    assert psi(a, rng.normal(1.0, 1, size=5000)) > 0.5
    assert np.isnan(psi(a, []))
    assert psi([1, 1, 1], [1, 1]) == 0.0


# ---------------------------------------------------------------------------------------------------
# Resilience


def test_worst_share_scores_regression(hetero):
    model, _, _, sx, sy = hetero
    res = Resilience(model, sx, sy, NAMES, "Regression")
    rec = res.diagnose_perf()
    scores = rec["data"]["MSE"].to_numpy()
    assert rec["y_label"] == "MSE" and list(rec["data"]["Worst Sample Ratio"]) == pytest.approx(
        [0.1 * k for k in range(1, 11)])
    overall = metrics.mean_squared_error(sy, model.predict(sx))
    assert rec["overall"] == pytest.approx(overall)
    assert np.all(scores >= overall - 1e-12) and scores[-1] == pytest.approx(overall)
    assert np.all(np.diff(scores) <= 1e-12)  # adding better samples never worsens the score
    # the worst 10% is made of the 300 largest squared errors
    loss = (sy - model.predict(sx)) ** 2
    assert scores[0] == pytest.approx(np.sort(loss)[-300:].mean())


def test_worst_share_scores_classification(binary):
    model, _, _, sx, sy = binary
    rec = Resilience(model, sx, sy, NAMES, "Classification").diagnose_perf()
    aucs = rec["data"]["AUC"].to_numpy()
    overall = metrics.roc_auc_score(sy, model.predict_proba(sx)[:, 1])
    assert rec["overall"] == pytest.approx(overall)
    assert np.all(aucs[:-1] <= overall) and aucs[-1] == pytest.approx(overall)


def test_resilience_shift_and_immune_feature(hetero):
    model, _, _, sx, sy = hetero
    plain = Resilience(model, sx, sy, NAMES, "Regression")
    rec = plain.diagnose_single_separated(alpha=0.1, x_feature_name=None, plot_type="psi")
    assert rec["x_feature_name"] == "x0" and rec["psi"]["Feature"].iloc[0] == "x0"
    assert rec["n_worst"] == 300 and rec["feature_psi"] > 0.5
    assert set(rec["data"]["resi_type_"]) == {"Worst", "Remaining"} and list(rec["data"].columns)[0] == "x0"
    # an immune feature keeps its distribution among the worst samples
    immune = Resilience(model, sx, sy, NAMES, "Regression", immu_feature="x0")
    rec2 = immune.diagnose_single_separated(alpha=0.1, x_feature_name="x0", plot_type="density_shift")
    assert rec2["feature_psi"] < 0.05
    assert 'immune feature "x0"' in immune.diagnose_perf()["title"]
    with pytest.raises(ValueError, match="plot_type"):
        plain.diagnose_single_separated(alpha=0.1, x_feature_name="x0", plot_type="box")
    with pytest.raises(ValueError, match="Unknown feature"):
        Resilience(model, sx, sy, NAMES, "Regression", immu_feature="zz")


# ---------------------------------------------------------------------------------------------------
# Slice tests


@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_weak_spot_found(hetero, method):
    model, _, _, sx, sy = hetero
    ws = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", method=method, threshold_ratio=1.5,
                  min_support=50)
    table = ws.diagnose_result("x0", None)
    assert len(table) >= 1 and list(table.columns) == ["x0", "Size", "MSE", "Ratio"]
    slices = ws.diagnose_plot("x0", None)["slices"]
    flagged = slices[slices["flag"]]
    assert flagged["lower_1"].min() >= 0.6 - 1e-9  # only the planted region
    assert (flagged["size"] >= 50).all() and (flagged["metric"] > 1.5 * ws.overall).all()
    assert table["Ratio"].iloc[0] == pytest.approx(table["MSE"].iloc[0] / ws.overall)
    if method == "histogram":  # equal-width bins of a feature without effect on the error: none weak
        assert ws.diagnose_result("x2", None).empty


def test_weak_spot_two_features(hetero):
    model, tx, ty, _, _ = hetero
    sx, sy = make_regression(3000, 5, noisy=lambda x: (x[:, 0] > 0.6) & (x[:, 1] > 0.6))
    ws = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", fidx2="x1", min_support=30)
    slices = ws.diagnose_plot("x0", "x1")["slices"]
    flagged = slices[slices["flag"]]
    assert len(flagged) >= 1
    assert (flagged["lower_1"] >= 0.6 - 1e-9).all() and (flagged["lower_2"] >= 0.6 - 1e-9).all()
    assert list(ws.diagnose_result("x0", "x1").columns[:2]) == ["x0", "x1"]


def test_support_and_threshold_limit_the_flags(hetero):
    model, _, _, sx, sy = hetero
    ws = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", min_support=10 ** 6)
    assert ws.diagnose_result("x0", None).empty
    ws = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", threshold_ratio=100)
    assert ws.diagnose_result("x0", None).empty
    msg = WeakspotGraph.plot_weakspot(ws.diagnose_plot("x0", None), figsize=(5, 5))
    assert isinstance(msg, str) and msg.startswith("No weak slice found") and '"x0"' in msg
    assert plt.get_fignums() == []


@pytest.mark.parametrize("kwargs, error", [
    ({"fidx1": "x0", "method": "kmeans"}, "slice method"),
    ({"fidx1": "nope"}, "Unknown feature 'nope'"),
    ({"fidx1": None}, "first feature"),
    ({"fidx1": "x0", "fidx2": "nope"}, "Unknown feature 'nope'"),
])
def test_slice_test_errors(hetero, kwargs, error):
    model, _, _, sx, sy = hetero
    with pytest.raises(ValueError, match=error):
        WeakSpot(model, sx[:200], sy[:200], NAMES, "Regression", **kwargs)


@pytest.mark.parametrize("method", ["histogram", "tree"])
def test_overfitting_region_found(method):
    # a deep tree memorises the noise: it fits every training sample, and the held-out error is
    # large only where the noise is
    tx, ty = make_regression(3000, 7, noise=(0.05, 2.0))
    sx, sy = make_regression(3000, 8, noise=(0.05, 2.0))
    model = DecisionTreeRegressor(random_state=0).fit(tx, ty)
    of = OverfitUnderfit(model, tx, ty, sx, sy, NAMES, "Regression", fidx1="x0", method=method,
                         min_support=50, kind="overfit")
    assert of.overall > 0
    slices = of.diagnose_plot("x0", None)["slices"]
    flagged = slices[slices["flag"]]
    assert len(flagged) and flagged["lower_1"].min() >= 0.6 - 1e-9
    table = of.diagnose_result("x0", None)
    assert list(table.columns) == ["x0", "Size", "Train MSE", "Test MSE", "Gap", "Ratio"]
    assert np.allclose(table["Gap"], table["Test MSE"] - table["Train MSE"])


def test_underfitting_region_found():
    rng = np.random.RandomState(9)
    tx = rng.uniform(0, 1, size=(3000, 3))
    ty = tx[:, 1] + np.where(tx[:, 0] < 0.2, 8 * np.sin(30 * tx[:, 0]), 0) + rng.normal(0, 0.1, 3000)
    model = LinearRegression().fit(tx, ty)
    uf = OverfitUnderfit(model, tx, ty, tx[:10], ty[:10], NAMES, "Regression", fidx1="x0", min_support=50,
                         kind="underfit")
    slices = uf.diagnose_plot("x0", None)["slices"]
    flagged = slices[slices["flag"]]
    assert len(flagged) and flagged["upper_1"].max() <= 0.3 + 1e-9
    assert list(uf.diagnose_result("x0", None).columns) == ["x0", "Size", "Train MSE", "Ratio"]


def test_classification_slices_use_log_loss(binary):
    model, tx, ty, sx, sy = binary
    ws = WeakSpot(model, sx, sy, NAMES, "Classification", fidx1="x0", min_support=30)
    p = model.predict_proba(sx)[np.arange(len(sy)), sy]
    assert ws.metric == "LogLoss" and ws.overall == pytest.approx(-np.log(p).mean())


# ---------------------------------------------------------------------------------------------------
# Accuracy and residuals


def test_accuracy_scores(hetero, binary):
    model, tx, ty, sx, sy = hetero
    acc = AccuracyEvaluation(model, tx, ty, sx, sy, "Regression")
    assert acc.metrics_list == ["MSE", "MAE", "RMSE", "R2"]
    test_row = acc.scoring[1]
    pred = model.predict(sx)
    assert test_row[0] == "Test" and test_row[1:] == pytest.approx([
        metrics.mean_squared_error(sy, pred), metrics.mean_absolute_error(sy, pred),
        np.sqrt(metrics.mean_squared_error(sy, pred)), metrics.r2_score(sy, pred)])
    model, tx, ty, sx, sy = binary
    acc = AccuracyEvaluation(model, tx, ty, sx, sy, "Classification")
    assert acc.metrics_list == ["ACC", "AUC", "Precision", "Recall", "F1", "LogLoss"]
    proba = model.predict_proba(sx)
    assert acc.scoring[1][1:3] == pytest.approx([metrics.accuracy_score(sy, model.predict(sx)),
                                                 metrics.roc_auc_score(sy, proba[:, 1])])
    curves = acc.diagnose_plot()["curves"]
    assert curves["Test"]["auc"] == pytest.approx(metrics.roc_auc_score(sy, proba[:, 1]))
    assert pd.DataFrame(acc.scoring, columns=[" "] + acc.metrics_list).shape == (2, 7)


def test_residuals(hetero):
    model, tx, ty, sx, sy = hetero
    cats = {"x2": {"low": 0.0, "high": 1.0}}
    tx2, sx2 = tx.copy(), sx.copy()
    tx2[:, 2] = (tx[:, 2] > 0.5).astype(float)
    sx2[:, 2] = (sx[:, 2] > 0.5).astype(float)
    ra = ResidualAnalysis(model, tx2, ty, sx2, sy, NAMES, "Regression", categories=cats)
    rec = ra.diagnose_residual(feature_name="x0")
    test = rec["data"][rec["data"]["split"] == "Test"]
    assert np.allclose(test["residual"], sy - model.predict(sx2)) and np.allclose(test["x"], sx2[:, 0])
    assert not rec["categorical"] and rec["x_label"] == "x0"
    rec = ra.diagnose_residual(feature_name="x2")
    assert rec["categorical"] and set(rec["data"]["x"]) == {"low", "high"}
    assert ra.diagnose_residual()["x_label"] == "Prediction"
    with pytest.raises(ValueError, match="Unknown feature"):
        ra.diagnose_residual(feature_name="nope")


# ---------------------------------------------------------------------------------------------------
# Charts: each draws one figure at the size it is handed


@pytest.fixture(scope="module")
def records(hetero, binary):
    model, tx, ty, sx, sy = hetero
    sx, sy = sx[:800], sy[:800]
    cm, ctx, cty, csx, csy = binary
    rel = SplitConformal(model, tx, ty, sx, sy, NAMES, "Regression")
    crel = SplitConformal(cm, ctx, cty, csx[:500], csy[:500], NAMES, "Classification")
    res = Resilience(model, sx, sy, NAMES, "Regression")
    ws = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", min_support=20)
    ws2 = WeakSpot(model, sx, sy, NAMES, "Regression", fidx1="x0", fidx2="x1", min_support=10)
    of = OverfitUnderfit(DecisionTreeRegressor(random_state=0).fit(tx, ty), tx, ty, sx, sy, NAMES, "Regression",
                         fidx1="x0", min_support=20)
    return {
        "rel_perf": rel.diagnose_perf(), "crel_perf": crel.diagnose_perf(), "rel_psi": rel.diagnose_psi(1.1),
        "rel_marg": rel.diagnose_marginal("x0", bins=8, threshold_ratio=1.1),
        "res_perf": res.diagnose_perf(),
        "res_density": res.diagnose_single_separated(alpha=0.1, x_feature_name="x0", plot_type="density_shift"),
        "res_hist": res.diagnose_single_separated(alpha=0.2, x_feature_name="x1", plot_type="histogram_shift"),
        "res_psi": res.diagnose_single_separated(alpha=0.1, x_feature_name="x1", plot_type="psi"),
        "ws": ws.diagnose_plot("x0", None), "ws2": ws2.diagnose_plot("x0", "x1"), "of": of.diagnose_plot("x0", None),
        "resid": ResidualAnalysis(model, tx, ty, sx, sy, NAMES, "Regression").diagnose_residual(feature_name="x1"),
        "acc": AccuracyEvaluation(cm, ctx, cty, csx, csy, "Classification").diagnose_plot(),
        "acc_reg": AccuracyEvaluation(model, tx, ty, sx, sy, "Regression").diagnose_plot(),
    }


CHARTS = [
    (ReliabilityGraph.plot_perf, "rel_perf", "Coverage"), (ReliabilityGraph.plot_perf, "crel_perf", "Coverage"),
    (ReliabilityGraph.plot_psi, "rel_psi", "PSI between narrow and wide bands"),
    (ReliabilityGraph.plot_marginal, "rel_marg", "Reliability by x0"),
    (ResilienceGraph.plot_perf, "res_perf", "Worst Sample Performance"),
    (ResilienceGraph.plot_shift_density, "res_density", 'Worst 10% against the rest: "x0"'),
    (ResilienceGraph.plot_shift_histogram, "res_hist", 'Worst 20% against the rest: "x1"'),
    (ResilienceGraph.plot_psi, "res_psi", "PSI: worst 10% against the rest"),
    (WeakspotGraph.plot_weakspot, "ws", "Weak Spots: x0"),
    (WeakspotGraph.plot_weakspot, "ws2", "Weak Spots: x0 and x1"),
    (OverfitGraph.plot_overfit, "of", "Overfitting: x0"),
    (ResidualGraph.plot_residual, "resid", "Residuals against x1"),
    (AccuracyGraph.plot_accuracy, "acc", "ROC Curve"),
    (AccuracyGraph.plot_accuracy, "acc_reg", "Predicted against Actual"),
]


@pytest.mark.parametrize("fn, key, title", CHARTS, ids=[c[1] for c in CHARTS])
def test_chart_draws_at_the_given_size(records, fn, key, title):
    assert fn(records[key], figsize=(5, 4)) is None
    (num,) = plt.get_fignums()
    fig = plt.figure(num)
    assert tuple(fig.get_size_inches()) == (5, 4)
    titles = [ax.get_title() for ax in fig.axes]
    assert any(t.startswith(title) for t in titles), titles


def test_chart_contents(records):
    ReliabilityGraph.plot_psi(records["rel_psi"])
    ax = plt.gca()
    assert [t.get_text() for t in ax.get_yticklabels()][-1] == "x0"  # largest PSI on top
    assert len(ax.patches) == 3
    plt.close("all")
    ResilienceGraph.plot_shift_histogram(records["res_hist"])
    ax = plt.gca()
    assert ax.get_legend().get_title().get_text() == "Population"
    assert len(ax.patches) >= 10
    plt.close("all")
    WeakspotGraph.plot_weakspot(records["ws"], plot_response=False)
    top, bottom = plt.gcf().axes[:2]
    n_slices = len(records["ws"]["slices"])
    red = [p for p in top.patches if p.get_facecolor()[:3] == pytest.approx((0.839, 0.153, 0.157), abs=1e-2)]
    assert len(top.patches) == n_slices and len(red) == int(records["ws"]["slices"]["flag"].sum())
    assert len(top.collections) == 0  # no response scatter
    assert tuple(plt.gcf().get_size_inches()) == (8, 9)
    plt.close("all")
    WeakspotGraph.plot_weakspot(records["ws"], plot_response=True)
    assert len(plt.gcf().axes[0].collections) == 1
    plt.close("all")
    AccuracyGraph.plot_accuracy(records["acc"])
    assert len(plt.gca().lines) == 3  # train, test, chance


def test_result_views_display_tables(records, monkeypatch):
    import IPython.display

    shown = []
    monkeypatch.setattr(IPython.display, "display", shown.append)
    table = pd.DataFrame({"a": [1]})
    WeakspotGraph.plot_result(table)
    OverfitGraph.plot_result(table)
    assert shown == [table, table]


# ---------------------------------------------------------------------------------------------------
# The experiment's factories and CheckupAPI end to end


@pytest.fixture(scope="module")
def reg_experiment():
    ds = load_example("diabetes")
    exp = Experiment(ds)
    exp.register_model(LinearRegression().fit(ds.train_x, ds.train_y), name="lin")
    return exp


@pytest.fixture(scope="module")
def cls_experiment():
    rng = np.random.RandomState(0)
    frame = pd.DataFrame(rng.normal(size=(400, 3)), columns=["u", "v", "w"])
    frame["kind"] = np.where(rng.uniform(size=400) < 0.5, "a", "b")
    frame["target"] = (frame["u"] + rng.normal(0, 0.5, 400) > 0).astype(int)
    ds = DataSet(frame, "target", "Classification", inactive_feature=["w"])
    exp = Experiment(ds)
    exp.register_model(LogisticRegression().fit(ds.train_x, ds.train_y), name="logit")
    return exp


def test_factories_return_their_result_objects(reg_experiment):
    exp = reg_experiment
    ds = exp.data
    acc = exp.get_accuracy("lin")
    pipe = exp.registered_pipeline["lin"]
    assert acc.scoring[1][1] == pytest.approx(metrics.mean_squared_error(ds.test_y, pipe.predict(ds.test_x)))
    rel = exp.get_reliability("lin", alpha=0.2, depth=3)
    assert isinstance(rel, ReliabilityResult) and rel.reliability.alpha == 0.2 and rel.reliability.depth == 3
    assert len(rel.reliability.y) == len(ds.test_y)
    assert isinstance(exp.get_residual("lin"), ResidualAnalysis)
    res = exp.get_resilience("lin", "bmi")
    assert isinstance(res, Resilience) and res.immu_feature == "bmi"
    ws = exp.get_weakness("lin", fidx1="bmi", fidx2=None, method="tree", threshold_ratio=1.2, min_support=10)
    assert (ws.method, ws.threshold_ratio, ws.min_support, len(ws.y)) == ("tree", 1.2, 10, len(ds.test_y))
    assert exp.get_overfitting("lin", fidx1="bmi").kind == "overfit"
    assert exp.get_underfitting("lin", fidx1="bmi", fidx2="age").kind == "underfit"


def test_get_robust(reg_experiment):
    rob = reg_experiment.get_robust("lin", "bmi", 0.02)
    assert isinstance(rob, Robustness) and rob.change_col == ["bmi"] and rob.std_step == 0.02
    assert len(rob.res) == 50 and sorted(set(rob.res["std"])) == pytest.approx([0, 0.02, 0.04, 0.06, 0.08])
    rec = rob.diagnose_perf_worst(worst_ratio=0.1, xaxis="noise_level")
    assert rec["y_label"] == "MSE" and len(rec["data"]) == 50
    with pytest.raises(ValueError, match="does not use the features"):
        reg_experiment.get_robust("lin", ["bmi", "height"], 0.01)


@pytest.mark.parametrize("call", [
    lambda e: e.get_accuracy("nope"), lambda e: e.get_weakness("nope", fidx1="bmi"),
    lambda e: e.get_robust("nope", "bmi", 0.01),
])
def test_unknown_model(reg_experiment, call):
    with pytest.raises(ValueError, match="Unknown model 'nope'.*'lin'"):
        call(reg_experiment)


def test_model_from_the_trained_records(reg_experiment):
    exp = Experiment(reg_experiment.data)
    exp.custom_model_dict["mine"] = {"pipeline": reg_experiment.registered_pipeline["lin"]}
    assert exp.get_accuracy("mine").metrics_list == ["MSE", "MAE", "RMSE", "R2"]


# every key: the figures it opens (None: a chart, or a notification when nothing is flagged), their
# size (the accuracy chart takes none from its view) and the text it prints
KEYS = [
    ("resilience_perf", 1, (6, 5), None), ("resilience_shift_density", 1, (6, 5), None),
    ("resilience_shift_histogram", 1, (6, 5), None), ("resilience_psi", 1, (6, 5), None),
    ("reliability_perf", 1, (6, 5), None), ("reliability_psi", 1, (6, 5), None),
    ("reliability_marginal", 1, (6, 5), None), ("reliability_result", 0, None, "Empirical coverage"),
    ("robustness_perf", 1, (6, 5), None), ("robustness_perf_worst", 1, (6, 5), None),
    ("weakspot_plot", 1, (6, 5), None), ("weakspot_result", 0, None, None), ("overfit_plot", None, (6, 5), None),
    ("overfit_result", 0, None, None), ("underfit_plot", None, (6, 5), None), ("underfit_result", 0, None, None),
    ("accuracy_residual", 1, (6, 5), None), ("accuracy_result", 0, None, None), ("accuracy_plot", 1, (8, 6), None),
]


@pytest.mark.parametrize("key, figures, size, printed", KEYS, ids=[k[0] for k in KEYS])
def test_model_diagnose_end_to_end(cls_experiment, monkeypatch, capsys, key, figures, size, printed):
    import IPython.display

    shown = []
    monkeypatch.setattr(ck, "display", shown.append)
    monkeypatch.setattr(ck, "clear_output", lambda: shown.append("cleared"))
    monkeypatch.setattr(IPython.display, "display", shown.append)
    api = CheckupAPI(cls_experiment, "logit")
    assert api.numer_feature_lis == ["u", "v"]
    api.model_diagnose(key, target_feature="u", slice_features=["u"], slice_method="tree", min_sample=10,
                       figsize=(6, 5))
    nums = plt.get_fignums()
    if figures is None:  # a chart or, when nothing is flagged, a notification
        assert len(nums) == 1 or (nums == [] and shown[0] == "cleared" and "No " in shown[1].value)
    else:
        assert len(nums) == figures
    for n in nums:
        assert tuple(plt.figure(n).get_size_inches()) == size
    out = capsys.readouterr().out
    assert (printed in out) if printed else "Please run" not in out
    if key.endswith("_result") and key != "reliability_result":
        assert len(shown) == 1 and isinstance(shown[0], pd.DataFrame)
