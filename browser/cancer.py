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
from tarvex.dashboard.fitbench import ModelTrainingPanel

model_item = {
    "gaminet": {
        "interact_num": ["BoundedIntText", [2, 0, 20], "Interactions"],
        "subnet_size_main_effect": ["Text", ["[20,]", "[20,]"], "Main-effect subnet"],
        "subnet_size_interaction": ["Text", ["[20, 20]", "[20, 20]"], "Interaction subnet"],
        "max_epochs": ["Text", ["40, 40, 20", "main, interaction, tuning"], "Epochs"],
        "learning_rates": ["Text", ["1e-2, 1e-2, 1e-3", "main, interaction, tuning"], "Learning rates"],
        "mono_increasing_list": ["Text", ["", "increasing: 2, 8 or \"mean radius\""], "Increasing"],
        "mono_decreasing_list": ["Text", ["", "decreasing: 2, 8 or \"mean radius\""], "Decreasing"],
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
trainer = ModelTrainingPanel("jupyter", experiment, cancer, model_lis=list(model_item),
                             model_name_list={"gaminet": "GAMI-Net", "reludnn": "ReLU-DNN", "ebm": "EBM"},
                             model_item=model_item)
trainer.train_all_panel()

# %%
# dashboard: tuning
import os

import mlflow

from tarvex.dashboard.fitbench import ModelTuningPanel

# The searches record into a store of their own in the notebooks' scratch folder.
mlflow.set_tracking_uri("sqlite:///" + os.path.join(os.getcwd(), "cancer-mlruns.db"))
ModelTuningPanel("jupyter", experiment, cancer).show()
