"""Weak-spot detection (stand-in): slices of one or two features where a model does markedly worse.

The samples are sliced by the values of one or two features, either into equal-width bins
("histogram") or into the leaves of a shallow regression tree fitted to the per-sample loss
("tree"). A slice is weak when it holds at least `min_support` samples and its mean loss exceeds
`threshold_ratio` times the loss over all samples. The loss is the squared error for a regressor
(the slice metric is then its MSE) and the log loss of the true class for a classifier.

`WeakSpot` is the result object of the experiment's `get_weakness`; `WeakspotGraph` draws it. The
slicing engine here is shared with `tarvex.diagnoser.overfit_underfit`.
"""
import numpy as np
import pandas as pd

#: Equal-width bins per feature of the histogram method, for one feature and for two.
HIST_BINS_1D = 10
HIST_BINS_2D = 5
#: Depth of the slicing tree of the tree method.
TREE_DEPTH = 3
SLICE_METHODS = ("histogram", "tree")
_EPS = 1e-15


# ------------------------------------------------------------------------------------------------
# Losses


def is_classification(task_type):
    if task_type == "Regression":
        return False
    if task_type == "Classification":
        return True
    raise ValueError("Unknown task type %r: expected 'Regression' or 'Classification'" % (task_type,))


def metric_name(task_type):
    """Name of the slice metric: "MSE" for regression, "LogLoss" for classification."""
    return "LogLoss" if is_classification(task_type) else "MSE"


def true_class_proba(model, x, y):
    """Predicted probability of each sample's true class."""
    proba = np.asarray(model.predict_proba(x), dtype=float)
    classes = np.asarray(model.classes_)
    y = np.asarray(y)
    col = np.searchsorted(classes, y)
    col = np.clip(col, 0, len(classes) - 1)
    if not np.all(classes[col] == y):
        unknown = sorted(set(np.asarray(y).tolist()) - set(classes.tolist()), key=str)
        raise ValueError("The targets hold labels the classifier does not know: %r" % (unknown,))
    return proba[np.arange(len(y)), col]


def sample_loss(model, x, y, task_type):
    """Per-sample loss: squared error (regression) or log loss of the true class (classification)."""
    if is_classification(task_type):
        p = np.clip(true_class_proba(model, x, y), _EPS, 1.0)
        return -np.log(p)
    pred = np.asarray(model.predict(x), dtype=float).reshape(len(y))
    return (np.asarray(y, dtype=float) - pred) ** 2


def feature_index(feature_names, name):
    """Column position of a feature, with a clear error for an unknown name."""
    names = list(feature_names)
    if name not in names:
        raise ValueError("Unknown feature %r: choose one of %s" % (name, ", ".join(map(str, names))))
    return names.index(name)


def slice_features(feature_names, f1, f2):
    """The one or two features of a slice test as a list of names (f2 None or equal to f1: one)."""
    if f1 is None:
        raise ValueError("A slice test needs a first feature: choose one of %s"
                         % ", ".join(map(str, feature_names)))
    feats = [f1] if f2 is None or f2 == f1 else [f1, f2]
    for f in feats:
        feature_index(feature_names, f)
    return feats


# ------------------------------------------------------------------------------------------------
# Slicing


def _fmt(v):
    if np.isinf(v):
        return "inf" if v > 0 else "-inf"
    return "%.4g" % v


