// Exploration charts of tarvex.data.scout: what the chart files share.
//
//   charts.cpp                  define_charts (the classes in module order) and the helpers below
//   univariate_plot.cpp         UnivariatePlot: the chart of one feature, picked by its type
//   bivariate_plot.cpp          BivariatePlot: the chart of two features, picked by their types
//   multivariate_plot.cpp       MultivariatePlot: one of the two correlation charts, by name
//   correlation_graph_plot.cpp  CorrelationGraphPlot: the correlations of a whole frame as a graph
//   _his_density_plot.cpp       _HisDensityPlot: a density histogram of one column
//   bar_plot.cpp                BarPlot: one bar per category of one column
//   stackbar_plot.cpp           StackbarPlot: the categories of one column stacked by another's
//   box_plot.cpp                BoxVerticalPlot and BoxHorizontalPlot (one definition, two orientations)
//   scatter_plot.cpp            ScatterPlot
//   heatmap_plot.cpp            HeatmapPlot: the correlation matrix of a whole frame
//   charts_counts.cpp           the category counts of the bar charts
#pragma once
#include <utility>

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

// ---- the chart dispatchers' (UnivariatePlot, BivariatePlot) -------------------------------------
// The type of feature `name` in the feature-type map: meta_info[name]["type"].
py::object type_of_feature(py::handle meta_info, py::handle name);
// The frame, its feature types and the one-feature charts over it.
void store_one_feature_charts(const rt::Module& M, py::handle self, py::handle data, py::handle meta_info);
// The chart of one feature: a density histogram of 20 bins for a numerical one, bars for a
// categorical one; None for any other type.
py::object one_feature_chart(py::handle self, py::handle meta, py::handle name, py::handle figsize);

// ---- the column charts' class definers ----------------------------------------------------------
// A chart class of one column (_HisDensityPlot, BarPlot): the column charts' constructor and
// `plot`, whose parameters both charts share (the bar chart takes `bins` too, and leaves it unused).
template <typename F>
void define_one_column_chart(const rt::Module& M, const char* name, const ChartSizes& fs, F plot) {
  rt::Class c(M, name);
  def_column_chart_init(M, c);
  c.def("plot", {"self", rt::P("bins", py::int_(10)), rt::PNone("feature_name"), rt::P("figsize", fs.chart)},
        std::move(plot));
  c.finish();
}

// A chart class of two columns (StackbarPlot, BoxVerticalPlot, BoxHorizontalPlot, ScatterPlot):
// the column charts' constructor and `plot`, whose parameters all of them share.
template <typename F>
void define_two_column_chart(const rt::Module& M, const char* name, const ChartSizes& fs, F plot) {
  rt::Class c(M, name);
  def_column_chart_init(M, c);
  c.def("plot", {"self", rt::PNone("feature_name0"), rt::PNone("feature_name1"), rt::P("figsize", fs.chart)},
        std::move(plot));
  c.finish();
}

}  // namespace scout
