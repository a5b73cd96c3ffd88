"""Data set object of the host package (stand-in).

A `DataSet` holds one tabular data set: the frame, its target column, the task type, the
feature-type map, short display names, the model-ready matrices and a seeded train/test split.
"""
import numpy as np
import pandas as pd

from .utils import auto_type_classification

TASK_TYPES = ("Regression", "Classification")

# Metric names offered per task type; the first one is the default. The values are the names of
# the matching scikit-learn scorers.
REGRESSION_SCORING = {
    "MSE": "neg_mean_squared_error",
    "MAE": "neg_mean_absolute_error",
    "RMSE": "neg_root_mean_squared_error",
    "R2": "r2",
}
CLASSIFICATION_SCORING = {
    "ACC": "accuracy",
    "AUC": "roc_auc",
    "Precision": "precision",
    "LogLoss": "neg_log_loss",
    "Recall": "recall",
    "F1": "f1",
}

SHORT_NAME_WIDTH = 10


def short_names(names, width=SHORT_NAME_WIDTH):
    """Map every name to a distinct display name of at most `width` characters.

    A name that fits is kept; a longer one is cut. When the cut (or kept) name is already taken, the
    end is replaced by "~1", "~2", ... until it is free.
    """
    out = {}
    used = set()
    for name in names:
        text = str(name)
        candidate = text[:width].rstrip() or text[:width]
        k = 1
        while candidate in used:
            suffix = "~%d" % k
            candidate = text[: max(width - len(suffix), 0)].rstrip() + suffix
            k += 1
        used.add(candidate)
        out[name] = candidate
    return out


