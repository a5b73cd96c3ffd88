# %% [markdown]
# ## Diagnosing a model: `CheckupAPI`
#
# `CheckupAPI` of `tarvex.workflow.checkup_api` is the diagnosis front end of one model of one
# experiment. Each test (`accuracy`, `weakspot`, `overfitting`, `underfitting`, `residual`,
# `reliability`, `resilience`, `robustness`) asks the experiment for a result object and keeps it; its
# views show that result as a chart, a table or printed lines. `model_diagnose(show=...)` runs one test
# and one view in a single call, for nineteen keys. Here a gradient-boosting classifier trained on the
# breast cancer data goes through every key; the tests run on the held-out rows.

# %%
import warnings

from sklearn.ensemble import GradientBoostingClassifier

from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment
from tarvex.workflow.checkup_api import CheckupAPI

warnings.filterwarnings("ignore", category=FutureWarning)  # seaborn's notes about its next release

cancer = load_example("breast_cancer")
experiment = Experiment(cancer)
gbm = GradientBoostingClassifier(n_estimators=60, max_depth=2, random_state=0)
gbm.fit(cancer.train_x, cancer.train_y)
experiment.register_model(gbm, name="GBM")
checkup = CheckupAPI(experiment, "GBM")
print(len(checkup.numer_feature_lis), "numeric features; test rows:", len(cancer.test_idx))

# %% [markdown]
# A view asks for the result of its own test only: before the test has run it says so.

# %%
checkup.accuracy_result()

# %% [markdown]
# ### Accuracy and residuals
#
# The scores of the task's metrics on the training and test rows, the ROC curves of both, and the
# residuals (one minus the predicted probability of the true class) against one feature.

# %%
checkup.model_diagnose(show="accuracy_result")
checkup.model_diagnose(show="accuracy_plot")
checkup.model_diagnose(show="accuracy_residual", target_feature="worst concave points")

# %% [markdown]
# ### Weak spots, overfitting and underfitting
#
# The slice tests cut one or two features into slices, by equal-width bins ("histogram") or by the
# leaves of a shallow tree fitted to the per-sample log loss ("tree"), and flag the slices with at
# least `min_sample` samples whose metric exceeds `threshold` times the overall one. The weak-spot test
# looks at the test rows; the overfitting test at the gap between test and training loss; the
# underfitting test at the training loss. When nothing is flagged the view shows a notification
# instead of a chart.

# %%
checkup.model_diagnose(show="weakspot_plot", slice_features=["worst concave points"], slice_method="tree",
                       min_sample=15)
checkup.model_diagnose(show="weakspot_result", slice_features=["worst concave points"], slice_method="tree",
                       min_sample=15)

# %%
checkup.model_diagnose(show="overfit_plot", slice_features=["worst area", "worst texture"],
                       slice_method="histogram", min_sample=5)
checkup.model_diagnose(show="overfit_result", slice_features=["worst area", "worst texture"],
                       slice_method="histogram", min_sample=5)

# %%
checkup.model_diagnose(show="underfit_plot", slice_features="mean radius", min_sample=20)
checkup.model_diagnose(show="underfit_result", slice_features="mean radius", min_sample=20)

# %% [markdown]
# A slice key needs its features; without them it says what to give.

# %%
checkup.model_diagnose(show="weakspot_plot")

# %% [markdown]
# ### Reliability
#
# Split-conformal prediction sets at miscoverage `alpha`: the held-out rows are halved and each half is
# calibrated on the other, so the share of rows whose set holds the true class stays near 1 - alpha.
# The views show the set sizes, the features whose distribution differs most between narrow and wide
# sets (PSI), the bandwidth and coverage by bins of one feature, and the summary lines.

# %%
checkup.model_diagnose(show="reliability_result", alpha=0.1)
checkup.model_diagnose(show="reliability_perf", alpha=0.1)
checkup.model_diagnose(show="reliability_psi", alpha=0.1)
checkup.model_diagnose(show="reliability_marginal", alpha=0.1, target_feature="worst concave points", bins=8)

# %% [markdown]
# ### Resilience
#
# The model's AUC on its worst-performing 10%, 20%, ... 100% of the test rows, and how one feature is
# distributed among the worst `alpha` share against the rest. Naming an `immu_feature` keeps that feature's
# distribution the same among the worst rows as among the others.

# %%
checkup.model_diagnose(show="resilience_perf")
checkup.model_diagnose(show="resilience_shift_density", target_feature="worst concave points", alpha=0.2)
checkup.model_diagnose(show="resilience_shift_histogram", target_feature="worst concave points", alpha=0.2)
checkup.model_diagnose(show="resilience_psi", target_feature="worst concave points", alpha=0.2,
                       immu_feature="mean radius")

# %% [markdown]
# ### Robustness
#
# The AUC under Gaussian noise added to the chosen features ("All Features" perturbs every numeric
# feature), over five noise levels, and on the worst `alpha` share of the rows at each level.

# %%
checkup.model_diagnose(show="robustness_perf", step=0.1)
checkup.model_diagnose(show="robustness_perf_worst", step=0.1, alpha=0.2)

# %% [markdown]
# Every result stays on the object, and its views can be called again directly, here at another size.

# %%
checkup.robustness_perf(figsize=(6, 4))
