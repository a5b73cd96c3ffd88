// tarvex.dashboard.fitbench: the parameter panel, the training dashboard and the tuning dashboard.
#pragma once
#include <functional>
#include <string>

#include "rt.hpp"

namespace fitbench {
namespace py = pybind11;

// ModelParameterPanel (param_panel.cpp).
void define_parameter_panel(const rt::Module& M);
// ModelTrainingPanel (training.cpp; its parts in training.hpp).
void define_training_panel(const rt::Module& M);
// ModelTuningPanel (tuning.cpp; its parts in tuning.hpp).
void define_tuning_panel(const rt::Module& M);

// Why `value` cannot be the layer widths of a model: "" when it is one width or a non-empty list or
// tuple of widths, a width being a finite whole number above 0 (a whole float such as 8.0 counts,
// as the models take it). Otherwise the reason, with the offending value written by `show`
// (training_forms.cpp).
std::string widths_problem(py::handle value, const std::function<std::string(py::handle)>& show);
}  // namespace fitbench
