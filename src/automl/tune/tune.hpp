// tarvex.automl.tune: search spaces, Tuner, CustomHPO and the Pareto chart.
//
//   tune_module.cpp     the imports, then the module's names in source order
//   search_spaces.cpp   the default search spaces (XGBOOST_DEFAULT_CONFIG, ...)
//   search.cpp          what Tuner and CustomHPO share: one trial, the search, the summaries
//   tuner.cpp           the class Tuner
//   custom_hpo.cpp      the class CustomHPO
//   pareto.cpp          pareto_plot and the Pareto front it marks
#pragma once

#include <string>

#include "rt.hpp"

namespace tune {
namespace py = pybind11;

// The default search spaces, bound in the module.
void define_search_spaces(const rt::Module& M);
// The module function pareto_plot.
void define_pareto(const rt::Module& M);
void define_tuner(const rt::Module& M);
void define_custom_hpo(const rt::Module& M);

// Which trials no other trial dominates. `data` is an n x k array in which a larger value is
// better in every column. A row with a non-finite value is never on the front and dominates no
// other row. Returns n booleans in row order.
py::object pareto_front(const rt::Module& M, py::handle data);

// ---- what Tuner and CustomHPO share (search.cpp) ------------------------------------------------
// The methods summary (the best finite-scored trial's index, parameters and score: best_index_,
// best_params_, best_score_; a ValueError when every trial failed) and summary_all (every trial's
// parameters and score, by trial label: best_params_all, best_score_all), the same in both classes.
void define_summaries(const rt::Module& M, rt::Class& c);
// A ValueError unless search_algorithm is "TPE" or "Random_Search".
void check_algorithm(py::handle self);
// The trial function handed to the search, a closure of the method `outer` ("Tuner.tune"). `tuner`
// tags each trial's run "tuning_model" instead of the instance's model_name.
py::object make_train_func(const rt::Module& M, const std::string& outer, py::object self, py::object x, py::object y,
                           bool tuner);
// Build the search object, run it with `train_func`, keep its trial table and summarise it.
void run_search(const rt::Module& M, py::handle self, py::object train_func);

}  // namespace tune
