// tarvex.dashboard.fitbench: the parameter panel, the training dashboard and the tuning dashboard.
#pragma once
#include "rt.hpp"

namespace fitbench {
namespace py = pybind11;

// ModelParameterPanel (param_panel.cpp).
void define_parameter_panel(const rt::Module& M);
// ModelTrainingPanel (training.cpp; its parts in training.hpp).
void define_training_panel(const rt::Module& M);
// ModelTuningPanel (tuning.cpp; its parts in tuning.hpp).
void define_tuning_panel(const rt::Module& M);
}  // namespace fitbench
