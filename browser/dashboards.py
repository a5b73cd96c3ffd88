# %% [markdown]
# # The five dashboards
#
# Opened in JupyterLab by `./tx browser`: every cell runs, then the browser test drives each dashboard
# as a person would. The first line of each dashboard's cell names it for the test.

# %%
import numpy as np
from IPython.display import HTML, display
from sklearn.ensemble import RandomForestRegressor
from sklearn.linear_model import LinearRegression
from sklearn.tree import DecisionTreeRegressor

from tarvex.dashboard.css import css_class
from tarvex.data.dataset import DataSet, load_example
from tarvex.experiment import Experiment
from tarvex.pipeline import Pipeline

display(HTML(css_class))

# Diabetes progression with the serum measure s6 left out of modelling.
diabetes = load_example("diabetes", inactive_feature=["s6"])
experiment = Experiment(diabetes)
for name, model in [("Linear", LinearRegression()),
                    ("Tree", DecisionTreeRegressor(max_depth=3, random_state=0)),
                    ("Forest", RandomForestRegressor(n_estimators=10, max_depth=4, random_state=0))]:
    experiment.register_model(model.fit(diabetes.train_x, diabetes.train_y), name=name)

list(experiment.registered_pipeline)

# %%
# dashboard: scout
from tarvex.dashboard.scout_panel import ScoutPanel

# The diabetes frame with one more column that holds no value at all.
frame = diabetes.raw_data.copy()
frame["unrecorded"] = np.nan
ScoutPanel(DataSet(frame, "target", "Regression")).scout_panel()

# %%
# dashboard: reason
from tarvex.dashboard.reason_panel import ReasonPanel

# The explanations get an experiment of their own, with one more model: it was trained on every
# measure, s6 included, which the data set no longer offers to models, so explaining it must fail,
# and say why, inside the dashboard.
explained = Experiment(diabetes)
for name in ("Linear", "Forest"):
    explained.register_model(experiment.registered_pipeline[name], name=name)
every_measure = diabetes.active_feature + ["s6"]
train_rows = diabetes.raw_data.iloc[diabetes.train_idx]
explained.register_model(
    Pipeline(LinearRegression().fit(train_rows[every_measure].to_numpy(), train_rows["target"].to_numpy()),
             every_measure),
    name="Every measure")
ReasonPanel(explained).reason_panel()

# %%
# dashboard: rival
from tarvex.dashboard.rival_panel import ModelRivalPanel

ModelRivalPanel(experiment).rival_panel()

# %%
# dashboard: training
from tarvex.dashboard.fitbench import ModelTrainingPanel

model_item = {
    "gaminet": {
        "interact_num": ["BoundedIntText", [2, 0, 20], "Interactions"],
        "subnet_size_main_effect": ["Text", ["[20,]", "[20,]"], "Main-effect subnet"],
        "subnet_size_interaction": ["Text", ["[20, 20]", "[20, 20]"], "Interaction subnet"],
        "max_epochs": ["Text", ["40, 40, 20", "main, interaction, tuning"], "Epochs"],
        "learning_rates": ["Text", ["1e-2, 1e-2, 1e-3", "main, interaction, tuning"], "Learning rates"],
        "mono_increasing_list": ["Text", ["", "increasing: 2, 8 or \"bmi\""], "Increasing"],
        "mono_decreasing_list": ["Text", ["", "decreasing: 2, 8 or \"bmi\""], "Decreasing"],
        "batch_size": ["BoundedIntText", [200, 1, 10000], ""],
    },
    "reludnn": {
        "hidden_layer_sizes": ["Text", ["[20, 20]", "[40, 40]"], "Hidden layers"],
        "l1_reg": ["BoundedFloatText", [1e-4, 0, 1.0], "L1 penalty"],
        "max_epochs": ["BoundedIntText", [40, 1, 10000], "Epochs"],
    },
    "ebm": {
        "interactions": ["BoundedIntText", [2, 0, 50], "Interactions"],
        "max_rounds": ["BoundedIntText", [60, 1, 5000], "Rounds"],
        "max_leaves": ["Dropdown", [3, [2, 3, 4]], "Leaves"],
    },
}
trainer = ModelTrainingPanel("jupyter", experiment, diabetes, model_lis=list(model_item),
                             model_name_list={"gaminet": "GAMI-Net", "reludnn": "ReLU-DNN", "ebm": "EBM"},
                             model_item=model_item)
trainer.train_all_panel()

# %%
# dashboard: tuning
import os

import mlflow

from tarvex.dashboard.fitbench import ModelTuningPanel

# The searches record into a store in this notebook's own scratch folder.
mlflow.set_tracking_uri("sqlite:///" + os.path.join(os.getcwd(), "mlruns.db"))
ModelTuningPanel("jupyter", experiment, diabetes).show()
