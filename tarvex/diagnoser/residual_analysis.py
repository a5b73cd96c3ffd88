"""Residual analysis (stand-in): a model's residuals against one feature or its predictions.

The residual of a regressor is the target minus the prediction; of a classifier, one minus the
predicted probability of the true class. `ResidualAnalysis` is the result object of the
experiment's `get_residual`; `ResidualGraph` draws its records.
"""
import numpy as np
import pandas as pd

from .weakness_detection import feature_index, is_classification, true_class_proba


class ResidualAnalysis:
    """Residuals of one model on its training and held-out data.

    Parameters: the fitted `model`, `train_x`, `train_y`, `test_x`, `test_y` (columns in the order
    of `feature_names`), the `task_type`, and optionally `categories`, a mapping from a categorical
    feature to its {value: code} mapping, so that its residuals are grouped under the values.
    """

    def __init__(self, model, train_x, train_y, test_x, test_y, feature_names, task_type, categories=None):
        self.model = model
        self.feature_names = list(feature_names)
        self.task_type = task_type
        self.categories = dict(categories or {})
        self.x = {"Train": np.asarray(train_x, dtype=float), "Test": np.asarray(test_x, dtype=float)}
        self.pred = {}
        self.residual = {}
        for split, y in (("Train", train_y), ("Test", test_y)):
            x = self.x[split]
            if is_classification(task_type):
                p = true_class_proba(model, x, y)
                self.pred[split] = p
                self.residual[split] = 1.0 - p
            else:
                pred = np.asarray(model.predict(x), dtype=float).reshape(len(y))
                self.pred[split] = pred
                self.residual[split] = np.asarray(y, dtype=float) - pred

    def diagnose_residual(self, feature_name=None):
        """Record of the residuals against `feature_name`, or against the prediction when None."""
        if feature_name is None:
            values = {s: self.pred[s] for s in self.x}
            x_label = "Predicted probability of the true class" if is_classification(self.task_type) \
                else "Prediction"
            categorical = False
        else:
            j = feature_index(self.feature_names, feature_name)
            values = {s: self.x[s][:, j] for s in self.x}
            x_label = str(feature_name)
            categorical = feature_name in self.categories
        frames = []
        for split in ("Train", "Test"):
            frames.append(pd.DataFrame({"x": values[split], "residual": self.residual[split], "split": split}))
        data = pd.concat(frames, ignore_index=True)
        if categorical:
            names = {code: str(v) for v, code in self.categories[feature_name].items()}
            data["x"] = [names.get(c, "missing" if c != c else str(c)) for c in data["x"]]
        y_label = "1 - P(true class)" if is_classification(self.task_type) else "Residual"
        return {"feature_name": feature_name, "x_label": x_label, "y_label": y_label,
                "categorical": categorical, "data": data}


class ResidualGraph:
    """Chart of the residual analysis, called on the class."""

    @staticmethod
    def plot_residual(residual, figsize=(8, 6)):
        """Residuals against the record's feature: a scatter for a numeric feature or the
        prediction, boxes per value for a categorical feature; training and test data in two colours."""
        import matplotlib.pyplot as plt
        import seaborn as sns

        data = residual["data"]
        plt.figure(figsize=figsize)
        if residual["categorical"]:
            sns.boxplot(data=data, x="x", y="residual", hue="split", palette="Blues")
        else:
            for split, color in (("Train", "#9ecae1"), ("Test", "#08519c")):
                part = data[data["split"] == split]
                plt.scatter(part["x"], part["residual"], s=10, alpha=0.6, color=color, label=split)
            plt.legend(title="Data")
        plt.axhline(0, color="black", linewidth=1, linestyle="--")
        plt.title("Residuals against %s" % residual["x_label"], fontsize=15)
        plt.xlabel(residual["x_label"], fontsize=12)
        plt.ylabel(residual["y_label"], fontsize=12)
        plt.tight_layout()
        plt.show()
