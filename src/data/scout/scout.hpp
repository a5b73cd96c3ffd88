// tarvex.data.scout: data description (describe.cpp, its computing steps in describe_steps.cpp) and
// exploration charts (charts.cpp and the charts_*.cpp files).
#pragma once
#include "rt.hpp"

namespace scout {
namespace py = pybind11;

// The first two classes of the module: DataDescriber, HisDensityPlot.
void define_description(const rt::Module& M);
// The other eleven: the dispatchers and the concrete charts, in the order of the module source.
void define_charts(const rt::Module& M);
}  // namespace scout
