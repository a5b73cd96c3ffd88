// RobustnessGraph: static charts of the robustness records.
#include "stress_probe.hpp"

namespace stress_probe {
using rt::P;

namespace {

const char* GRAPH_DOC = "Charts of the robustness test records";
const char* PLOT_PERF_DOC = "Draw the score over the noise levels (one box per level, and per model when comparing)";
const char* PLOT_WORST_DOC = "Draw the worst-sample scores over the noise levels or over the worst-sample ratios";
const char* PLOT_SHIFT_DOC = "Draw one density histogram of a feature per population";

// Title, axis labels, layout and show: the end of every chart.
void finish_chart(const rt::Module& M, py::handle title, py::handle xlabel, py::handle ylabel) {
  py::object plt = M.g("plt");
  plt.attr("title")(title, py::arg("fontsize") = 15);
  plt.attr("xlabel")(xlabel, py::arg("fontsize") = 12);
  plt.attr("ylabel")(ylabel, py::arg("fontsize") = 12);
  plt.attr("tight_layout")();
  plt.attr("show")();
}

// The comparison chart: a box per category and model, models side by side in the record's order,
// and a line through each model's medians at the centres of its boxes.
void compare_boxes(const rt::Module& M, py::handle record, py::handle x, py::handle y, py::handle data) {
  py::object sns = M.g("sns");
  py::object r = py::reinterpret_borrow<py::object>(record);
  sns.attr("boxplot")(**rt::kw({{"x", py::reinterpret_borrow<py::object>(x)},
                                {"y", py::reinterpret_borrow<py::object>(y)},
                                {"hue", py::str("Model Name")},
                                {"data", py::reinterpret_borrow<py::object>(data)},
                                {"width", py::float_(COMPARE_BOX_WIDTH)},
                                {"hue_order", r["order"]}}));
  sns.attr("lineplot")(**rt::kw({{"x", py::str("_std")},
                                 {"y", py::str("mse")},
                                 {"data", r["line"]},
                                 {"hue", py::str("Model Name")},
                                 {"legend", py::bool_(false)},
                                 {"hue_order", r["order"]}}));
}

// The one-model box plots colour their boxes with a palette and no hue; seaborn 0.13 warns that this
// use is deprecated on every call. The warning is silenced for that call only.
void quiet_palette_boxplot(const rt::Module& M, py::dict kwargs) {
  py::object warnings = M.g("__import__")("warnings");
  rt::with(warnings.attr("catch_warnings")(), [&](py::object) {
    warnings.attr("filterwarnings")("ignore", py::arg("message") = "\\s*Passing `palette` without assigning `hue`",
                                    py::arg("category") = py::handle(PyExc_FutureWarning));
    M.g("sns").attr("boxplot")(**kwargs);
  });
}

// The worst-sample scores over the worst-sample ratios at one noise level, or over the noise levels
// at one ratio; an unknown plot type draws nothing on its figure.
void draw_perf_worst(const rt::Module& M, py::handle r) {
  py::object params = r["params"];
  py::object plot_type = params["plot_type"];
  const char *x, *filter_col, *filter_key, *xlabel;
  if (rt::eq(plot_type, py::str("worst_ratio"))) {
    x = "Alpha";
    filter_col = "noise_level";
    filter_key = "std_";
    xlabel = "Worst Sample Ratio";
  } else if (rt::eq(plot_type, py::str("noise_level"))) {
    x = "noise_level";
    filter_col = "Alpha";
    filter_key = "worst_ratio";
    xlabel = "Perturbation Size (X St. Dev)";
  } else {
    return;
  }
  py::object purpose = r["purpose"];
  if (rt::eq(purpose, py::str("diagnose"))) {
    quiet_palette_boxplot(M, rt::kw({{"x", py::str(x)},
                                     {"y", r["y_label"]},
                                     {"data", r["data"]},
                                     {"width", py::float_(0.5)},
                                     {"palette", py::str("Blues")}}));
  } else if (rt::eq(purpose, py::str("compare"))) {
    py::object data = r["data"];
    py::object rows = data[rt::op_eq(data[py::str(filter_col)], params[filter_key])];
    compare_boxes(M, r, py::str(x), r["y_label"], rows);
  }
  finish_chart(M, r["title"], py::str(xlabel), r["y_label"]);
}

// One density histogram of the feature per population, side by side in each bin.
void draw_shift_histogram(const rt::Module& M, py::handle r) {
  py::object ax = M.g("sns").attr("histplot")(**rt::kw({{"data", r["data"]},
                                                        {"x", r["x_feature_name"]},
                                                        {"hue", py::str("resi_type_")},
                                                        {"bins", py::int_(10)},
                                                        {"common_norm", py::bool_(false)},
                                                        {"stat", py::str("density")},
                                                        {"multiple", py::str("dodge")},
                                                        {"palette", py::str("Blues")},
                                                        {"shrink", py::float_(0.8)}}));
  ax.attr("legend_").attr("set_title")("Population");
  finish_chart(M, r["result"], r["x_feature_name"], py::str("Percent"));
}

// The scores over the noise levels: one box per level, and per model when comparing.
void draw_perf(const rt::Module& M, py::handle r) {
  if (rt::eq(r["purpose"], py::str("diagnose"))) {
    quiet_palette_boxplot(
        M, rt::kw({{"x", py::str("std")}, {"y", py::str("mse")}, {"data", r["data"]}, {"palette", py::str("Blues")}}));
  } else {
    compare_boxes(M, r, py::str("std"), py::str("mse"), r["data"]);
  }
  finish_chart(M, r["title"], py::str("Perturbation Size (X St. Dev)"), r["y_label"]);
}

// A static chart function (diagnose_result, figsize=(8, 6)): a figure of that size, then `draw`.
void def_chart(const rt::Module& M, rt::Class& c, const char* name, py::object fs,
               void (*draw)(const rt::Module&, py::handle), const char* doc) {
  c.def_static(
      name, {"diagnose_result", P("figsize", fs)},
      [M, draw](py::object diagnose_result, py::object figsize) {
        M.g("plt").attr("figure")(py::arg("figsize") = figsize);
        draw(M, diagnose_result);
      },
      doc);
}

}  // namespace

void define_graph(const rt::Module& M) {
  rt::Class c(M, "RobustnessGraph", GRAPH_DOC);
  py::object fs = py::make_tuple(8, 6);
  def_chart(M, c, "plot_perf_worst", fs, draw_perf_worst, PLOT_WORST_DOC);
  def_chart(M, c, "plot_shift_histogram", fs, draw_shift_histogram, PLOT_SHIFT_DOC);
  def_chart(M, c, "plot_perf", fs, draw_perf, PLOT_PERF_DOC);
  c.finish();
}

}  // namespace stress_probe
