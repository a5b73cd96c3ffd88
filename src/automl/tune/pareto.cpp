// pareto_plot: the two-objective chart (score, number of local linear models) of a set of trials.
#include <pybind11/numpy.h>

#include <cmath>
#include <memory>
#include <vector>

#include "pareto.hpp"  // src/native: the two-objective front by sorting
#include "tune.hpp"

namespace tune {
using rt::P;
using rt::PNone;

namespace {
const char* PARETO_DOC =
    "Draw the bi-objective Pareto plot of a set of tuning trials.\n"
    "\n"
    "    The two objectives come from the ReLU network model family (ReLU-DNN): the score of each\n"
    "    trial and its number of local linear models (LLMs). A trial is on the Pareto front when no\n"
    "    other trial has a score at least as good and at most as many LLMs, and is strictly better in\n"
    "    one of them; the front points are joined by a line and labelled with their trial numbers.\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    score : array-like of shape (n_trials,)\n"
    "        The score of each trial; a trial's number is its position in this sequence.\n"
    "    nllms : array-like of shape (n_trials,)\n"
    "        The number of local linear models of each trial, in the same order (fewer is better).\n"
    "    sign : int, default=1\n"
    "        1 if a larger score is better, -1 if a smaller score is better.\n"
    "    xlim : tuple of (float, float) or None, default=None\n"
    "        The limits of the horizontal (score) axis; they also set the span used to place labels.\n"
    "    ylim : tuple of (float, float) or None, default=None\n"
    "        The limits of the vertical (#LLMs) axis; they also set the span used to place labels.\n"
    "    plot_arrow : bool, default=False\n"
    "        If True, labels that crowd an earlier front label are moved aside and get an arrow.\n"
    "    figsize : tuple of (float, float), default=(6, 4)\n"
    "        The figure size in inches.\n"
    "    ";

// Two objectives: the front by sorting (src/native/pareto.hpp), O(n log n), over the rows whose
// values are all finite; the others are not on it. `d` holds n rows of two values.
void front_of_two(const double* d, py::ssize_t n, const std::vector<char>& finite, bool* out) {
  std::vector<double> a, b;
  std::vector<py::ssize_t> rows;
  for (py::ssize_t i = 0; i < n; ++i) {
    out[i] = false;
    if (!finite[size_t(i)]) continue;
    rows.push_back(i);
    a.push_back(d[i * 2]);
    b.push_back(d[i * 2 + 1]);
  }
  std::unique_ptr<bool[]> f(new bool[rows.size() + 1]);
  tx_native::pareto_front(a.data(), 1, b.data(), 1, rows.size(), f.get());
  for (size_t r = 0; r < rows.size(); ++r) out[rows[r]] = f[r];
}

// Any number of objectives: row i is on the front unless a finite row j is at least as good in
// every column and better in one. `d` holds n rows of k values.
void front_by_pairs(const double* d, py::ssize_t n, py::ssize_t k, const std::vector<char>& finite, bool* out) {
  for (py::ssize_t i = 0; i < n; ++i) {
    if (!finite[size_t(i)]) {
      out[i] = false;
      continue;
    }
    const double* ri = d + i * k;
    bool on_front = true;
    for (py::ssize_t j = 0; j < n && on_front; ++j) {
      if (!finite[size_t(j)]) continue;
      const double* rj = d + j * k;
      bool all_ge = true, any_gt = false;
      for (py::ssize_t c = 0; c < k; ++c) {
        if (!(rj[c] >= ri[c])) {
          all_ge = false;
          break;
        }
        if (rj[c] > ri[c]) any_gt = true;
      }
      if (all_ge && any_gt) on_front = false;
    }
    out[i] = on_front;
  }
}

}  // namespace

py::object pareto_front(const rt::Module& M, py::handle data) {
  using Arr = py::array_t<double, py::array::c_style | py::array::forcecast>;
  Arr arr(py::reinterpret_borrow<py::object>(data));
  if (arr.ndim() != 2) rt::raise_value_error("the Pareto front needs a two-dimensional array");
  const py::ssize_t n = arr.shape(0), k = arr.shape(1);
  const double* d = arr.data();
  std::vector<char> finite(size_t(n), 1);
  for (py::ssize_t i = 0; i < n; ++i)
    for (py::ssize_t c = 0; c < k; ++c)
      if (!std::isfinite(d[i * k + c])) finite[size_t(i)] = 0;

  py::array_t<bool> front(n);
  bool* out = front.mutable_data();
  {
    py::gil_scoped_release nogil;
    if (k == 2)
      front_of_two(d, n, finite, out);
    else
      front_by_pairs(d, n, k, finite, out);
  }
  return std::move(front);
}

namespace {

py::object all_rows() { return py::slice(py::none(), py::none(), py::none()); }

// The span of one column over the trials whose values are all finite, or hi - lo of the limits.
py::object span(const rt::Module& M, py::handle lim, py::handle values, py::handle finite_rows) {
  if (!rt::is_none(lim)) return lim[py::int_(1)] - lim[py::int_(0)];
  py::object np = M.g("np");
  py::object v = py::reinterpret_borrow<py::object>(values)[finite_rows];
  return np.attr("max")(v) - np.attr("min")(v);
}

// The trials as rows (score, nllms, on the front), sorted by nllms, and the trial number of each
// row. The front is taken with both objectives turned greater-is-better: the score by `sign`, the
// number of models negated.
struct SortedTrials {
  py::object table;
  py::object number;
};
SortedTrials sort_trials(const rt::Module& M, py::handle OrderedDict, py::handle score, py::handle nllms,
                         py::handle sign) {
  py::object np = M.g("np");
  py::object hpo_results =
      np.attr("vstack")(rt::list({np.attr("array")(score).attr("ravel")(), np.attr("array")(nllms).attr("ravel")()}))
          .attr("T");

  py::object direction = OrderedDict(py::arg("score") = sign, py::arg("nllms") = -1);
  py::list factors;
  for (py::handle name : rt::list({"score", "nllms"})) factors.append(direction.attr("get")(name, 1));
  py::object in_pareto_front = pareto_front(M, hpo_results * np.attr("array")(factors));

  py::object sort_idx = np.attr("argsort")(hpo_results[py::make_tuple(all_rows(), 1)]);
  py::object table = np.attr("hstack")(rt::list({hpo_results, in_pareto_front.attr("reshape")(-1, 1)}))[sort_idx];
  return {table, np.attr("arange")(py::len(score))[sort_idx]};
}

// The trials off the front as faint points, the front as larger points joined by a line.
void draw_trials(py::handle plt, py::handle table, py::handle flag, py::handle figsize) {
  py::object other = ~py::reinterpret_borrow<py::object>(flag);
  plt.attr("figure")(py::arg("figsize") = figsize);
  plt.attr("scatter")(table[py::make_tuple(other, 0)], table[py::make_tuple(other, 1)], py::arg("color") = "blue",
                      py::arg("alpha") = 0.5);
  plt.attr("scatter")(table[py::make_tuple(flag, 0)], table[py::make_tuple(flag, 1)], py::arg("color") = "blue",
                      py::arg("s") = 50);
  plt.attr("plot")(table[py::make_tuple(flag, 0)], table[py::make_tuple(flag, 1)], py::arg("color") = "blue",
                   py::arg("linewidth") = 1);
}

// Whether front point i lies near an earlier front point: within 0.08 of the spans, summed over
// both axes.
bool crowded(py::handle np, py::handle locations, py::ssize_t i, py::handle spans) {
  py::object here = locations[py::int_(i)];
  py::object before = locations[py::slice(py::none(), py::int_(i), py::none())];
  py::object dist = (np.attr("abs")(here - before) / np.attr("hstack")(spans)).attr("sum")(py::arg("axis") = 1);
  return rt::truthy(np.attr("sum")(dist.attr("__lt__")(0.08)).attr("__gt__")(0));
}

// Each front point labelled with its trial number, just above and right of the point. With
// plot_arrow, a label that would crowd an earlier one is moved a random distance aside (against
// the better score) and up, with an arrow back to its point.
void label_front(const rt::Module& M, py::handle plt, const SortedTrials& trials, py::handle flag, py::handle xlim,
                 py::handle ylim, py::handle plot_arrow_arg, py::handle sign) {
  py::object np = M.g("np");
  py::object two = py::slice(py::none(), py::int_(2), py::none());
  py::object idx_list = np.attr("where")(flag)[py::int_(0)];
  py::object locations = trials.table[py::make_tuple(idx_list, two)];
  bool plot_arrow = rt::truthy(plot_arrow_arg);
  py::ssize_t n_front = py::len(idx_list);

  // The spans place the front labels. Trials with a non-finite objective are drawn nowhere and
  // take no part in them; without a finite trial there is no front and nothing to label.
  py::object xrange = py::none(), yrange = py::none();
  if (n_front > 0) {
    py::object finite_rows =
        np.attr("isfinite")(trials.table[py::make_tuple(all_rows(), two)]).attr("all")(py::arg("axis") = 1);
    xrange = span(M, xlim, trials.table[py::make_tuple(all_rows(), 0)], finite_rows);
    yrange = span(M, ylim, trials.table[py::make_tuple(all_rows(), 1)], finite_rows);
  }
  py::list spans = rt::list({xrange, yrange});
  for (py::ssize_t i = 0; i < n_front; ++i) {
    py::str text(trials.number[idx_list[py::int_(i)]]);
    py::object x = locations[py::make_tuple(i, 0)];
    py::object y = locations[py::make_tuple(i, 1)];
    py::object px = x + py::float_(0.005) * xrange;
    py::object py_ = y + py::float_(0.01) * yrange;
    if (i >= 1 && plot_arrow && crowded(np, locations, i, spans)) {
      py::object uniform = np.attr("random").attr("uniform");
      px = px + uniform(0.05, 0.2) * (-py::reinterpret_borrow<py::object>(sign)) * xrange;
      py_ = py_ + uniform(0.05, 0.2) * yrange;
      py::dict arrowprops;
      arrowprops["arrowstyle"] = "->";
      plt.attr("annotate")(text, py::arg("xy") = py::make_tuple(x, y), py::arg("xytext") = py::make_tuple(px, py_),
                           py::arg("xycoords") = "data", py::arg("color") = "red", py::arg("arrowprops") = arrowprops,
                           py::arg("fontsize") = 16);
      continue;
    }
    plt.attr("annotate")(text, py::arg("xy") = py::make_tuple(px, py_), py::arg("xycoords") = "data",
                         py::arg("color") = "red", py::arg("fontsize") = 16);
  }
}

}  // namespace

void define_pareto(const rt::Module& M) {
  py::object figsize = py::make_tuple(6, 4);
  rt::def(
      M, "pareto_plot",
      {"score", "nllms", P("sign", py::int_(1)), PNone("xlim"), PNone("ylim"), P("plot_arrow", py::bool_(false)),
       P("figsize", figsize)},
      [M](py::object score, py::object nllms, py::object sign, py::object xlim, py::object ylim, py::object plot_arrow,
          py::object figsize) {
        py::object importlib = M.g("__import__")("importlib");
        py::object plt = importlib.attr("import_module")("matplotlib.pylab");
        py::object OrderedDict = importlib.attr("import_module")("collections").attr("OrderedDict");
        SortedTrials trials = sort_trials(M, OrderedDict, score, nllms, sign);
        py::object flag = trials.table[py::make_tuple(all_rows(), 2)].attr("astype")(M.g("bool"));
        draw_trials(plt, trials.table, flag, figsize);
        label_front(M, plt, trials, flag, xlim, ylim, plot_arrow, sign);
        plt.attr("xlabel")("Score");
        plt.attr("ylabel")("#LLMs");
        plt.attr("xlim")(xlim);
        plt.attr("ylim")(ylim);
        plt.attr("title")("Bi-objective Pareto Plot");
        plt.attr("show")();
      },
      PARETO_DOC);
}

}  // namespace tune
