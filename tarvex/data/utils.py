"""Data utilities of the host package (stand-in)."""
import numpy as np
import pandas as pd


def auto_type_classification(data):
    """Classify every column of a data frame as "numerical" or "categorical".

    Numeric columns (integers and floats, booleans excluded) are numerical; everything else is
    categorical. Returns a dictionary from column label to {"type": ...} in column order.
    """
    meta = {}
    for name in data.columns:
        col = data[name]
        if isinstance(col, pd.DataFrame):  # duplicate labels: judge by the first of them
            col = col.iloc[:, 0]
        dtype = col.dtype
        numeric = pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype)
        meta[name] = {"type": "numerical" if numeric else "categorical"}
    return meta
