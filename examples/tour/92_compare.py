# %% [markdown]
# ## Comparing models: the comparison dashboard
#
# `ModelRivalPanel` of `tarvex.dashboard.rival_panel` puts two or three registered models of an experiment
# side by side on four tests: accuracy, reliability (split-conformal intervals), robustness (scores under
# growing input noise) and resilience (scores on the worst-performing samples). It computes nothing itself:
# every chart comes from the comparison front end `CompareAPI` of `tarvex.workflow.compare_api`. Here three
# regressors trained on the diabetes data are registered and compared.

# %%
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from tarvex.dashboard.rival_panel import ModelRivalPanel
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment

diabetes_cmp = load_example("diabetes")
cmp_experiment = Experiment(diabetes_cmp)
for cmp_name, cmp_model in [("Linear", LinearRegression()),
                            ("Tree", DecisionTreeRegressor(max_depth=3, random_state=0)),
                            ("Forest", RandomForestRegressor(n_estimators=10, max_depth=4, random_state=0))]:
    cmp_experiment.register_model(cmp_model.fit(diabetes_cmp.train_x, diabetes_cmp.train_y), name=cmp_name)
list(cmp_experiment.registered_pipeline)

# %% [markdown]
# ### The model chooser
#
# `rival_panel()` returns a card with three model dropdowns and a Compare button. A comparison needs at
# least two chosen models; with fewer, Compare does nothing. Clicking it shows a progress bar while the four
# views are built, then a row of tabs that switch between them. Each view has its own controls: the feature
# to perturb, the noise step and the worst-sample ratio (robustness), the expected coverage (reliability),
# the feature kept immune and the worst-sample ratio (resilience).

# %%
rival = ModelRivalPanel(cmp_experiment)
chooser = rival.rival_panel()
chooser

# %% [markdown]
# The chooser can be driven from code as well: choose the linear model and the forest, leave the third
# dropdown at "Select Model", and click Compare. The choice is stored on the panel.

# %%
first_drop, second_drop, third_drop = chooser.children[0].children[:3]
first_drop.value = "Linear"
second_drop.value = "Forest"
chooser.children[0].children[4].click()
print(rival.reg_model_list, (rival.model1, rival.model2, rival.model3))
rival.compare_api.accuracy_obj.table.round(3)

# %% [markdown]
# ### One-shot views
#
# The methods whose names end in `_static_panel` draw one view once, from the settings given, over the
# models the panel holds (an unchosen "Select Model" is left out). Each builds a new front end and keeps
# it as the panel's `compare_api`; the live views above keep drawing with the front end of their own
# comparison. Here: reliability at the significance level 0.1 (expected coverage 90%), and the robustness
# of both models when only `bmi` is perturbed.

# %%
rival.reliability_static_panel(0.1)

# %%
print(rival.compare_api.reliability_obj.table.round(3).to_string(index=False))
rival.robustness_static_panel("bmi", 0.02, 0.2)

# %% [markdown]
# ### From code: `compare_high_code_panel`
#
# `compare_high_code_panel` runs the same comparison for model names given as arguments and returns it in
# a card of its own; with fewer than two names it returns `None`. Here all three models are compared; the
# front end keeps each test's results as tables, for example the scores on the worst 10%, 20%, ... 100%
# of the held-out samples.

# %%
print(rival.compare_high_code_panel("Tree"))
all_three = rival.compare_high_code_panel("Linear", "Tree", "Forest")
all_three

# %%
rival.compare_api.resilience_obj.table.round(1)
