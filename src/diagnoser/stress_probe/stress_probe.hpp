// tarvex.diagnoser.stress_probe: robustness of fitted models under growing input noise.
//
//   robustness.cpp  Robustness: one model (noise evaluation, records)
//   comparison.cpp  RobustnessComp: several models side by side
//   graph.cpp       RobustnessGraph: the charts of the records
//   common.cpp      helpers shared by the three
#pragma once
#include "rt.hpp"

#include <initializer_list>
#include <string>
#include <vector>

namespace stress_probe {
namespace py = pybind11;

// Number of noise levels of one robustness test (level i uses the standard deviation std_step * i).
constexpr int N_LEVELS = 5;
// Number of worst-sample ratios scored per perturbed copy.
constexpr int N_RATIOS = 10;
// Width of the group of boxes at one category of the comparison charts (seaborn's `width`).
constexpr double COMPARE_BOX_WIDTH = 0.5;

void define_robustness(const rt::Module& M);
void define_comparison(const rt::Module& M);
void define_graph(const rt::Module& M);

// Parameters of the constructors of Robustness and RobustnessComp (the two take the same
// arguments; each class passes its own default list for change_col), and the constructor body
// that stores them.
std::vector<rt::Param> constructor_params(py::list change_col_default);
py::object construct(const rt::Module& M, rt::Args& a);

// Python-semantics helpers of the runtime.
using rt::add;
using rt::mul;
using rt::sub;

// ---- arithmetic ------------------------------------------------------------------------------
// np.round(value, 8): the labels of the noise levels and of the worst-sample ratios.
py::object round8(const rt::Module& M, py::handle value);
// Label of noise level i: np.round(std_step * i, 8).
py::object level_label(const rt::Module& M, py::handle std_step, int i);
// The ten ratio labels np.round(k * alpha_step, 8), k = 1 .. 10, as a list.
py::list ratio_labels(const rt::Module& M, py::handle alpha_step);

// ---- records -----------------------------------------------------------------------------------
// Title of the performance records from the perturbed columns and the numeric features (None: the
// model's own feature names).
py::str perf_title(const rt::Module& M, py::handle change_col, py::handle numer_feature_lis,
                   py::handle feature_names);
// "MSE" for a regressor, "AUC" for a classifier, an empty string for anything else.
std::string score_label_of(const rt::Module& M, py::handle model);
// The interpreter's error for a local read before assignment.
[[noreturn]] void raise_unbound(const char* name);
// Title of the worst-sample chart over the noise levels: "{}%-Worst Sample Performance".
py::str worst_percent_title(py::handle worst_ratio);
// Rows of `table` whose column equals `value` (exact); a clear ValueError naming the values the
// column holds when none does.
py::object select_equal(const rt::Module& M, py::handle table, const char* column, py::handle value,
                        const char* argname, const char* what);
// Median table of a comparison record: one row per (x value, model) group of `grouped` (a series
// of medians indexed by x value and model name, sorted), columns "_std" (the x position of the
// model's box at that category, as seaborn places hue boxes of `order`), "Model Name", "mse".
py::object median_table(const rt::Module& M, py::handle grouped, py::handle order);
}  // namespace stress_probe
