"""Interpretable model families of the host package (stand-ins built on scikit-learn).

Three families, each as a regressor and a classifier with the scikit-learn interface
(`get_params`, `set_params`, `fit`, `predict`, and `predict_proba` for the classifiers):

* "gaminet": `GAMINetRegressor`, `GAMINetClassifier`: an additive model of main effects and a few
  pairwise interactions. Every shape function is a combination of ReLU ramps of one feature (main
  effect) or of products of ramps of two features (interaction), trained in three stages with Adam:
  main effects, then the interactions on what the main effects leave, then everything together.
  Features may be constrained to a non-decreasing or non-increasing main effect.
* "ebm": `ExplainableBoostingRegressor`, `ExplainableBoostingClassifier`: boosted shallow trees,
  each tree on one feature (main effects) or on one of the chosen feature pairs.
* "reludnn": `ReluDNNRegressor`, `ReluDNNClassifier`: a fully connected ReLU network on
  standardised inputs.

`MODEL_FAMILIES` maps each model key to its (regressor, classifier) pair and `make_model` builds one
for a task type. Feature pairs for the interactions are ranked by how strongly the product of the
two (standardised) features correlates with what the main effects leave unexplained.
"""
import math
import numbers
import warnings

import numpy as np
from sklearn.base import BaseEstimator, ClassifierMixin, RegressorMixin
from sklearn.utils.validation import check_array, check_is_fitted, check_X_y

__all__ = [
    "GAMINetRegressor", "GAMINetClassifier",
    "ExplainableBoostingRegressor", "ExplainableBoostingClassifier",
    "ReluDNNRegressor", "ReluDNNClassifier",
    "MODEL_FAMILIES", "make_model",
]


