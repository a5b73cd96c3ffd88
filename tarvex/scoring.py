"""Scores of fitted models under the experiment's metric names.

`score_model` scores a fitted model (a `Pipeline` or an estimator) on held-out rows; `LOWER_IS_BETTER`
names the metrics whose smaller values are better. The leaderboards and the tuning scorer of the
experiment rank models with these.
"""
import numpy as np

# Metrics for which a smaller value is better.
LOWER_IS_BETTER = frozenset({"MSE", "MAE", "RMSE", "LogLoss"})


def score_model(metric, model, X, y):
    """Score a fitted model (a `Pipeline` or an estimator) on X, y under one metric name.

    Regression: "MSE", "MAE", "RMSE", "R2". Classification: "ACC", "AUC", "Precision", "LogLoss",
    "Recall", "F1" (binary targets score the second class; more classes use macro averages).
    """
    from sklearn import metrics

    y = np.asarray(y)
    if metric in ("MSE", "MAE", "RMSE", "R2"):
        pred = model.predict(X)
        if metric == "MSE":
            return float(metrics.mean_squared_error(y, pred))
        if metric == "MAE":
            return float(metrics.mean_absolute_error(y, pred))
        if metric == "RMSE":
            return float(np.sqrt(metrics.mean_squared_error(y, pred)))
        return float(metrics.r2_score(y, pred))
    if metric in ("ACC", "Precision", "Recall", "F1"):
        pred = model.predict(X)
        if metric == "ACC":
            return float(metrics.accuracy_score(y, pred))
        classes = np.asarray(model.classes_)
        if len(classes) == 2:
            kw = {"average": "binary", "pos_label": classes[1]}
        else:
            kw = {"average": "macro"}
        fn = {"Precision": metrics.precision_score, "Recall": metrics.recall_score,
              "F1": metrics.f1_score}[metric]
        return float(fn(y, pred, zero_division=0, **kw))
    if metric in ("AUC", "LogLoss"):
        proba = model.predict_proba(X)
        classes = np.asarray(model.classes_)
        if metric == "LogLoss":
            return float(metrics.log_loss(y, proba, labels=classes))
        if len(classes) == 2:
            return float(metrics.roc_auc_score(y == classes[1], proba[:, 1]))
        return float(metrics.roc_auc_score(y, proba, multi_class="ovr", labels=classes))
    raise ValueError("Unknown metric %r" % (metric,))
