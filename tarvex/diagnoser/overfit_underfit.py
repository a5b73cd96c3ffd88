"""Overfitting and underfitting by slices (stand-in).

Both tests slice the samples by one or two features with the engine of
`tarvex.diagnoser.weakness_detection` ("histogram" or "tree" method) and compare each slice with
the model as a whole:

- overfitting: the gap between the test and the training loss of a slice. A slice overfits when it
  holds at least `min_support` test samples and its gap is positive and exceeds `threshold_ratio`
  times the overall gap (any positive gap when the model as a whole does not overfit);
- underfitting: the training loss of a slice. A slice underfits when it holds at least
  `min_support` training samples and its training loss exceeds `threshold_ratio` times the
  overall training loss.

`OverfitUnderfit` is the result object of the experiment's `get_overfitting` and
`get_underfitting`; `OverfitGraph` draws both.
"""
import numpy as np
import pandas as pd

from .weakness_detection import (
    Slicer,
    display_result,
    draw_slices,
    flag_slices,
    metric_name,
    no_slice_message,
    sample_loss,
    slice_features,
    slice_table,
)

KINDS = ("overfit", "underfit")


class OverfitUnderfit:
    """Overfitting (`kind` "overfit") or underfitting (`kind` "underfit") test of one model.

    Parameters: the fitted `model`, the training data `train_x`, `train_y`, the held-out data
    `test_x`, `test_y` (columns in the order of `feature_names`), the `task_type`, the slice
    features `fidx1` and `fidx2` (None for one feature), the slice `method`, `threshold_ratio`,
    `min_support` and `kind`.
    """

    def __init__(self, model, train_x, train_y, test_x, test_y, feature_names, task_type, fidx1=None,
                 fidx2=None, method="histogram", threshold_ratio=1.1, min_support=20, kind="overfit"):
        if kind not in KINDS:
            raise ValueError("Unknown kind %r: expected 'overfit' or 'underfit'" % (kind,))
        self.kind = kind
        self.model = model
        self.train_x = np.asarray(train_x, dtype=float)
        self.test_x = np.asarray(test_x, dtype=float)
        self.train_y = np.asarray(train_y)
        self.test_y = np.asarray(test_y)
        self.feature_names = list(feature_names)
        self.task_type = task_type
        self.method = method
        self.threshold_ratio = threshold_ratio
        self.min_support = min_support
        self.metric = metric_name(task_type)
        self.train_loss = sample_loss(model, self.train_x, self.train_y, task_type)
        self.test_loss = sample_loss(model, self.test_x, self.test_y, task_type) if kind == "overfit" else None
        self.train_metric = float(np.mean(self.train_loss))
        if kind == "overfit":
            self.test_metric = float(np.mean(self.test_loss))
            self.overall = self.test_metric - self.train_metric
        else:
            self.test_metric = None
            self.overall = self.train_metric
        self.fidx1, self.fidx2 = fidx1, fidx2
        self._cache = {}
        self._slices(fidx1, fidx2)

    def _cols(self, x, feats):
        return x[:, [self.feature_names.index(f) for f in feats]]

    def _slices(self, f1, f2):
        feats = slice_features(self.feature_names, f1, f2)
        key = tuple(feats)
        if key in self._cache:
            return self._cache[key]
        train_v = self._cols(self.train_x, feats)
        if self.kind == "underfit":
            slicer = Slicer().fit(train_v, self.train_loss, self.method, self.min_support)
            assigned = slicer.assign(train_v)
            table = slice_table(slicer, feats, assigned, self.train_loss)
            table["train_metric"] = table["metric"]
            threshold = self.threshold_ratio * self.overall
            table["ratio"] = table["metric"] / self.overall if self.overall > 0 else np.nan
            table["flag"] = flag_slices(table, "metric", threshold, self.min_support)
            samples = pd.DataFrame(train_v, columns=[str(f) for f in feats])
            samples["loss"] = self.train_loss
        else:
            test_v = self._cols(self.test_x, feats)
            if self.method == "histogram":
                # bins over the range of both splits, so every sample falls in its own bin
                slicer = Slicer().fit(np.vstack([train_v, test_v]), None, "histogram", self.min_support)
            else:
                slicer = Slicer().fit(test_v, self.test_loss, "tree", self.min_support)
            test_a = slicer.assign(test_v)
            train_a = slicer.assign(train_v)
            table = slice_table(slicer, feats, test_a, self.test_loss)
            table = table.rename(columns={"metric": "test_metric"})
            train_t = slice_table(slicer, feats, train_a, self.train_loss)
            table["train_size"] = train_t["size"].to_numpy()
            table["train_metric"] = train_t["metric"].to_numpy()
            table["metric"] = table["test_metric"] - table["train_metric"]
            threshold = self.threshold_ratio * max(self.overall, 0.0)
            table["ratio"] = table["metric"] / self.overall if self.overall > 0 else np.nan
            flag = flag_slices(table, "metric", threshold, self.min_support)
            table["flag"] = flag & (table["train_size"].to_numpy() > 0)
            samples = pd.DataFrame(test_v, columns=[str(f) for f in feats])
            samples["loss"] = self.test_loss
        self._cache[key] = (feats, table, samples, threshold)
        return self._cache[key]

    def diagnose_plot(self, f1, f2=None):
        """Record of the slice chart of one or two features."""
        feats, table, samples, threshold = self._slices(f1, f2)
        return {"kind": self.kind, "features": feats, "method": self.method, "metric": self.metric,
                "overall": self.overall, "threshold_ratio": self.threshold_ratio,
                "threshold": threshold, "min_support": self.min_support,
                "train_metric": self.train_metric, "test_metric": self.test_metric,
                "slices": table.copy(), "samples": samples.copy()}

    def diagnose_result(self, f1, f2=None):
        """Table of the flagged slices, worst first (empty when none is flagged)."""
        feats, table, _, _ = self._slices(f1, f2)
        flagged = table[table["flag"]].sort_values("metric", ascending=False, kind="stable")
        out = pd.DataFrame(index=range(len(flagged)))
        for j, f in enumerate(feats):
            out[str(f)] = flagged["range_%d" % (j + 1)].to_numpy()
        out["Size"] = flagged["size"].to_numpy()
        out["Train " + self.metric] = flagged["train_metric"].to_numpy()
        if self.kind == "overfit":
            out["Test " + self.metric] = flagged["test_metric"].to_numpy()
            out["Gap"] = flagged["metric"].to_numpy()
        out["Ratio"] = flagged["ratio"].to_numpy()
        return out


class OverfitGraph:
    """Charts of the overfitting and underfitting tests, called on the class."""

    @staticmethod
    def plot_overfit(plot, figsize=(8, 9)):
        """Draw the flagged slices of an `OverfitUnderfit.diagnose_plot` record.

        Returns a message text instead of drawing when no slice is flagged.
        """
        rec = dict(plot)
        kind = plot["kind"]
        if kind == "overfit":
            rec["metric_label"] = "Test - Train %s" % plot["metric"]
            overall_label = "overall gap"
            title = "Overfitting"
            rec["response_label"] = "Test sample loss"
        else:
            rec["metric_label"] = "Train %s" % plot["metric"]
            overall_label = "overall"
            title = "Underfitting"
            rec["response_label"] = "Train sample loss"
        if not plot["slices"]["flag"].any():
            return no_slice_message(kind, rec)
        rec["title"] = "%s: %s" % (title, " and ".join(str(f) for f in plot["features"]))
        rec["response_col"] = "loss"
        draw_slices(rec, figsize, "metric", rec["metric_label"], overall_label)
        return None

    @staticmethod
    def plot_result(result):
        """Show the table of flagged slices."""
        display_result(result)
