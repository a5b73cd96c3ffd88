// ModelTuningPanel's parts (tuning.cpp, tuning_search.cpp): the tuning dashboard. The user picks one
// of the models of the experiment's custom_model_dict, sets the search method, metric, number of
// trials and the search ranges of the model's family, runs the search through experiment.tune_all and
// registers refitted variants.
//
// One panel object may be shown in several cards (show() called twice), and each card keeps its own
// rendering: the RUN and Register buttons of a rendering use that rendering's range widgets and
// tuned-model name, captured when its action row is built. The panel attributes of the range form
// (model_up_config, tuning_name, ...) follow the latest rendering of any card.
//
// Handlers report in their own caption area: a setting the search cannot use is refused there with
// a message and nothing runs; a search that the experiment refuses with a ValueError (one whose
// every trial failed among them), or that gives no trial to register, is reported there in words,
// and the previous search's leaderboard and register row stay; any other error of the experiment
// replaces the "..." caption by its traceback in a notebook (and propagates in plain Python).
#pragma once

#include <string>

#include "fitbench.hpp"
#include "ui.hpp"

namespace fitbench {
namespace tuning {

// The three model families the dashboard knows, by the exact class name of the estimator.
enum class Family { None, GAMINet, EBM, ReluDNN };
Family family_of(const std::string& cls);

// type(experiment.custom_model_dict[model]["pipeline"].estimator).__name__
std::string estimator_class(py::handle self, py::handle model);

// str(o)
std::string text_of(py::handle o);

// A setting that the user has to change before the work can start; its text is shown in the
// handler's caption area. Thrown and caught only outside every `with out:` block.
struct Refusal {
  std::string text;
};

[[noreturn]] inline void refuse(const std::string& text) { throw Refusal{text}; }

// What one rendering's RUN and Register read: the range widgets of its form and its default
// tuned-model name. Text widgets of other families are whatever the panel held then; RUN reads only
// those of the model's family.
struct Form {
  py::object up, down, main, inter, layers, name;
};

// The form the panel holds now (the latest rendering's).
Form form_of(py::handle self);

// The search space of `model` from the rendering's form, in the format of the tune module's
// tables. Refuses a model outside the three families, an inverted range and a bad candidate text.
py::dict search_space(const rt::Module& M, py::handle self, py::handle model, const Form& f);

}  // namespace tuning
}  // namespace fitbench
