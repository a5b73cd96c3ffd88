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
            scores = []
            if pred.ndim == 1 and y.ndim == 1:
                # The MSE of the worst k samples is the mean of the k largest squared errors: the
                # losses sorted in descending order (a sort of the values, which gives the same array
                # as gathering them in the order of a stable argsort, NaN last), then means over
                # prefixes (the same sums mean_squared_error makes).
                worst = -np.sort(-loss)
                for r in self.ratios:
                    scores.append(float(np.mean(worst[: self._count(r, n)])))
            else:
                order = np.argsort(-loss, kind="stable")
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


# =====================================================================================================
# Resilience test of the diagnosis front end: the result object of the experiment's get_resilience
# (`Resilience`) and its charts (`ResilienceGraph`)
# =====================================================================================================

import math  # noqa: E402,F811

import numpy as np  # noqa: E402,F811
import pandas as pd  # noqa: E402
from sklearn.metrics import mean_squared_error, roc_auc_score  # noqa: E402,F811

#: The worst-sample shares of the resilience test: 10%, 20%, ..., 100%.
WORST_RATIOS = tuple(round(0.1 * k, 8) for k in range(1, 11))
#: Quantile bins of the immune feature within which the worst samples are chosen.
IMMU_BINS = 10


def _share_count(ratio, n):
    # ceil(ratio * n), at least one, without the float noise of products such as 0.3 * 10
    return max(1, min(n, int(math.ceil(round(ratio * n, 8)))))


def _worst_share_score(classification, y, out, idx, classes):
    """The model's score on the samples `idx`: MSE (regressor) or AUC (classifier)."""
    if not classification:
        return float(mean_squared_error(y[idx], out[idx]))
    if len(np.unique(y[idx])) < 2:
        return float("nan")
    if out.shape[1] > 2:
        return float(roc_auc_score(y[idx], out[idx], multi_class="ovr", labels=classes))
    return float(roc_auc_score(y[idx] == classes[-1], out[idx, -1]))


class Resilience:
    """Resilience test of one model: its score on its worst-performing samples.

    Parameters
    ----------
    model : fitted model
        A regressor (``predict``) or a classifier (``predict_proba`` and ``classes_``).
    x, y : the data (held-out data in the experiment), columns of x in the order of feature_names.
    feature_names : sequence of str
    task_type : "Regression" or "Classification"
    immu_feature : str or None
        A feature to keep immune from the shift: the worst samples are then chosen share by share
        within each of ten quantile bins of this feature, so that its distribution is the same among
        the worst samples as among the rest.

    The samples are ranked by their loss (squared error, or one minus the predicted probability of
    the true class); for a classifier the worst samples are also taken class by class so that every
    class stays present. The score is the MSE (regressor) or the AUC (classifier).
    """

    def __init__(self, model, x, y, feature_names, task_type, immu_feature=None):
        from .weakness_detection import feature_index, is_classification, true_class_proba

        self.model = model
        self.x = np.asarray(x, dtype=float)
        self.y = np.asarray(y)
        self.feature_names = list(feature_names)
        self.task_type = task_type
        self.classification = is_classification(task_type)
        self.immu_feature = immu_feature
        n = len(self.y)
        if n == 0:
            raise ValueError("The resilience test needs samples, got none")
        if self.classification:
            self.classes = np.asarray(model.classes_)
            self.output = np.asarray(model.predict_proba(self.x), dtype=float)
            self.loss = 1.0 - true_class_proba(model, self.x, self.y)
            self.y_label = "AUC"
        else:
            self.classes = None
            self.output = np.asarray(model.predict(self.x), dtype=float).reshape(n)
            self.loss = (self.y.astype(float) - self.output) ** 2
            self.y_label = "MSE"
        # groups inside which the worst share is taken: classes and bins of the immune feature
        group = np.zeros(n, dtype=int)
        if self.classification:
            group = np.searchsorted(self.classes, self.y) * (IMMU_BINS + 1)
        if immu_feature is not None:
            values = self.x[:, feature_index(self.feature_names, immu_feature)]
            edges = np.unique(np.quantile(values, np.linspace(0, 1, IMMU_BINS + 1)))
            group = group + np.clip(np.searchsorted(edges, values, side="right") - 1, 0, IMMU_BINS)
        self.groups = [g[np.argsort(-self.loss[g], kind="stable")]
                       for g in (np.flatnonzero(group == v) for v in np.unique(group))]
        self.ratios = list(WORST_RATIOS)

    def worst_index(self, ratio):
        """Positions of the worst `ratio` share of the samples (at least one per group)."""
        if not 0 < ratio <= 1:
            raise ValueError("The worst-sample share must lie in (0, 1], got %r" % (ratio,))
        return np.sort(np.concatenate([g[: _share_count(ratio, len(g))] for g in self.groups]))

    def score(self, idx):
        return _worst_share_score(self.classification, self.y, self.output, idx, self.classes)

    def diagnose_perf(self):
        """Record of the score on the worst 10%, 20%, ..., 100% of the samples."""
        rows = [[r, self.score(self.worst_index(r))] for r in self.ratios]
        data = pd.DataFrame(rows, columns=["Worst Sample Ratio", self.y_label])
        title = "Worst Sample Performance"
        if self.immu_feature is not None:
            title += ' (immune feature "%s")' % self.immu_feature
        return {"title": title, "y_label": self.y_label, "overall": self.score(np.arange(len(self.y))),
                "data": data}

    def diagnose_single_separated(self, alpha=0.1, x_feature_name=None, plot_type="density_shift"):
        """Record of the distribution shift between the worst `alpha` share of the samples and the
        rest: of one feature ("density_shift", "histogram_shift"; by default the feature of the
        largest shift) or of every feature as a PSI table ("psi", the feature given marked)."""
        from .reliability_evaluation import psi
        from .weakness_detection import feature_index

        if plot_type not in ("density_shift", "histogram_shift", "psi"):
            raise ValueError("Unknown plot_type %r: expected 'density_shift', 'histogram_shift' or 'psi'"
                             % (plot_type,))
        worst = np.zeros(len(self.y), dtype=bool)
        worst[self.worst_index(alpha)] = True
        table = pd.DataFrame([[f, psi(self.x[~worst, j], self.x[worst, j])]
                              for j, f in enumerate(self.feature_names)], columns=["Feature", "PSI"])
        table = table.sort_values("PSI", ascending=False, kind="stable").reset_index(drop=True)
        if x_feature_name is None:
            x_feature_name = table["Feature"].iloc[0]
        j = feature_index(self.feature_names, x_feature_name)
        rec = {"plot_type": plot_type, "alpha": alpha, "x_feature_name": x_feature_name,
               "n_worst": int(worst.sum()), "n_rest": int((~worst).sum()), "psi": table}
        rec["data"] = pd.DataFrame({x_feature_name: self.x[:, j],
                                    "resi_type_": np.where(worst, "Worst", "Remaining")})
        rec["feature_psi"] = float(table.loc[table["Feature"] == x_feature_name, "PSI"].iloc[0])
        return rec


