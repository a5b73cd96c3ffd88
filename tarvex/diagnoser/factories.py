"""Diagnosis factories of the experiment (stand-in).

`DiagnosisMixin` gives the experiment one factory per diagnosis test. Each takes the name of a
model (registered, or trained and kept in `custom_model_dict` or `model_dict`) or a model's
`Pipeline` itself (as a front end holds it, whatever the name stands for since), runs the test on
the experiment's data and returns the result object that `tarvex.workflow.checkup_api.CheckupAPI`
keeps and queries. The held-out rows of the data set are the test data; the slice tests of
over- and underfitting compare them with the training rows.
"""
from ..pipeline import Pipeline


class DiagnosisMixin:
    """Diagnosis factories of the experiment."""

    # -- helpers ---------------------------------------------------------------------------------
    def _diagnosis_pipeline(self, model):
        """The pipeline of a model name (registered first, then the trained model records), or the
        pipeline given."""
        if isinstance(model, Pipeline):
            return model
        registered = getattr(self, "registered_pipeline", {}) or {}
        try:
            if model in registered:
                return registered[model]
            for records in (getattr(self, "custom_model_dict", {}), getattr(self, "model_dict", {})):
                if records and model in records and "pipeline" in records[model]:
                    return records[model]["pipeline"]
        except TypeError:  # an unhashable "name"
            pass
        known = list(registered) + [n for n in (getattr(self, "custom_model_dict", {}) or {}) if n not in registered]
        raise ValueError("Unknown model %r: choose one of %s" % (model, ", ".join(map(repr, known)) or "(none)"))

    def _diagnosis_data(self, model):
        pipe = self._diagnosis_pipeline(model)
        train_x, train_y = self.split_xy(pipe, "train")
        test_x, test_y = self.split_xy(pipe, "test")
        return pipe, pipe.get_feature_names(), train_x, train_y, test_x, test_y

    # -- factories --------------------------------------------------------------------------------
    def get_accuracy(self, model):
        """Train and test scores of the task's metrics (`AccuracyEvaluation`)."""
        from .accuracy_evaluation import AccuracyEvaluation

        pipe, _, train_x, train_y, test_x, test_y = self._diagnosis_data(model)
        return AccuracyEvaluation(pipe, train_x, train_y, test_x, test_y, self.task_type)

    def get_residual(self, model):
        """Residuals on the training and test data (`ResidualAnalysis`)."""
        from .residual_analysis import ResidualAnalysis

        pipe, names, train_x, train_y, test_x, test_y = self._diagnosis_data(model)
        categories = getattr(self.data, "category_mapping", None)
        return ResidualAnalysis(pipe, train_x, train_y, test_x, test_y, names, self.task_type,
                                categories=categories)

    def get_reliability(self, model, alpha=0.1, depth=7):
        """Split-conformal intervals on the test data at miscoverage `alpha` (`ReliabilityResult`)."""
        from .reliability_evaluation import ReliabilityResult

        pipe, names, train_x, train_y, test_x, test_y = self._diagnosis_data(model)
        return ReliabilityResult(pipe, train_x, train_y, test_x, test_y, names, self.task_type, alpha=alpha,
                                 depth=depth)

    def get_robust(self, model, features, step):
        """Noise robustness on the test data (`Robustness` of `tarvex.diagnoser.stress_probe`),
        perturbing `features` (a name or a list of names) with noise steps of `step`."""
        from .stress_probe import Robustness

        pipe, names, _, _, test_x, test_y = self._diagnosis_data(model)
        cols = [features] if isinstance(features, str) else list(features)
        if not cols:
            raise ValueError("Choose at least one feature to perturb")
        unknown = [c for c in cols if c not in names]
        if unknown:
            raise ValueError("The model does not use the features %r: choose among %s"
                             % (unknown, ", ".join(map(str, names))))
        meta = getattr(self.data, "meta_info", {})
        numeric = [n for n in names if meta.get(n, {}).get("type", "numerical") == "numerical"]
        rob = Robustness(pipe, feature_names=list(names), std_step=step, change_col=cols,
                         numer_feature_lis=numeric)
        rob.fit(test_x, test_y)
        return rob

    def get_resilience(self, model, feature=None):
        """Worst-sample scores on the test data, `feature` (a name or None) kept immune from the
        shift (`Resilience`)."""
        from .resilience import Resilience

        pipe, names, _, _, test_x, test_y = self._diagnosis_data(model)
        return Resilience(pipe, test_x, test_y, names, self.task_type, immu_feature=feature)

    def get_weakness(self, model, fidx1=None, fidx2=None, method="histogram", threshold_ratio=1.1,
                     min_support=20):
        """Weak slices of one or two features on the test data (`WeakSpot`)."""
        from .weakness_detection import WeakSpot

        pipe, names, _, _, test_x, test_y = self._diagnosis_data(model)
        return WeakSpot(pipe, test_x, test_y, names, self.task_type, fidx1=fidx1, fidx2=fidx2, method=method,
                        threshold_ratio=threshold_ratio, min_support=min_support)

    def get_overfitting(self, model, fidx1=None, fidx2=None, method="histogram", threshold_ratio=1.1,
                        min_support=20):
        """Slices where the test loss exceeds the training loss most (`OverfitUnderfit`)."""
        return self._slice_fit(model, fidx1, fidx2, method, threshold_ratio, min_support, "overfit")

    def get_underfitting(self, model, fidx1=None, fidx2=None, method="histogram", threshold_ratio=1.1,
                         min_support=20):
        """Slices where the training loss is high (`OverfitUnderfit`)."""
        return self._slice_fit(model, fidx1, fidx2, method, threshold_ratio, min_support, "underfit")

    def _slice_fit(self, model, fidx1, fidx2, method, threshold_ratio, min_support, kind):
        from .overfit_underfit import OverfitUnderfit

        pipe, names, train_x, train_y, test_x, test_y = self._diagnosis_data(model)
        return OverfitUnderfit(pipe, train_x, train_y, test_x, test_y, names, self.task_type, fidx1=fidx1,
                               fidx2=fidx2, method=method, threshold_ratio=threshold_ratio,
                               min_support=min_support, kind=kind)
