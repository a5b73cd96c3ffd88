// Exploration charts: the classes in module order, and the helpers the chart files share.
#include "charts.hpp"

#include "scout.hpp"

namespace scout {
using rt::PNone;

// Every chart class gets the same pair of figure sizes, (6, 6) and (8, 6). BivariatePlot looks up
// the chart classes it holds only when it is constructed, so it is defined before them.
void define_charts(const rt::Module& M) {
  const ChartSizes fs{py::make_tuple(6, 6), py::make_tuple(8, 6)};
  define_univariate(M, fs);
  define_bivariate(M, fs);
  define_multivariate(M, fs);
  define_correlation_graph(M, fs);
  define_density(M, fs);
  define_bar(M, fs);
  define_stackbar(M, fs);
  define_box(M, fs, "BoxVerticalPlot", false);
  define_box(M, fs, "BoxHorizontalPlot", true);
  define_scatter(M, fs);
  define_heatmap(M, fs);
}

// The slice stands for ":", so data[all_rows(), pos] is data[:, pos], one whole column.
py::slice all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// Python's > on any two objects. A failed comparison is raised as a C++ exception, and a numpy
// bool result is read through its truth value.
bool greater(py::handle a, py::handle b) {
  PyObject* r = PyObject_RichCompare(a.ptr(), b.ptr(), Py_GT);
  if (!r) throw py::error_already_set();
  return rt::truthy(py::reinterpret_steal<py::object>(r));
}

// The chart keeps the frame's values as an array and its column names as a numpy array, so that
// column_position can compare the names elementwise.
void def_column_chart_init(const rt::Module& M, rt::Class& c) {
  c.def("__init__", {"self", PNone("data")}, [M](py::object self, py::object data) {
    py::setattr(self, "data", data.attr("values"));
    py::setattr(self, "columns", M.g("np").attr("array")(py::list(data.attr("columns"))));
  });
}

// np.where returns a tuple of index arrays, and [0][0] is the first match. For example, columns
// ["a", "b", "c"] and name "b" give 1. A duplicated name gives its first position; a missing name
// makes the indexing fail.
py::object column_position(const rt::Module& M, py::handle self, py::handle name) {
  py::object hits = M.g("np").attr("where")(rt::op_eq(self.attr("columns"), name));
  return hits[py::int_(0)][py::int_(0)];
}

py::object column_values(py::handle self, py::handle pos) { return self.attr("data")[py::make_tuple(all_rows(), pos)]; }

py::object new_figure(const rt::Module& M, py::handle figsize) {
  return M.g("plt").attr("figure")(py::arg("figsize") = figsize);
}

// A null `xlabel` or `ylabel` leaves that axis unlabelled. tight_layout runs before show.
void finish_figure(const rt::Module& M, py::handle xlabel, py::handle ylabel) {
  py::object plt = M.g("plt");
  if (xlabel) plt.attr("xlabel")(xlabel);
  if (ylabel) plt.attr("ylabel")(ylabel);
  plt.attr("tight_layout")();
  plt.attr("show")();
}

// The colormap runs from green through white to orange.
py::object red_green_red(const rt::Module& M) {
  return M.g("LinearSegmentedColormap").attr("from_list")("RedGreenRed", rt::list({"green", "white", "orange"}));
}

py::object type_of_feature(py::handle meta_info, py::handle name) { return meta_info[name]["type"]; }

void store_one_feature_charts(const rt::Module& M, py::handle self, py::handle data, py::handle meta_info) {
  py::setattr(self, "data", data);
  py::setattr(self, "meta_info", meta_info);
  py::setattr(self, "hisden", M.g("_HisDensityPlot")(data));
  py::setattr(self, "bar", M.g("BarPlot")(data));
}

// Numerical features get the density histogram with 20 bins, categorical ones the bar chart, and
// any other type None.
py::object one_feature_chart(py::handle self, py::handle meta, py::handle name, py::handle figsize) {
  if (rt::eq(type_of_feature(meta, name), py::str("numerical")))
    return self.attr("hisden").attr("plot")(py::arg("feature_name") = name, py::arg("bins") = 20,
                                            py::arg("figsize") = figsize);
  if (rt::eq(type_of_feature(meta, name), py::str("categorical")))
    return self.attr("bar").attr("plot")(py::arg("feature_name") = name, py::arg("figsize") = figsize);
  return py::none();
}

}  // namespace scout
