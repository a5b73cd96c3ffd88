"""Explanation front end of the host package (stand-in).

`ExplainAPI(experiment=..., model=...)` explains one model of an experiment (a registered model, or a
trained one kept in the experiment's model records) and draws every chart with pyplot into the
current output area. It takes the model the name stands for when it is made, and explains that model
in every chart, also after the name is registered again for another one:

* global explanations: `fi()` (permutation feature importance on the held-out rows; afterwards
  `pfi_rank` lists the features from the least to the most important), `depplot(feature0, feature1)`
  (partial dependence of one feature, or of a pair as a heat map) and `ale(feature0, feature1)`
  (accumulated local effects of one feature, or the second-order effect of a pair, on the rows where
  the features have a value; a pair without interaction prints "No interaction effect between
  <feature0> and <feature1>" instead of a chart);
* local explanations of one sample (a row of the experiment's `data.x`, counted from 0):
  `local_shap(idx)` (Shapley values against a background sample of training rows, estimated over
  pairs of opposite feature orderings) and `lime(idx)` (a weighted linear model fitted to the
  model's answers around the sample).

What is explained is the model's prediction for a regression model and, for a classifier, its
predicted probability of the last class in `classes_`. The numbers behind the charts come from the
module functions `permutation_importance`, `partial_dependence`, `ale_1d`, `ale_2d`,
`shapley_values` and `lime_weights`, which work on any function of a 2-D float array.
"""
import operator

import numpy as np

FIGSIZE = (8, 6)
PFI_REPEATS = 5
GRID_SIZE = 20
PAIR_GRID_SIZE = 15
ALE_BINS = 20
PAIR_ALE_BINS = 8
BACKGROUND_SIZE = 50
SHAP_PERMUTATIONS = 10
LIME_SAMPLES = 1000
TOP_FEATURES = 12
SEED = 0
# A pair effect whose whole range is within this fraction of the model's largest output is rounding
# noise (an additive model's pair effect comes out near 1e-16 of its outputs), not an interaction.
FLAT_PAIR_TOLERANCE = 1e-9


# --------------------------------------------------------------------------------------------------
# The numbers


def permutation_importance(loss, X, n_repeats=PFI_REPEATS, random_state=SEED):
    """Mean and standard deviation over `n_repeats` of the increase of `loss(X)` when one column of
    X is shuffled, for every column. `loss` maps a 2-D array to a number (lower is better)."""
    X = np.asarray(X, dtype=float)
    rng = np.random.RandomState(random_state)
    base = float(loss(X))
    p = X.shape[1]
    raised = np.zeros((p, n_repeats))
    for r in range(n_repeats):
        for j in range(p):
            shuffled = X.copy()
            shuffled[:, j] = X[rng.permutation(X.shape[0]), j]
            raised[j, r] = float(loss(shuffled)) - base
    return raised.mean(axis=1), raised.std(axis=1)


def feature_grid(values, size):
    """The grid of a feature: its distinct values when there are at most `size`, else `size` evenly
    spaced points between its 5th and 95th percentiles."""
    values = np.asarray(values, dtype=float)
    values = values[~np.isnan(values)]
    distinct = np.unique(values)
    if len(distinct) <= size:
        return distinct
    low, high = np.percentile(values, [5, 95])
    if low == high:
        return np.unique(np.percentile(values, np.linspace(0, 100, size)))
    return np.linspace(low, high, size)


def partial_dependence(f, X, j, grid, k=None, grid_k=None):
    """Average of f over the rows of X with column j set to each grid value: a 1-D array, or with a
    second column k and its grid a 2-D array indexed [grid position of j, grid position of k]."""
    X = np.asarray(X, dtype=float)
    n = X.shape[0]
    if k is None:
        stacked = np.tile(X, (len(grid), 1))
        stacked[:, j] = np.repeat(grid, n)
        return np.asarray(f(stacked), dtype=float).reshape(len(grid), n).mean(axis=1)
    g0, g1 = np.meshgrid(grid, grid_k, indexing="ij")
    cells = g0.size
    stacked = np.tile(X, (cells, 1))
    stacked[:, j] = np.repeat(g0.ravel(), n)
    stacked[:, k] = np.repeat(g1.ravel(), n)
    return np.asarray(f(stacked), dtype=float).reshape(cells, n).mean(axis=1).reshape(g0.shape)


