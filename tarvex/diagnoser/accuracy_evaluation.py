"""Accuracy evaluation (stand-in): a model's scores on its training and held-out data.

`AccuracyEvaluation` is the result object of the experiment's `get_accuracy`: `metrics_list` names
the metrics of the task, `scoring` holds one row per data split (the split's name, then one score
per metric) and `diagnose_plot()` gives the record that `AccuracyGraph.plot_accuracy` draws: ROC
curves for a classifier, predicted against actual values for a regressor.
"""
import numpy as np

from .weakness_detection import is_classification

REGRESSION_METRICS = ["MSE", "MAE", "RMSE", "R2"]
CLASSIFICATION_METRICS = ["ACC", "AUC", "Precision", "Recall", "F1", "LogLoss"]


def regression_scores(y, pred):
    from sklearn import metrics

    mse = metrics.mean_squared_error(y, pred)
    return [float(mse), float(metrics.mean_absolute_error(y, pred)), float(np.sqrt(mse)),
            float(metrics.r2_score(y, pred))]


def classification_scores(y, proba, classes):
    """ACC, AUC, Precision, Recall, F1, LogLoss; a binary task scores its second class, more classes
    use macro averages and one-vs-rest AUC. A split holding a single class has no AUC (NaN)."""
    from sklearn import metrics

    y = np.asarray(y)
    pred = classes[np.argmax(proba, axis=1)]
    if len(classes) == 2:
        kw = {"average": "binary", "pos_label": classes[1]}
        if len(np.unique(y)) < 2:
            auc = np.nan
        else:
            auc = metrics.roc_auc_score(y == classes[1], proba[:, 1])
    else:
        kw = {"average": "macro"}
        try:
            auc = metrics.roc_auc_score(y, proba, multi_class="ovr", labels=classes)
        except ValueError:
            auc = np.nan
    return [float(metrics.accuracy_score(y, pred)), float(auc),
            float(metrics.precision_score(y, pred, zero_division=0, **kw)),
            float(metrics.recall_score(y, pred, zero_division=0, **kw)),
            float(metrics.f1_score(y, pred, zero_division=0, **kw)),
            float(metrics.log_loss(y, proba, labels=classes))]


class AccuracyEvaluation:
    """Scores of one fitted model on the training and the held-out data.

    Parameters: the fitted `model` (`predict` for a regressor; `predict_proba` and `classes_` for a
    classifier), `train_x`, `train_y`, `test_x`, `test_y` and the `task_type`.
    """

    def __init__(self, model, train_x, train_y, test_x, test_y, task_type):
        self.model = model
        self.task_type = task_type
        self.classification = is_classification(task_type)
        self.data = {"Train": (np.asarray(train_x, dtype=float), np.asarray(train_y)),
                     "Test": (np.asarray(test_x, dtype=float), np.asarray(test_y))}
        self.outputs = {}
        self.scoring = []
        if self.classification:
            self.metrics_list = list(CLASSIFICATION_METRICS)
            self.classes = np.asarray(model.classes_)
        else:
            self.metrics_list = list(REGRESSION_METRICS)
        for split, (x, y) in self.data.items():
            if self.classification:
                out = np.asarray(model.predict_proba(x), dtype=float)
                scores = classification_scores(y, out, self.classes)
            else:
                out = np.asarray(model.predict(x), dtype=float).reshape(len(y))
                scores = regression_scores(y, out)
            self.outputs[split] = out
            self.scoring.append([split] + scores)

    def diagnose_plot(self):
        """Record of the accuracy chart: per split, the ROC curve (classifier, one-vs-rest averaged
        over the classes for more than two) or the actual and predicted values (regressor)."""
        from sklearn.metrics import auc, roc_curve
        from sklearn.preprocessing import label_binarize

        curves = {}
        for split, (x, y) in self.data.items():
            out = self.outputs[split]
            if self.classification:
                if len(self.classes) == 2:
                    truth, score = (y == self.classes[1]).astype(int), out[:, 1]
                else:
                    truth = label_binarize(y, classes=self.classes).ravel()
                    score = out.ravel()
                if len(np.unique(truth)) < 2:
                    continue
                fpr, tpr, _ = roc_curve(truth, score)
                curves[split] = {"fpr": fpr, "tpr": tpr, "auc": float(auc(fpr, tpr))}
            else:
                curves[split] = {"actual": np.asarray(y, dtype=float), "predicted": out}
        return {"task_type": self.task_type, "curves": curves}


class AccuracyGraph:
    """Chart of the accuracy evaluation, called on the class."""

    @staticmethod
    def plot_accuracy(plot, figsize=(8, 6)):
        """ROC curves of the training and test data (classifier), or predicted against actual
        values (regressor)."""
        import matplotlib.pyplot as plt

        plt.figure(figsize=figsize)
        colors = {"Train": "#9ecae1", "Test": "#08519c"}
        if is_classification(plot["task_type"]):
            for split, c in plot["curves"].items():
                plt.plot(c["fpr"], c["tpr"], color=colors.get(split), linewidth=2,
                         label="%s (AUC = %.3f)" % (split, c["auc"]))
            plt.plot([0, 1], [0, 1], color="grey", linestyle="--", linewidth=1)
            plt.title("ROC Curve", fontsize=15)
            plt.xlabel("False Positive Rate", fontsize=12)
            plt.ylabel("True Positive Rate", fontsize=12)
        else:
            lo, hi = np.inf, -np.inf
            for split, c in plot["curves"].items():
                plt.scatter(c["actual"], c["predicted"], s=10, alpha=0.6, color=colors.get(split), label=split)
                lo = min(lo, np.min(c["actual"]), np.min(c["predicted"]))
                hi = max(hi, np.max(c["actual"]), np.max(c["predicted"]))
            if np.isfinite(lo):
                plt.plot([lo, hi], [lo, hi], color="grey", linestyle="--", linewidth=1)
            plt.title("Predicted against Actual", fontsize=15)
            plt.xlabel("Actual", fontsize=12)
            plt.ylabel("Predicted", fontsize=12)
        plt.legend(loc="best")
        plt.tight_layout()
        plt.show()
