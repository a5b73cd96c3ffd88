"""Reliability evaluation (stand-in): split-conformal prediction intervals and prediction sets.

The held-out data is split at random into two halves; each half is calibrated on the other, so
every held-out sample gets an interval whose calibration never saw it, and the empirical coverage
stays near 1 - alpha.

- Regression: the conformity score is |y - prediction| / spread(x), where spread(x) is a
  regression tree of depth `depth` fitted to the absolute training residuals. The interval is the
  prediction plus or minus the calibrated quantile of the score times spread(x), so its width
  (the bandwidth) follows the local difficulty.
- Classification: the score is one minus the predicted probability of the true class; the
  prediction set holds every class whose score does not exceed the calibrated quantile, and its
  bandwidth is the number of classes in it.

`ReliabilityResult` is the result object of the experiment's `get_reliability`; its member
`reliability` (a `SplitConformal`) answers the records that `ReliabilityGraph` draws.
"""
import math

import numpy as np
import pandas as pd

from .weakness_detection import feature_index, is_classification, true_class_proba

PSI_BINS = 10


def psi(expected, actual, bins=PSI_BINS):
    """Population stability index of `actual` against `expected` over quantile bins of both.

    0 means the same distribution; above 0.1 is a notable shift, above 0.25 a large one. NaN when
    either sample is empty.
    """
    e = np.asarray(expected, dtype=float)
    a = np.asarray(actual, dtype=float)
    e, a = e[~np.isnan(e)], a[~np.isnan(a)]
    if len(e) == 0 or len(a) == 0:
        return float("nan")
    edges = np.unique(np.quantile(np.concatenate([e, a]), np.linspace(0, 1, bins + 1)))
    if len(edges) < 2:
        return 0.0
    # half a sample added to every bin keeps empty bins of small samples from blowing the index up
    k = len(edges) - 1
    p = (np.histogram(e, edges)[0] + 0.5) / (len(e) + 0.5 * k)
    q = (np.histogram(a, edges)[0] + 0.5) / (len(a) + 0.5 * k)
    return float(np.sum((p - q) * np.log(p / q)))


def conformal_quantile(scores, alpha):
    """The ceil((n + 1)(1 - alpha))-th smallest score (the largest one when that rank exceeds n)."""
    scores = np.sort(np.asarray(scores, dtype=float))
    n = len(scores)
    k = int(math.ceil(round((n + 1) * (1 - alpha), 8)))
    return float(scores[min(max(k, 1), n) - 1])


