"""Explanation operations of the experiment (local explanations of registered models)."""


class ExplainMixin:
    """Explanation operations of the experiment (local explanations of registered models)."""
