"""describe against ydata-profiling's minimal description on the same saved frame (./tx bench --peers).

The 1M x 26 frame of bench_describe is saved once under build/peers/ (numbers as they are, text with
its missing entries marked); tarvex describes it here, and ydata-profiling describes it in a virtual
environment of its own (build/peers/venv, made on first use with a Python 3.11 interpreter and the
pinned ydata-profiling). Prints the ratio of the two times with its goal, and whether the figures
that both compute agree: missing counts (NaN and infinities for numbers, which ydata counts apart),
the quartiles of the columns without infinities, and the five most frequent values where their
order is not a matter of ties.
"""
import glob
import json
import math
import os
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, ROOT)
sys.path.insert(0, HERE)

from _measure import blas_report  # noqa: E402
from bench_describe import ROWS, make_frame  # noqa: E402
from peers_ydata import load  # noqa: E402

from tarvex.data import scout  # noqa: E402

PEERS = os.path.join(ROOT, "build", "peers")
VENV = os.path.join(PEERS, "venv")
YDATA = "ydata-profiling==4.18.4"


def saved_frame():
    path = os.path.join(PEERS, f"frame-{ROWS}.npz")
    if not os.path.exists(path):
        os.makedirs(PEERS, exist_ok=True)
        df = make_frame(ROWS)
        arrays = {"names": np.array(list(df.columns))}
        for name in df.columns:
            col = df[name]
            if col.dtype == object:
                missing = col.isna().to_numpy()
                arrays[f"text:{name}"] = np.where(missing, "", col.to_numpy()).astype(str)
                arrays[f"none:{name}"] = missing
            else:
                arrays[f"num:{name}"] = col.to_numpy()
        np.savez(path, **arrays)
    return path


def peer_python():
    python = os.path.join(VENV, "bin", "python")
    if not os.path.exists(python):
        candidates = sorted(glob.glob("/root/.pyenv/versions/3.11*/bin/python3.11")) + ["python3.11"]
        base = next((c for c in candidates if os.path.exists(c) or c == "python3.11"), None)
        subprocess.run([base, "-m", "venv", VENV], check=True)
        subprocess.run([python, "-m", "pip", "install", "-q", YDATA], check=True)
    return python


def ours(df):
    d = scout.DataDescriber(df)
    d.describe()  # first run: memory touched once
    best, rec = float("inf"), None
    for _ in range(2):
        rec = None
        t = time.perf_counter()
        rec = d.describe()
        best = min(best, time.perf_counter() - t)
    return best, rec[2]["features"]


def agree(features, peer):
    problems = []
    for name, p in peer.items():
        f = features[name]
        numeric = bool(f["numerical"].get("histogram", {}).get("10", {}).get("height"))
        if numeric:
            missing = f["numerical"]["missing"]
            if missing != p["missing"] + p["infinite"]:
                problems.append(f"{name}: missing {missing} != {p['missing']} + {p['infinite']}")
            if p["infinite"] == 0:
                mine = [float(q) for q in f["numerical"]["quantile"]]
                if any(not math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-300) for a, b in zip(mine, p["quartiles"])):
                    problems.append(f"{name}: quartiles {mine} != {p['quartiles']}")
        elif f["categorical"]["missing"] != p["missing"]:
            problems.append(f"{name}: missing {f['categorical']['missing']} != {p['missing']}")
        values, counts = f["categorical"]["top5"]
        peer_counts = [c for _, c in p["top"][:5]]
        if numeric and f["numerical"]["missing"]:
            continue  # our counts include the missing entries as a value
        if list(counts) != peer_counts:
            problems.append(f"{name}: top counts {counts} != {peer_counts}")
        elif len(set(peer_counts)) == len(peer_counts) and (len(p["top"]) < 6 or p["top"][5][1] < peer_counts[-1]):
            peer_values = [v for v, _ in p["top"][:5]]
            if [float(v) if numeric else v for v in values] != peer_values:
                problems.append(f"{name}: top values {values} != {peer_values}")
    return problems


def main():
    path = saved_frame()
    df = load(path)
    python = peer_python()
    t_ours, features = ours(df)
    run = subprocess.run([python, os.path.join(HERE, "peers_ydata.py"), path], check=True, capture_output=True,
                         text=True)
    peer = json.loads(run.stdout.strip().splitlines()[-1])
    problems = agree(features, peer["columns"])
    ratio = peer["seconds"] / t_ours
    print(f"{df.shape[0]} x {df.shape[1]} frame, {len(os.sched_getaffinity(0))} cores")
    print(blas_report())
    print(f"tarvex describe {t_ours:.2f} s, ydata-profiling minimal get_description() {peer['seconds']:.2f} s")
    print(f"ydata-profiling / describe: {ratio:.1f}   goal >= 8  {'met' if ratio >= 8 else 'NOT met'}   figures "
          + ("agree" if not problems else "DIFFER: " + "; ".join(problems[:4])))


if __name__ == "__main__":
    main()
