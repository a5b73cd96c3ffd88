"""Peer side of bench/peers.py, run by the peers' own interpreter (build/peers/venv): ydata-profiling's
minimal description of the saved frame. Prints one JSON line: the time of get_description() and, per
column, the missing count, the quartiles and the five most frequent values with their counts."""
import json
import math
import sys
import time
import warnings

import numpy as np
import pandas as pd


def load(path):
    saved = np.load(path, allow_pickle=False)
    cols = {}
    for name in saved["names"]:
        if f"text:{name}" in saved:
            values = saved[f"text:{name}"].astype(object)
            values[saved[f"none:{name}"]] = None
            cols[name] = values
        else:
            cols[name] = saved[f"num:{name}"]
    return pd.DataFrame(cols)


def plain(v):
    if isinstance(v, (np.floating, float)):
        return None if math.isnan(v) else float(v)
    if isinstance(v, np.integer):
        return int(v)
    return v


def main():
    warnings.simplefilter("ignore")
    from ydata_profiling import ProfileReport

    df = load(sys.argv[1])
    report = ProfileReport(df, minimal=True, progress_bar=False)
    t = time.perf_counter()
    desc = report.get_description()
    seconds = time.perf_counter() - t
    out = {"seconds": seconds, "columns": {}}
    for name, v in desc.variables.items():
        counts = v.get("value_counts_without_nan")
        top = [[plain(k), int(c)] for k, c in counts.head(6).items()] if counts is not None else []
        out["columns"][name] = {"missing": int(v["n_missing"]), "infinite": int(v.get("n_infinite", 0) or 0),
                                "quartiles": [plain(v.get(q)) for q in ("25%", "50%", "75%")], "top": top}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
