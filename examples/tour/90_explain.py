# %% [markdown]
# ## Explaining a model: `ExplainAPI` and the explanation panel
#
# `ExplainAPI` explains one model of an experiment. Its global views are the permutation feature
# importance on the held-out rows (`fi`, after which `pfi_rank` lists the features from the least to the
# most important), and the partial dependence (`depplot`) and accumulated local effects (`ale`) of one
# feature or of a pair. Its local views explain one sample, a row of the data counted from 0: Shapley
# values against a background of training rows (`local_shap`) and the weights of a linear model fitted
# around the sample (`lime`). Here a gradient-boosted model and a linear model learn disease progression
# from the diabetes data set.

# %%
from IPython.display import HTML, display
from sklearn.ensemble import GradientBoostingRegressor
from sklearn.linear_model import LinearRegression

from tarvex.dashboard.css import css_class
from tarvex.dashboard.reason_panel import ReasonPanel
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment
from tarvex.workflow.explain_api import ExplainAPI

display(HTML(css_class))  # the dashboards' stylesheet, once per notebook
diabetes_ex = load_example("diabetes")
explained = Experiment(diabetes_ex)
explained.register_model(
    GradientBoostingRegressor(n_estimators=60, max_depth=2, random_state=0).fit(diabetes_ex.train_x,
                                                                                diabetes_ex.train_y),
    name="GBM")
explained.register_model(LinearRegression().fit(diabetes_ex.train_x, diabetes_ex.train_y), name="Linear")

gbm_explain = ExplainAPI(experiment=explained, model="GBM")
gbm_explain.fi()
print("most important first:", gbm_explain.pfi_rank[::-1][:4])

# %% [markdown]
# The effect of body-mass index alone, and the interaction of body-mass index with the serum measure
# `s5` as a heat map. The accumulated local effects follow the model along the rows that are really
# there, and their pair view shows only what the two features do together beyond their own effects.

# %%
gbm_explain.depplot("bmi")
gbm_explain.ale("bmi", "s5")

# %% [markdown]
# One patient's prediction taken apart: the Shapley values add up to the prediction minus the mean
# prediction over the background rows.

# %%
gbm_explain.local_shap(10)

# %% [markdown]
# ### The explanation panel
#
# `ReasonPanel(...).reason_panel()` opens with a model chooser. Choosing a registered model builds its
# global view (the importance chart and the one-feature and pair charts, redrawn from their dropdowns)
# and its local view (SHAP and LIME of the sample in the index box) behind a progress bar; the switch on
# top shows one view or the other. The chooser can be driven from code as well, as below.

# %%
reason = ReasonPanel(explained)
chooser = reason.reason_panel()
chooser

# %%
chooser.children[0].value = "GBM"
print("explaining", reason.model, "with features", reason.feature_lis[:3], "...")

# %% [markdown]
# ### The one-shot panels
#
# `global_static_panel` and `local_static_panel` draw the same charts once for the panel's current model,
# from the features or the sample given. Here the linear model: its partial dependence and accumulated
# local effects of one feature are straight lines with the model's own slope, and since the model only
# adds up its features, the pair's accumulated local effects say that there is no interaction.

# %%
reason.model = "Linear"
reason.global_static_panel("bmi", ["bmi", "bp"])

# %%
reason.local_static_panel(10)
