"""Hyperparameter tuning: search spaces, Tuner, CustomHPO, summaries, the Pareto chart and the two
search classes."""

import contextlib
import subprocess
import sys
import textwrap
import threading
import time
from pathlib import Path

import numpy as np
import pandas as pd
import pytest
from sklearn.datasets import load_diabetes
from sklearn.linear_model import Lasso, Ridge
from sklearn.metrics import get_scorer
from sklearn.model_selection import KFold, StratifiedKFold

from tarvex.automl.random_search import RandomSearch
from tarvex.automl.tpe import TPE

ROOT = Path(__file__).resolve().parents[1]


@pytest.fixture
def T():
    # Imported inside a test: importing the module makes the process ignore every warning, which
    # must not leak into other test files through collection.
    import tarvex.automl.tune as tune

    return tune


@pytest.fixture(scope="module")
def data():
    X, y = load_diabetes(return_X_y=True)
    return X[:120], y[:120]


class FakeMlflow:
    """Records what the tuner asks of the tracking client."""

    def __init__(self):
        self.uris = []
        self.runs = []
        self._current = None

    def set_tracking_uri(self, uri):
        self.uris.append(uri)

    @contextlib.contextmanager
    def start_run(self, **kw):
        run = {"kw": kw, "metrics": {}, "tags": {}}
        self.runs.append(run)
        self._current = run
        try:
            yield run
        finally:
            self._current = None

    def log_metrics(self, metrics):
        self._current["metrics"].update(metrics)

    def set_tag(self, key, value):
        self._current["tags"][key] = value


def recording_search(trials):
    """A search class that hands the objective the given parameter mappings, in order."""

    class Recorder:
        instances = []

        def __init__(self, **kw):
            self.kw = kw
            self.para_names = list(kw["config"])
            Recorder.instances.append(self)

        def fmax(self, objective):
            self.results = [objective(dict(p)) for p in trials]
            rows = [dict({"Score": r[0]}, **p) for r, p in zip(self.results, trials)]
            self.logs = pd.DataFrame(rows, columns=["Score"] + self.para_names)
            return "ignored"

    return Recorder


@pytest.fixture
def fake(T, monkeypatch):
    """Tracking client and display replaced by recorders; returns (mlflow, shown tables)."""
    mlf = FakeMlflow()
    shown = []
    monkeypatch.setattr(T, "mlflow", mlf)
    monkeypatch.setattr(T, "display", shown.append)
    return mlf, shown


ALPHA_SPACE = {"alpha": {"Type": "continuous", "Range": [-3, 1], "Wrapper": lambda x: 10**x}}


# ---------------------------------------------------------------------------------------------
# Module body: search spaces and Wrappers

LINSPACE_1901 = ("linspace", 100.0, 2000.0, 1901)
LINSPACE_100 = ("linspace", 1.0, 100.0, 100)


@pytest.mark.parametrize(
    "table, entries",
    [
        ("XGBOOST_DEFAULT_CONFIG", [("max_depth", [1, 2]), ("n_estimators", LINSPACE_1901), ("eta", (-2, 0))]),
        ("CATBOOST_DEFAULT_CONFIG", [("max_depth", [1, 2]), ("iterations", LINSPACE_1901), ("learning_rate", (-2, 0))]),
        ("LIGHTGBM_DEFAULT_CONFIG",
         [("max_depth", [1, 2]), ("n_estimators", LINSPACE_1901), ("learning_rate", (-2, 0))]),
        ("RANDOMFOREST_DEFAULT_CONFIG",
         [("max_depth", [1, 2]), ("n_estimators", LINSPACE_1901), ("max_features", (-2, 0))]),
        ("LASSO_DEFAULT_CONFIG", [("alpha", (-5, 0))]),
        ("LOGISTIC_DEFAULT_CONFIG", [("C", (-2, 2))]),
        ("RELUDNN_DEFAULT_CONFIG", [("l1_reg", (-6, -3))]),
        ("EBM_DEFAULT_CONFIG", [("interactions", LINSPACE_100)]),
        ("GAMINET_DEFAULT_CONFIG", [("interact_num", LINSPACE_100)]),
    ],
)
def test_default_tables(T, table, entries):
    config = getattr(T, table)
    assert type(config) is dict
    assert list(config) == [name for name, _ in entries]
    for name, want in entries:
        entry = config[name]
        assert type(entry) is dict
        if isinstance(want, tuple) and want[0] == "linspace":
            assert list(entry) == ["Type", "Mapping"] and entry["Type"] == "integer"
            m = entry["Mapping"]
            assert isinstance(m, np.ndarray) and m.dtype == np.float64 and m.shape == (want[3],)
            assert (m[0], m[-1]) == want[1:3] and np.all(np.diff(m) == 1.0)
        elif isinstance(want, list):
            assert list(entry) == ["Type", "Mapping"] and entry["Type"] == "integer"
            assert entry["Mapping"] == want and all(type(v) is int for v in entry["Mapping"])
        else:
            assert list(entry) == ["Type", "Range", "Wrapper"] and entry["Type"] == "continuous"
            assert entry["Range"] == list(want) and all(type(v) is int for v in entry["Range"])
            wrapper = entry["Wrapper"]
            assert wrapper.__name__ == "<lambda>" and wrapper.__module__ == "tarvex.automl.tune"
            assert wrapper(want[0]) == 10 ** want[0] and wrapper(x=want[1]) == 10 ** want[1]


