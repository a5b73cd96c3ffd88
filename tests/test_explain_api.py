"""The explanation front end ExplainAPI and the experiment's preparation of local explanations, on known cases."""
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression, LogisticRegression
from sklearn.tree import DecisionTreeRegressor

import tarvex.workflow.explain_api as ea
from tarvex.data.dataset import DataSet
from tarvex.experiment import Experiment

W = np.array([2.0, -1.0, 0.5, 0.0])


def linear(X):
    return np.asarray(X, dtype=float) @ W + 1.0


@pytest.fixture
def X():
    rng = np.random.RandomState(0)
    return rng.normal(size=(80, 4)) * [1.0, 2.0, 0.5, 1.0]


# --------------------------------------------------------------------------------------------
# The numbers


def test_partial_dependence_of_a_linear_model(X):
    grid = np.linspace(-1, 1, 5)
    pd1 = ea.partial_dependence(linear, X, 0, grid)
    assert np.allclose(np.diff(pd1), W[0] * np.diff(grid))
    assert pd1[2] == pytest.approx(linear(np.c_[np.zeros(len(X)), X[:, 1:]]).mean())
    g2 = np.array([0.0, 3.0])
    pd2 = ea.partial_dependence(linear, X, 0, grid, 1, g2)
    assert pd2.shape == (5, 2)
    assert np.allclose(pd2[:, 1] - pd2[:, 0], W[1] * 3.0) and np.allclose(pd2[:, 0], pd1 - W[1] * X[:, 1].mean())


def test_feature_grid():
    assert list(ea.feature_grid([3, 1, 1, 2, np.nan], 20)) == [1, 2, 3]
    values = np.arange(100.0)
    grid = ea.feature_grid(values, 5)
    assert len(grid) == 5 and grid[0] == np.percentile(values, 5) and grid[-1] == np.percentile(values, 95)


def test_ale_of_a_linear_model(X):
    edges, effect, counts = ea.ale_1d(linear, X, 1, bins=10)
    assert len(edges) == 11 and counts.sum() == len(X) and (counts > 0).all()
    assert np.allclose(np.diff(effect), W[1] * np.diff(edges))
    # centred: the mean effect over the rows (each bin at its mid effect) is 0
    assert np.sum(counts * (effect[:-1] + effect[1:]) / 2) == pytest.approx(0, abs=1e-9)
    flat = np.c_[X[:, :1], np.full(len(X), 7.0)]
    edges, effect, counts = ea.ale_1d(lambda Z: Z[:, 0] * Z[:, 1], flat, 1)
    assert list(edges) == [7.0] and list(effect) == [0.0]


def test_ale_of_a_pair(X):
    e0, e1, additive, counts = ea.ale_2d(linear, X, 0, 1, bins=5)
    assert additive.shape == (len(e0), len(e1)) and counts.sum() == len(X)
    assert np.allclose(additive, 0)  # no interaction, no second-order effect

    def product(Z):
        return Z[:, 0] * Z[:, 1] + 3 * Z[:, 0]

    e0, e1, effect, _ = ea.ale_2d(product, X, 0, 1, bins=5)
    second = effect[1:, 1:] - effect[:-1, 1:] - effect[1:, :-1] + effect[:-1, :-1]
    assert np.allclose(second, np.outer(np.diff(e0), np.diff(e1)))


def test_shapley_values():
    rng = np.random.RandomState(1)
    B = rng.normal(size=(30, 4))
    x = np.array([1.0, 2.0, -1.0, 5.0])
    phi, base = ea.shapley_values(linear, x, B)
    assert np.allclose(phi, W * (x - B.mean(axis=0)))  # exact for an additive model
    assert base == pytest.approx(linear(B).mean())

    def interacting(Z):
        return np.tanh(Z[:, 0] * Z[:, 1]) + Z[:, 2] ** 2

    phi, base = ea.shapley_values(interacting, x, B, n_permutations=4)
    assert phi.sum() == pytest.approx(interacting(x[None])[0] - base)  # the values add up
    assert phi[3] == pytest.approx(0, abs=1e-12)  # a feature the model ignores gets nothing