class DataSet:
    """A tabular data set: a frame, its target column and its task type.

    Parameters: `data` (pandas DataFrame), `target` (name of the target column), `task_type`
    ("Regression" or "Classification"), `name` (a label for the data set), `inactive_feature`
    (feature names left out of modelling and exploration), `test_ratio` (share of rows held out) and
    `random_state` (seed of the train/test split).

    Attributes: `raw_data` (a copy of the frame), `task_type`, `target_feature`, `inactive_feature`,
    `active_feature` and `feature_names` (the active features), `nfeature_names` / `cfeature_names`
    (numerical / categorical features, inactive ones included), `meta_info` (column name to
    {"type": "numerical" | "categorical"}; a classification target is categorical),
    `truncated_columns_dict_10` (distinct display names of at most 10 characters), `scoring` (metric
    name to scikit-learn scorer name, the default first), `active_all_data` (active features then
    target, a 2-D array), `x` / `y` (model-ready matrix and target), `category_mapping` (ordinal codes
    of categorical features in `x`), `train_idx` / `test_idx` and `train_x`, `train_y`, `test_x`,
    `test_y`.
    """

    def __init__(self, data, target, task_type, name=None, inactive_feature=None, test_ratio=0.2,
                 random_state=0):
        if not isinstance(data, pd.DataFrame):
            raise TypeError("data must be a pandas DataFrame, got %s" % type(data).__name__)
        if data.shape[0] == 0 or data.shape[1] == 0:
            raise ValueError("data is empty: a data set needs at least one row and one column")
        if task_type not in TASK_TYPES:
            raise ValueError("Unknown task type %r: expected 'Regression' or 'Classification'"
                             % (task_type,))
        if not data.columns.is_unique:
            dup = list(data.columns[data.columns.duplicated()].unique())
            raise ValueError("Column names must be unique; duplicated: %r" % (dup,))
        if target not in data.columns:
            raise ValueError("Unknown target %r: it is not a column of the data" % (target,))
        features = [c for c in data.columns if c != target]
        if not features:
            raise ValueError("data has no feature column besides the target %r" % (target,))
        inactive = [] if inactive_feature is None else list(inactive_feature)
        unknown = [c for c in inactive if c not in features]
        if unknown:
            raise ValueError("Unknown inactive features %r: they are not feature columns" % (unknown,))
        if len(set(inactive)) == len(features):
            raise ValueError("Every feature is inactive: at least one feature must stay active")
        if not 0 < test_ratio < 1:
            raise ValueError("test_ratio must lie strictly between 0 and 1, got %r" % (test_ratio,))

        target_col = data[target]
        if target_col.isna().any():
            raise ValueError("The target %r has missing values" % (target,))
        if task_type == "Regression":
            try:
                target_values = pd.to_numeric(target_col).to_numpy(dtype=float)
            except (ValueError, TypeError):
                raise ValueError("A regression target must be numeric; %r is not" % (target,))
        else:
            target_values = target_col.to_numpy()
            if target_col.nunique() < 2:
                raise ValueError("A classification target needs at least two classes; %r has %d"
                                 % (target, target_col.nunique()))

        self.name = "dataset" if name is None else name
        self.raw_data = data.reset_index(drop=True).copy()
        self.task_type = task_type
        self.target_feature = target
        self.inactive_feature = inactive
        self.test_ratio = test_ratio
        self.random_state = random_state

        meta = auto_type_classification(self.raw_data[features + [target]])
        if task_type == "Classification":
            meta[target]["type"] = "categorical"
        self.meta_info = meta
        self.truncated_columns_dict_10 = short_names(features + [target])
        self.scoring = dict(REGRESSION_SCORING if task_type == "Regression" else CLASSIFICATION_SCORING)

        # Ordinal codes of the categorical features, in sorted order of their text.
        self.category_mapping = {}
        for c in features:
            if meta[c]["type"] == "categorical":
                values = self.raw_data[c].dropna().unique()
                ordered = sorted(values, key=lambda v: (str(type(v)), str(v)))
                self.category_mapping[c] = {v: float(i) for i, v in enumerate(ordered)}

        self._target_values = target_values
        self._split(random_state)

    # -- column lists ------------------------------------------------------------------------
    @property
    def all_feature_names(self):
        """Every feature column, active or not, in frame order."""
        return [c for c in self.raw_data.columns if c != self.target_feature]

    @property
    def active_feature(self):
        """Names of the active features, in frame order."""
        inactive = self.inactive_feature
        return [c for c in self.all_feature_names if c not in inactive]

    @property
    def feature_names(self):
        """Names of the features offered to the dashboards: the active features."""
        return self.active_feature

    @property
    def nfeature_names(self):
        """Numerical features, inactive ones included."""
        return [c for c in self.all_feature_names if self.meta_info[c]["type"] == "numerical"]

    @property
    def cfeature_names(self):
        """Categorical features, inactive ones included."""
        return [c for c in self.all_feature_names if self.meta_info[c]["type"] == "categorical"]

    # -- data ---------------------------------------------------------------------------------
    @property
    def active_all_data(self):
        """Values of the active features and then the target, as a 2-D array without labels."""
        return self.raw_data[self.active_feature + [self.target_feature]].to_numpy()

    @property
    def x(self):
        """Model-ready float matrix of the active features (categorical ones as ordinal codes)."""
        cols = []
        for c in self.active_feature:
            col = self.raw_data[c]
            if c in self.category_mapping:
                col = col.map(self.category_mapping[c])
            cols.append(pd.to_numeric(col, errors="coerce").to_numpy(dtype=float))
        return np.column_stack(cols)

    @property
    def y(self):
        """Target values: floats for regression, the class labels for classification."""
        return self._target_values

    def _split(self, random_state):
        from sklearn.model_selection import train_test_split

        index = np.arange(self.raw_data.shape[0])
        stratify = None
        if self.task_type == "Classification":
            counts = pd.Series(self._target_values).value_counts()
            if counts.min() >= 2:
                stratify = self._target_values
        train, test = train_test_split(index, test_size=self.test_ratio, random_state=random_state,
                                       stratify=stratify)
        self.train_idx = np.sort(train)
        self.test_idx = np.sort(test)

    @property
    def train_x(self):
        return self.x[self.train_idx]

    @property
    def train_y(self):
        return self.y[self.train_idx]

    @property
    def test_x(self):
        return self.x[self.test_idx]

    @property
    def test_y(self):
        return self.y[self.test_idx]

    def __repr__(self):
        return "DataSet(name=%r, task_type=%r, rows=%d, features=%d, target=%r)" % (
            self.name, self.task_type, self.raw_data.shape[0], len(self.active_feature),
            self.target_feature)


EXAMPLES = {
    "diabetes": ("load_diabetes", "Regression"),
    "breast_cancer": ("load_breast_cancer", "Classification"),
}


def load_example(name, **kwargs):
    """Build a ready `DataSet` from one of scikit-learn's bundled data sets.

    "diabetes" gives a regression data set, "breast_cancer" a classification one; the target column
    is named "target". Further keywords go to `DataSet`. Nothing is downloaded.
    """
    if name not in EXAMPLES:
        raise ValueError("Unknown example %r: choose one of %s" % (name, ", ".join(map(repr, EXAMPLES))))
    from sklearn import datasets

    loader, task_type = EXAMPLES[name]
    bunch = getattr(datasets, loader)(as_frame=True)
    frame = bunch.frame.copy()
    kwargs.setdefault("name", name)
    return DataSet(frame, "target", task_type, **kwargs)
