// tarvex.data.scout: data description (describe.cpp) and exploration charts (charts.cpp).
#pragma once
#include "rt.hpp"

namespace scout {
namespace py = pybind11;

// Classes 1-2: DataDescriber, HisDensityPlot.
void define_description(const rt::Module& M);
// Classes 3-13: the dispatchers and the concrete charts, in the order of the module source.
void define_charts(const rt::Module& M);
}  // namespace scout
