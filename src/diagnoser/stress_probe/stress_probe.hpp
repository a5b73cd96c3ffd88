// tarvex.diagnoser.stress_probe: robustness of fitted models under growing input noise.
//
//   stress_probe_module.cpp  the imports, then the three classes
//   robustness.cpp           Robustness: one model (noise evaluation, records)
//   noisy_copies.cpp         the perturbed copies that Robustness.fit scores
//   comparison.cpp           RobustnessComp: several models side by side
//   graph.cpp                RobustnessGraph: the charts of the records
//   settings.cpp             the constructor and the settings that fit completes, shared by
//                            Robustness and RobustnessComp
//   records.cpp              labels, titles and tables of the records, shared by the two
#pragma once
#include "rt.hpp"

#include <initializer_list>
#include <string>
#include <utility>

namespace stress_probe {
namespace py = pybind11;

// Number of noise levels of one robustness test (level i uses the standard deviation std_step * i).
constexpr int N_LEVELS = 5;
// Number of worst-sample ratios scored per perturbed copy.
constexpr int N_RATIOS = 10;
// Width of the group of boxes at one category of the comparison charts (seaborn's `width`).
constexpr double COMPARE_BOX_WIDTH = 0.5;

// The docstring lines of the settings that Robustness and RobustnessComp describe alike (those
// after `estimator`, up to change_col), and of the parameters of both diagnose_perf_worst methods.
#define STRESS_PROBE_SETTINGS_DOC                                                           \
  "    feature_names : sequence of str, default=None\n"                                     \
  "        The column names of the data; None names them x0, x1, ...\n"                     \
  "    round_size : int, default=10\n"                                                      \
  "        The number of perturbed copies of the data per noise level\n"                    \
  "    std_step : float, default=0.01\n"                                                    \
  "        Noise level i (0 to 4) adds Gaussian noise of standard deviation std_step * i\n" \
  "    alpha_step : float, default=0.1\n"                                                   \
  "        The worst-sample ratios are alpha_step * k, k = 1 to 10\n"                       \
  "    change_col : list, default=[]\n"                                                     \
  "        The columns that receive noise; empty means all features\n"
#define STRESS_PROBE_WORST_PARAMS_DOC                                        \
  "\n"                                                                       \
  "        Parameters\n"                                                     \
  "        ----------\n"                                                     \
  "        std_ : float, default=0.1\n"                                      \
  "            The noise level shown when xaxis is \"worst_ratio\"\n"        \
  "        worst_ratio : float, default=0.1\n"                               \
  "            The worst-sample ratio shown when xaxis is \"noise_level\"\n" \
  "        xaxis : str, default=\"noise_level\"\n"                           \
  "            \"noise_level\" or \"worst_ratio\"\n"                         \
  "        "

void define_robustness(const rt::Module& M);
void define_comparison(const rt::Module& M);
void define_graph(const rt::Module& M);

// Python-semantics helpers of the runtime.
using rt::add;
using rt::mul;
using rt::sub;

// ---- settings ----------------------------------------------------------------------------------
// __init__ of Robustness and RobustnessComp: the two take the same settings and store them alike;
// each class has a default list of its own for change_col.
void define_constructor(const rt::Module& M, rt::Class& c);
// Without feature names, the columns of x are named x0, x1, ...
void name_unnamed_features(const rt::Module& M, py::handle self, py::handle x);
// An empty change_col perturbs every feature.
void perturb_all_when_none_chosen(const rt::Module& M, py::handle self);

// ---- labels ------------------------------------------------------------------------------------
// Label of noise level i: np.round(std_step * i, 8).
py::object level_label(const rt::Module& M, py::handle std_step, int i);
// The ten ratio labels np.round(k * alpha_step, 8), k = 1 .. 10, as a list.
py::list ratio_labels(const rt::Module& M, py::handle alpha_step);
// "MSE" for a regressor, "AUC" for a classifier, an empty string for anything else.
std::string score_label_of(const rt::Module& M, py::handle model);
// The interpreter's error for a local read before assignment.
[[noreturn]] void raise_unbound(const char* name);

// ---- records -----------------------------------------------------------------------------------
// A record of the test: {"key": key, "purpose": purpose (diagnose or compare), then the entries in
// the order given}.
py::dict record(const char* key, const char* purpose, std::initializer_list<rt::KwItem> entries);
// {"std": the noise level, "mse": the score} of every perturbed copy in a result table.
py::dict copy_scores(py::handle res);
// Title of the performance records from the perturbed columns and the numeric features (None: the
// model's own feature names).
py::str perf_title(const rt::Module& M, py::handle change_col, py::handle numer_feature_lis, py::handle feature_names);
// Median table of a comparison record: one row per (x value, model) group of `grouped` (a series
// of medians indexed by x value and model name, sorted), columns "_std" (the x position of the
// model's box at that category, as seaborn places hue boxes of `order`), "Model Name", "mse".
py::object median_table(const rt::Module& M, py::handle grouped, py::handle order);

// ---- the worst-sample record (diagnose_perf_worst) ---------------------------------------------
// Defines diagnose_perf_worst(self, std_=0.1, worst_ratio=0.1, xaxis="noise_level") with `body`
// (the two ratios share one default object).
template <typename F>
void define_perf_worst(rt::Class& c, F body, const char* doc) {
  py::object tenth = py::float_(0.1);
  c.def("diagnose_perf_worst",
        {"self", rt::P("std_", tenth), rt::P("worst_ratio", tenth), rt::P("xaxis", py::str("noise_level"))},
        std::move(body), doc);
}
// The worst-sample rows of one model, by noise level and ratio: (ratio, score, noise level), led by
// the model's name in a comparison (`name` not null), whose scores are then std_resi_dict[name].
void add_worst_rows(const rt::Module& M, py::list& rows, py::handle self, py::handle name = py::handle());
// The axis the record shows the scores along: the worst-sample ratios ("worst_ratio"), the noise
// levels ("noise_level"), or neither (no chart to give).
enum class WorstAxis { ratio, level, other };
WorstAxis worst_axis(py::handle xaxis);
// The rows shown: at the noise level std_ over the ratios, or at the ratio worst_ratio over the
// noise levels (any other axis); `along` is the column the scores are shown along. A clear
// ValueError when the level or ratio is not among the table's.
struct WorstRows {
  py::object data;
  const char* along;
};
WorstRows worst_rows_shown(const rt::Module& M, py::handle table, WorstAxis axis, py::handle std_,
                           py::handle worst_ratio);
// The worst-sample record: key, purpose, "params" (the plot type and the two choices as given), the
// score label and the title (see worst_title), then the entries of `rest` in order.
py::dict worst_record(const char* purpose, py::handle xaxis, py::handle std_, py::handle worst_ratio,
                      const std::string& label, WorstAxis axis, std::initializer_list<rt::KwItem> rest);
}  // namespace stress_probe
