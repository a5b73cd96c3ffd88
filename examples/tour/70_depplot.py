# %% [markdown]
# ## Partial dependence
#
# `DepPlot` explains a fitted model by partial dependence: how its averaged prediction moves along a grid
# of one feature's values, or over the joint grid of two features. Here a small gradient-boosted model
# learns disease progression from the diabetes data set, and we look at body-mass index alone and at its
# interaction with the blood serum measure `s5`.

# %%
from sklearn.datasets import load_diabetes
from sklearn.ensemble import GradientBoostingRegressor

from tarvex.explainer.depplot import DepPlot

diabetes = load_diabetes(as_frame=True)
gbr = GradientBoostingRegressor(n_estimators=60, max_depth=2, random_state=0)
gbr.fit(diabetes.data, diabetes.target)

dep = DepPlot(gbr, feature_names=list(diabetes.data.columns), grid=20)
dep.fit(diabetes.data)

# %% [markdown]
# One feature: the line shows the predicted progression averaged over every patient, with `bmi` set to
# each grid value in turn.

# %%
dep.show("bmi")

# %% [markdown]
# Two features, given here by their positions among the feature names: a heat map of the joint
# dependence, the first feature across and the second upwards. `explain` returns the numbers behind a
# chart.

# %%
dep.show(feature_id0=2, feature_id1=8)
pdp = dep.explain("bmi", "s5")
print("grid shape:", pdp["average"].shape, "- range of the averaged prediction: %.1f"
      % (pdp["average"].max() - pdp["average"].min()))

# %% [markdown]
# A pair that names one feature twice is reported rather than drawn.

# %%
dep.show("bmi", feature_id1=2)
