# %% [markdown]
# ## Robustness: how scores degrade under input noise
#
# `RobustnessComp` perturbs chosen numeric inputs with Gaussian noise of five growing sizes (0, 1, 2, 3 and 4
# times `std_step`), scores every perturbed copy, and also scores each model on its worst-performing 10%,
# 20%, ... 100% of samples. Each copy's noise comes from a generator seeded with the copy's number, so a run
# is reproducible. Here a linear model and a small random forest, both trained on the diabetes data, are
# compared on the standardised features (an empty `change_col` perturbs every feature).

# %%
from sklearn.datasets import load_diabetes
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression

from tarvex.diagnoser.stress_probe import RobustnessComp, RobustnessGraph

diabetes_arrays = load_diabetes()
x_rob, y_rob = diabetes_arrays.data, diabetes_arrays.target
robust_models = {
    "Linear": LinearRegression().fit(x_rob, y_rob),
    "Forest": RandomForestRegressor(n_estimators=30, max_depth=5, random_state=0).fit(x_rob, y_rob),
}
robust = RobustnessComp(robust_models, feature_names=list(diabetes_arrays.feature_names), round_size=5, std_step=0.02)
robust.fit(x_rob, y_rob)

# %% [markdown]
# The mean squared error over the noise levels: one box per model and level, and a line through each
# model's medians. The forest fits the training data more closely, and its error also grows more slowly: the
# linear model's error on this data rises about fivefold by the largest noise level.

# %%
perf = robust.diagnose_perf()
RobustnessGraph.plot_perf(perf)
perf["data"].groupby(["std", "Model Name"])["mse"].median().unstack().round(0)

# %% [markdown]
# The same comparison on each model's worst-performing 10% of samples, then, at one noise level (0.04),
# across the ten worst-sample ratios.

# %%
RobustnessGraph.plot_perf_worst(robust.diagnose_perf_worst(worst_ratio=0.1))
RobustnessGraph.plot_perf_worst(robust.diagnose_perf_worst(std_=0.04, xaxis="worst_ratio"))

# %% [markdown]
# A noise level that the test did not run is reported together with the levels it did run.

# %%
try:
    robust.diagnose_perf_worst(std_=0.1, xaxis="worst_ratio")
except ValueError as err:
    print(err)