# -- parameter checks ------------------------------------------------------------------------------
def _finite(value):
    """A number other than a bool that is neither infinite nor NaN."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        return False
    return isinstance(value, numbers.Integral) or math.isfinite(value)


def _whole(value, name, low=0):
    """An integer parameter; whole floats (a search may draw 12.0) are accepted."""
    if not _finite(value) or not (isinstance(value, numbers.Integral) or float(value).is_integer()):
        raise ValueError("%s must be a whole number, got %r" % (name, value))
    value = int(value)
    if value < low:
        raise ValueError("%s must be at least %d, got %d" % (name, low, value))
    return value


def _positive(value, name):
    if not _finite(value) or not value > 0:
        raise ValueError("%s must be a finite number above 0, got %r" % (name, value))
    return float(value)


def _sizes(value, name):
    """Layer widths: a positive whole number or a non-empty sequence of them."""
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        value = [value]
    if isinstance(value, str) or not hasattr(value, "__len__") or len(value) == 0:
        raise ValueError("%s must be a non-empty list of layer widths, got %r" % (name, value))
    return tuple(_whole(v, name, low=1) for v in value)


def _stages(value, name, check):
    """Per-stage values for the three training stages; fewer than three repeat the last one."""
    if isinstance(value, numbers.Real) and not isinstance(value, bool):
        value = [value]
    if isinstance(value, str) or not hasattr(value, "__len__") or not 1 <= len(value) <= 3:
        raise ValueError("%s must hold one to three values (main effects, interactions, fine "
                         "tuning), got %r" % (name, value))
    vals = [check(v, name) for v in value]
    return tuple(vals + [vals[-1]] * (3 - len(vals)))


def _l1(value):
    if not _finite(value) or not value >= 0:
        raise ValueError("l1_reg must be a finite number of at least 0, got %r" % (value,))
    return float(value)


# -- shared pieces ---------------------------------------------------------------------------------
class _TargetMixin:
    """Target handling shared by the families: float targets or encoded class labels."""

    def _prepare_xy(self, X, y):
        X, y = check_X_y(X, y, dtype=float, ensure_all_finite=True)
        self.n_features_in_ = X.shape[1]
        if self._is_clf:
            self.classes_, codes = np.unique(y, return_inverse=True)
            if len(self.classes_) < 2:
                raise ValueError("A classifier needs at least two classes in y, got %r" % (list(self.classes_),))
            return X, codes
        return X, np.asarray(y, dtype=float)

    def _check_X(self, X):
        check_is_fitted(self)
        X = check_array(X, dtype=float, ensure_all_finite=True)
        if X.shape[1] != self.n_features_in_:
            raise ValueError("X has %d features, but %s was fitted on %d"
                             % (X.shape[1], type(self).__name__, self.n_features_in_))
        return X


def _rank_pairs(Z, residual, n_pairs):
    """The n_pairs feature pairs whose standardised product best explains the residual."""
    p = Z.shape[1]
    if n_pairs <= 0 or p < 2:
        return []
    R = np.atleast_2d(residual.T).T  # rows x outputs
    R = R - R.mean(axis=0)
    rnorm = np.sqrt((R ** 2).sum(axis=0))
    rnorm[rnorm == 0] = 1.0
    scored = []
    for i in range(p):
        for j in range(i + 1, p):
            prod = Z[:, i] * Z[:, j]
            prod = prod - prod.mean()
            norm = np.sqrt((prod ** 2).sum())
            score = 0.0 if norm == 0 else float(np.abs(prod @ R / (norm * rnorm)).sum())
            scored.append((-score, i, j))
    scored.sort()
    return [(i, j) for _, i, j in scored[:n_pairs]]


# -- GAMI-Net --------------------------------------------------------------------------------------
def _ramps(z, knots):
    """Columns z, relu(z - t) for every knot t: non-decreasing functions of z."""
    return np.column_stack([z] + [np.maximum(z - t, 0.0) for t in knots])


def _knots(z, count):
    levels = np.linspace(0, 1, count + 2)[1:-1]
    knots = np.unique(np.quantile(z, levels)) if count > 0 else np.empty(0)
    # a knot at the maximum gives a column of zeros
    return knots[knots < z.max()]


class _GAMINetBase(_TargetMixin, BaseEstimator):
    def __init__(self, interact_num=10, subnet_size_main_effect=(20,), subnet_size_interaction=(20, 20),
                 max_epochs=(300, 300, 300), learning_rates=(1e-3, 1e-3, 1e-4), batch_size=200,
                 mono_increasing_list=(), mono_decreasing_list=(), feature_names=None, random_state=0):
        self.interact_num = interact_num
        self.subnet_size_main_effect = subnet_size_main_effect
        self.subnet_size_interaction = subnet_size_interaction
        self.max_epochs = max_epochs
        self.learning_rates = learning_rates
        self.batch_size = batch_size
        self.mono_increasing_list = mono_increasing_list
        self.mono_decreasing_list = mono_decreasing_list
        self.feature_names = feature_names
        self.random_state = random_state

    # parameters -----------------------------------------------------------------------------------
    def _check_params(self, n_features=None):
        checked = {
            "interact_num": _whole(self.interact_num, "interact_num"),
            "main": _sizes(self.subnet_size_main_effect, "subnet_size_main_effect"),
            "inter": _sizes(self.subnet_size_interaction, "subnet_size_interaction"),
            "epochs": _stages(self.max_epochs, "max_epochs", lambda v, n: _whole(v, n)),
            "rates": _stages(self.learning_rates, "learning_rates", _positive),
            "batch_size": _whole(self.batch_size, "batch_size", low=1),
        }
        names = None if self.feature_names is None else [str(n) for n in self.feature_names]
        if names is not None and n_features is not None and len(names) != n_features:
            raise ValueError("feature_names has %d names but X has %d features" % (len(names), n_features))
        mono = {}
        for which, lis in (("mono_increasing_list", self.mono_increasing_list),
                           ("mono_decreasing_list", self.mono_decreasing_list)):
            if lis is None:
                lis = ()
            if isinstance(lis, (str, bytes)) or not hasattr(lis, "__iter__"):
                raise ValueError("%s must be a list of feature names or positions, got %r" % (which, lis))
            idx = []
            for item in lis:
                if isinstance(item, str):
                    if names is None or item not in names:
                        raise ValueError("%s names the unknown feature %r%s" % (
                            which, item, "" if names is None else "; the features are %s" % ", ".join(names)))
                    idx.append(names.index(item))
                elif isinstance(item, numbers.Integral) and not isinstance(item, bool):
                    if n_features is not None and not -n_features <= item < n_features:
                        raise ValueError("%s holds the position %d outside the %d features" % (which, item, n_features))
                    idx.append(int(item) % n_features if n_features else int(item))
                else:
                    raise ValueError("%s must hold feature names or positions, got %r" % (which, item))
            mono[which] = idx
        both = set(mono["mono_increasing_list"]) & set(mono["mono_decreasing_list"])
        if both:
            raise ValueError("A feature cannot be both increasing and decreasing: positions %s" % sorted(both))
        checked["inc"], checked["dec"] = mono["mono_increasing_list"], mono["mono_decreasing_list"]
        return checked

    # basis ---------------------------------------------------------------------------------------
    def _main_basis(self, Z):
        return [_ramps(Z[:, j], self.main_knots_[j]) for j in range(Z.shape[1])]

    def _pair_basis(self, Z, i, j, ki, kj):
        a, b = _ramps(Z[:, i], ki), _ramps(Z[:, j], kj)
        return (a[:, :, None] * b[:, None, :]).reshape(len(Z), -1)

    def _design(self, Z):
        blocks = self._main_basis(Z)
        for (i, j), (ki, kj) in zip(self.pairs_, self.pair_knots_):
            blocks.append(self._pair_basis(Z, i, j, ki, kj))
        B = np.column_stack(blocks) if blocks else np.empty((len(Z), 0))
        return (B - self.basis_mean_) / self.basis_scale_

    # training ------------------------------------------------------------------------------------
    def _outputs(self):
        return 1 if not self._is_clf or len(self.classes_) == 2 else len(self.classes_)

    def _link(self, F):
        if not self._is_clf:
            return F
        if F.shape[1] == 1:
            return 1.0 / (1.0 + np.exp(-np.clip(F, -35, 35)))
        F = F - F.max(axis=1, keepdims=True)
        E = np.exp(F)
        return E / E.sum(axis=1, keepdims=True)

    def _adam(self, B, T, W, b, free, lower, upper, offset, lr, epochs, batch, rng):
        """Mini-batch Adam on the rows `free` of W (and the intercept), keeping W within bounds."""
        n = len(B)
        mW, vW = np.zeros_like(W), np.zeros_like(W)
        mb, vb = np.zeros_like(b), np.zeros_like(b)
        step = 0
        for _ in range(epochs):
            order = rng.permutation(n)
            for start in range(0, n, batch):
                rows = order[start:start + batch]
                F = offset[rows] + B[rows] @ W + b
                G = (self._link(F) - T[rows]) / len(rows)
                gW = B[rows].T @ G
                gW[~free] = 0.0
                gb = G.sum(axis=0)
                step += 1
                for p, g, m, v in ((W, gW, mW, vW), (b, gb, mb, vb)):
                    m *= 0.9
                    m += 0.1 * g
                    v *= 0.999
                    v += 0.001 * g * g
                    p -= lr * (m / (1 - 0.9 ** step)) / (np.sqrt(v / (1 - 0.999 ** step)) + 1e-8)
                np.clip(W, lower, upper, out=W)
        return W, b

    def fit(self, X, y):
        """Fit the main effects, then `interact_num` pairwise interactions, then both together."""
        X, y = self._prepare_xy(X, y)
        p = X.shape[1]
        prm = self._check_params(p)
        if self._is_clf and len(self.classes_) > 2 and (prm["inc"] or prm["dec"]):
            raise ValueError("Monotonic features need a regression or a two-class target; y has %d classes"
                             % len(self.classes_))
        rng = np.random.RandomState(self.random_state)
        self.x_mean_ = X.mean(axis=0)
        self.x_scale_ = X.std(axis=0)
        self.x_scale_[self.x_scale_ == 0] = 1.0
        Z = (X - self.x_mean_) / self.x_scale_
        if self._is_clf:
            k = self._outputs()
            T = (y == 1).astype(float)[:, None] if k == 1 else np.eye(k)[y]
            self.y_mean_, self.y_scale_ = 0.0, 1.0
        else:
            self.y_mean_ = float(y.mean())
            self.y_scale_ = float(y.std()) or 1.0
            T = ((y - self.y_mean_) / self.y_scale_)[:, None]
        k = T.shape[1]
        batch = min(prm["batch_size"], len(X))

        # main effects: one ramp per unit of the widest main-effect layer
        self.main_knots_ = [_knots(Z[:, j], max(prm["main"])) for j in range(p)]
        self.pairs_, self.pair_knots_ = [], []
        blocks = self._main_basis(Z)
        widths = [blk.shape[1] for blk in blocks]
        Bm = np.column_stack(blocks)
        mean, scale = Bm.mean(axis=0), Bm.std(axis=0)
        scale[scale == 0] = 1.0
        Bm = (Bm - mean) / scale
        lower = np.full((Bm.shape[1], k), -np.inf)
        upper = np.full((Bm.shape[1], k), np.inf)
        starts = np.cumsum([0] + widths)
        for j in prm["inc"]:
            lower[starts[j]:starts[j + 1]] = 0.0
        for j in prm["dec"]:
            upper[starts[j]:starts[j + 1]] = 0.0
        Wm = np.zeros((Bm.shape[1], k))
        b = np.zeros(k)
        if self._is_clf and k == 1:
            b[0] = np.log((T.mean() + 1e-6) / (1 - T.mean() + 1e-6))
        zero = np.zeros((len(X), k))
        free = np.ones(Bm.shape[1], dtype=bool)
        Wm, b = self._adam(Bm, T, Wm, b, free, lower, upper, zero, prm["rates"][0], prm["epochs"][0], batch, rng)

        # interactions on what the main effects leave
        main_out = Bm @ Wm + b
        residual = T - self._link(main_out)
        self.pairs_ = _rank_pairs(Z, residual, prm["interact_num"])
        side = max(1, min(5, int(np.sqrt(max(prm["inter"])))))
        self.pair_knots_ = [(_knots(Z[:, i], side), _knots(Z[:, j], side)) for i, j in self.pairs_]
        Bi = [self._pair_basis(Z, i, j, ki, kj) for (i, j), (ki, kj) in zip(self.pairs_, self.pair_knots_)]
        if Bi:
            Bi = np.column_stack(Bi)
            imean, iscale = Bi.mean(axis=0), Bi.std(axis=0)
            iscale[iscale == 0] = 1.0
            Bi = (Bi - imean) / iscale
            Wi = np.zeros((Bi.shape[1], k))
            inf = np.full_like(Wi, np.inf)
            Wi, b = self._adam(Bi, T, Wi, b, np.ones(Bi.shape[1], dtype=bool), -inf, inf, main_out - b,
                               prm["rates"][1], prm["epochs"][1], batch, rng)
            mean, scale = np.concatenate([mean, imean]), np.concatenate([scale, iscale])
            W = np.vstack([Wm, Wi])
            lower = np.vstack([lower, -inf])
            upper = np.vstack([upper, inf])
            B = np.hstack([Bm, Bi])
        else:
            W, B = Wm, Bm

        # fine tuning of every term together
        W, b = self._adam(B, T, W, b, np.ones(B.shape[1], dtype=bool), lower, upper, zero,
                          prm["rates"][2], prm["epochs"][2], batch, rng)
        self.basis_mean_, self.basis_scale_ = mean, scale
        self.coef_, self.intercept_ = W, b
        names = (list(self.feature_names) if self.feature_names is not None
                 else ["X%d" % j for j in range(p)])
        self.interaction_list_ = [(names[i], names[j]) for i, j in self.pairs_]
        return self

    def _decision(self, X):
        X = self._check_X(X)
        Z = (X - self.x_mean_) / self.x_scale_
        return self._design(Z) @ self.coef_ + self.intercept_


class GAMINetRegressor(RegressorMixin, _GAMINetBase):
    """Additive model with pairwise interactions for regression (see the module docstring).

    Parameters: `interact_num` (number of feature pairs), `subnet_size_main_effect` and
    `subnet_size_interaction` (layer widths of the shape functions; the widest layer sets how many
    ramps a shape function has), `max_epochs` and `learning_rates` (one value per stage: main
    effects, interactions, fine tuning; fewer repeat the last), `batch_size`,
    `mono_increasing_list` and `mono_decreasing_list` (feature names, looked up in `feature_names`,
    or positions), `feature_names`, `random_state`.
    """

    _is_clf = False

    def predict(self, X):
        return self._decision(X)[:, 0] * self.y_scale_ + self.y_mean_


class GAMINetClassifier(ClassifierMixin, _GAMINetBase):
    """Additive model with pairwise interactions for classification (parameters as for
    `GAMINetRegressor`; monotonic features need a two-class target)."""

    _is_clf = True

    def predict_proba(self, X):
        P = self._link(self._decision(X))
        return np.column_stack([1 - P[:, 0], P[:, 0]]) if P.shape[1] == 1 else P

    def predict(self, X):
        return self.classes_[np.argmax(self.predict_proba(X), axis=1)]


# -- explainable boosting --------------------------------------------------------------------------
def _one_thread():
    """The boosted trees run on one OpenMP thread: the data sets are small, and on a busy machine
    OpenMP's waiting threads make a fit far slower than one thread alone."""
    from threadpoolctl import threadpool_limits

    return threadpool_limits(limits=1, user_api="openmp")


