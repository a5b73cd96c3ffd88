"""Data utilities of the host package (stand-in)."""
import pandas as pd


def _column_type(col):
    dtype = col.dtype
    numeric = pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype)
    return "numerical" if numeric else "categorical"


def auto_type_classification(data):
    """Classify columns as "numerical" or "categorical".

    Numeric columns (integers and floats, booleans excluded) are numerical; everything else is
    categorical. Given one column (a Series) the result is its type word; given a data frame it is a
    dictionary from column label to {"type": ...} in column order.
    """
    if isinstance(data, pd.Series):
        return _column_type(data)
    meta = {}
    for name in data.columns:
        col = data[name]
        if isinstance(col, pd.DataFrame):  # duplicate labels: judge by the first of them
            col = col.iloc[:, 0]
        meta[name] = {"type": _column_type(col)}
    return meta