def test_lime_weights():
    x = np.array([0.5, -1.0, 2.0, 0.0])
    scale = np.array([1.0, 2.0, 0.5, 0.0])
    weights, intercept, r2 = ea.lime_weights(linear, x, scale, n_samples=200)
    assert np.allclose(weights, W * scale) and intercept == pytest.approx(linear(x[None])[0])
    assert r2 == pytest.approx(1.0)
    _, _, r2 = ea.lime_weights(lambda Z: np.sin(3 * Z[:, 0]), x, scale)
    assert r2 < 1


def test_permutation_importance(X):
    y = linear(X)
    mean, std = ea.permutation_importance(lambda Z: np.mean((linear(Z) - y) ** 2), X, n_repeats=3)
    assert mean[3] == 0 and std[3] == 0  # an unused feature
    # about twice (w * spread)**2: 8, 8, 0.125, 0
    assert list(np.argsort(mean)[:2]) == [3, 2] and min(mean[:2]) > 10 * mean[2] > 0


# --------------------------------------------------------------------------------------------
# The front end on an experiment


def make_frame(n=80, seed=0):
    rng = np.random.RandomState(seed)
    df = pd.DataFrame({"a": rng.normal(size=n), "b": rng.normal(size=n) * 2,
                       "kind": rng.choice(["x", "y", "z"], n), "noise": rng.normal(size=n)})
    df["target"] = 3 * df["a"] - df["b"] + df["kind"].map({"x": 0.0, "y": 1.0, "z": 4.0}) + 0.01 * rng.normal(size=n)
    return df


@pytest.fixture
def experiment():
    ds = DataSet(make_frame(), "target", "Regression")
    exp = Experiment(ds)
    model = LinearRegression().fit(ds.train_x, ds.train_y)
    exp.register_model(model, name="Linear")
    return exp


@pytest.fixture
def classifier():
    df = make_frame()
    df["target"] = np.where(df["target"] > df["target"].median(), "high", "low")
    ds = DataSet(df, "target", "Classification")
    exp = Experiment(ds)
    exp.register_model(LogisticRegression().fit(ds.train_x, ds.train_y), name="Logit")
    return exp


def one_figure():
    (num,) = plt.get_fignums()
    return plt.figure(num)


def test_construction_and_model_lookup(experiment):
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    assert api.pipeline is experiment.registered_pipeline["Linear"]
    assert api.feature_names == ["a", "b", "kind", "noise"]
    for model in ("nope", "", ["unhashable"]):
        with pytest.raises(ValueError, match="Unknown model"):
            ea.ExplainAPI(experiment=experiment, model=model)
    with pytest.raises(TypeError, match="registered models"):
        ea.ExplainAPI(experiment=None, model="Linear")
    pipe = experiment.registered_pipeline.pop("Linear")
    experiment.custom_model_dict["Kept"] = {"pipeline": pipe}
    assert ea.ExplainAPI(experiment=experiment, model="Kept").pipeline is pipe


def test_fi_and_ranking(experiment):
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    api.fi()
    ax = one_figure().axes[0]
    rank = api.pfi_rank
    assert sorted(rank) == ["a", "b", "kind", "noise"] and rank[-1] == "a" and rank[0] == "noise"
    assert [t.get_text() for t in ax.get_yticklabels()] == rank
    heights = [p.get_width() for p in ax.patches]
    assert heights == sorted(heights) and np.allclose(heights, api.pfi["importance"])
    assert "MSE" in ax.get_xlabel()
    assert api.pfi_rank is not api.pfi_rank  # a new list each time: reversing it changes nothing kept
    assert tuple(one_figure().get_size_inches()) == (8, 6)


def test_fi_of_a_classifier_uses_log_loss(classifier):
    api = ea.ExplainAPI(experiment=classifier, model="Logit")
    api.fi(figsize=(5, 4))
    fig = one_figure()
    assert "log-loss" in fig.axes[0].get_xlabel() and tuple(fig.get_size_inches()) == (5, 4)
    assert api.output_label == "P(low)"


