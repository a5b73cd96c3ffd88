"""Model pipeline of the host package (stand-in): a fitted scikit-learn estimator with its features."""
import numpy as np
import pandas as pd


def _check_fitted(estimator):
    from sklearn.exceptions import NotFittedError
    from sklearn.utils.validation import check_is_fitted

    try:
        check_is_fitted(estimator)
    except NotFittedError:
        raise ValueError("%s is not fitted: fit it before wrapping it in a Pipeline"
                         % type(estimator).__name__) from None
    except TypeError:
        raise TypeError("%r is not a scikit-learn estimator" % (estimator,)) from None


class Pipeline:
    """A fitted estimator together with the names of the features it was trained on.

    `predict(X)` and, for classifiers, `predict_proba(X)` accept a 2-D array whose columns follow
    `get_feature_names()`, or a data frame holding those columns (read in that order).
    """

    def __init__(self, estimator, feature_names, name=None):
        if not hasattr(estimator, "predict"):
            raise TypeError("%r has no predict method" % (estimator,))
        _check_fitted(estimator)
        names = list(feature_names)
        if not names:
            raise ValueError("feature_names must not be empty")
        n_in = getattr(estimator, "n_features_in_", None)
        if n_in is not None and n_in != len(names):
            raise ValueError("%s was fitted on %d features but %d feature names were given"
                             % (type(estimator).__name__, n_in, len(names)))
        self.estimator = estimator
        self.feature_names = names
        self.name = type(estimator).__name__ if name is None else name

    def get_feature_names(self):
        """Names of the model's features, in the column order it expects."""
        return list(self.feature_names)

    @property
    def is_classifier(self):
        from sklearn.base import is_classifier

        return is_classifier(self.estimator)

    def __sklearn_tags__(self):
        # lets scikit-learn's is_regressor / is_classifier see through the wrapper
        from sklearn.utils import get_tags

        return get_tags(self.estimator)

    def __sklearn_is_fitted__(self):
        return True

    def _matrix(self, X):
        if isinstance(X, pd.DataFrame):
            missing = [c for c in self.feature_names if c not in X.columns]
            if missing:
                raise ValueError("X lacks the feature columns %r" % (missing,))
            X = X[self.feature_names].to_numpy()
        X = np.asarray(X)
        if X.ndim != 2 or X.shape[1] != len(self.feature_names):
            raise ValueError("X must be 2-D with %d columns, got shape %r"
                             % (len(self.feature_names), X.shape))
        return X

    def predict(self, X):
        """Predictions of the estimator for the rows of X."""
        return self.estimator.predict(self._matrix(X))

    @property
    def predict_proba(self):
        """Class probabilities for the rows of X (classifiers only)."""
        if not self.is_classifier or not hasattr(self.estimator, "predict_proba"):
            raise AttributeError("%s is not a probabilistic classifier: no predict_proba"
                                 % type(self.estimator).__name__)

        def predict_proba(X):
            return self.estimator.predict_proba(self._matrix(X))

        return predict_proba

    @property
    def classes_(self):
        if not self.is_classifier:
            raise AttributeError("a regressor has no classes_")
        return self.estimator.classes_

    def __repr__(self):
        return "Pipeline(name=%r, estimator=%r)" % (self.name, self.estimator)