class _EBMBase(_TargetMixin, BaseEstimator):
    def __init__(self, interactions=10, learning_rate=0.05, max_rounds=100, max_leaves=3,
                 min_samples_leaf=2, max_bins=255, random_state=0):
        self.interactions = interactions
        self.learning_rate = learning_rate
        self.max_rounds = max_rounds
        self.max_leaves = max_leaves
        self.min_samples_leaf = min_samples_leaf
        self.max_bins = max_bins
        self.random_state = random_state

    def _check_params(self, n_features=None):
        max_bins = _whole(self.max_bins, "max_bins", low=2)
        if max_bins > 255:
            raise ValueError("max_bins must be at most 255, got %d" % max_bins)
        return {
            "interactions": _whole(self.interactions, "interactions"),
            "learning_rate": _positive(self.learning_rate, "learning_rate"),
            "max_rounds": _whole(self.max_rounds, "max_rounds", low=1),
            "max_leaves": _whole(self.max_leaves, "max_leaves", low=2),
            "min_samples_leaf": _whole(self.min_samples_leaf, "min_samples_leaf", low=1),
            "max_bins": max_bins,
        }

    def _booster(self, prm, groups):
        from sklearn.ensemble import HistGradientBoostingClassifier, HistGradientBoostingRegressor

        cls = HistGradientBoostingClassifier if self._is_clf else HistGradientBoostingRegressor
        return cls(learning_rate=prm["learning_rate"], max_iter=prm["max_rounds"],
                   max_leaf_nodes=prm["max_leaves"], min_samples_leaf=prm["min_samples_leaf"],
                   max_bins=prm["max_bins"], interaction_cst=groups, early_stopping=False,
                   random_state=self.random_state)

    def fit(self, X, y):
        """Boost main-effect trees, rank the feature pairs on what they leave, then boost main
        effects and the `interactions` best pairs together."""
        with _one_thread():
            return self._fit(X, y)

    def _fit(self, X, y):
        X, y = self._prepare_xy(X, y)
        prm = self._check_params(X.shape[1])
        p = X.shape[1]
        singles = [[j] for j in range(p)]
        main = self._booster(prm, singles).fit(X, y)
        self.pairs_ = []
        if prm["interactions"] > 0 and p > 1:
            if self._is_clf:
                residual = np.eye(len(self.classes_))[y] - main.predict_proba(X)
            else:
                residual = y - main.predict(X)
            Z = (X - X.mean(axis=0)) / np.where(X.std(axis=0) == 0, 1.0, X.std(axis=0))
            self.pairs_ = _rank_pairs(Z, residual, prm["interactions"])
        if self.pairs_:
            self.estimator_ = self._booster(prm, singles + [list(pr) for pr in self.pairs_]).fit(X, y)
        else:
            self.estimator_ = main
        self.interaction_list_ = list(self.pairs_)
        return self