class SplitConformal:
    """Split-conformal reliability of one model on its held-out data.

    Parameters: the fitted `model`, `train_x`, `train_y` (for the spread model of a regressor),
    `test_x`, `test_y` (calibration and evaluation), `feature_names`, `task_type`, the miscoverage
    level `alpha` (between 0 and 1), the `depth` of the spread tree and the `random_state` of the
    halving of the held-out data.

    Attributes after construction: `coverage` (share of held-out samples inside their interval or
    set), `bandwidth` (mean interval width or set size), and per held-out sample `width`, `covered`,
    and for a regressor `prediction`, `lower`, `upper`.
    """

    def __init__(self, model, train_x, train_y, test_x, test_y, feature_names, task_type, alpha=0.1, depth=7,
                 random_state=0):
        if not (isinstance(alpha, (int, float, np.floating)) and 0 < alpha < 1):
            raise ValueError("alpha must lie strictly between 0 and 1, got %r" % (alpha,))
        self.model = model
        self.alpha = float(alpha)
        self.depth = depth
        self.feature_names = list(feature_names)
        self.task_type = task_type
        self.classification = is_classification(task_type)
        self.x = np.asarray(test_x, dtype=float)
        self.y = np.asarray(test_y)
        n = len(self.y)
        if n < 4:
            raise ValueError("The reliability test needs at least 4 held-out samples, got %d" % n)
        perm = np.random.RandomState(random_state).permutation(n)
        halves = [perm[: n // 2], perm[n // 2:]]

        if self.classification:
            self.classes = np.asarray(model.classes_)
            self.proba = np.asarray(model.predict_proba(self.x), dtype=float)
            score = 1.0 - true_class_proba(model, self.x, self.y)
        else:
            from sklearn.tree import DecisionTreeRegressor

            tx = np.asarray(train_x, dtype=float)
            ty = np.asarray(train_y, dtype=float)
            resid = np.abs(ty - np.asarray(model.predict(tx), dtype=float).reshape(len(ty)))
            leaf = max(10, len(ty) // 20)
            self.spread_model = DecisionTreeRegressor(max_depth=depth, min_samples_leaf=leaf, random_state=0)
            self.spread_model.fit(tx, resid)
            floor = 0.1 * float(np.mean(resid))
            floor = floor if floor > 0 else 1.0
            self.spread = np.maximum(self.spread_model.predict(self.x), floor)
            self.prediction = np.asarray(model.predict(self.x), dtype=float).reshape(n)
            score = np.abs(self.y.astype(float) - self.prediction) / self.spread

        self.score = score
        self.quantile = np.empty(n)
        for cal, ev in ((halves[0], halves[1]), (halves[1], halves[0])):
            self.quantile[ev] = conformal_quantile(score[cal], self.alpha)
        if self.classification:
            self.sets = (1.0 - self.proba) <= self.quantile[:, None]
            self.width = self.sets.sum(axis=1).astype(float)
            self.covered = score <= self.quantile
        else:
            half = self.quantile * self.spread
            self.lower = self.prediction - half
            self.upper = self.prediction + half
            self.width = 2 * half
            yf = self.y.astype(float)
            self.covered = (yf >= self.lower) & (yf <= self.upper)
        self.coverage = float(np.mean(self.covered))
        self.bandwidth = float(np.mean(self.width))

    # -- records -------------------------------------------------------------------------------
    def diagnose_result(self):
        """Title, coverage and bandwidth texts of the test."""
        kind = "prediction sets" if self.classification else "prediction intervals"
        width = "Average prediction set size" if self.classification else "Average bandwidth"
        return {"title": "Reliability: split-conformal %s (alpha = %s)" % (kind, self.alpha),
                "coverage": "Empirical coverage: %.4f (expected %.4f, %d held-out samples)"
                            % (self.coverage, 1 - self.alpha, len(self.y)),
                "bandwidth": "%s: %.4f" % (width, self.bandwidth)}

    def diagnose_perf(self):
        """Record of the intervals (regressor, samples sorted by prediction) or of the set sizes
        with the coverage of each size (classifier)."""
        rec = {"task_type": self.task_type, "alpha": self.alpha, "coverage": self.coverage,
               "bandwidth": self.bandwidth}
        if self.classification:
            sizes = self.width.astype(int)
            rows = []
            for s in np.unique(sizes):
                m = sizes == s
                rows.append([int(s), int(m.sum()), float(np.mean(self.covered[m]))])
            rec["data"] = pd.DataFrame(rows, columns=["set_size", "count", "coverage"])
        else:
            order = np.argsort(self.prediction, kind="stable")
            rec["data"] = pd.DataFrame({"prediction": self.prediction[order], "lower": self.lower[order],
                                        "upper": self.upper[order], "actual": self.y[order].astype(float),
                                        "covered": self.covered[order]})
        return rec

    def _wide(self, threshold_ratio):
        return self.width > threshold_ratio * self.bandwidth

    def diagnose_psi(self, threshold_ratio=1.1):
        """PSI of every feature between the samples with narrow and with wide bands (wider than
        `threshold_ratio` times the average bandwidth), largest first."""
        wide = self._wide(threshold_ratio)
        rows = [[f, psi(self.x[~wide, j], self.x[wide, j])] for j, f in enumerate(self.feature_names)]
        table = pd.DataFrame(rows, columns=["Feature", "PSI"])
        table = table.sort_values("PSI", ascending=False, kind="stable").reset_index(drop=True)
        return {"threshold_ratio": threshold_ratio, "n_wide": int(wide.sum()), "n_narrow": int((~wide).sum()),
                "data": table}

    def diagnose_marginal(self, feature_name=None, bins=10, threshold_ratio=1.1):
        """Bandwidth and coverage in equal-width bins of one feature (by default the one whose
        distribution differs most between narrow and wide bands); bins whose average bandwidth
        exceeds `threshold_ratio` times the overall one are flagged."""
        if feature_name is None:
            feature_name = self.diagnose_psi(threshold_ratio)["data"]["Feature"].iloc[0]
        j = feature_index(self.feature_names, feature_name)
        if isinstance(bins, bool) or not isinstance(bins, (int, np.integer)) or bins < 1:
            raise ValueError("bins must be a positive integer, got %r" % (bins,))
        values = self.x[:, j]
        lo, hi = np.nanmin(values), np.nanmax(values)
        edges = np.linspace(lo, hi, bins + 1) if hi > lo else np.array([lo, hi])
        cell = np.clip(np.searchsorted(edges, values, side="right") - 1, 0, len(edges) - 2)
        rows = []
        for i in range(len(edges) - 1):
            m = cell == i
            cnt = int(m.sum())
            rows.append([edges[i], edges[i + 1], cnt, float(np.mean(self.width[m])) if cnt else np.nan,
                         float(np.mean(self.covered[m])) if cnt else np.nan])
        table = pd.DataFrame(rows, columns=["lower", "upper", "count", "bandwidth", "coverage"])
        threshold = threshold_ratio * self.bandwidth
        with np.errstate(invalid="ignore"):
            table["flag"] = (table["count"] > 0) & (table["bandwidth"] > threshold)
        return {"feature_name": feature_name, "alpha": self.alpha, "coverage": self.coverage,
                "bandwidth": self.bandwidth, "threshold_ratio": threshold_ratio, "threshold": threshold,
                "classification": self.classification, "values": values, "width": self.width,
                "data": table}


class ReliabilityResult:
    """What the experiment's `get_reliability` returns: the model's `SplitConformal` test under
    `reliability`."""

    def __init__(self, model, train_x, train_y, test_x, test_y, feature_names, task_type, alpha=0.1, depth=7):
        self.reliability = SplitConformal(model, train_x, train_y, test_x, test_y, feature_names, task_type,
                                          alpha=alpha, depth=depth)


class ReliabilityGraph:
    """Charts of the reliability test, called on the class."""

    @staticmethod
    def plot_perf(rec, figsize=(8, 6)):
        """Prediction intervals around the sorted predictions (regressor) or the count and coverage
        of each prediction-set size (classifier)."""
        import matplotlib.pyplot as plt

        data = rec["data"]
        plt.figure(figsize=figsize)
        if is_classification(rec["task_type"]):
            bars = plt.bar(data["set_size"].astype(str), data["count"], color="#4c72b0")
            for b, cov in zip(bars, data["coverage"]):
                plt.annotate("coverage %.2f" % cov, (b.get_x() + b.get_width() / 2, b.get_height()),
                             ha="center", va="bottom", fontsize=10)
            plt.xlabel("Prediction set size", fontsize=12)
            plt.ylabel("Samples", fontsize=12)
        else:
            pos = np.arange(len(data))
            plt.fill_between(pos, data["lower"], data["upper"], color="#9ecae1", alpha=0.6,
                             label="%d%% interval" % round(100 * (1 - rec["alpha"])))
            plt.plot(pos, data["prediction"], color="#08519c", linewidth=1.5, label="Prediction")
            cov = data["covered"].to_numpy()
            plt.scatter(pos[cov], data["actual"][cov], s=10, color="black", label="Actual (covered)")
            plt.scatter(pos[~cov], data["actual"][~cov], s=14, color="#d62728", label="Actual (not covered)")
            plt.xlabel("Held-out samples sorted by prediction", fontsize=12)
            plt.ylabel("Response", fontsize=12)
            plt.legend(loc="best")
        plt.title("Coverage %.3f (expected %.3f), average bandwidth %.4g"
                  % (rec["coverage"], 1 - rec["alpha"], rec["bandwidth"]), fontsize=15)
        plt.tight_layout()
        plt.show()

    @staticmethod
    def plot_psi(rec, figsize=(8, 6)):
        """PSI of each feature between narrow-band and wide-band samples."""
        import matplotlib.pyplot as plt

        data = rec["data"].iloc[::-1]
        plt.figure(figsize=figsize)
        plt.barh(data["Feature"].astype(str), data["PSI"].fillna(0), color="#4c72b0")
        plt.title("PSI between narrow and wide bands (%d wide, %d narrow)" % (rec["n_wide"], rec["n_narrow"]),
                  fontsize=15)
        plt.xlabel("PSI", fontsize=12)
        plt.ylabel("Feature", fontsize=12)
        plt.tight_layout()
        plt.show()

    @staticmethod
    def plot_marginal(rec, figsize=(8, 9)):
        """Bandwidth (top) and coverage (bottom) by bins of one feature; flagged bins in red."""
        import matplotlib.pyplot as plt

        data = rec["data"]
        lefts = data["lower"].to_numpy()
        widths = np.maximum(data["upper"].to_numpy() - lefts, 1e-12)
        colors = ["#d62728" if f else "#4c72b0" for f in data["flag"]]
        fig, (ax, ax2) = plt.subplots(2, 1, figsize=figsize, sharex=True)
        ax.scatter(rec["values"], rec["width"], s=8, color="#9ecae1", alpha=0.7, label="Samples")
        ax.bar(lefts, data["bandwidth"].fillna(0), width=widths, align="edge", color=colors, alpha=0.6,
               edgecolor="white", label="Bin average")
        ax.axhline(rec["threshold"], color="black", linestyle="--", linewidth=1,
                   label="%s x average bandwidth" % rec["threshold_ratio"])
        ax.set_ylabel("Set size" if rec["classification"] else "Bandwidth", fontsize=12)
        ax.set_title("Reliability by %s" % rec["feature_name"], fontsize=15)
        ax.legend(loc="best", fontsize=9)
        ax2.bar(lefts, data["coverage"].fillna(0), width=widths, align="edge", color="#4c72b0", alpha=0.8,
                edgecolor="white")
        ax2.axhline(1 - rec["alpha"], color="black", linestyle="--", linewidth=1, label="1 - alpha")
        ax2.set_ylim(0, 1.05)
        ax2.set_xlabel(str(rec["feature_name"]), fontsize=12)
        ax2.set_ylabel("Coverage", fontsize=12)
        ax2.legend(loc="lower right", fontsize=9)
        plt.tight_layout()
        plt.show()
