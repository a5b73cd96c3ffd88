# %% [markdown]
# ## Tuning a trained model: the tuning dashboard
#
# `ModelTuningPanel` of `tarvex.dashboard.fitbench` searches the hyperparameters of one of the models that
# an experiment keeps in its `custom_model_dict` (the models that the training dashboard adds). The card
# offers those models in a dropdown; choosing one shows the "HPO Schema" (search method, metric, number of
# trials) beside the search ranges of the model's family: the number of interactions for the additive and
# boosted models, the L1 penalty for the ReLU network, and the candidate layer sizes (separated by ";")
# for the two neural families. RUN searches through the experiment's `tune_all`: every trial is
# cross-validated on the training rows and recorded as an MLflow run. The leaderboard lists the trials from
# best to worst, and the register row refits the chosen trial (`refit_tuned`) and registers it under the
# name typed beside it.
#
# The MLflow store goes to a scratch directory here, so the tour leaves nothing behind.

# %%
import logging
import os
import tempfile

import ipywidgets as widgets
import mlflow
from IPython.display import display

from tarvex.dashboard.fitbench import ModelTuningPanel

tuning_home = os.getcwd()
os.chdir(tempfile.mkdtemp(prefix="tarvex-tuning-panel-"))
# A new store logs each of its schema migrations; make it now, quietly.
logging.disable(logging.INFO)
mlflow.set_tracking_uri("sqlite:///" + os.path.join(os.getcwd(), "mlruns.db"))
mlflow.search_experiments()
logging.disable(logging.NOTSET)

# The models that the training dashboard of the previous section filed in the experiment.
list(training_experiment.custom_model_dict)

# %% [markdown]
# `show()` displays the card. Choose "ReLU-DNN" in the dropdown to see its search settings.

# %%
tuner_panel = ModelTuningPanel("jupyter", training_experiment, training_data)
tuner_panel.show()

# %% [markdown]
# The same steps from code. The card builds its widgets when a model is chosen and places most of them in
# output areas, so we collect them as they are made (`widgets_made`) and then set them as a user would:
# choose the model, then the method, the metric, the number of trials and the ranges, and click RUN.

# %%
import contextlib

import pandas as pd


@contextlib.contextmanager
def widgets_made():
    """The widgets constructed inside the block, in order."""
    made = []
    widgets.Widget.on_widget_constructed(made.append)
    try:
        yield made
    finally:
        widgets.Widget.on_widget_constructed(None)


def first(made, cls, **attrs):
    return next(w for w in made if isinstance(w, cls) and all(getattr(w, k) == v for k, v in attrs.items()))


with widgets_made() as made:
    tuner_panel.show()
model_drop = first(made, widgets.Dropdown, description="Select Model:")
with widgets_made() as made:
    model_drop.value = "ReLU-DNN"

first(made, widgets.Dropdown, value="Random_Search").value = "TPE"
first(made, widgets.Dropdown, value="MSE").value = "RMSE"
first(made, widgets.BoundedIntText, max=50).value = 6
first(made, widgets.BoundedFloatText, description="Min:").value = 1e-05
first(made, widgets.BoundedFloatText, description="Max:").value = 0.05
first(made, widgets.Text, placeholder="[20,]; [40,40]...").value = "[10, ]; [20, ]; [20, 20]"
with widgets_made() as after_run:
    first(made, widgets.Button, description="RUN").click()
leaderboard = first(after_run, widgets.HTML, _dom_classes=("tx-table-box",))
leaderboard

# %% [markdown]
# The leaderboard above is the one the card shows under RUN: every trial, best first, with its RMSE and
# parameters. The search space that RUN built from the form stays on the panel, and each trial is one
# MLflow run named "tune", tagged with the model's name.

# %%
print("search space:", {name: {k: v for k, v in entry.items() if k != "Wrapper"}
                         for name, entry in tuner_panel.config_space.items()})
runs = mlflow.search_runs(experiment_ids=["0"])
print(len(runs), "runs in", mlflow.get_tracking_uri(), "tagged", set(runs["tags.trial_name"]))
pd.DataFrame(tuner_panel.tuned_params_all).T

# %% [markdown]
# The register row under the leaderboard is preset to the best trial and to the name "ReLU-DNN_tuned".
# Register refits that trial's parameters on the training rows and registers the result, which then ranks
# against the original network and the model registered in the previous section on the held-out rows.

# %%
with widgets_made() as made:
    first(after_run, widgets.Button, description="Register").click()
display([w for w in made if isinstance(w, widgets.HTML)][-1])  # the caption under the register row
training_experiment.register_model(training_experiment.custom_model_dict["ReLU-DNN"]["pipeline"], name="ReLU-DNN")
print(training_experiment.registered_pipeline["ReLU-DNN_tuned"].estimator)
training_experiment.get_Regboard("RMSE")

# %%
os.chdir(tuning_home)
