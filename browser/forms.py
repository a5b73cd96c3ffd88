"""The training card's model forms shared by the browser notebooks (dashboards.py, cancer.py), which
the kernel imports from this folder: the three model families with the parameters the card offers,
and their display names. `example` is a feature name shown in the monotonicity hints."""

MODEL_NAMES = {"gaminet": "GAMI-Net", "reludnn": "ReLU-DNN", "ebm": "EBM"}


def model_item(example):
    return {
        "gaminet": {
            "interact_num": ["BoundedIntText", [2, 0, 20], "Interactions"],
            "subnet_size_main_effect": ["Text", ["[20,]", "[20,]"], "Main-effect subnet"],
            "subnet_size_interaction": ["Text", ["[20, 20]", "[20, 20]"], "Interaction subnet"],
            "max_epochs": ["Text", ["40, 40, 20", "main, interaction, tuning"], "Epochs"],
            "learning_rates": ["Text", ["1e-2, 1e-2, 1e-3", "main, interaction, tuning"], "Learning rates"],
            "mono_increasing_list": ["Text", ["", 'increasing: 2, 8 or "%s"' % example], "Increasing"],
            "mono_decreasing_list": ["Text", ["", 'decreasing: 2, 8 or "%s"' % example], "Decreasing"],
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
