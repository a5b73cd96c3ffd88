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
from forms import MODEL_NAMES, model_item  # browser/forms.py, on the kernel's path

from tarvex.dashboard.fitbench import ModelTrainingPanel

forms = model_item("bmi")
trainer = ModelTrainingPanel("jupyter", experiment, diabetes, model_lis=list(forms),
                             model_name_list=MODEL_NAMES, model_item=forms)
trainer.train_all_panel()

# %%
# dashboard: tuning
import os

import mlflow

from tarvex.dashboard.fitbench import ModelTuningPanel

# The searches record into a store in this notebook's own scratch folder.
mlflow.set_tracking_uri("sqlite:///" + os.path.join(os.getcwd(), "mlruns.db"))
ModelTuningPanel("jupyter", experiment, diabetes).show()