def test_depplot_and_ale_charts(experiment):
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    coef = dict(zip(api.feature_names, experiment.registered_pipeline["Linear"].estimator.coef_))

    api.depplot("a", None)
    (line,) = one_figure().axes[0].lines
    assert np.polyfit(line.get_xdata(), line.get_ydata(), 1)[0] == pytest.approx(coef["a"])
    assert len(line.get_xdata()) == ea.GRID_SIZE and "a" in one_figure().axes[0].get_title()
    plt.close("all")

    api.depplot("kind")  # a categorical feature: its three codes
    assert list(one_figure().axes[0].lines[0].get_xdata()) == [0.0, 1.0, 2.0]
    plt.close("all")

    api.ale("b", None)
    ax = one_figure().axes[0]
    x, y = ax.lines[0].get_xdata(), ax.lines[0].get_ydata()
    assert np.allclose(np.diff(y), coef["b"] * np.diff(x))
    plt.close("all")

    api.depplot("a", "b")
    fig = one_figure()
    assert len(fig.axes) == 2 and fig.axes[0].collections  # the heat map and its colour bar
    assert (fig.axes[0].get_xlabel(), fig.axes[0].get_ylabel()) == ("a", "b")
    plt.close("all")
    for draw in (api.depplot, api.ale):
        draw("a", "a")  # one feature named twice: its one-feature chart
        assert len(one_figure().axes) == 1 and one_figure().axes[0].lines
        plt.close("all")
    with pytest.raises(ValueError, match="Unknown feature 'zz'"):
        api.depplot("zz")
    with pytest.raises(ValueError, match="Unknown feature"):
        api.ale("a", "zz")


@pytest.mark.parametrize("model, flat", [(LinearRegression(), True),
                                         (DecisionTreeRegressor(max_depth=4, random_state=0), False)])
def test_pair_ale_chart_or_no_interaction(experiment, capsys, model, flat):
    ds = experiment.data
    experiment.register_model(model.fit(ds.train_x, ds.train_y), name="M")
    api = ea.ExplainAPI(experiment=experiment, model="M")
    api.ale("a", "b")
    if flat:  # an additive model: the pair effect is rounding noise, said in words instead of coloured
        e0, e1, effect, _ = ea.ale_2d(api.output, api._rows("train"), 0, 1)
        assert np.ptp(effect) < 1e-12
        assert capsys.readouterr().out == "No interaction effect between a and b\n"
        assert plt.get_fignums() == []
        return
    fig = one_figure()
    assert capsys.readouterr().out == ""
    assert len(fig.axes) == 2 and fig.axes[0].collections  # the heat map and its colour bar
    assert (fig.axes[0].get_xlabel(), fig.axes[0].get_ylabel()) == ("a", "b")


def test_local_explanations(experiment):
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    api.local_shap(4)
    ax = one_figure().axes[0]
    pipe = experiment.registered_pipeline["Linear"]
    row = experiment.data.x[4]
    le = experiment.local_explain_dict["Linear"]
    expected = pipe.estimator.coef_ * (row - le.background.mean(axis=0))
    labels = [t.get_text() for t in ax.get_yticklabels()]
    shown = dict(zip([lab.split(" = ")[0] for lab in labels], [p.get_width() for p in ax.patches]))
    assert shown == pytest.approx(dict(zip(api.feature_names, expected)))
    assert "kind = %s" % experiment.data.raw_data["kind"][4] in labels  # categories by their label
    assert "sample 4" in ax.get_title()
    plt.close("all")

    api.lime(np.int64(4))
    ax = one_figure().axes[0]
    shown = {t.get_text().split(" = ")[0]: p.get_width() for t, p in zip(ax.get_yticklabels(), ax.patches)}
    assert shown == pytest.approx(dict(zip(api.feature_names, pipe.estimator.coef_ * le.scale)))
    plt.close("all")

    n = experiment.data.x.shape[0]
    api.lime(n - 1)
    for bad, err in [(n, IndexError), (-1, IndexError), (True, IndexError), ("3", TypeError), (2.0, TypeError)]:
        with pytest.raises(err, match="Sample index|integer"):
            api.local_shap(bad)


