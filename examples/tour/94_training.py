# %% [markdown]
# ## Training models: the training dashboard
#
# `ModelTrainingPanel` of `tarvex.dashboard.fitbench` trains interpretable model families through an
# experiment. Each family comes with its parameter table: parameter name to a widget spec (the widget
# kind, its arguments and a label; the empty label leaves a parameter out of the form). The chooser on
# the left ticks the families to train and its gear buttons open each family's form on the right.
# RUN hands the forms' values to the experiment, prepares the ticked models, files each under the name
# typed in its form (adding "_v2", "_v3", ... when that name is taken) and trains them one after
# another on the training rows; the leaderboard ranks them on the test rows by the "Rank Metric:".
# The register row below then registers a trained model with the experiment.
#
# The list-valued parameters are typed as text: monotonic features as positions (`2, 8`) or quoted
# names (`"bmi", "s5"`), subnetwork sizes as bracketed lists (`[20,]`, `[40, 40]`), epochs and
# learning rates per training stage as comma lists, and the ReLU network's layers as a list of widths
# (`[20, 20]`, `[20,]`, `20, 20`). Only the ticked models' forms are read. A text that cannot be read
# is refused in the caption below the leaderboard, naming the field; a run that fails says why there
# and keeps none of its models.

# %%
from tarvex.dashboard.fitbench import ModelTrainingPanel
from tarvex.data.dataset import load_example
from tarvex.experiment import Experiment

training_data = load_example("diabetes")
training_experiment = Experiment(training_data)

model_item = {
    "gaminet": {
        "interact_num": ["BoundedIntText", [3, 0, 20], "Interactions"],
        "subnet_size_main_effect": ["Text", ["[20,]", "[20,]"], "Main-effect subnet"],
        "subnet_size_interaction": ["Text", ["[20, 20]", "[20, 20]"], "Interaction subnet"],
        "max_epochs": ["Text", ["100, 100, 50", "main, interaction, tuning"], "Epochs"],
        "learning_rates": ["Text", ["1e-2, 1e-2, 1e-3", "main, interaction, tuning"], "Learning rates"],
        "mono_increasing_list": ["Text", ["", "increasing: 2, 8 or \"bmi\""], "Increasing"],
        "mono_decreasing_list": ["Text", ["", "decreasing: 2, 8 or \"bmi\""], "Decreasing"],
        "batch_size": ["BoundedIntText", [200, 1, 10000], ""],
    },
    "reludnn": {
        "hidden_layer_sizes": ["Text", ["[20, 20]", "[40, 40]"], "Hidden layers"],
        "l1_reg": ["BoundedFloatText", [1e-4, 0, 1.0], "L1 penalty"],
        "max_epochs": ["BoundedIntText", [60, 1, 10000], "Epochs"],
    },
    "ebm": {
        "interactions": ["BoundedIntText", [3, 0, 50], "Interactions"],
        "max_rounds": ["BoundedIntText", [100, 1, 5000], "Rounds"],
        "max_leaves": ["Dropdown", [3, [2, 3, 4]], "Leaves"],
    },
}
model_names = {"gaminet": "GAMI-Net", "reludnn": "ReLU-DNN", "ebm": "EBM"}

trainer = ModelTrainingPanel("jupyter", training_experiment, training_data,
                             model_lis=list(model_item), model_name_list=model_names, model_item=model_item)
training_card = trainer.train_all_panel()
training_card

# %% [markdown]
# The card can also be driven from code, as here: the widgets that a card shows inside its output
# areas (the forms, the RUN row, the register row) are found in the kernel's registry of live widgets.
# The gear of GAMI-Net opens its form on the right, where the body-mass index `bmi` is made a
# non-decreasing effect; then the leaderboard is set to rank by R2 and RUN trains the three models.
# The card above shows the progress bar while they train, then the leaderboard and "Model Training
# Done".

# %%
import ipywidgets as widgets
from ipywidgets.widgets.widget import _instances as live_widgets


def latest(cls, **attrs):
    """The live widget of a type with these attribute values that was made last."""
    found = [w for w in list(live_widgets.values())
             if isinstance(w, cls) and all(getattr(w, k, None) == v for k, v in attrs.items())]
    return found[-1]


chooser = training_card.children[0].children[0].children[1]
gaminet_gear = chooser.children[0].children[1]
gaminet_gear.click()
latest(widgets.Text, placeholder="increasing: 2, 8 or \"bmi\"").value = '"bmi"'
latest(widgets.Dropdown, description="Rank Metric:").value = "R2"
latest(widgets.Button, description="RUN").click()
training_experiment.get_leaderboard("R2")

# %% [markdown]
# Each trained model is filed in the experiment's `custom_model_dict` under its user name; its record
# holds the fitted pipeline. The additive model's effect of `bmi` is non-decreasing, as asked:

# %%
import numpy as np

gami = training_experiment.custom_model_dict["GAMI-Net"]["pipeline"]
grid = np.tile(training_data.train_x.mean(axis=0), (5, 1))
bmi = training_data.active_feature.index("bmi")
grid[:, bmi] = np.linspace(training_data.train_x[:, bmi].min(), training_data.train_x[:, bmi].max(), 5)
print("monotonic features:", training_experiment.model_config["gaminet"]["mono_increasing_list"])
print("prediction along bmi:", np.round(gami.predict(grid), 1))
print("chosen interactions:", gami.estimator.interaction_list_)

# %% [markdown]
# A second RUN keeps the first models: names already taken get a version suffix. Then the register
# row, rebuilt after every run, registers the best model of the board; the registered models appear
# below it with their train and test scores.

# %%
chooser.children[1].children[0].value = False  # untick ReLU-DNN
chooser.children[2].children[0].value = False  # untick EBM
latest(widgets.Button, description="RUN").click()
print(list(training_experiment.custom_model_dict))

best = training_experiment.get_leaderboard("R2")["Model"].iloc[0]
latest(widgets.Dropdown, description="Model Name:").value = best
latest(widgets.Button, description="Register").click()
training_experiment.get_Regboard("R2")