def _edges(values, bins):
    return np.unique(np.quantile(np.asarray(values, dtype=float), np.linspace(0, 1, bins + 1)))


def _bin_of(values, edges):
    """Bin of each value: bin k (1..K) holds the values in (edges[k-1], edges[k]]; the lowest edge
    belongs to bin 1."""
    return np.clip(np.searchsorted(edges, values, side="left"), 1, len(edges) - 1)


def _present(X, *columns):
    """The rows of X where every one of `columns` has a value (is not NaN)."""
    X = np.asarray(X, dtype=float)
    keep = ~np.isnan(X[:, list(columns)]).any(axis=1)
    if not keep.any():
        raise ValueError("No row has a value in column%s %s" % ("s" if len(columns) > 1 else "",
                                                                 " and ".join(map(str, columns))))
    return X[keep]


def ale_1d(f, X, j, bins=ALE_BINS):
    """Accumulated local effects of column j: (edges, effect at each edge, rows per bin).

    Computed on the rows where column j has a value, as the partial dependence grid is (a row
    without one has no bin); a ValueError when no row has one. The effect is centred so that its
    mean over those rows is 0. A column with a single value has one edge and the effect 0."""
    X = _present(X, j)
    edges = _edges(X[:, j], bins)
    if len(edges) < 2:
        return edges, np.zeros(len(edges)), np.array([X.shape[0]])
    k = _bin_of(X[:, j], edges)
    upper, lower = X.copy(), X.copy()
    upper[:, j] = edges[k]
    lower[:, j] = edges[k - 1]
    diff = np.asarray(f(upper), dtype=float) - np.asarray(f(lower), dtype=float)
    K = len(edges) - 1
    counts = np.bincount(k - 1, minlength=K)
    sums = np.bincount(k - 1, weights=diff, minlength=K)
    local = np.divide(sums, counts, out=np.zeros(K), where=counts > 0)
    effect = np.concatenate([[0.0], np.cumsum(local)])
    effect -= np.sum(counts * (effect[:-1] + effect[1:]) / 2) / counts.sum()
    return edges, effect, counts


def ale_2d(f, X, j, k, bins=PAIR_ALE_BINS):
    """Second-order accumulated local effects of columns j and k: (edges of j, edges of k, effect on
    the grid of edges, rows per cell). The one-feature effects are taken out, so that a model without
    interaction between the two columns gets 0 everywhere; empty cells take the local effect of the
    nearest cell that has rows. Computed on the rows where both columns have a value; a ValueError
    when no row has both."""
    X = _present(X, j, k)
    e0, e1 = _edges(X[:, j], bins), _edges(X[:, k], bins)
    K0, K1 = len(e0) - 1, len(e1) - 1
    if K0 < 1 or K1 < 1:
        return e0, e1, np.zeros((len(e0), len(e1))), np.zeros((max(K0, 1), max(K1, 1)), dtype=int)
    b0, b1 = _bin_of(X[:, j], e0), _bin_of(X[:, k], e1)

    def at(v0, v1):
        Z = X.copy()
        Z[:, j] = v0
        Z[:, k] = v1
        return np.asarray(f(Z), dtype=float)

    second = (at(e0[b0], e1[b1]) - at(e0[b0 - 1], e1[b1]) - at(e0[b0], e1[b1 - 1])
              + at(e0[b0 - 1], e1[b1 - 1]))
    cell = (b0 - 1) * K1 + (b1 - 1)
    counts = np.bincount(cell, minlength=K0 * K1).reshape(K0, K1)
    sums = np.bincount(cell, weights=second, minlength=K0 * K1).reshape(K0, K1)
    local = np.divide(sums, counts, out=np.zeros((K0, K1)), where=counts > 0)
    if (counts == 0).any():
        full = np.argwhere(counts > 0)
        scale = np.array([max(K0 - 1, 1), max(K1 - 1, 1)], dtype=float)
        for a, b in np.argwhere(counts == 0):
            nearest = full[np.argmin((((full - (a, b)) / scale) ** 2).sum(axis=1))]
            local[a, b] = local[nearest[0], nearest[1]]
    acc = np.zeros((K0 + 1, K1 + 1))
    acc[1:, 1:] = np.cumsum(np.cumsum(local, axis=0), axis=1)
    # take out what depends on one column only
    d0 = acc[1:, :] - acc[:-1, :]
    rows = counts.sum(axis=1)
    step0 = np.divide((counts * (d0[:, :-1] + d0[:, 1:]) / 2).sum(axis=1), rows,
                      out=np.zeros(K0), where=rows > 0)
    d1 = acc[:, 1:] - acc[:, :-1]
    cols = counts.sum(axis=0)
    step1 = np.divide((counts * (d1[:-1, :] + d1[1:, :]) / 2).sum(axis=0), cols,
                      out=np.zeros(K1), where=cols > 0)
    acc -= np.concatenate([[0.0], np.cumsum(step0)])[:, None]
    acc -= np.concatenate([[0.0], np.cumsum(step1)])[None, :]
    corners = (acc[:-1, :-1] + acc[1:, :-1] + acc[:-1, 1:] + acc[1:, 1:]) / 4
    acc -= (counts * corners).sum() / counts.sum()
    return e0, e1, acc, counts