@pytest.mark.parametrize(
    "table, name, arg, expected, typ",
    [
        ("XGBOOST_DEFAULT_CONFIG", "eta", -2, 0.01, float),
        ("XGBOOST_DEFAULT_CONFIG", "eta", 0, 1, int),
        ("XGBOOST_DEFAULT_CONFIG", "eta", -1.5, 10**-1.5, float),
        ("LOGISTIC_DEFAULT_CONFIG", "C", 2, 100, int),
        ("RELUDNN_DEFAULT_CONFIG", "l1_reg", -6, 10**-6, float),
        ("LASSO_DEFAULT_CONFIG", "alpha", np.int64(2), 100, np.int64),
        ("RANDOMFOREST_DEFAULT_CONFIG", "max_features", np.float64(-1.0), 0.1, np.float64),
    ],
)
def test_wrappers(T, table, name, arg, expected, typ):
    wrapper = getattr(T, table)[name]["Wrapper"]
    for got in (wrapper(arg), wrapper(x=arg)):
        assert got == expected and type(got) is typ


def test_tables_share_nothing_and_wrappers_check_arguments(T):
    names = [n for n in dir(T) if n.endswith("_DEFAULT_CONFIG")]
    assert len(names) == 9
    tables = [getattr(T, n) for n in names]
    wrappers = [e["Wrapper"] for t in tables for e in t.values() if "Wrapper" in e]
    assert len(wrappers) == 7 and len({id(w) for w in wrappers}) == 7
    assert T.XGBOOST_DEFAULT_CONFIG["max_depth"] == T.CATBOOST_DEFAULT_CONFIG["max_depth"]
    assert T.XGBOOST_DEFAULT_CONFIG["max_depth"] is not T.CATBOOST_DEFAULT_CONFIG["max_depth"]
    pieces = [id(v) for t in tables for e in t.values()
              for v in [e] + [x for x in e.values() if not isinstance(x, str)]]
    assert len(pieces) == len(set(pieces))
    with pytest.raises(TypeError):
        wrappers[0]()
    with pytest.raises(TypeError):
        wrappers[0](1, 2)


def test_random_forest_table_searches_a_real_forest_parameter(T, data):
    # The forest's continuous parameter is the feature share, which a forest accepts over the
    # whole range (a learning rate would fail every trial).
    from sklearn.ensemble import RandomForestRegressor

    X, y = data
    config = T.RANDOMFOREST_DEFAULT_CONFIG
    wrapper = config["max_features"]["Wrapper"]
    low, high = config["max_features"]["Range"]
    for x in (low, -1.3, high):
        est = RandomForestRegressor(random_state=0).set_params(
            max_depth=2, n_estimators=int(config["n_estimators"]["Mapping"][0]) // 20, max_features=wrapper(x)
        )
        assert np.isfinite(est.fit(X, y).score(X, y))
    assert wrapper(low) == 0.01 and wrapper(high) == 1


