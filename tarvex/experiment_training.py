"""Training operations of the experiment (model choice, configuration, runs, leaderboard).

The training dashboard works through these, in this order: it sets `model_list` (the chosen model
keys), hands the parameter values of its forms to `model_config_setting` and stores the result as
`model_config`, calls `model_prepare` for one record per chosen model, files the records in
`custom_model_dict` under the user's names, and then trains each with `singlerun(name)` and ranks
the trained models with `get_leaderboard(metric)`.

A model record is a dict with the items "key" (model family key), "config" (the parameters it was
built with), "pipeline" (an `UntrainedPipeline` until the model is trained, then a fitted
`tarvex.pipeline.Pipeline`), and, once trained, "name" and "fit_time" (seconds). Models are trained
on the data set's training rows and scored on its test rows, always on the active features.
"""
import time

import numpy as np
import pandas as pd

from .models import MODEL_FAMILIES, make_model
from .pipeline import Pipeline
from .scoring import LOWER_IS_BETTER, score_model


class UntrainedPipeline:
    """A prepared model that has not been trained yet: its unfitted estimator and the names of the
    features it will be trained on. `singlerun` replaces it by a fitted `Pipeline`."""

    def __init__(self, estimator, feature_names):
        self.estimator = estimator
        self.feature_names = list(feature_names)

    def get_feature_names(self):
        """Names of the features the model will be trained on, in column order."""
        return list(self.feature_names)

    def fit(self, X, y):
        raise ValueError("An untrained model is trained with the experiment's singlerun(name)")

    def predict(self, X):
        raise ValueError("%s has not been trained yet: train it with the experiment's singlerun(name)"
                         % type(self.estimator).__name__)

    def __sklearn_is_fitted__(self):
        return False

    def __repr__(self):
        return "UntrainedPipeline(estimator=%r)" % (self.estimator,)


class _ModelDict(dict):
    """Model key -> record of the prepared models. A known model key that has not been prepared reads
    as a fresh record of that family with its default configuration (not stored), so the features a
    model will use can be asked for before the first preparation."""

    def __init__(self, data, owner):
        super().__init__(data)
        self._owner = owner

    def __missing__(self, key):
        if isinstance(key, str) and key in MODEL_FAMILIES:
            return self._owner._new_record(key, {})
        raise KeyError(key)


class TrainingMixin:
    """Training operations of the experiment (model choice, configuration, runs, leaderboard)."""

    @property
    def model_dict(self):
        """Model key -> record of the models prepared by the latest `model_prepare` (see the module
        docstring for the record). A known key not prepared yet reads as a default record."""
        return self.__dict__["_model_dict"]

    @model_dict.setter
    def model_dict(self, value):
        self.__dict__["_model_dict"] = _ModelDict(value, self)

    # -- helpers ----------------------------------------------------------------------------------
    def _estimator(self, key, config):
        params = dict(config)
        if key == "gaminet":
            # monotonic features may be given by name
            params.setdefault("feature_names", list(self.data.active_feature))
        return make_model(key, self.task_type, **params)

    def _new_record(self, key, config):
        est = self._estimator(key, config)
        return {"key": key, "config": dict(config),
                "pipeline": UntrainedPipeline(est, self.data.active_feature)}

    @staticmethod
    def _is_trained(record):
        return isinstance(record, dict) and isinstance(record.get("pipeline"), Pipeline)

    # -- operations -------------------------------------------------------------------------------
    def model_config_setting(self, set_config):
        """Check a training configuration, model key -> {parameter name: value}, and return a copy of
        it to be stored as `model_config`.

        Every key must be a model family ("gaminet", "reludnn", "ebm") and every parameter one of
        that family's; the values are checked as the model would check them when trained.
        """
        if not isinstance(set_config, dict):
            raise TypeError("The training configuration must be a dict of model key to parameters, got %s"
                            % type(set_config).__name__)
        config = {}
        for key, params in set_config.items():
            if key not in MODEL_FAMILIES:
                raise ValueError("Unknown model key %r: choose one of %s"
                                 % (key, ", ".join(map(repr, MODEL_FAMILIES))))
            if not isinstance(params, dict):
                raise TypeError("The parameters of %r must be a dict, got %s" % (key, type(params).__name__))
            est = self._estimator(key, params)
            est._check_params(len(self.data.active_feature))
            config[key] = dict(params)
        return config

    def model_prepare(self):
        """One new, untrained model record per key of `model_list`, built with that key's entry of
        `model_config`; returns model key -> record and keeps them in `model_dict`."""
        config = self.model_config or {}
        prepared = {}
        for key in self.model_list:
            if key not in MODEL_FAMILIES:
                raise ValueError("Unknown model key %r in model_list: choose among %s"
                                 % (key, ", ".join(map(repr, MODEL_FAMILIES))))
            prepared[key] = self._new_record(key, config.get(key, {}))
        self.model_dict.update(prepared)
        return prepared

    def singlerun(self, name):
        """Train the model filed under `name` in `custom_model_dict` on the training rows; its record
        then holds the fitted `Pipeline`. Returns that pipeline."""
        from sklearn.base import clone

        if name not in self.custom_model_dict:
            raise ValueError("Unknown model %r: choose one of %s"
                             % (name, ", ".join(map(repr, self.custom_model_dict)) or "(none)"))
        record = self.custom_model_dict[name]
        if not isinstance(record, dict) or "pipeline" not in record:
            raise ValueError("The record of %r holds no model" % (name,))
        prepared = record["pipeline"]
        names = prepared.get_feature_names()
        estimator = clone(prepared.estimator)
        x, y = self.data.train_x, self.data.train_y
        active = list(self.data.active_feature)
        if names != active:
            x = x[:, [active.index(n) for n in names]]
        start = time.perf_counter()
        estimator.fit(x, y)
        elapsed = time.perf_counter() - start
        pipe = Pipeline(estimator, names, name=name)
        record["pipeline"] = pipe
        record["name"] = name
        record["fit_time"] = elapsed
        print("Trained %s (%s) in %.2f s" % (name, type(estimator).__name__, elapsed))
        return pipe

    def get_leaderboard(self, metric):
        """Table of the trained models of `custom_model_dict`, best test score first.

        Columns "Model", "Estimator", "Train <metric>", "Test <metric>", "Fit time (s)"; rows
        numbered from 1. Untrained records are left out.
        """
        if metric not in self.data.scoring:
            raise ValueError("Unknown metric %r for a %s task: choose one of %s"
                             % (metric, self.task_type, ", ".join(self.data.scoring)))
        cols = ["Model", "Estimator", "Train " + metric, "Test " + metric, "Fit time (s)"]
        rows = []
        for name, record in self.custom_model_dict.items():
            if not self._is_trained(record):
                continue
            pipe = record["pipeline"]
            scores = [score_model(metric, pipe, *self.split_xy(pipe, split)) for split in ("train", "test")]
            rows.append([name, type(pipe.estimator).__name__] + scores
                        + [float(record.get("fit_time", np.nan))])
        table = pd.DataFrame(rows, columns=cols)
        if rows:
            table = table.sort_values(cols[3], ascending=metric in LOWER_IS_BETTER, kind="stable")
        table.index = pd.RangeIndex(1, len(rows) + 1)
        return table
