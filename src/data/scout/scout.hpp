// tarvex.data.scout: data description (describe.cpp, the histogram summaries in his_density_plot.cpp,
// their computing steps in describe_steps.cpp) and exploration charts (charts.cpp, one file per chart
// class, and charts_counts.cpp: see charts.hpp).
#pragma once
#include "rt.hpp"

namespace scout {
namespace py = pybind11;

// The first two classes of the module: DataDescriber, then HisDensityPlot.
void define_description(const rt::Module& M);
void define_his_density_plot(const rt::Module& M);
// The other eleven: the dispatchers and the concrete charts, in the order of the module source.
void define_charts(const rt::Module& M);
}  // namespace scout
