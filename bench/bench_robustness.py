"""Robustness.fit on 100k rows against the bare cost of the model's predictions on the same copies,
in one process, for a cheap model (ridge, the figure with its goal) and a costlier one (gradient
boosting).

Robustness.fit predicts the data once, every perturbed copy once inside its worst-sample scorer (the
five noise levels on five threads) and the stack of all copies once. The bare cost is those same
predictions on ready-made copies, with the same five threads. A plain implementation of fit that
makes each copy with numpy (deepcopy, then the noise) and concatenates them is timed too, for its
run time and peak memory, and fit once more with a worst-sample scorer that only predicts (the
module's own cost without the scorer's). Prints times, ratios and the peak resident memory of each
call above the memory held before it.
"""
import copy
import os
import sys

import numpy as np
from joblib import Parallel, delayed
from sklearn.ensemble import GradientBoostingRegressor
from sklearn.linear_model import Ridge
from sklearn.metrics import mean_squared_error

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from _measure import best_of, measure  # noqa: E402

from tarvex.diagnoser import stress_probe  # noqa: E402
from tarvex.diagnoser.resilience import ResilienceSingle  # noqa: E402

ROWS = int(os.environ.get("TARVEX_BENCH_ROWS", "100000"))
COLS = 10
ROUND_SIZE = 10
STD_STEP = 0.05


def library_copy(x, pos, scale, j):
    noise = np.random.RandomState(j).normal(loc=0, scale=scale, size=(x.shape[0], len(pos)))
    out = copy.deepcopy(x)
    out[:, pos] = x[:, pos] + noise.reshape(-1, len(pos))
    return out


def run(model, x, y, label, goal=None):
    names = [f"f{k}" for k in range(COLS)]
    change = names[:6]
    pos = list(range(6))

    def tarvex_fit():
        r = stress_probe.Robustness(model, feature_names=names, round_size=ROUND_SIZE, std_step=STD_STEP,
                                    change_col=change)
        r.fit(x, y)
        return r

    # ready-made copies for the bare predictions
    copies = [[library_copy(x, pos, STD_STEP * i, j) for j in range(ROUND_SIZE)] for i in range(5)]
    stack = np.concatenate([c for level in copies for c in level], 0)

    def bare():
        model.predict(x)
        Parallel(n_jobs=-1, backend="threading")(
            delayed(lambda level: [model.predict(c) for c in level])(level) for level in copies)
        return model.predict(stack)

    def plain_fit():
        pred = model.predict(x)
        base = mean_squared_error(y, pred)

        def level(i):
            made, scores = [], []
            for j in range(ROUND_SIZE):
                c = library_copy(x, pos, STD_STEP * i, j)
                made.append(c)
                scores.extend(ResilienceSingle(estimator=model, feature_names=np.array(names)).fit_for_robust(c, y))
            return made, scores

        results = Parallel(n_jobs=-1, backend="threading")(delayed(level)(i) for i in range(5))
        all_copies = [c for made, _ in results for c in made]
        big = np.concatenate(all_copies, 0)
        pred_new = model.predict(big)
        return base, [mean_squared_error(y, pred_new[k * ROWS:(k + 1) * ROWS]) for k in range(5 * ROUND_SIZE)]

    class PredictOnlyScorer:
        """The worst-sample scorer's prediction without its scoring: shows the module's own cost."""

        def __init__(self, estimator=None, feature_names=None, ratios=None):
            self.estimator, self.p = estimator, None

        def fit_for_robust(self, c, target):
            self.estimator.predict(c)
            return [0.0] * 10

    def tarvex_fit_predict_only():
        real = stress_probe.ResilienceSingle
        stress_probe.ResilienceSingle = PredictOnlyScorer
        try:
            return tarvex_fit()
        finally:
            stress_probe.ResilienceSingle = real

    tarvex_fit()  # first-call costs out of the way
    (t_bare, t_fit), (_, r) = best_of([bare, tarvex_fit], 5)
    _, m_bare, _ = measure(bare)
    _, m_fit, _ = measure(tarvex_fit)
    t_only, m_only, _ = measure(tarvex_fit_predict_only)
    t_plain, m_plain, (base, mses) = measure(plain_fit)
    same = np.allclose(r.res["mse"].to_numpy(), mses, rtol=1e-12, atol=0) and r.base == base
    print(f"\n{label}: {ROWS} rows x {COLS} columns, {5 * ROUND_SIZE} perturbed copies; "
          f"scores equal to plain copies: {'yes' if same else 'NO'}")
    if goal is not None:
        ratio = t_fit / t_bare
        print(f"Robustness.fit / bare predictions: {ratio:.2f}   goal <= {goal}  "
              f"{'met' if ratio <= goal else 'NOT met'}"
              f"   scores {'equal' if same else 'DIFFER'}")
    print(f"{'':34s} {'seconds':>8s} {'vs bare':>8s} {'peak +MB':>9s}")
    print(f"{'bare predictions on the copies':34s} {t_bare:8.2f} {'':>8s} {m_bare:9.0f}")
    print(f"{'Robustness.fit (tarvex)':34s} {t_fit:8.2f} {t_fit / t_bare:7.2f}x {m_fit:9.0f}")
    print(f"{'  the same, scorer only predicting':34s} {t_only:8.2f} {t_only / t_bare:7.2f}x {m_only:9.0f}")
    print(f"{'copies then concatenation':34s} {t_plain:8.2f} {t_plain / t_bare:7.2f}x {m_plain:9.0f}")


def main():
    rng = np.random.default_rng(1)
    x = rng.normal(size=(ROWS, COLS))
    y = x @ rng.normal(size=COLS) + 3 * np.sin(x[:, 0]) + rng.normal(size=ROWS)
    print(f"{len(os.sched_getaffinity(0))} cores; times are the best of alternating runs")
    run(Ridge(alpha=1.0).fit(x, y), x, y, "ridge", goal=2)
    run(GradientBoostingRegressor(n_estimators=30, max_depth=3, random_state=0).fit(x[:10000], y[:10000]), x, y,
        "gradient boosting")


if __name__ == "__main__":
    main()
