"""Resilience diagnostics: how a fitted model performs on its worst-performing samples."""

# =====================================================================================================
# ResilienceSingle: worst-sample scoring of one data set (used by tarvex.diagnoser.stress_probe)
# =====================================================================================================

import math

import numpy as np
from sklearn.base import is_classifier, is_regressor
from sklearn.metrics import mean_squared_error, roc_auc_score

#: The sample shares scored by default: the worst 10%, 20%, ..., 100% of the samples.
DEFAULT_RATIOS = tuple(round(0.1 * k, 8) for k in range(1, 11))


class ResilienceSingle:
    """Score a fitted model on its worst-performing samples.

    Parameters
    ----------
    estimator : fitted estimator
        A regressor (``predict``) or a classifier (``predict_proba``).
    feature_names : sequence of str, default=None
        The column names of the data, in column order (kept for reference).
    ratios : sequence of float, default=None
        The shares of worst-performing samples to score, each in (0, 1]; None scores the worst
        10%, 20%, ..., 100%.

    Attributes
    ----------
    p : numpy.ndarray or None
        The per-sample loss of the data of the last ``fit_for_robust`` call (the squared error for a
        regressor, one minus the predicted probability of the true class for a classifier); None
        before the first call.

    Objects keep no state shared with other objects: several threads may each use objects of their
    own at the same time, all sharing one fitted estimator.
    """

    def __init__(self, estimator=None, feature_names=None, ratios=None):
        self.estimator = estimator
        self.feature_names = feature_names
        ratios = DEFAULT_RATIOS if ratios is None else ratios
        ratios = [float(r) for r in ratios]
        for r in ratios:
            if not 0 < r <= 1:
                raise ValueError(
                    "Worst-sample ratios must lie between 0 (excluded) and 1 (included), got {}".format(r))
        self.ratios = ratios
        self.p = None

    @staticmethod
    def _count(ratio, n):
        # ceil(ratio * n) without the float noise of products such as 0.3 * 10 = 3.0000000000000004
        return max(1, min(n, int(math.ceil(round(ratio * n, 8)))))

    def fit_for_robust(self, x, y):
        """Score the model on its worst-performing share of the samples of (x, y), one score per ratio.

        A regressor is scored by the mean squared error over the samples with the largest squared
        errors. A classifier is scored by the area under the ROC curve (one-vs-rest on the full
        probability matrix for more than two classes) over the samples with the lowest predicted
        probability of their true class, taken class by class so that every class stays present.

        Returns the list of scores in the order of ``ratios``.
        """
        est = self.estimator
        y = np.asarray(y)
        n = y.shape[0]
        if is_regressor(est):
            pred = np.asarray(est.predict(x))
            loss = (y.astype(float) - pred) ** 2
            if loss.ndim > 1:  # several outputs: the mean squared error of each sample
                loss = loss.reshape(n, -1).mean(axis=1)
            order = np.argsort(-loss, kind="stable")
            scores = []
            for r in self.ratios:
                idx = order[: self._count(r, n)]
                scores.append(float(mean_squared_error(y[idx], pred[idx])))
        elif is_classifier(est):
            proba = np.asarray(est.predict_proba(x))
            classes = getattr(est, "classes_", None)
            classes = np.unique(y) if classes is None else np.asarray(classes)
            col = np.searchsorted(classes, y)
            col = np.clip(col, 0, len(classes) - 1)
            if not np.all(classes[col] == y):
                raise ValueError("The targets hold labels the classifier does not know")
            loss = 1.0 - proba[np.arange(n), col]
            members = [np.flatnonzero(col == c) for c in range(len(classes))]
            members = [m[np.argsort(-loss[m], kind="stable")] for m in members if len(m)]
            multiclass = proba.shape[1] > 2
            scores = []
            for r in self.ratios:
                idx = np.sort(np.concatenate([m[: self._count(r, len(m))] for m in members]))
                if multiclass:
                    s = roc_auc_score(y[idx], proba[idx], multi_class="ovr", labels=classes)
                else:
                    s = roc_auc_score(y[idx], proba[idx, -1])
                scores.append(float(s))
        else:
            raise ValueError("The estimator is neither a regressor nor a classifier")
        self.p = loss
        return scores


# =====================================================================================================
# End of ResilienceSingle
# =====================================================================================================
