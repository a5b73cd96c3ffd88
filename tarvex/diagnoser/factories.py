class DiagnosisMixin:
    """Diagnosis factories of the experiment."""