class ExplainableBoostingRegressor(RegressorMixin, _EBMBase):
    """Boosted shallow trees on single features and `interactions` feature pairs, for regression.

    Parameters: `interactions`, `learning_rate`, `max_rounds` (boosting rounds), `max_leaves`
    (leaves per tree), `min_samples_leaf`, `max_bins` (at most 255), `random_state`.
    """

    _is_clf = False

    def predict(self, X):
        with _one_thread():
            return self.estimator_.predict(self._check_X(X))


class ExplainableBoostingClassifier(ClassifierMixin, _EBMBase):
    """Boosted shallow trees on single features and feature pairs, for classification (parameters
    as for `ExplainableBoostingRegressor`)."""

    _is_clf = True

    def predict_proba(self, X):
        with _one_thread():
            return self.estimator_.predict_proba(self._check_X(X))

    def predict(self, X):
        return self.classes_[np.argmax(self.predict_proba(X), axis=1)]


# -- ReLU network ----------------------------------------------------------------------------------
class _ReluDNNBase(_TargetMixin, BaseEstimator):
    def __init__(self, hidden_layer_sizes=(40, 40), l1_reg=1e-5, learning_rate=1e-3, batch_size=200,
                 max_epochs=100, random_state=0):
        self.hidden_layer_sizes = hidden_layer_sizes
        self.l1_reg = l1_reg
        self.learning_rate = learning_rate
        self.batch_size = batch_size
        self.max_epochs = max_epochs
        self.random_state = random_state

    def _check_params(self, n_features=None):
        return {
            "hidden_layer_sizes": _sizes(self.hidden_layer_sizes, "hidden_layer_sizes"),
            "l1_reg": _l1(self.l1_reg),
            "learning_rate": _positive(self.learning_rate, "learning_rate"),
            "batch_size": _whole(self.batch_size, "batch_size", low=1),
            "max_epochs": _whole(self.max_epochs, "max_epochs", low=1),
        }

    def fit(self, X, y):
        """Train the network with Adam on standardised inputs (and, for regression, targets)."""
        from sklearn.exceptions import ConvergenceWarning
        from sklearn.neural_network import MLPClassifier, MLPRegressor

        X, y = self._prepare_xy(X, y)
        prm = self._check_params(X.shape[1])
        self.x_mean_ = X.mean(axis=0)
        self.x_scale_ = X.std(axis=0)
        self.x_scale_[self.x_scale_ == 0] = 1.0
        cls = MLPClassifier if self._is_clf else MLPRegressor
        # the weight penalty strength is `l1_reg`; scikit-learn's network applies it as a squared penalty
        net = cls(hidden_layer_sizes=prm["hidden_layer_sizes"], activation="relu", solver="adam",
                  alpha=prm["l1_reg"], learning_rate_init=prm["learning_rate"],
                  batch_size=min(prm["batch_size"], len(X)), max_iter=prm["max_epochs"],
                  random_state=self.random_state)
        if self._is_clf:
            target = y
            self.y_mean_, self.y_scale_ = 0.0, 1.0
        else:
            self.y_mean_ = float(y.mean())
            self.y_scale_ = float(y.std()) or 1.0
            target = (y - self.y_mean_) / self.y_scale_
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ConvergenceWarning)
            net.fit((X - self.x_mean_) / self.x_scale_, target)
        self.network_ = net
        return self

    def _z(self, X):
        return (self._check_X(X) - self.x_mean_) / self.x_scale_