def test_local_shap_of_a_classifier_adds_up(classifier):
    api = ea.ExplainAPI(experiment=classifier, model="Logit")
    le = classifier.get_local_explain("Logit")
    phi, base = ea.shapley_values(le.output, le.x[0], le.background)
    assert phi.sum() == pytest.approx(le.outputs[0] - base)
    assert le.outputs[0] == pytest.approx(classifier.registered_pipeline["Logit"].predict_proba(le.x[:1])[0, -1])
    api.local_shap(0)
    assert "P(low)" in one_figure().axes[0].get_xlabel()


def test_many_features_are_summed_past_the_top(experiment):
    rng = np.random.RandomState(0)
    df = pd.DataFrame(rng.normal(size=(60, 16)), columns=["f%d" % i for i in range(16)])
    df["t"] = df.sum(axis=1)
    ds = DataSet(df, "t", "Regression")
    exp = Experiment(ds)
    exp.register_model(LinearRegression().fit(ds.train_x, ds.train_y), name="L")
    ea.ExplainAPI(experiment=exp, model="L").lime(0)
    labels = [t.get_text() for t in one_figure().axes[0].get_yticklabels()]
    assert len(labels) == ea.TOP_FEATURES + 1 and labels[0] == "4 other features"


def test_get_local_explain_prepares_once(experiment):
    le = experiment.get_local_explain("Linear")
    assert isinstance(le, ea.LocalExplainer) and experiment.local_explain_dict == {"Linear": le}
    assert le.x.shape == experiment.data.x.shape and le.background.shape == (ea.BACKGROUND_SIZE, 4)
    assert np.allclose(le.outputs, experiment.registered_pipeline["Linear"].predict(experiment.data.x))
    assert experiment.get_local_explain("Linear") is le
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    assert api._local() is le  # the front end uses what was prepared

    # a model registered again under the same name is prepared anew
    ds = experiment.data
    experiment.register_model(LinearRegression(fit_intercept=False).fit(ds.train_x, ds.train_y), name="Linear")
    again = experiment.get_local_explain("Linear")
    assert again is not le and experiment.local_explain_dict["Linear"] is again
    with pytest.raises(ValueError, match="Unknown model"):
        experiment.get_local_explain("nope")


# --------------------------------------------------------------------------------------------
# Missing values and a name registered again


