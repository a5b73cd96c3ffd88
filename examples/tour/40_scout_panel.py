# %% [markdown]
# ## Exploring a data set: `ScoutAPI` and the exploration panel
#
# `ScoutAPI` puts the exploration charts behind one object built over a data set. It keeps its own
# frames of the active features and the target (every column that reads as a number becomes a 32-bit
# float) and the data set's feature types, so a chart is one call: `scout(show=...)` with
# "univariate", "bivariate" or "multivariate". Here it explores the diabetes data set.

# %%
from IPython.display import HTML, display

from tarvex.dashboard.css import css_class
from tarvex.dashboard.scout_panel import ScoutPanel
from tarvex.data.dataset import load_example
from tarvex.workflow.scout_api import ScoutAPI

display(HTML(css_class))  # the dashboards' stylesheet, once per notebook
diabetes_ds = load_example("diabetes")
explore = ScoutAPI(diabetes_ds)
print(explore.data.dtypes.value_counts().to_dict())
explore.scout(show="univariate", uni_feature="bmi")

# %% [markdown]
# Two features are given as a list; the correlation views take "correlation_heatmap" (the default) or
# "correlation_graph", and label the columns with the data set's short display names.

# %%
explore.scout(show="bivariate", bi_features=["bmi", "target"])

# %%
explore.scout(show="multivariate", multi_type="correlation_graph")

# %% [markdown]
# Arguments of the wrong type are refused before anything is drawn:

# %%
try:
    explore.scout(show="bivariate", bi_features=("bmi", "target"))
except TypeError as exc:
    print("TypeError:", exc)

# %% [markdown]
# ### The exploration panel
#
# `ScoutPanel(...).scout_panel()` shows the same three views side by side, each with its own
# dropdowns: one feature, a pair of features, and the correlation view. Building the panel draws the
# first feature, the first two features and the correlation heat map; choosing another entry redraws
# only that column's chart.

# %%
explorer = ScoutPanel(diabetes_ds)
diabetes_panel = explorer.scout_panel()
diabetes_panel

# %% [markdown]
# The dropdowns can be driven from code as well: here the univariate column switches to `s5` and the
# pair to `bmi` against `s5`; the panel above redraws those two charts.

# %%
uni_choice = diabetes_panel.children[0].children[1].children[0]
first, second = diabetes_panel.children[1].children[1].children
uni_choice.value = "s5"
second.value = "s5"
first.value = "bmi"

# %% [markdown]
# ### The one-shot panel
#
# `scout_static_panel` draws the three views once, from given choices, into the same three columns
# without controls. Here it shows a few measurements of the breast cancer data set (the other features
# set inactive): the mean radius, its spread in each diagnosis class, and the correlation graph.

# %%
cancer_full = load_example("breast_cancer")
keep = ["mean radius", "mean texture", "mean smoothness", "mean concavity", "mean symmetry"]
cancer_few = load_example("breast_cancer",
                          inactive_feature=[f for f in cancer_full.active_feature if f not in keep])
ScoutPanel(cancer_few).scout_static_panel("mean radius", "mean radius", "target", "Correlation Graph")
