"""Tuning operations of the experiment (hyperparameter search of a trained model, refit)."""


class TuningMixin:
    """Tuning operations of the experiment (hyperparameter search of a trained model, refit)."""
