# %% [markdown]
# ## Tuning hyperparameters: `Tuner`, `CustomHPO` and the Pareto chart
#
# `tarvex.automl.tune` searches a model's hyperparameters with cross-validation. A search space maps
# each parameter to an entry: "integer" or "categorical" candidates under "Mapping", or a "continuous"
# "Range" with a "Wrapper" applied to the draw (the default tables search on a log scale with
# `10 ** x`). `Tuner` builds the splitter and the scorer from a task type and a metric name, runs the
# search with the tree-structured Parzen estimator ("TPE") or random search ("Random_Search"), records
# every trial as an MLflow run in the SQLite store `mlruns.db` of the working directory, and shows the
# trials from best to worst. Note that importing the module silences every warning of the process.
#
# The store goes to a scratch directory here, so the tour leaves nothing behind.

# %%
import logging
import os
import tempfile

import mlflow
import numpy as np
from sklearn.datasets import load_diabetes, make_friedman1
from sklearn.linear_model import Lasso
from sklearn.neural_network import MLPRegressor
from sklearn.preprocessing import StandardScaler

from tarvex.automl.tune import LASSO_DEFAULT_CONFIG, CustomHPO, Tuner, pareto_plot

# MLflow announces every schema migration of a new store on stderr (and resets its loggers while
# doing so); keep the notebook quiet while this section runs.
logging.disable(logging.INFO)

tour_home = os.getcwd()
os.chdir(tempfile.mkdtemp(prefix="tarvex-tuning-"))

X_dia, y_dia = load_diabetes(return_X_y=True)
X_dia = StandardScaler().fit_transform(X_dia)
print("Lasso search space:", LASSO_DEFAULT_CONFIG)

# %% [markdown]
# A Lasso regression tuned for RMSE with TPE: ten random trials, then proposals where the good trials
# are dense. The table shows the error itself (the scorer maximises the negated RMSE).

# %%
tpe_tuner = Tuner(LASSO_DEFAULT_CONFIG, Lasso(), max_runs=12, search_algorithm="TPE",
                  scoring_metric="RMSE", random_state=0)
tpe_tuner.tune(X_dia, y_dia)
print("best trial", tpe_tuner.best_index_, tpe_tuner.best_params_, "RMSE", -tpe_tuner.best_score_)

# %% [markdown]
# The same search with random search, two trials at a time. Each trial fits its own copy of the model,
# so parallel trials never mix their parameters.

# %%
rs_tuner = Tuner(LASSO_DEFAULT_CONFIG, Lasso(), max_runs=12, search_algorithm="Random_Search",
                 scoring_metric="RMSE", n_jobs=2, random_state=0)
rs_tuner.tune(X_dia, y_dia)
for name, tuner in [("TPE", tpe_tuner), ("Random_Search", rs_tuner)]:
    print("{:>13}: best RMSE {:.3f} at alpha {:.4f}".format(name, -tuner.best_score_, tuner.best_params_["alpha"]))

best_lasso = tpe_tuner.get_best_model(refit=True)
print("refitted:", best_lasso, "non-zero coefficients:", int(np.sum(best_lasso.coef_ != 0)))

# %% [markdown]
# Every trial is one run named "tune" with the metric "score" and the tag "trial_name".

# %%
runs = mlflow.search_runs(experiment_ids=["0"])
print(len(runs), "runs in", mlflow.get_tracking_uri())
runs[["tags.mlflow.runName", "tags.trial_name", "metrics.score"]].head()

# %% [markdown]
# ### Score against complexity
#
# A ReLU network is piecewise linear: each pattern of active units is one local linear model (LLM).
# `CustomHPO` takes the caller's own splitter and scorer; here it searches the width and the L2
# penalty of a small ReLU network on Friedman's synthetic regression problem (a curved target, so
# wider networks pay off), then each trial's network is refitted and its LLMs counted on the data.
# `pareto_plot` marks the trials that no other trial beats on both error (`sign=-1`: smaller is
# better) and number of LLMs, joins them and numbers them; `plot_arrow` moves crowded labels aside.

# %%
X_fr, y_fr = make_friedman1(n_samples=400, noise=0.5, random_state=0)
relu_space = {
    "hidden_layer_sizes": {"Type": "categorical", "Mapping": [(3,), (4,), (6,), (8,), (12,), (16,)]},
    "alpha": {"Type": "continuous", "Range": [-3, 1], "Wrapper": lambda x: 10 ** x},
}
relu = MLPRegressor(solver="lbfgs", max_iter=200, random_state=0)
hpo = CustomHPO(relu_space, relu, max_runs=12, search_algorithm="Random_Search", cv=3,
                scoring="neg_root_mean_squared_error", n_jobs=2, model_name="relu_net", random_state=1)
hpo.tune(X_fr, y_fr)


def count_llms(params):
    net = MLPRegressor(solver="lbfgs", max_iter=200, random_state=0).set_params(**params).fit(X_fr, y_fr)
    active = X_fr @ net.coefs_[0] + net.intercepts_[0] > 0
    return len(np.unique(active, axis=0))


rmse = [-hpo.best_score_all[i] for i in hpo.best_score_all]
nllms = [count_llms(hpo.best_params_all[i]) for i in hpo.best_params_all]
np.random.seed(0)
pareto_plot(rmse, nllms, sign=-1, plot_arrow=True)

# %%
os.chdir(tour_home)
logging.disable(logging.NOTSET)