class Slicer:
    """Partition of the space of one or two features into boxes.

    `fit(values, loss, method, min_support)` learns the boxes from an (n, k) array of feature values
    (k is 1 or 2); `assign(values)` gives the box number of every row of another such array.
    `boxes` lists, per box, one (lower, upper) pair per feature; the histogram method's last bin
    includes its upper edge and values outside the fitted range fall in the outer bins.
    """

    def __init__(self):
        self.method = None
        self.boxes = []

    def fit(self, values, loss, method, min_support):
        values = np.asarray(values, dtype=float)
        if method not in SLICE_METHODS:
            raise ValueError("Unknown slice method %r: expected 'histogram' or 'tree'" % (method,))
        if values.shape[0] == 0:
            raise ValueError("There are no samples to slice")
        self.method = method
        k = values.shape[1]
        if method == "histogram":
            nb = HIST_BINS_1D if k == 1 else HIST_BINS_2D
            self.edges = []
            for j in range(k):
                lo, hi = np.nanmin(values[:, j]), np.nanmax(values[:, j])
                if lo == hi:
                    edges = np.array([lo, hi])
                else:
                    edges = np.linspace(lo, hi, nb + 1)
                self.edges.append(edges)
            grids = np.meshgrid(*[np.arange(len(e) - 1) for e in self.edges], indexing="ij")
            self.boxes = []
            for cell in zip(*[g.ravel() for g in grids]):
                self.boxes.append([(self.edges[j][c], self.edges[j][c + 1]) for j, c in enumerate(cell)])
        else:
            from sklearn.tree import DecisionTreeRegressor

            leaf = max(1, int(min_support)) if np.isfinite(min_support) else 1
            leaf = min(leaf, max(1, values.shape[0] // 2))
            self.tree = DecisionTreeRegressor(max_depth=TREE_DEPTH, min_samples_leaf=leaf, random_state=0)
            self.tree.fit(values, np.asarray(loss, dtype=float))
            t = self.tree.tree_
            self.leaves = []
            self.boxes = []

            def walk(node, bounds):
                if t.children_left[node] == -1:
                    self.leaves.append(node)
                    self.boxes.append([tuple(b) for b in bounds])
                    return
                f, thr = t.feature[node], t.threshold[node]
                left = [list(b) for b in bounds]
                left[f][1] = min(left[f][1], thr)
                right = [list(b) for b in bounds]
                right[f][0] = max(right[f][0], thr)
                walk(t.children_left[node], left)
                walk(t.children_right[node], right)

            walk(0, [[-np.inf, np.inf] for _ in range(k)])
            self.leaf_pos = {node: i for i, node in enumerate(self.leaves)}
        return self

    def assign(self, values):
        values = np.asarray(values, dtype=float)
        if self.method == "histogram":
            cells = []
            for j, edges in enumerate(self.edges):
                nb = len(edges) - 1
                c = np.searchsorted(edges, values[:, j], side="right") - 1
                cells.append(np.clip(c, 0, nb - 1))
            shape = [len(e) - 1 for e in self.edges]
            return np.ravel_multi_index(cells, shape)
        leaves = self.tree.apply(values)
        return np.array([self.leaf_pos[v] for v in leaves], dtype=int)

    def box_text(self, i):
        """One interval text per feature of box i, such as "[0.1, 0.5)"."""
        texts = []
        for lo, hi in self.boxes[i]:
            texts.append("[%s, %s)" % (_fmt(lo), _fmt(hi)))
        return texts


def slice_table(slicer, features, assigned, loss):
    """Per-box size and mean loss: one row per box, with the box bounds of every feature."""
    rows = []
    n_boxes = len(slicer.boxes)
    counts = np.bincount(assigned, minlength=n_boxes)
    sums = np.bincount(assigned, weights=loss, minlength=n_boxes)
    for i in range(n_boxes):
        row = {}
        for j, f in enumerate(features):
            lo, hi = slicer.boxes[i][j]
            row["feature_%d" % (j + 1)] = f
            row["lower_%d" % (j + 1)] = lo
            row["upper_%d" % (j + 1)] = hi
            row["range_%d" % (j + 1)] = slicer.box_text(i)[j]
        row["size"] = int(counts[i])
        row["metric"] = float(sums[i] / counts[i]) if counts[i] else np.nan
        rows.append(row)
    return pd.DataFrame(rows)


def flag_slices(table, value_col, threshold, min_support, size_col="size"):
    """Boolean column: slices with enough samples whose `value_col` exceeds the threshold value."""
    values = table[value_col].to_numpy(dtype=float)
    sizes = table[size_col].to_numpy()
    with np.errstate(invalid="ignore"):
        return (sizes >= min_support) & (values > threshold)


def result_table(table, features, metric, value_col="metric"):
    """The flagged slices as a display table, worst first."""
    flagged = table[table["flag"]].sort_values(value_col, ascending=False, kind="stable")
    out = pd.DataFrame(index=range(len(flagged)))
    for j, f in enumerate(features):
        out[str(f)] = flagged["range_%d" % (j + 1)].to_numpy()
    out["Size"] = flagged["size"].to_numpy()
    out[metric] = flagged[value_col].to_numpy()
    out["Ratio"] = flagged["ratio"].to_numpy()
    return out


# ------------------------------------------------------------------------------------------------
# Result object


class WeakSpot:
    """Weak-spot test of one model on held-out data.

    Parameters: the fitted `model` (answers `predict`, or `predict_proba` and `classes_`), the data
    `x` (2-D array, columns in the order of `feature_names`), the targets `y`, the `task_type`, the
    first and second slice features `fidx1` and `fidx2` (None for one feature), the slice `method`
    ("histogram" or "tree"), `threshold_ratio` and `min_support`.

    The slices of the features given here are worked out at once (so that bad settings fail in the
    test, not in a later view); `diagnose_plot` and `diagnose_result` slice again for other features.
    """

    def __init__(self, model, x, y, feature_names, task_type, fidx1=None, fidx2=None, method="histogram",
                 threshold_ratio=1.1, min_support=20):
        self.model = model
        self.x = np.asarray(x, dtype=float)
        self.y = np.asarray(y)
        self.feature_names = list(feature_names)
        self.task_type = task_type
        self.method = method
        self.threshold_ratio = threshold_ratio
        self.min_support = min_support
        self.metric = metric_name(task_type)
        self.loss = sample_loss(model, self.x, self.y, task_type)
        self.overall = float(np.mean(self.loss))
        self.fidx1, self.fidx2 = fidx1, fidx2
        self._cache = {}
        self._slices(fidx1, fidx2)

    def _slices(self, f1, f2):
        feats = slice_features(self.feature_names, f1, f2)
        key = tuple(feats)
        if key not in self._cache:
            values = self.x[:, [self.feature_names.index(f) for f in feats]]
            slicer = Slicer().fit(values, self.loss, self.method, self.min_support)
            assigned = slicer.assign(values)
            table = slice_table(slicer, feats, assigned, self.loss)
            threshold = self.threshold_ratio * self.overall
            table["ratio"] = table["metric"] / self.overall if self.overall > 0 else np.nan
            table["flag"] = flag_slices(table, "metric", threshold, self.min_support)
            samples = pd.DataFrame(values, columns=[str(f) for f in feats])
            samples["loss"] = self.loss
            samples["slice"] = assigned
            self._cache[key] = (feats, table, samples, threshold)
        return self._cache[key]

    def diagnose_plot(self, f1, f2=None):
        """Record of the weak-spot chart of one or two features."""
        feats, table, samples, threshold = self._slices(f1, f2)
        return {"kind": "weakspot", "features": feats, "method": self.method, "metric": self.metric,
                "overall": self.overall, "threshold_ratio": self.threshold_ratio,
                "threshold": threshold, "min_support": self.min_support,
                "slices": table.copy(), "samples": samples.copy()}

    def diagnose_result(self, f1, f2=None):
        """Table of the weak slices, worst first (empty when none is found)."""
        feats, table, _, _ = self._slices(f1, f2)
        return result_table(table, feats, self.metric)


# ------------------------------------------------------------------------------------------------
# Charts


def no_slice_message(kind, rec):
    feats = " and ".join('"%s"' % f for f in rec["features"])
    what = {"weakspot": "weak", "overfit": "overfitting", "underfit": "underfitting"}[kind]
    return ("No %s slice found: no slice of %s with at least %s samples has %s above %s times the "
            "overall value (%s)." % (what, feats, rec["min_support"], rec["metric_label"],
                                     rec["threshold_ratio"], "%.4g" % rec["overall"]))


def draw_slices(rec, figsize, value_col, value_label, overall_label, plot_response=False):
    """Draw a slice record: per-slice values over the feature range (one feature) or flagged boxes
    over a scatter of the two features (two features), with the sample counts below."""
    import matplotlib.pyplot as plt
    from matplotlib.patches import Rectangle

    table = rec["slices"]
    samples = rec["samples"]
    feats = rec["features"]
    flagged = table["flag"].to_numpy()
    fig, (ax, ax2) = plt.subplots(2, 1, figsize=figsize, gridspec_kw={"height_ratios": [2, 1]})

    def finite(lo, hi, col):
        data = samples[str(col)].to_numpy(dtype=float)
        lo = np.nanmin(data) if np.isinf(lo) else lo
        hi = np.nanmax(data) if np.isinf(hi) else hi
        return lo, hi

    if len(feats) == 1:
        f = str(feats[0])
        bounds = [finite(lo, hi, f) for lo, hi in zip(table["lower_1"], table["upper_1"])]
        lefts = np.array([b[0] for b in bounds])
        widths = np.array([max(b[1] - b[0], 1e-12) for b in bounds])
        if plot_response:
            ax.scatter(samples[f], samples[rec["response_col"]], s=8, color="#9ecae1", alpha=0.6,
                       label="Samples")
        colors = ["#d62728" if fl else "#4c72b0" for fl in flagged]
        ax.bar(lefts, table[value_col].fillna(0), width=widths, align="edge", color=colors, alpha=0.8,
               edgecolor="white", label=value_label)
        ax.axhline(rec["threshold"], color="black", linestyle="--", linewidth=1,
                   label="%s x %s" % (rec["threshold_ratio"], overall_label))
        ax.set_xlabel(f)
        ax.set_ylabel(rec["metric_label"])
        ax.legend(loc="best", fontsize=9)
        ax2.bar(lefts, table["size"], width=widths, align="edge", color="#bbbbbb", edgecolor="white")
        ax2.axhline(rec["min_support"], color="black", linestyle=":", linewidth=1, label="min_support")
        ax2.set_xlabel(f)
        ax2.set_ylabel("Samples")
        ax2.legend(loc="best", fontsize=9)
    else:
        f1, f2 = str(feats[0]), str(feats[1])
        sc = ax.scatter(samples[f1], samples[f2], c=samples[rec["response_col"]], s=10, cmap="Blues",
                        alpha=0.8)
        fig.colorbar(sc, ax=ax, label=rec["response_label"])
        for i in np.flatnonzero(flagged):
            x0, x1 = finite(table["lower_1"].iloc[i], table["upper_1"].iloc[i], f1)
            y0, y1 = finite(table["lower_2"].iloc[i], table["upper_2"].iloc[i], f2)
            ax.add_patch(Rectangle((x0, y0), x1 - x0, y1 - y0, fill=False, edgecolor="#d62728",
                                   linewidth=2))
        ax.set_xlabel(f1)
        ax.set_ylabel(f2)
        names = ["%s | %s" % (a, b) for a, b in zip(table["range_1"], table["range_2"])]
        idx = np.flatnonzero(flagged)
        ax2.barh([names[i] for i in idx], table[value_col].to_numpy()[idx], color="#d62728")
        ax2.axvline(rec["threshold"], color="black", linestyle="--", linewidth=1)
        ax2.set_xlabel(rec["metric_label"])
    ax.set_title(rec["title"], fontsize=15)
    plt.tight_layout()
    plt.show()
    return fig


def display_result(result):
    from IPython.display import display

    display(result)


class WeakspotGraph:
    """Charts of the weak-spot test, called on the class."""

    @staticmethod
    def plot_weakspot(plot, plot_response=True, figsize=(8, 9)):
        """Draw the weak slices of a `WeakSpot.diagnose_plot` record.

        Returns a message text instead of drawing when no slice is weak. With `plot_response` the
        per-sample loss is drawn behind the slices (one feature).
        """
        rec = dict(plot)
        rec["metric_label"] = plot["metric"]
        if not plot["slices"]["flag"].any():
            return no_slice_message("weakspot", rec)
        rec["title"] = "Weak Spots: %s" % " and ".join(str(f) for f in plot["features"])
        rec["response_col"] = "loss"
        rec["response_label"] = "Sample loss"
        draw_slices(rec, figsize, "metric", plot["metric"], "overall", plot_response=plot_response)
        return None

    @staticmethod
    def plot_result(result):
        """Show the table of weak slices."""
        display_result(result)
