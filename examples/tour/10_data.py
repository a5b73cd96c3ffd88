# %% [markdown]
# ## Data sets and experiments
#
# Everything in tarvex starts from a data set object: a pandas frame, the name of its target column and a
# task type, "Regression" or "Classification". From these it derives what the charts, diagnosers and
# dashboards read: the feature-type map `meta_info` ("numerical" or "categorical" per column), short
# display names of at most ten characters, the metric names of the task (`scoring`, the first being the
# default), the model-ready matrices `x` and `y`, and a seeded train/test split. `load_example` builds one
# from the data sets that ship with scikit-learn: "diabetes" for regression, "breast_cancer" for
# classification.

# %%
from tarvex.data.dataset import DataSet, load_example

diabetes = load_example("diabetes")
print(diabetes)
print("metrics:", list(diabetes.scoring), "| train rows:", len(diabetes.train_idx),
      "| test rows:", len(diabetes.test_idx))
diabetes.raw_data.head()

# %% [markdown]
# The feature types and the short names that the correlation charts use. The breast cancer data has long
# column names; where two of them would shorten to the same text, the second gets a numbered ending.

# %%
import pandas as pd

cancer = load_example("breast_cancer")
pd.DataFrame({
    "type": {k: v["type"] for k, v in cancer.meta_info.items()},
    "short name": cancer.truncated_columns_dict_10,
}).head(10)

# %% [markdown]
# Your own frame works the same way. Text columns are typed "categorical"; features named in
# `inactive_feature` stay in the frame but are left out of modelling and exploration.

# %%
import numpy as np

rng = np.random.RandomState(0)
own = pd.DataFrame({
    "size": rng.uniform(20, 200, 60).round(1),
    "district": rng.choice(["north", "centre", "south"], 60),
    "age": rng.randint(0, 80, 60),
})
own["price"] = 3 * own["size"] + own["district"].map({"north": 50, "centre": 120, "south": 0}) + rng.normal(0, 20, 60)
houses = DataSet(own, "price", "Regression", name="houses", inactive_feature=["age"])
print("active:", houses.active_feature, "| types:", {k: v["type"] for k, v in houses.meta_info.items()})

# %% [markdown]
# An experiment holds a data set and the models trained on it. Register a fitted scikit-learn estimator
# (trained on the active features) and rank the registered models on the held-out rows.

# %%
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from tarvex.dashboard.widgets import TxWidget
from tarvex.experiment import Experiment

exp = Experiment(diabetes)
exp.register_model(LinearRegression().fit(diabetes.train_x, diabetes.train_y), name="Linear")
exp.register_model(DecisionTreeRegressor(max_depth=3, random_state=0).fit(diabetes.train_x, diabetes.train_y),
                   name="Tree")
TxWidget.table(exp.get_Regboard("MSE"), hightlight_row=1)