class ReluDNNRegressor(RegressorMixin, _ReluDNNBase):
    """Fully connected ReLU network for regression.

    Parameters: `hidden_layer_sizes` (a width or a list of widths), `l1_reg` (weight penalty
    strength), `learning_rate`, `batch_size`, `max_epochs`, `random_state`.
    """

    _is_clf = False

    def predict(self, X):
        return self.network_.predict(self._z(X)) * self.y_scale_ + self.y_mean_


class ReluDNNClassifier(ClassifierMixin, _ReluDNNBase):
    """Fully connected ReLU network for classification (parameters as for `ReluDNNRegressor`)."""

    _is_clf = True

    def predict_proba(self, X):
        # the network was trained on the class codes 0..k-1, in the order of classes_
        return self.network_.predict_proba(self._z(X))

    def predict(self, X):
        return self.classes_[np.argmax(self.predict_proba(X), axis=1)]


# -- families --------------------------------------------------------------------------------------
MODEL_FAMILIES = {
    "gaminet": (GAMINetRegressor, GAMINetClassifier),
    "reludnn": (ReluDNNRegressor, ReluDNNClassifier),
    "ebm": (ExplainableBoostingRegressor, ExplainableBoostingClassifier),
}


def make_model(key, task_type, **params):
    """A new, unfitted model of the family `key` ("gaminet", "reludnn" or "ebm") for the task type
    "Regression" or "Classification", with the given parameters."""
    if key not in MODEL_FAMILIES:
        raise ValueError("Unknown model key %r: choose one of %s" % (key, ", ".join(map(repr, MODEL_FAMILIES))))
    if task_type not in ("Regression", "Classification"):
        raise ValueError("Unknown task type %r: expected 'Regression' or 'Classification'" % (task_type,))
    cls = MODEL_FAMILIES[key][task_type == "Classification"]
    valid = cls().get_params()
    unknown = [k for k in params if k not in valid]
    if unknown:
        raise ValueError("%s has no parameter %s; its parameters are %s"
                         % (cls.__name__, ", ".join(map(repr, unknown)), ", ".join(valid)))
    return cls(**params)
