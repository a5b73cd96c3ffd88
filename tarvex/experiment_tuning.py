"""Tuning operations of the experiment (hyperparameter search of a trained model, refit).

`tune_all` searches the hyperparameters of one model of `custom_model_dict` over a search space
(the `config_space` format of `tarvex.automl.tune`) with cross-validation on the training rows,
recording every trial as one MLflow run, and returns a leaderboard of the trials with their
parameter sets. `refit_tuned` refits the model with one of those parameter sets.
"""
import numbers

import numpy as np
import pandas as pd

from .scoring import LOWER_IS_BETTER, score_model

SEARCH_ALGORITHMS = ("TPE", "Random_Search")

# The store every search records into unless the caller has pointed MLflow elsewhere (the same
# local SQLite file that `tarvex.automl.tune.Tuner` uses).
TRACKING_URI = "sqlite:///mlruns.db"


def _scored(logs):
    """Which trials of a search's log got a finite score (the others failed)."""
    return np.isfinite(pd.to_numeric(logs["Score"], errors="coerce").to_numpy(dtype=float))


def _plain(value):
    """numpy scalars as the interpreter's own numbers, so estimators see ordinary ints and floats."""
    return value.item() if isinstance(value, np.generic) else value


class _MetricScorer:
    """Cross-validation scorer of one of the experiment's metrics, oriented so that greater is better.

    It scores with the experiment's own metric definitions (the ones of the leaderboards), so a
    multi-class target gets macro averages and a binary one scores its second class.
    """

    def __init__(self, metric):
        self.metric = metric
        self.sign = -1.0 if metric in LOWER_IS_BETTER else 1.0

    def __call__(self, estimator, X, y):
        return self.sign * score_model(self.metric, estimator, X, y)