@pytest.fixture(scope="module")
def with_missing():
    """Diabetes with 10% of bmi missing (train and test rows alike) and a model that takes NaN."""
    from sklearn import datasets
    from sklearn.ensemble import HistGradientBoostingRegressor

    frame = datasets.load_diabetes(as_frame=True).frame
    rng = np.random.RandomState(1)
    frame.loc[rng.choice(len(frame), len(frame) // 10, replace=False), "bmi"] = np.nan
    ds = DataSet(frame, "target", "Regression")
    assert np.isnan(ds.train_x[:, ds.active_feature.index("bmi")]).sum() > 20
    exp = Experiment(ds)
    exp.register_model(HistGradientBoostingRegressor(random_state=0).fit(ds.train_x, ds.train_y), name="HGB")
    return exp


def test_ale_numbers_are_taken_on_the_present_rows(X):
    holes = X.copy()
    holes[::5, 1] = np.nan
    holes[::7, 2] = np.nan

    def first_two(Z):  # a model that takes NaN in the columns it does not use
        return Z[:, 0] * W[0] + Z[:, 1] * W[1]

    edges, effect, counts = ea.ale_1d(first_two, holes, 1, bins=10)
    kept = holes[~np.isnan(holes[:, 1])]
    assert counts.sum() == len(kept) < len(X)
    assert [a.tolist() for a in (edges, effect, counts)] == [a.tolist() for a in ea.ale_1d(first_two, kept, 1, bins=10)]
    assert np.allclose(np.diff(effect), W[1] * np.diff(edges))

    both = holes[~np.isnan(holes[:, [1, 2]]).any(axis=1)]
    pair = ea.ale_2d(lambda Z: Z[:, 1] * Z[:, 2], holes, 1, 2, bins=5)
    assert pair[3].sum() == len(both)
    assert all(np.array_equal(a, b) for a, b in zip(pair, ea.ale_2d(lambda Z: Z[:, 1] * Z[:, 2], both, 1, 2, bins=5)))
    holes[:, 3] = np.nan
    for call in (lambda: ea.ale_1d(linear, holes, 3), lambda: ea.ale_2d(linear, holes, 0, 3)):
        with pytest.raises(ValueError, match="No row has a value in column"):
            call()


@pytest.mark.parametrize("features", [("bmi", None), ("bmi", "age"), ("age", "bmi"), ("bmi", "bmi")])
def test_ale_of_a_feature_with_missing_values(with_missing, capsys, features):
    api = ea.ExplainAPI(experiment=with_missing, model="HGB")
    api.ale(*features)
    assert capsys.readouterr().out == ""  # never "No interaction effect" for want of values
    ax = one_figure().axes[0]
    X = api._rows("train")
    cols = [api.feature_names.index(f) for f in dict.fromkeys(f for f in features if f)]
    present = X[~np.isnan(X[:, cols]).any(axis=1)]
    if len(cols) == 1:  # the one-feature line spans what the model does over the present values
        (line,) = ax.lines[:1]
        edges, effect, _ = ea.ale_1d(api.output, present, cols[0])
        assert np.isfinite(line.get_xdata()).all() and list(line.get_xdata()) == list(edges)
        assert list(line.get_ydata()) == list(effect) and np.ptp(effect) > 50
    else:
        _, _, effect, counts = ea.ale_2d(api.output, present, *cols)
        assert counts.sum() == len(present) and np.ptp(effect) > 1
        assert np.allclose(ax.collections[0].get_array().reshape(effect.T.shape), effect.T)


@pytest.mark.parametrize("features, text", [
    (("bmi", None), "of bmi: no training row has a value of it"),
    (("bmi", "age"), "of bmi and age: no training row has values of both"),
])
def test_ale_of_a_feature_without_values_is_refused(with_missing, monkeypatch, features, text):
    ds = with_missing.data
    monkeypatch.setattr(ds, "raw_data", ds.raw_data.assign(bmi=np.nan))
    api = ea.ExplainAPI(experiment=with_missing, model="HGB")
    with pytest.raises(ValueError, match="Cannot draw the accumulated local effects " + text):
        api.ale(*features)
    assert plt.get_fignums() == []


@pytest.mark.parametrize("call", ["local_shap", "lime"])
def test_a_front_end_explains_its_model_after_the_name_is_registered_again(experiment, call):
    from sklearn.ensemble import RandomForestRegressor

    ds = experiment.data
    experiment.get_local_explain("Linear")
    api = ea.ExplainAPI(experiment=experiment, model="Linear")
    linear_pipe = api.pipeline
    experiment.register_model(RandomForestRegressor(n_estimators=10, random_state=0).fit(ds.train_x, ds.train_y),
                              name="Linear")
    forest_pipe = experiment.registered_pipeline["Linear"]
    row = ds.x[3:4]
    assert abs(linear_pipe.predict(row)[0] - forest_pipe.predict(row)[0]) > 0.1

    def shown_prediction(front):
        getattr(front, call)(3)
        title = one_figure().axes[0].get_title()
        plt.close("all")
        return float(title.split("Prediction ")[1].split(",")[0])

    assert shown_prediction(api) == pytest.approx(linear_pipe.predict(row)[0], rel=1e-3)
    api.depplot("a")
    (line,) = one_figure().axes[0].lines
    assert np.polyfit(line.get_xdata(), line.get_ydata(), 1)[0] == pytest.approx(linear_pipe.estimator.coef_[0])
    plt.close("all")
    fresh = ea.ExplainAPI(experiment=experiment, model="Linear")  # made now: the forest
    assert shown_prediction(fresh) == pytest.approx(forest_pipe.predict(row)[0], rel=1e-3)
    assert shown_prediction(api) == pytest.approx(linear_pipe.predict(row)[0], rel=1e-3)
    assert experiment.local_explain_dict["Linear"].pipeline is forest_pipe  # what the experiment prepared
