// ModelTrainingPanel's parts (training.cpp, training_forms.cpp, training_run.cpp): the training
// dashboard. The user ticks model families in the chooser, opens each family's parameter form with
// its gear button, trains the ticked models through the experiment with RUN, sees them ranked on a
// leaderboard by the chosen metric, and registers one.
//
// Every computation belongs to the experiment: model_config_setting, model_prepare, singlerun,
// get_leaderboard, register_model and get_Regboard.
#pragma once

#include <string>

#include "fitbench.hpp"
#include "ui.hpp"

namespace fitbench {
namespace training {

// What the RUN button of one card works with: the panel, the card's forms and its output areas,
// captured when the card's run row is built.
struct RunCard {
  py::object self, model_to_train, model_config_dict, model_tuning_name_dict;
  py::object config_compare;  // the parameter labels of the forms the card was built with
  py::object train_leaderboard_out, reg_leaderboard_out, train_cap_out, prog_out, reg_out, reg_cap_out, train_out_mute,
      train_metrics;
};

// A form text that cannot be read: the caption message names the model, the field and the text.
struct FieldRefusal {
  std::string message;
};

// The configuration of the ticked models, model key -> {parameter name: value}, in form order. The
// list-valued texts are read into lists; the forms of unticked models are not read at all. Throws
// FieldRefusal for a text that cannot be read (training_forms.cpp).
py::dict read_forms(const rt::Module& M, const RunCard& card, py::list ticked);

// The RUN button's work: read the forms, configure, prepare, file and train the ticked models,
// showing the leaderboard after each; a failed run is taken back (training_run.cpp).
void train_run(const rt::Module& M, const RunCard& card);

}  // namespace training
}  // namespace fitbench