class ResilienceGraph:
    """Charts of the resilience test, called on the class; each takes the record and the figure size."""

    @staticmethod
    def plot_perf(rec, figsize=(8, 6)):
        """The score on the worst shares of the samples, with the overall score as a line."""
        import matplotlib.pyplot as plt

        data = rec["data"]
        plt.figure(figsize=figsize)
        x = np.arange(len(data))
        plt.bar(x, data[rec["y_label"]], color="#4c72b0", width=0.6)
        plt.axhline(rec["overall"], color="black", linestyle="--", linewidth=1, label="All samples")
        plt.xticks(x, ["%g" % r for r in data["Worst Sample Ratio"]])
        plt.legend(loc="best")
        plt.title(rec["title"], fontsize=15)
        plt.xlabel("Worst Sample Ratio", fontsize=12)
        plt.ylabel(rec["y_label"], fontsize=12)
        plt.tight_layout()
        plt.show()

    @staticmethod
    def _shift(rec, figsize, kind):
        import matplotlib.pyplot as plt
        import seaborn as sns

        f = rec["x_feature_name"]
        plt.figure(figsize=figsize)
        if kind == "density":
            for name, color in (("Worst", "#d62728"), ("Remaining", "#4c72b0")):
                values = rec["data"].loc[rec["data"]["resi_type_"] == name, f]
                if values.nunique() > 1:
                    sns.kdeplot(x=values, color=color, fill=True, alpha=0.3, label=name, warn_singular=False)
                else:
                    plt.axvline(values.iloc[0], color=color, label=name)
            plt.legend(title="Population")
            plt.ylabel("Density", fontsize=12)
        else:
            ax = sns.histplot(data=rec["data"], x=f, hue="resi_type_", bins=10, common_norm=False,
                              stat="density", multiple="dodge", palette="Blues", shrink=0.8)
            if ax.legend_ is not None:
                ax.legend_.set_title("Population")
            plt.ylabel("Density", fontsize=12)
        plt.title('Worst %g%% against the rest: "%s" (PSI %.3f)' % (100 * rec["alpha"], f, rec["feature_psi"]),
                  fontsize=15)
        plt.xlabel(str(f), fontsize=12)
        plt.tight_layout()
        plt.show()

    @staticmethod
    def plot_shift_density(rec, figsize=(8, 6)):
        """Density curves of one feature among the worst samples and the rest."""
        ResilienceGraph._shift(rec, figsize, "density")

    @staticmethod
    def plot_shift_histogram(rec, figsize=(8, 6)):
        """Side-by-side density histograms of one feature among the worst samples and the rest."""
        ResilienceGraph._shift(rec, figsize, "histogram")

    @staticmethod
    def plot_psi(rec, figsize=(8, 6)):
        """PSI of every feature between the worst samples and the rest; the chosen feature in red."""
        import matplotlib.pyplot as plt

        table = rec["psi"].iloc[::-1]
        colors = ["#d62728" if f == rec["x_feature_name"] else "#4c72b0" for f in table["Feature"]]
        plt.figure(figsize=figsize)
        plt.barh(table["Feature"].astype(str), table["PSI"].fillna(0), color=colors)
        plt.title("PSI: worst %g%% against the rest" % (100 * rec["alpha"]), fontsize=15)
        plt.xlabel("PSI", fontsize=12)
        plt.ylabel("Feature", fontsize=12)
        plt.tight_layout()
        plt.show()


# =====================================================================================================
# End of the resilience test of the diagnosis front end
# =====================================================================================================
