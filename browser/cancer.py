# %% [markdown]
# # The five dashboards on the breast cancer data
#
# Opened in JupyterLab by `./tx browser`: the README's own data set, whose thirty column names are long
# ("worst concave points", "mean fractal dimension"), a classification task with six metrics, and every
# model family of the tuning card. The browser test drives each dashboard with ordinary choices and
# checks that every card fits the window at 1280 px and stays readable at 900 px. The first line of
# each dashboard's cell names it for the test.

# %%
from IPython.display import HTML, display
from sklearn.ensemble import RandomForestClassifier
from sklearn.tree import DecisionTreeClassifier

from tarvex.dashboard.css import css_class
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment

display(HTML(css_class))

cancer = load_example("breast_cancer")
experiment = Experiment(cancer)
for name, model in [("Tree", DecisionTreeClassifier(max_depth=3, random_state=0)),
                    ("Forest", RandomForestClassifier(n_estimators=10, max_depth=4, random_state=0))]:
    experiment.register_model(model.fit(cancer.train_x, cancer.train_y), name=name)

list(experiment.registered_pipeline)

# %%
# dashboard: scout
from tarvex.dashboard.scout_panel import ScoutPanel

ScoutPanel(cancer).scout_panel()

# %%
# dashboard: reason
from tarvex.dashboard.reason_panel import ReasonPanel

ReasonPanel(experiment).reason_panel()

# %%
# dashboard: rival
from tarvex.dashboard.rival_panel import ModelRivalPanel

ModelRivalPanel(experiment).rival_panel()

# %%
# dashboard: training
from forms import MODEL_NAMES, model_item  # browser/forms.py, on the kernel's path

from tarvex.dashboard.fitbench import ModelTrainingPanel

forms = model_item("mean radius")
trainer = ModelTrainingPanel("jupyter", experiment, cancer, model_lis=list(forms),
                             model_name_list=MODEL_NAMES, model_item=forms)
trainer.train_all_panel()

# %%
# dashboard: tuning
import os

import mlflow

from tarvex.dashboard.fitbench import ModelTuningPanel

# The searches record into a store of their own in the notebooks' scratch folder.
mlflow.set_tracking_uri("sqlite:///" + os.path.join(os.getcwd(), "cancer-mlruns.db"))
ModelTuningPanel("jupyter", experiment, cancer).show()