def shapley_values(f, x, background, n_permutations=SHAP_PERMUTATIONS, random_state=SEED):
    """Shapley values of the sample x for f against the rows of `background`: (values, base value).

    Each feature ordering is taken with its reverse; along an ordering the features are switched from
    the background rows to the sample's values one by one and each feature gets the change of the
    mean output. The values add up to f(x) minus the base value (the mean output over the background)
    exactly, and for a model that adds up functions of single features they are exact."""
    x = np.asarray(x, dtype=float).ravel()
    B = np.asarray(background, dtype=float)
    p, b = len(x), B.shape[0]
    rng = np.random.RandomState(random_state)
    orders = []
    for _ in range(max(1, (n_permutations + 1) // 2)):
        order = rng.permutation(p)
        orders += [order, order[::-1]]
    phi = np.zeros(p)
    base = float(np.mean(f(B)))
    for order in orders:
        steps = np.empty((p + 1, b, p))
        Z = B.copy()
        steps[0] = Z
        for i, col in enumerate(order, 1):
            Z[:, col] = x[col]
            steps[i] = Z
        means = np.asarray(f(steps.reshape(-1, p)), dtype=float).reshape(p + 1, b).mean(axis=1)
        phi[order] += np.diff(means)
    return phi / len(orders), base


def lime_weights(f, x, scale, n_samples=LIME_SAMPLES, kernel_width=None, random_state=SEED):
    """A weighted linear model of f around the sample x: (weights, intercept, weighted R2).

    Samples are drawn around x with normal noise of `scale` per feature (the features' spread); the
    model is fitted on the standardised offsets, so each weight is the change of the output for one
    `scale` step of its feature. Samples count by exp(-d**2 / width**2) of their standardised distance
    d (width 0.75 * sqrt(number of features) unless given). A feature of scale 0 gets the weight 0."""
    x = np.asarray(x, dtype=float).ravel()
    scale = np.asarray(scale, dtype=float).ravel()
    p = len(x)
    rng = np.random.RandomState(random_state)
    offsets = rng.normal(size=(n_samples, p))
    offsets[0] = 0.0
    offsets[:, scale == 0] = 0.0
    Z = x + offsets * scale
    out = np.asarray(f(Z), dtype=float)
    width = 0.75 * np.sqrt(p) if kernel_width is None else kernel_width
    w = np.exp(-(offsets ** 2).sum(axis=1) / width ** 2)
    design = np.column_stack([np.ones(n_samples), offsets])
    root = np.sqrt(w)
    coef = np.linalg.lstsq(design * root[:, None], out * root, rcond=None)[0]
    fitted = design @ coef
    mean = np.sum(w * out) / w.sum()
    total = np.sum(w * (out - mean) ** 2)
    r2 = 1.0 - np.sum(w * (out - fitted) ** 2) / total if total > 0 else 1.0
    return coef[1:], float(coef[0]), float(r2)


# --------------------------------------------------------------------------------------------------
# The model and its data


def find_pipeline(experiment, model):
    """The pipeline of a model name: a registered model first, then the experiment's model records."""
    registered = getattr(experiment, "registered_pipeline", None)
    if registered is None:
        raise TypeError("An experiment with registered models is needed, got %r" % (experiment,))
    try:
        if model in registered:
            return registered[model]
        for records in (getattr(experiment, "custom_model_dict", None), getattr(experiment, "model_dict", None)):
            if records and model in records and "pipeline" in records[model]:
                return records[model]["pipeline"]
    except TypeError:  # a name that cannot be a key
        pass
    known = ", ".join(map(repr, registered)) or "(none registered)"
    raise ValueError("Unknown model %r: choose one of %s" % (model, known))


def model_output(pipe):
    """(function of a 2-D array, label): the prediction of a regressor, or a classifier's
    probability of its last class."""
    if getattr(pipe, "is_classifier", False):
        classes = list(pipe.classes_)
        label = "P(%s)" % (classes[-1],)

        def output(X):
            return np.asarray(pipe.predict_proba(X))[:, -1]

        return output, label

    def output(X):
        return np.asarray(pipe.predict(X), dtype=float).ravel()

    return output, "Prediction"


def model_loss(pipe):
    """(loss of a 2-D array against the targets, its name): mean squared error for a regressor,
    log-loss for a classifier."""
    if getattr(pipe, "is_classifier", False):
        from sklearn.metrics import log_loss

        classes = list(pipe.classes_)
        return (lambda X, y: log_loss(y, pipe.predict_proba(X), labels=classes)), "log-loss"

    def mse(X, y):
        diff = np.asarray(pipe.predict(X), dtype=float).ravel() - np.asarray(y, dtype=float)
        return float(np.mean(diff ** 2))

    return mse, "MSE"


class LocalExplainer:
    """What the local explanations of one model need, prepared once: the rows of the experiment's
    data (`x`), the model's output on them (`outputs`), a background sample of training rows and
    their mean output (`background`, `base_value`) and the features' spread (`scale`).

    The model is the pipeline given, or the one the name stands for in the experiment now."""

    def __init__(self, experiment, model, pipeline=None):
        self.experiment = experiment
        self.model = model
        self.data = experiment.data
        self.pipeline = find_pipeline(experiment, model) if pipeline is None else pipeline
        self.feature_names = list(self.pipeline.get_feature_names())
        self.output, self.output_label = model_output(self.pipeline)
        self.x = np.asarray(experiment.split_xy(self.pipeline, "all")[0], dtype=float)
        train = np.asarray(experiment.split_xy(self.pipeline, "train")[0], dtype=float)
        rng = np.random.RandomState(SEED)
        pick = np.sort(rng.choice(train.shape[0], min(BACKGROUND_SIZE, train.shape[0]), replace=False))
        self.background = train[pick]
        self.scale = np.nanstd(train, axis=0)
        self.outputs = self.output(self.x)
        self.base_value = float(np.mean(self.output(self.background)))

    def is_current(self, experiment, model):
        """Whether this still describes the model and data that the experiment holds."""
        try:
            return find_pipeline(experiment, model) is self.pipeline and experiment.data is self.data
        except (ValueError, TypeError):
            return False

    def row(self, idx):
        """The sample idx (an integer from 0 to the number of rows less one)."""
        try:
            i = operator.index(idx)
        except TypeError:
            raise TypeError("A sample index must be an integer, got %r" % (idx,)) from None
        n = self.x.shape[0]
        if isinstance(idx, bool) or not 0 <= i < n:
            raise IndexError("Sample index %r is out of range: the data has %d samples (0 to %d)"
                             % (idx, n, n - 1))
        return i, self.x[i]


def local_explainer(experiment, model):
    """The experiment's prepared `LocalExplainer` of a model, made (and kept on the experiment under
    `local_explain_dict`) when there is none or the model or data changed since."""
    cache = getattr(experiment, "local_explain_dict", None)
    if not isinstance(cache, dict):
        cache = {}
        try:
            experiment.local_explain_dict = cache
        except AttributeError:
            pass
    try:
        kept = cache.get(model)
    except TypeError:
        kept = None
    if kept is not None and kept.is_current(experiment, model):
        return kept
    made = LocalExplainer(experiment, model)
    cache[model] = made
    return made


# --------------------------------------------------------------------------------------------------
# The front end


class ExplainAPI:
    """Global and local explanations of one model of an experiment, drawn with pyplot."""

    def __init__(self, experiment=None, model=None):
        self.experiment = experiment
        self.model = model
        self.pipeline = find_pipeline(experiment, model)
        self.feature_names = list(self.pipeline.get_feature_names())
        self.output, self.output_label = model_output(self.pipeline)
        self.pfi = None
        self._own_local = None

    # -- data ------------------------------------------------------------------------------------
    def _rows(self, split):
        return np.asarray(self.experiment.split_xy(self.pipeline, split)[0], dtype=float)

    def _index(self, name):
        if name not in self.feature_names:
            raise ValueError("Unknown feature %r: model %r uses %s"
                             % (name, self.model, ", ".join(map(str, self.feature_names))))
        return self.feature_names.index(name)

    def _is_categorical(self, name):
        meta = getattr(self.experiment.data, "meta_info", {}) or {}
        return meta.get(name, {}).get("type") == "categorical"

    def _value_text(self, name, value):
        mapping = (getattr(self.experiment.data, "category_mapping", {}) or {}).get(name)
        if mapping:
            for label, code in mapping.items():
                if code == value:
                    return str(label)
        return "%.4g" % value

    def _pair(self, feature0, feature1):
        """Column indices of a request: (j, None) for one feature or one named twice."""
        j = self._index(feature0)
        if feature1 is None or feature1 == feature0:
            return j, None
        return j, self._index(feature1)

    # -- global ------------------------------------------------------------------------------------
    def _compute_pfi(self):
        if self.pfi is None:
            test_x, test_y = self.experiment.split_xy(self.pipeline, "test")
            loss, loss_name = model_loss(self.pipeline)
            mean, std = permutation_importance(lambda X: loss(X, test_y), test_x)
            order = np.argsort(mean, kind="stable")
            self.pfi = {"feature": [self.feature_names[i] for i in order], "importance": mean[order],
                        "std": std[order], "loss": loss_name}
        return self.pfi

    @property
    def pfi_rank(self):
        """Feature names from the least to the most important (permutation importance)."""
        return list(self._compute_pfi()["feature"])

    def fi(self, figsize=FIGSIZE):
        """Draw the permutation feature importance of the model on the held-out rows."""
        import matplotlib.pyplot as plt

        pfi = self._compute_pfi()
        fig = plt.figure(figsize=figsize)
        ax = fig.gca()
        pos = np.arange(len(pfi["feature"]))
        ax.barh(pos, pfi["importance"], xerr=pfi["std"], color="#2c7fb8", ecolor="#555555")
        ax.set_yticks(pos)
        ax.set_yticklabels([str(n) for n in pfi["feature"]])
        ax.set_xlabel("Increase in %s when the feature is shuffled" % pfi["loss"])
        ax.set_title("Permutation feature importance")
        fig.tight_layout()
        plt.show()

    def depplot(self, feature0, feature1=None, figsize=FIGSIZE):
        """Draw the partial dependence of one feature, or of a pair of features as a heat map."""
        import matplotlib.pyplot as plt

        j, k = self._pair(feature0, feature1)
        X = self._rows("train")
        fig = plt.figure(figsize=figsize)
        ax = fig.gca()
        if k is None:
            grid = feature_grid(X[:, j], GRID_SIZE)
            pd_values = partial_dependence(self.output, X, j, grid)
            ax.plot(grid, pd_values, marker="o" if self._is_categorical(feature0) else None, color="#2c7fb8")
            ax.set_xlabel(str(feature0))
            ax.set_ylabel(self.output_label)
            ax.set_title("Partial dependence: %s" % (feature0,))
        else:
            g0, g1 = feature_grid(X[:, j], PAIR_GRID_SIZE), feature_grid(X[:, k], PAIR_GRID_SIZE)
            surface = partial_dependence(self.output, X, j, g0, k, g1)
            mesh = ax.pcolormesh(g0, g1, surface.T, shading="nearest", cmap="viridis")
            fig.colorbar(mesh, ax=ax, label=self.output_label)
            ax.set_xlabel(str(feature0))
            ax.set_ylabel(str(feature1))
            ax.set_title("Partial dependence: %s and %s" % (feature0, feature1))
        fig.tight_layout()
        plt.show()

    def ale(self, feature0, feature1=None, figsize=FIGSIZE):
        """Draw the accumulated local effects of one feature, or the second-order effect of a pair, on
        the training rows where the feature (both features of a pair) has a value.

        A pair whose effect is flat up to rounding (no interaction, as in an additive model) is
        reported by printing one line instead of a chart."""
        import matplotlib.pyplot as plt

        j, k = self._pair(feature0, feature1)
        X = self._rows("train")
        X = X[~np.isnan(X[:, [j] if k is None else [j, k]]).any(axis=1)]
        if X.shape[0] == 0:
            if k is None:
                raise ValueError("Cannot draw the accumulated local effects of %s: no training row has a value of it"
                                 % (feature0,))
            raise ValueError("Cannot draw the accumulated local effects of %s and %s: no training row has values of "
                             "both" % (feature0, feature1))
        if k is None:
            edges, effect, _ = ale_1d(self.output, X, j)
            fig = plt.figure(figsize=figsize)
            ax = fig.gca()
            ax.plot(edges, effect, color="#d95f0e", marker="o" if len(edges) < 3 else None)
            ax.axhline(0, color="#999999", linewidth=0.8)
            ax.set_xlabel(str(feature0))
            ax.set_ylabel("Effect on %s" % self.output_label)
            ax.set_title("Accumulated local effects: %s" % (feature0,))
        else:
            e0, e1, effect, _ = ale_2d(self.output, X, j, k)
            scale = float(np.max(np.abs(self.output(X))))
            if np.ptp(effect) <= FLAT_PAIR_TOLERANCE * scale:
                print("No interaction effect between %s and %s" % (feature0, feature1))
                return
            fig = plt.figure(figsize=figsize)
            ax = fig.gca()
            mesh = ax.pcolormesh(e0, e1, effect.T, shading="nearest", cmap="RdBu_r")
            fig.colorbar(mesh, ax=ax, label="Interaction effect on %s" % self.output_label)
            ax.set_xlabel(str(feature0))
            ax.set_ylabel(str(feature1))
            ax.set_title("Accumulated local effects: %s and %s" % (feature0, feature1))
        fig.tight_layout()
        plt.show()

    # -- local -------------------------------------------------------------------------------------
    def _local(self):
        """What the local explanations of this front end's model need: the experiment's prepared one
        while the name still stands for that model, else one of the front end's own (the name was
        registered again for another model since this front end was made)."""
        try:
            current = find_pipeline(self.experiment, self.model) is self.pipeline
        except (ValueError, TypeError):
            current = False
        if current:
            return local_explainer(self.experiment, self.model)
        own = self._own_local
        if own is None or own.data is not self.experiment.data:
            own = self._own_local = LocalExplainer(self.experiment, self.model, pipeline=self.pipeline)
        return own

    def _bars(self, title, xlabel, names, values, row, figsize):
        import matplotlib.pyplot as plt

        order = np.argsort(-np.abs(values), kind="stable")
        shown = list(order[:TOP_FEATURES])
        labels = ["%s = %s" % (names[i], self._value_text(names[i], row[i])) for i in shown]
        heights = [float(values[i]) for i in shown]
        rest = order[TOP_FEATURES:]
        if len(rest):
            labels.append("%d other features" % len(rest))
            heights.append(float(np.sum(values[rest])))
        labels, heights = labels[::-1], heights[::-1]
        fig = plt.figure(figsize=figsize)
        ax = fig.gca()
        colours = ["#d7301f" if h > 0 else "#2b8cbe" for h in heights]
        ax.barh(np.arange(len(heights)), heights, color=colours)
        ax.set_yticks(np.arange(len(heights)))
        ax.set_yticklabels(labels)
        ax.axvline(0, color="#999999", linewidth=0.8)
        ax.set_xlabel(xlabel)
        ax.set_title(title)
        fig.tight_layout()
        plt.show()

    def local_shap(self, idx, figsize=FIGSIZE):
        """Draw the Shapley values of sample idx (a row of the experiment's data, from 0)."""
        le = self._local()
        i, row = le.row(idx)
        phi, base = shapley_values(le.output, row, le.background)
        self._bars("SHAP: sample %d (%s %.4g, base value %.4g)" % (i, le.output_label, le.outputs[i], base),
                   "Contribution to %s" % le.output_label, le.feature_names, phi, row, figsize)

    def lime(self, idx, figsize=FIGSIZE):
        """Draw the LIME weights of sample idx (a row of the experiment's data, from 0)."""
        le = self._local()
        i, row = le.row(idx)
        weights, _, r2 = lime_weights(le.output, row, le.scale)
        self._bars("LIME: sample %d (%s %.4g, local fit R2 %.2f)" % (i, le.output_label, le.outputs[i], r2),
                   "Change of %s per standard deviation" % le.output_label, le.feature_names, weights, row,
                   figsize)

    def __repr__(self):
        return "ExplainAPI(model=%r)" % (self.model,)
