# %% [markdown]
# ## Exploration charts
#
# The chart classes of `tarvex.data.scout` draw one feature, a pair of features, or the correlation
# structure of a whole frame. Three dispatchers pick the chart for you: `UnivariatePlot` and
# `BivariatePlot` by the feature types in a `meta_info` map ("numerical" or "categorical"), and
# `MultivariatePlot` by the name of the view. Here they run on the breast cancer data set, with two text
# columns added: the diagnosis, and the tumour size in three bands of the mean radius.

# %%
import matplotlib.pyplot as plt
import pandas as pd

from tarvex.data.dataset import load_example
from tarvex.data.scout import BivariatePlot, CorrelationGraphPlot, MultivariatePlot, UnivariatePlot

ds = load_example("breast_cancer")
cancer = ds.active_all_data
if not isinstance(cancer, pd.DataFrame):
    cancer = pd.DataFrame(cancer, columns=ds.active_feature + [ds.target_feature])
cancer["diagnosis"] = cancer[ds.target_feature].map({0: "malignant", 1: "benign"})
cancer["size"] = pd.qcut(cancer["mean radius"], 3, labels=["small", "medium", "large"]).astype(str)
meta = dict(ds.meta_info)
meta["diagnosis"] = {"type": "categorical"}
meta["size"] = {"type": "categorical"}
cancer[["mean radius", "mean texture", "diagnosis", "size"]].head()

# %% [markdown]
# One feature: a numeric one is drawn as a density histogram (20 bins) with its kernel density estimate
# as a red dashed line, a categorical one as a bar per distinct value.

# %%
uni = UnivariatePlot(cancer, meta)
fig = uni.plot(["mean texture"])

# %%
fig = uni.plot(["diagnosis"])

# %% [markdown]
# Two features: the chart follows the pair of types. Two categorical features give stacked bars (one bar
# per value of the first, one segment per value of the second); a categorical and a numeric one give
# box plots, vertical or horizontal as the categorical feature comes first or second; two numeric ones
# give a scatter plot.

# %%
bi = BivariatePlot(cancer, meta)
fig = bi.plot(["size", "diagnosis"])

# %%
fig = bi.plot(["diagnosis", "mean concavity"])

# %%
fig = bi.plot(["mean smoothness", "size"])

# %%
fig = bi.plot(["mean radius", "mean texture"])

# %% [markdown]
# The whole frame: `MultivariatePlot` first turns every column into numbers (text becomes ordinal codes),
# then draws the Pearson correlations as a heat map or as a graph whose edges join the features with an
# absolute correlation above a cut-off. Green is negative, orange positive.

# %%
means = cancer[["mean radius", "mean texture", "mean smoothness", "mean compactness",
                "mean symmetry", "mean fractal dimension", "diagnosis"]]
multi = MultivariatePlot(means)
fig = multi.plot("Correlation Heatmap", figsize=(8, 6))

# %%
fig = multi.plot("Correlation Graph")

# %% [markdown]
# The graph can be drawn directly with its own cut-off: at 0.5 only the strong relations stay.

# %%
fig = CorrelationGraphPlot(multi.data).plot(corr_threshold=0.5, figsize=(7, 7))
plt.close("all")
