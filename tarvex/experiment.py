"""Experiment object of the host package (stand-in).

An `Experiment` holds one data set, the models trained on it (`custom_model_dict`, `model_dict`) and
the registered pipelines (`registered_pipeline`), and ranks registered models on the held-out rows.
"""
import pandas as pd

from .diagnoser.factories import DiagnosisMixin
from .experiment_explain import ExplainMixin
from .experiment_training import TrainingMixin
from .experiment_tuning import TuningMixin
from .pipeline import Pipeline
from .scoring import LOWER_IS_BETTER, score_model


class Experiment(DiagnosisMixin, ExplainMixin, TrainingMixin, TuningMixin):
    """One modelling experiment over a data set.

    Attributes: `data` (the data set), `task_type` (the data set's), `registered_pipeline` (model
    name to `Pipeline`), `custom_model_dict` (user model name to a model record, a mapping with
    "pipeline"), `model_dict` (model key to model record), `model_list` (chosen model keys) and
    `model_config` (the training configuration).
    """

    def __init__(self, data, name=None):
        for member in ("task_type", "x", "y", "active_feature", "scoring"):
            if not hasattr(data, member):
                raise TypeError("data must be a DataSet; %r has no %r" % (type(data).__name__, member))
        self.data = data
        self.task_type = data.task_type
        self.name = getattr(data, "name", "experiment") if name is None else name
        self.registered_pipeline = {}
        self.custom_model_dict = {}
        self.model_dict = {}
        self.model_list = []
        self.model_config = {}

    def make_pipeline(self, estimator, name=None, feature_names=None):
        """Wrap a fitted estimator (trained on the active features, or on `feature_names`)."""
        names = self.data.active_feature if feature_names is None else feature_names
        return Pipeline(estimator, names, name=name)

    def register_model(self, model, name=None, mlflow_flag=False):
        """Register a fitted model under `name` (a `Pipeline`, or an estimator fitted on the active
        features). A name registered before is replaced. `mlflow_flag` is accepted and records nothing.
        """
        pipe = model if isinstance(model, Pipeline) else self.make_pipeline(model)
        if name is None:
            name = pipe.name
        if not isinstance(name, str) or not name.strip():
            raise ValueError("A registered model needs a non-empty name, got %r" % (name,))
        self.registered_pipeline[name] = pipe

    def split_xy(self, pipeline, split="test"):
        """The feature matrix (columns as the pipeline expects) and target of one split.

        `split` is "train", "test" or "all".
        """
        if split == "train":
            x, y = self.data.train_x, self.data.train_y
        elif split == "test":
            x, y = self.data.test_x, self.data.test_y
        elif split == "all":
            x, y = self.data.x, self.data.y
        else:
            raise ValueError("Unknown split %r: expected 'train', 'test' or 'all'" % (split,))
        active = list(self.data.active_feature)
        names = pipeline.get_feature_names()
        missing = [n for n in names if n not in active]
        if missing:
            raise ValueError("The model uses features that are not active: %r" % (missing,))
        if names != active:
            x = x[:, [active.index(n) for n in names]]
        return x, y

    def get_Regboard(self, metric):
        """Table of the registered models scored on the train and test rows, best test score first.

        Columns "Model", "Train <metric>", "Test <metric>"; rows numbered from 1.
        """
        if metric not in self.data.scoring:
            raise ValueError("Unknown metric %r for a %s task: choose one of %s"
                             % (metric, self.task_type, ", ".join(self.data.scoring)))
        cols = ["Model", "Train " + metric, "Test " + metric]
        rows = []
        for name, pipe in self.registered_pipeline.items():
            scores = [score_model(metric, pipe, *self.split_xy(pipe, split)) for split in ("train", "test")]
            rows.append([name] + scores)
        table = pd.DataFrame(rows, columns=cols)
        if rows:
            table = table.sort_values(cols[2], ascending=metric in LOWER_IS_BETTER, kind="stable")
        table.index = pd.RangeIndex(1, len(rows) + 1)
        return table

    def __repr__(self):
        return "Experiment(name=%r, task_type=%r, registered=%r)" % (
            self.name, self.task_type, list(self.registered_pipeline))
