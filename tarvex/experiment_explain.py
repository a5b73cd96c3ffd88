"""Explanation operations of the experiment (local explanations of registered models)."""


class ExplainMixin:
    """Explanation operations of the experiment (local explanations of registered models)."""

    def get_local_explain(self, model):
        """Prepare the local explanations of a model (registered, or kept in the model records).

        Computes what every local explanation of the model needs (the model's output on every row of
        the data, a background sample of training rows and its mean output, the features' spread),
        keeps it in `local_explain_dict` under the model's name, where `ExplainAPI` finds it, and
        returns it. A model prepared before is prepared again only if its pipeline or the data set
        changed since.
        """
        from .workflow.explain_api import local_explainer

        return local_explainer(self, model)