def test_import_ignores_every_warning_even_when_it_fails():
    script = textwrap.dedent(
        """
        import sys, warnings
        sys.modules["tarvex.automl.random_search"] = None   # make a later import statement fail
        try:
            import tarvex.automl.tune
        except ImportError as e:
            print("import failed:", "random_search" in str(e) + str(e.__cause__))
        print("filter kept:", ("ignore", None, Warning, None, 0) in warnings.filters)
        del sys.modules["tarvex.automl.random_search"]
        import tarvex.automl.tune as T
        print("names:", hasattr(T, "OrderedDict"), hasattr(T, "display"), T.TPE.__name__, T.RandomSearch.__name__)
        warnings.warn("user warning after import")
        import numpy as np
        np.array([1.0]) / 0
        """
    )
    out = subprocess.run([sys.executable, "-c", script], cwd=ROOT, capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert "import failed: True" in out.stdout
    assert "filter kept: True" in out.stdout
    assert "names: True True TPE RandomSearch" in out.stdout
    assert "Warning" not in out.stderr


# ---------------------------------------------------------------------------------------------
# Summaries


def summarised(T, cls, logs, para_names):
    obj = cls.__new__(cls)
    obj.logs = logs
    obj.search_alg = type("S", (), {"para_names": para_names})()
    return obj


@pytest.mark.parametrize("cls_name", ["Tuner", "CustomHPO"])
def test_summaries_over_ties_nan_and_column_order(T, cls_name):
    cls = getattr(T, cls_name)
    logs = pd.DataFrame(
        {
            "Score": [0.5, np.nan, 0.9, 0.9, -np.inf, 0.1],
            "b": np.array([1, 2, 3, 4, 5, 6], dtype=np.int64),
            "a": ["u", "v", "w", "x", "y", "z"],
            "extra": 0,
        }
    )
    obj = summarised(T, cls, logs, ["a", "b"])
    assert obj.summary() is None and obj.summary_all() is None
    assert obj.best_index_ == 2  # the earlier of two tied best trials; NaN never wins
    assert list(obj.best_params_.items()) == [("a", "w"), ("b", 3)]
    assert type(obj.best_params_["b"]) is np.int64
    assert obj.best_score_ == 0.9
    assert list(obj.best_params_all) == list(range(6))
    assert list(obj.best_params_all[5]) == ["a", "b"] and obj.best_params_all[5]["b"] == 6
    assert np.isnan(obj.best_score_all[1]) and obj.best_score_all[4] == -np.inf
    kept = obj.best_params_all
    obj.summary_all()
    assert obj.best_params_all == kept and obj.best_params_all is not kept
    assert cls.summary.__doc__ == cls.summary_all.__doc__ == "Summarize the evaluation results and make records."


@pytest.mark.parametrize(
    "scores, para_names, expect",
    [
        ([0.3], [], (0, {}, {0: {}})),
        ([np.nan, np.nan], ["a"], ValueError),
        ([], ["a"], ValueError),
    ],
)
def test_summary_edge_tables(T, scores, para_names, expect):
    logs = pd.DataFrame({"Score": pd.Series(scores, dtype=float), "a": pd.Series(list(range(len(scores))))})
    obj = summarised(T, T.CustomHPO, logs, para_names)
    if expect is ValueError:
        with pytest.raises(ValueError) as err:
            obj.summary()
        assert not hasattr(obj, "best_index_")
        if scores:
            assert "All 2 trials failed" in str(err.value)
        return
    obj.summary()
    obj.summary_all()
    assert (obj.best_index_, obj.best_params_, obj.best_params_all) == expect


# ---------------------------------------------------------------------------------------------
# Tuner


@pytest.mark.parametrize(
    "task, metric, name, scorer, splitter",
    [
        ("Regression", None, "MSE", "neg_mean_squared_error", KFold),
        ("Regression", "MAE", "MAE", "neg_mean_absolute_error", KFold),
        ("Regression", "RMSE", "RMSE", "neg_root_mean_squared_error", KFold),
        ("Regression", "R2", "R2", "r2", KFold),
        ("Classification", None, "ACC", "accuracy", StratifiedKFold),
        ("Classification", "AUC", "AUC", "roc_auc", StratifiedKFold),
        ("Classification", "Precision", "Precision", "precision", StratifiedKFold),
        ("Classification", "LogLoss", "LogLoss", "neg_log_loss", StratifiedKFold),
        ("Classification", "Recall", "Recall", "recall", StratifiedKFold),
        ("Classification", "F1", "F1", "f1", StratifiedKFold),
        ("Regression", "AUC", KeyError, None, None),
        ("regression", None, AttributeError, None, None),
    ],
)
def test_tuner_construction(T, fake, task, metric, name, scorer, splitter):
    mlf, _ = fake
    est = Ridge()
    if isinstance(name, type):
        with pytest.raises(name):
            T.Tuner({}, est, 3, task_type=task, scoring_metric=metric, cv_fold=4, random_state=7)
        assert mlf.uris == ["sqlite:///mlruns.db"]  # set before the failure
        return
    t = T.Tuner(ALPHA_SPACE, est, 3, task_type=task, scoring_metric=metric, cv_fold=4, random_state=7)
    assert mlf.uris == ["sqlite:///mlruns.db"]
    assert t.scoring_metric == name
    assert repr(t.scoring) == repr(get_scorer(scorer)) and t.scoring._sign == get_scorer(scorer)._sign
    assert type(t.cv) is splitter and (t.cv.n_splits, t.cv.random_state, t.cv.shuffle) == (4, 7, True)
    assert t.config is ALPHA_SPACE and t.initial_estimator is est
    assert t.estimator is not est and t.estimator.get_params() == est.get_params()
    assert not hasattr(t, "cv_fold")
    assert (t.max_runs, t.search_algorithm, t.task_type, t.n_jobs, t.experiment_id) == (3, "TPE", task, 1, 0)


@pytest.mark.parametrize(
    "algorithm, metric, sign",
    [("TPE", "MSE", -1), ("Random_Search", "R2", 1)],
)
def test_tune_with_recording_search(T, fake, monkeypatch, data, algorithm, metric, sign):
    mlf, shown = fake
    X, y = data
    trials = [{"alpha": 1.0, "fit_intercept": False}, {"alpha": 0.01}, {"alpha": 30.0}]
    rec = recording_search(trials)
    monkeypatch.setattr(T, "TPE", rec)
    monkeypatch.setattr(T, "RandomSearch", rec)
    seen = []
    real_cvs = T.cross_val_score

    def cvs(estimator, x, y_, **kw):
        seen.append((estimator, estimator.get_params(), kw))
        return real_cvs(estimator, x, y_, **kw)

    monkeypatch.setattr(T, "cross_val_score", cvs)
    config = {"alpha": ALPHA_SPACE["alpha"], "fit_intercept": {"Type": "categorical", "Mapping": [True, False]}}
    est = Ridge()
    t = T.Tuner(config, est, 3, search_algorithm=algorithm, scoring_metric=metric, n_jobs=4, experiment_id=5)
    assert t.tune(X, y) is None

    search = rec.instances[-1]
    expect_kw = {"config": config, "max_runs": 3, "random_state": 0, "verbose": False}
    if algorithm == "Random_Search":
        expect_kw = {"config": config, "max_runs": 3, "n_jobs": 4, "random_state": 0, "verbose": False}
    assert list(search.kw) == list(expect_kw) and search.kw == expect_kw
    assert search.kw["config"] is config
    assert t.search_alg is search and t.logs is search.logs
    assert t.x is X and t.y is y

    # Every trial fits its own clone carrying that trial's parameters only.
    assert len({id(e) for e, _, _ in seen}) == 3 and all(e is not t.estimator for e, _, _ in seen)
    assert [p["fit_intercept"] for _, p, _ in seen] == [False, True, True]
    assert all(kw == {"cv": t.cv, "scoring": t.scoring} for _, _, kw in seen)
    assert t.estimator.get_params() == Ridge().get_params()

    # The trial objective: plain mean score (the maximised value) and the cross-validation time.
    scores = [r[0] for r in search.results]
    assert all(type(r) is tuple and len(r) == 2 and r[1] >= 0 for r in search.results)
    assert list(t.logs["Score"]) == scores
    if metric == "MSE":
        assert all(s < 0 for s in scores)

    # One run per trial.
    assert [r["kw"] for r in mlf.runs] == [{"experiment_id": 5, "run_name": "tune"}] * 3
    assert [r["metrics"] for r in mlf.runs] == [{"score": s} for s in scores]
    assert all(r["tags"] == {"trial_name": "tuning_model"} for r in mlf.runs)

    # The shown table: best first, under the metric's name, with the metric's sign.
    (table,) = shown
    order = list(np.argsort(-np.array(scores), kind="stable"))
    assert list(table.index) == order and list(table.columns) == [metric, "alpha", "fit_intercept"]
    assert np.allclose(table[metric], sign * np.array(scores)[order])
    assert "Score" in t.logs.columns
    assert t.best_index_ == order[0] and t.best_params_["alpha"] == trials[order[0]]["alpha"]


def test_tune_best_model_and_refit(T, fake, monkeypatch, data):
    X, y = data
    trials = [{"alpha": 50.0}, {"alpha": 0.01}, {"alpha": 5.0}]
    monkeypatch.setattr(T, "TPE", recording_search(trials))
    est = Ridge(alpha=3.0)
    t = T.Tuner(ALPHA_SPACE, est, 3)
    with pytest.raises(AttributeError):
        t.get_best_model()
    with pytest.raises(AttributeError):
        t.refit_tuned({"alpha": 1.0})
    t.tune(X, y)
    best = t.get_best_model()
    assert best is not est and best.get_params()["alpha"] == t.best_params_["alpha"]
    assert not hasattr(best, "coef_")
    fitted = t.get_best_model(refit=True)
    assert np.allclose(fitted.coef_, Ridge(alpha=t.best_params_["alpha"]).fit(X, y).coef_)
    other = t.refit_tuned(t.best_params_all[0])
    assert other.alpha == 50.0 and np.allclose(other.coef_, Ridge(alpha=50.0).fit(X, y).coef_)
    assert est.alpha == 3.0 and not hasattr(est, "coef_")


@pytest.mark.parametrize("cls_name", ["Tuner", "CustomHPO"])
@pytest.mark.parametrize("algorithm", ["random_search", "tpe", "Grid"])
def test_unknown_algorithm_raises_before_searching(T, fake, monkeypatch, data, cls_name, algorithm):
    X, y = data
    rec = recording_search([{"alpha": 1.0}])
    monkeypatch.setattr(T, "TPE", rec)
    monkeypatch.setattr(T, "RandomSearch", rec)
    obj = getattr(T, cls_name)(ALPHA_SPACE, Ridge(), 1)
    obj.tune(X, y)
    first_search, first_logs = obj.search_alg, obj.logs
    obj.search_algorithm = algorithm
    with pytest.raises(ValueError, match=repr(algorithm)):
        obj.tune(X[:50], y[:50])
    assert len(rec.instances) == 1 and obj.search_alg is first_search and obj.logs is first_logs


@pytest.mark.parametrize("cls_name", ["Tuner", "CustomHPO"])
def test_failed_trials_are_tagged_and_never_best(T, fake, monkeypatch, data, cls_name):
    mlf, _ = fake
    X, y = data
    # A negative alpha fails every fit of the trial.
    trials = [{"alpha": -1.0}, {"alpha": 0.5}, {"alpha": 2.0}]
    monkeypatch.setattr(T, "TPE", recording_search(trials))
    obj = getattr(T, cls_name)(ALPHA_SPACE, Lasso(), 3)
    obj.tune(X, y)
    assert np.isnan(obj.logs["Score"][0]) and np.isnan(obj.best_score_all[0])
    assert obj.best_index_ != 0 and np.isfinite(obj.best_score_)
    assert "trial_status" in mlf.runs[0]["tags"] and mlf.runs[0]["tags"]["trial_status"] == "failed"
    assert np.isnan(mlf.runs[0]["metrics"]["score"])
    assert all("trial_status" not in r["tags"] for r in mlf.runs[1:])

    monkeypatch.setattr(T, "TPE", recording_search([{"alpha": -1.0}, {"alpha": -2.0}]))
    with pytest.raises(ValueError, match="All 2 trials failed"):
        obj.tune(X, y)
    assert len(obj.logs) == 2 and all(r["tags"].get("trial_status") == "failed" for r in mlf.runs[3:])


def test_errors_other_than_failed_fits_stop_the_search(T, fake, monkeypatch, data):
    X, y = data
    monkeypatch.setattr(T, "TPE", recording_search([{"no_such_parameter": 1}]))
    t = T.Tuner(ALPHA_SPACE, Ridge(), 1)
    with pytest.raises(ValueError, match="no_such_parameter"):
        t.tune(X, y)
    assert not hasattr(t, "logs") and fake[0].runs == []
    monkeypatch.setattr(T, "TPE", recording_search([{"alpha": 1.0}]))
    with pytest.raises(ValueError):
        t.tune(X, y[:10])  # inconsistent lengths


def test_parallel_random_search_trials_keep_their_own_parameters(T, fake, monkeypatch, data):
    X, y = data

    def cvs(estimator, x, y_, **kw):
        alpha = estimator.alpha
        time.sleep(0.01)  # let other trials run in between
        return np.array([-estimator.alpha, -alpha])

    monkeypatch.setattr(T, "cross_val_score", cvs)
    t = T.Tuner(ALPHA_SPACE, Ridge(), 12, search_algorithm="Random_Search", n_jobs=4)
    t.tune(X, y)
    assert np.allclose(t.logs["Score"], -t.logs["alpha"])
    assert len(fake[0].runs) == 12 and sorted(r["metrics"]["score"] for r in fake[0].runs) == sorted(t.logs["Score"])


# ---------------------------------------------------------------------------------------------
# CustomHPO


def test_custom_hpo_differences(T, fake, monkeypatch, data):
    mlf, shown = fake
    X, y = data
    seen = []

    def cvs(estimator, x, y_, **kw):
        seen.append(kw)
        return np.array([-4.0, -2.0])

    monkeypatch.setattr(T, "cross_val_score", cvs)
    rec = recording_search([{"alpha": 1.0}, {"alpha": 2.0}])
    monkeypatch.setattr(T, "RandomSearch", rec)
    est = Ridge()
    c = T.CustomHPO(ALPHA_SPACE, est, 2, "Random_Search", experiment_name="ignored", n_jobs=3, model_name="ridge")
    assert mlf.uris == []
    assert c.estimator is not est and not hasattr(c, "initial_estimator")
    assert list(vars(c)) == [
        "config", "estimator", "max_runs", "search_algorithm", "experiment_name", "cv", "scoring",
        "n_jobs", "experiment_id", "model_name", "random_state",
    ]
    assert c.tune(X, y) is None
    assert seen == [{"cv": None, "scoring": None}] * 2
    assert rec.instances[0].kw["n_jobs"] == 3
    assert shown == [] and not hasattr(c, "x") and mlf.uris == []
    assert [r["kw"] for r in mlf.runs] == [{"experiment_id": 0, "run_name": "tune"}] * 2
    assert all(r["tags"] == {"trial_name": "ridge"} and r["metrics"] == {"score": -3.0} for r in mlf.runs)
    assert c.best_score_ == -3.0 and c.best_index_ == 0
    assert c.estimator.get_params() == Ridge().get_params()
    assert not hasattr(T.CustomHPO, "get_best_model") and not hasattr(T.CustomHPO, "refit_tuned")

    monkeypatch.setattr(T, "RandomSearch", recording_search([{"alpha": 7.0}]))
    c.tune(X, y)
    assert list(c.best_params_all) == [0] and c.best_params_ == {"alpha": 7.0}


# ---------------------------------------------------------------------------------------------
# Real tracking store


def test_trials_are_runs_of_a_real_sqlite_store(T, in_tmp_cwd, monkeypatch, data):
    import mlflow

    monkeypatch.setattr(T, "display", lambda obj: None)
    X, y = data
    t = T.Tuner(T.LASSO_DEFAULT_CONFIG, Lasso(), 3, cv_fold=3)
    t.tune(X, y)
    monkeypatch.setattr(T, "TPE", recording_search([{"alpha": -1.0}, {"alpha": 0.1}]))
    c = T.CustomHPO(T.LASSO_DEFAULT_CONFIG, Lasso(), 2, model_name="lasso", scoring="r2", cv=3)
    c.tune(X, y)

    assert (in_tmp_cwd / "mlruns.db").exists() and mlflow.get_tracking_uri() == "sqlite:///mlruns.db"
    runs = mlflow.search_runs(experiment_ids=["0"], order_by=["attributes.start_time ASC"])
    assert len(runs) == 5
    assert list(runs["tags.mlflow.runName"]) == ["tune"] * 5
    assert list(runs["tags.trial_name"]) == ["tuning_model"] * 3 + ["lasso"] * 2
    assert np.allclose(runs["metrics.score"][:3], t.logs["Score"]) and (runs["metrics.score"][:3] < 0).all()
    assert np.isnan(runs["metrics.score"][3]) and np.isclose(runs["metrics.score"][4], c.best_score_)
    assert list(runs["tags.trial_status"].fillna("")) == ["", "", "", "failed", ""]
    assert not [col for col in runs.columns if col.startswith("params.")]


# ---------------------------------------------------------------------------------------------
# Pareto chart


def read_chart(fig):
    ax = fig.axes[0]
    dominated, front = ax.collections
    (line,) = ax.lines
    labels = [(a.get_text(), tuple(map(float, a.xy)), tuple(map(float, a.xyann)),
               a.arrow_patch is not None) for a in ax.texts]
    return ax, dominated.get_offsets(), front.get_offsets(), line.get_xydata(), labels


@pytest.mark.parametrize("extra", [False, True])
def test_pareto_front_and_labels(T, extra):
    import matplotlib.pyplot as plt

    score = [0.9, 0.8, 0.7, 0.95, 0.6]
    nllms = [10, 5, 3, 20, 4]
    if extra:  # non-finite trials take no part in the front or the spans
        score += [np.nan, np.inf, 0.99]
        nllms += [1, 2, np.nan]
    assert T.pareto_plot(score, nllms) is None
    ax, dominated, front, line, labels = read_chart(plt.gcf())
    assert front.tolist() == [[0.7, 3], [0.8, 5], [0.9, 10], [0.95, 20]]
    assert line.tolist() == front.tolist()
    assert [0.6, 4] in dominated.tolist()
    xr, yr = 0.95 - 0.6, 20 - 3
    assert [t for t, *_ in labels] == ["2", "1", "0", "3"]
    for (text, xy, xyann, arrow), (x, y) in zip(labels, front.tolist()):
        assert np.allclose(xy, (x + 0.005 * xr, y + 0.01 * yr)) and xy == xyann and not arrow
    assert (ax.get_xlabel(), ax.get_ylabel(), ax.get_title()) == ("Score", "#LLMs", "Bi-objective Pareto Plot")
    assert tuple(plt.gcf().get_size_inches()) == (6, 4)


def test_pareto_smaller_score_better_with_limits(T):
    import matplotlib.pyplot as plt

    T.pareto_plot(np.array([0.9, 0.8, 0.7, 0.95, 0.6]), [10, 5, 3, 20, 4], sign=-1, xlim=(0, 2), ylim=(0, 40),
                  figsize=(5, 3))
    ax, _, front, _, labels = read_chart(plt.gcf())
    assert front.tolist() == [[0.7, 3], [0.6, 4]]
    assert [(t, xy) for t, xy, *_ in labels] == [("2", (0.7 + 0.01, 3 + 0.4)), ("4", (0.6 + 0.01, 4 + 0.4))]
    assert ax.get_xlim() == (0, 2) and ax.get_ylim() == (0, 40)


def test_pareto_arrows_under_fixed_seed(T):
    import matplotlib.pyplot as plt

    np.random.seed(3)
    u1, u2 = np.random.uniform(0.05, 0.2), np.random.uniform(0.05, 0.2)
    after = np.random.uniform()
    np.random.seed(3)
    T.pareto_plot([0.5, 0.5, 0.2, 0.45], [2, 2, 5, 9], plot_arrow=True)
    assert np.random.uniform() == after  # exactly two draws for the one moved label
    _, _, front, _, labels = read_chart(plt.gcf())
    assert front.tolist() == [[0.5, 2], [0.5, 2]]
    (first, second) = labels
    assert {first[0], second[0]} == {"0", "1"}
    xr, yr = 0.3, 7
    assert not first[3] and first[1] == first[2] == pytest.approx((0.5 + 0.005 * xr, 2 + 0.01 * yr))
    assert second[3] and second[1] == (0.5, 2.0)
    assert second[2] == pytest.approx((0.5 + 0.005 * xr - u1 * xr, 2 + 0.01 * yr + u2 * yr))


def test_pareto_single_trial_and_far_points(T):
    import matplotlib.pyplot as plt

    T.pareto_plot([0.3], [7], plot_arrow=True)
    _, _, _, _, labels = read_chart(plt.gcf())
    assert labels == [("0", (0.3, 7.0), (0.3, 7.0), False)]
    plt.close("all")
    T.pareto_plot([0.1, 0.9], [1, 30], plot_arrow=True)  # far apart: not crowded
    _, _, _, _, labels = read_chart(plt.gcf())
    assert [arrow for *_, arrow in labels] == [False, False]


@pytest.mark.parametrize("score, nllms", [([np.nan, np.nan], [1, 2]), ([np.inf, 0.5], [3, np.nan]), ([], [])])
def test_pareto_without_a_finite_trial_draws_the_trials_and_no_front(T, score, nllms):
    import matplotlib.pyplot as plt

    assert T.pareto_plot(score, nllms) is None
    ax, dominated, front, line, labels = read_chart(plt.gcf())
    assert len(dominated) == len(score) and len(front) == len(line) == 0 and labels == []
    assert ax.get_title() == "Bi-objective Pareto Plot"


def test_pareto_docstring_and_signature(T):
    import inspect

    sig = inspect.signature(T.pareto_plot)
    assert str(sig) == "(score, nllms, sign=1, xlim=None, ylim=None, plot_arrow=False, figsize=(6, 4))"
    doc = T.pareto_plot.__doc__
    assert all(name in doc for name in ("score", "nllms", "sign", "xlim", "ylim", "plot_arrow", "figsize", "ReLU"))


# ---------------------------------------------------------------------------------------------
# Search classes

SPACE = {
    "lr": {"Type": "continuous", "Range": [-3, 0], "Wrapper": lambda x: 10**x},
    "depth": {"Type": "integer", "Mapping": np.linspace(1, 8, 8)},
    "kind": {"Type": "categorical", "Mapping": ["a", [3, 4], None]},
}


@pytest.mark.parametrize("cls, kw", [(TPE, {}), (RandomSearch, {"n_jobs": 1}), (RandomSearch, {"n_jobs": 3})])
def test_search_classes_hand_on_and_record_values(cls, kw):
    state = np.random.get_state()[1].copy()
    handed = []
    lock = threading.Lock()

    def objective(params):
        with lock:
            handed.append(params)
        return (-abs(np.log10(params["lr"]) + 1) - params["depth"] / 10, 0.0)

    s = cls(config=SPACE, max_runs=14, random_state=1, verbose=False, **kw)
    assert s.para_names == ["lr", "depth", "kind"]
    s.fmax(objective)
    logs = s.logs
    assert isinstance(logs.index, pd.RangeIndex) and len(logs) == 14
    assert list(logs.columns) == ["Score", "lr", "depth", "kind"] and logs["depth"].dtype == np.int64
    assert all(type(p["depth"]) is int and 1 <= p["depth"] <= 8 for p in handed)
    assert all(1e-3 <= p["lr"] <= 1 and p["kind"] in SPACE["kind"]["Mapping"] for p in handed)
    key = lambda p: (p["lr"], p["depth"])  # noqa: E731
    assert sorted(map(key, handed)) == sorted(zip(logs["lr"], logs["depth"]))
    assert np.array_equal(np.random.get_state()[1], state)  # numpy's global generator untouched
    again = cls(config=SPACE, max_runs=14, random_state=1, **kw)
    again.fmax(objective)
    assert again.logs.equals(logs)


def test_random_search_parameters_do_not_depend_on_n_jobs():
    logs = []
    for n_jobs in (1, 4):
        s = RandomSearch(config=SPACE, max_runs=9, n_jobs=n_jobs, random_state=5)
        s.fmax(lambda p: (p["lr"], 0.0))
        logs.append(s.logs)
    assert logs[0].equals(logs[1])


def test_search_classes_survive_failed_trials():
    for cls in (TPE, RandomSearch):
        s = cls(config=SPACE, max_runs=16, random_state=0)
        best = s.fmax(lambda p: (np.nan if p["depth"] > 4 else -p["lr"], 0.0))
        assert np.isnan(s.logs["Score"]).any() and best["depth"] <= 4


def test_tpe_beats_random_search_on_a_smooth_objective():
    space = {
        "a": {"Type": "continuous", "Range": [-3, 3], "Wrapper": lambda x: x},
        "b": {"Type": "continuous", "Range": [-3, 3], "Wrapper": lambda x: x},
        "n": {"Type": "integer", "Mapping": np.linspace(0, 40, 41)},
    }

    def objective(p):
        return -((p["a"] - 1.2) ** 2) - (p["b"] + 0.7) ** 2 - ((p["n"] - 25) / 10) ** 2, 0.0

    best = {TPE: [], RandomSearch: []}
    for seed in range(7):
        for cls in best:
            s = cls(config=space, max_runs=30, random_state=seed)
            s.fmax(objective)
            best[cls].append(s.logs["Score"].max())
    assert np.median(best[TPE]) > np.median(best[RandomSearch])