class TuningMixin:
    """Tuning operations of the experiment (hyperparameter search of a trained model, refit)."""

    def _tuning_record(self, model_name):
        if model_name not in self.custom_model_dict:
            raise KeyError("Unknown model %r: tune one of the trained models %s"
                           % (model_name, list(self.custom_model_dict)))
        record = self.custom_model_dict[model_name]
        if "pipeline" not in record:
            raise KeyError("The record of model %r holds no pipeline" % (model_name,))
        return record["pipeline"]

    def _check_config_space(self, estimator, config_space):
        if not isinstance(config_space, dict) or not config_space:
            raise ValueError("config_space must be a non-empty mapping of parameter name to search entry")
        known = estimator.get_params(deep=False)
        unknown = [name for name in config_space if name not in known]
        if unknown:
            raise ValueError("%s has no parameter %s: the search space does not fit this model"
                             % (type(estimator).__name__, ", ".join(repr(n) for n in unknown)))
        for name, entry in config_space.items():
            kind = entry.get("Type") if isinstance(entry, dict) else None
            if kind in ("integer", "categorical"):
                if len(entry.get("Mapping", ())) == 0:
                    raise ValueError("Parameter %r has no candidate value: is its minimum above its maximum?"
                                     % (name,))
            elif kind == "continuous":
                low, high = entry["Range"]
                if not low <= high:  # equal bounds search one fixed value
                    raise ValueError("Parameter %r: the minimum %r is above the maximum %r"
                                     % (name, low, high))

    def tune_all(self, model_name=None, tune_iteration=10, search_algorithm="TPE", config_space=None,
                 scoring_metric=None, cv_fold=3, random_state=0):
        """Search the hyperparameters of the model `model_name` of `custom_model_dict`.

        `tune_iteration` trials of `search_algorithm` ("TPE" or "Random_Search") over `config_space`,
        each scored by `cv_fold`-fold cross-validation on the training rows under `scoring_metric` (a
        key of the data set's `scoring`). Every trial is one MLflow run named "tune", with the metric
        "score" (greater is better: errors are negated) and the tag "trial_name" = `model_name`; the
        runs go to the SQLite store mlruns.db of the working directory unless MLflow was pointed
        elsewhere.

        Returns `(leaderboard, tuned_params_all)`: a table of the trials, best first, indexed by trial
        number, with the metric as a column (errors shown as positive numbers) and one column per
        searched parameter; and a dict from trial number to that trial's parameter set, for
        `refit_tuned`. A trial that failed (no fold could be fitted and scored) is listed last with a
        NaN score and has no parameter set in `tuned_params_all`; a ValueError says when every trial
        failed.
        """
        pipeline = self._tuning_record(model_name)
        if search_algorithm not in SEARCH_ALGORITHMS:
            raise ValueError("Choose a search method: 'TPE' or 'Random_Search', got %r" % (search_algorithm,))
        if scoring_metric not in self.data.scoring:
            raise ValueError("Choose a metric: one of %s, got %r"
                             % (", ".join(self.data.scoring), scoring_metric))
        if (isinstance(tune_iteration, bool) or not isinstance(tune_iteration, numbers.Integral)
                or tune_iteration < 1):
            raise ValueError("tune_iteration must be a whole number of at least 1, got %r" % (tune_iteration,))
        estimator = pipeline.estimator
        self._check_config_space(estimator, config_space)

        import mlflow
        from sklearn.model_selection import KFold, StratifiedKFold

        # imported here: importing the tuning module makes the process ignore all warnings
        from .automl.tune import CustomHPO

        if not mlflow.is_tracking_uri_set():
            mlflow.set_tracking_uri(TRACKING_URI)
        x, y = self.split_xy(pipeline, "train")
        splitter = StratifiedKFold if self.task_type == "Classification" else KFold
        cv = splitter(n_splits=cv_fold, shuffle=True, random_state=random_state)
        hpo = CustomHPO(config_space, estimator, int(tune_iteration), search_algorithm=search_algorithm,
                        cv=cv, scoring=_MetricScorer(scoring_metric), model_name=model_name,
                        random_state=random_state)
        try:
            hpo.tune(x, y)
        except ValueError:
            # the summary of a search whose every trial failed has no best trial; that case is
            # reported below in the experiment's own words
            if getattr(hpo, "logs", None) is None or _scored(hpo.logs).any():
                raise

        logs = hpo.logs
        scored = _scored(logs)
        if not scored.any():
            raise ValueError("All %d trials of the search failed: no parameter set of model %r could be fitted "
                             "and scored" % (len(logs), model_name))
        scores = pd.to_numeric(logs["Score"], errors="coerce")
        names = list(hpo.search_alg.para_names)
        trials = {int(i): {k: _plain(v) for k, v in hpo.best_params_all[i].items()} for i in hpo.best_params_all}
        # a failed trial has no tuned parameter set: there is no tuned model of it to refit
        failed = {int(i) for i, ok in zip(logs.index, scored) if not ok}
        tuned_params_all = {i: params for i, params in trials.items() if i not in failed}
        board = pd.DataFrame({scoring_metric: _MetricScorer(scoring_metric).sign * scores})
        for name in names:
            board[name] = [trials[int(i)][name] for i in logs.index]
        board.index = pd.Index([int(i) for i in logs.index], name="Trial")
        board = board.iloc[np.argsort(-scores.fillna(-np.inf).to_numpy(), kind="stable")]
        return board, tuned_params_all

    def refit_tuned(self, model_name, params):
        """The model `model_name` of `custom_model_dict` refitted on the training rows with the
        parameter set `params` (one value of `tune_all`'s second result), as a new `Pipeline` on the
        model's features. The model in `custom_model_dict` is left as it is.
        """
        from sklearn.base import clone

        pipeline = self._tuning_record(model_name)
        if not isinstance(params, dict):
            raise TypeError("params must be a parameter mapping, got %s" % type(params).__name__)
        estimator = clone(pipeline.estimator).set_params(**{k: _plain(v) for k, v in params.items()})
        x, y = self.split_xy(pipeline, "train")
        estimator.fit(x, y)
        return self.make_pipeline(estimator, name=model_name + "_tuned",
                                  feature_names=pipeline.get_feature_names())
