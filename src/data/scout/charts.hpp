// Exploration charts of tarvex.data.scout: what the chart files share.
//
//   charts.cpp              define_charts (the classes in module order) and the helpers below
//   charts_dispatch.cpp     UnivariatePlot, BivariatePlot, MultivariatePlot: pick a chart by feature type
//   charts_correlation.cpp  CorrelationGraphPlot, HeatmapPlot: the correlations of a whole frame
//   charts_one_column.cpp   _HisDensityPlot, BarPlot
//   charts_two_columns.cpp  StackbarPlot, BoxVerticalPlot, BoxHorizontalPlot, ScatterPlot
//   charts_counts.cpp       the category counts of the bar charts
#pragma once
#include "rt.hpp"

namespace scout {
namespace py = pybind11;

// The default figure sizes, made once and shared by the chart methods.
struct ChartSizes {
  py::object dispatch;  // (6, 6): the dispatchers and the correlation graph
  py::object chart;     // (8, 6): the column charts and the heat map
};

void define_univariate(const rt::Module& M, const ChartSizes& fs);
void define_bivariate(const rt::Module& M, const ChartSizes& fs);
void define_multivariate(const rt::Module& M, const ChartSizes& fs);
void define_correlation_graph(const rt::Module& M, const ChartSizes& fs);
void define_density(const rt::Module& M, const ChartSizes& fs);
void define_bar(const rt::Module& M, const ChartSizes& fs);
void define_stackbar(const rt::Module& M, const ChartSizes& fs);
// BoxVerticalPlot or BoxHorizontalPlot.
void define_box(const rt::Module& M, const ChartSizes& fs, const char* name, bool horizontal);
void define_scatter(const rt::Module& M, const ChartSizes& fs);
void define_heatmap(const rt::Module& M, const ChartSizes& fs);

// ---- helpers of the chart files (charts.cpp) ---------------------------------------------------
py::slice all_rows();
// bool(a > b); false for NaN.
bool greater(py::handle a, py::handle b);
// The constructor of the six column charts: the frame's values (`data`) and its column labels
// (`columns`, a numpy array).
void def_column_chart_init(const rt::Module& M, rt::Class& c);
// Position of the first column whose label equals `name`: np.where(self.columns == name)[0][0].
// A name that matches no label raises IndexError.
py::object column_position(const rt::Module& M, py::handle self, py::handle name);
// Every row of the stored column at `pos`: self.data[:, pos].
py::object column_values(py::handle self, py::handle pos);
py::object new_figure(const rt::Module& M, py::handle figsize);
// The axis labels that are given (a null handle is not given), then the layout and show: the end of
// every chart but the correlation graph.
void finish_figure(const rt::Module& M, py::handle xlabel = py::handle(), py::handle ylabel = py::handle());
// The green-white-orange map that both correlation charts apply over -1..1.
py::object red_green_red(const rt::Module& M);

}  // namespace scout
