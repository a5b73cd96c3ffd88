// tarvex.automl.tune: search spaces, Tuner, CustomHPO and the Pareto chart.
#pragma once

#include "rt.hpp"

namespace tune {
namespace py = pybind11;

// The module function pareto_plot (pareto.cpp).
void define_pareto(const rt::Module& M);

// Which trials no other trial dominates. `data` is an n x k array in which a larger value is
// better in every column. A row with a non-finite value is never on the front and dominates no
// other row. Returns n booleans in row order.
py::object pareto_front(const rt::Module& M, py::handle data);

}  // namespace tune
