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

static const char* PARETO_DOC =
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
  if (k == 2) {
    // Two objectives: the same front by sorting (src/native/pareto.hpp), O(n log n), over the
    // trials whose values are all finite; the others are not on it.
    py::gil_scoped_release nogil;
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
    return std::move(front);
  }
  {
    py::gil_scoped_release nogil;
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
  return std::move(front);
}

// The span of one column over the trials whose values are all finite, or hi - lo of the limits.
static py::object span(const rt::Module& M, py::handle lim, py::handle values, py::handle finite_rows) {
  if (!rt::is_none(lim)) return lim[py::int_(1)] - lim[py::int_(0)];
  py::object np = M.g("np");
  py::object v = py::reinterpret_borrow<py::object>(values)[finite_rows];
  return np.attr("max")(v) - np.attr("min")(v);
}

void define_pareto(const rt::Module& M) {
  py::object figsize = py::make_tuple(6, 4);
  rt::def(
      M, "pareto_plot",
      {"score", "nllms", P("sign", py::int_(1)), PNone("xlim"), PNone("ylim"), P("plot_arrow", py::bool_(false)),
       P("figsize", figsize)},
      [M](rt::Args& a) -> py::object {
        py::object importlib = M.g("__import__")("importlib");
        py::object plt = importlib.attr("import_module")("matplotlib.pylab");
        py::object OrderedDict = importlib.attr("import_module")("collections").attr("OrderedDict");
        py::object np = M.g("np");
        py::object all = py::slice(py::none(), py::none(), py::none());
        py::object sign = a["sign"];

        py::list rows;
        rows.append(np.attr("array")(a["score"]).attr("ravel")());
        rows.append(np.attr("array")(a["nllms"]).attr("ravel")());
        py::object hpo_results = np.attr("vstack")(rows).attr("T");

        py::object direction = OrderedDict(py::arg("score") = sign, py::arg("nllms") = -1);
        py::list metric_names;
        metric_names.append("score");
        metric_names.append("nllms");
        py::list factors;
        for (py::handle name : metric_names) factors.append(direction.attr("get")(name, 1));
        py::object mask = np.attr("array")(factors);
        py::object data = hpo_results * mask;
        py::object in_pareto_front = pareto_front(M, data);

        py::object sort_idx = np.attr("argsort")(hpo_results[py::make_tuple(all, 1)]);
        py::list parts;
        parts.append(hpo_results);
        parts.append(in_pareto_front.attr("reshape")(-1, 1));
        hpo_results = np.attr("hstack")(parts)[sort_idx];
        py::object sorted_index = np.attr("arange")(py::len(a["score"]))[sort_idx];

        py::object flag = hpo_results[py::make_tuple(all, 2)].attr("astype")(M.g("bool"));
        py::object other = ~flag;
        plt.attr("figure")(py::arg("figsize") = a["figsize"]);
        plt.attr("scatter")(hpo_results[py::make_tuple(other, 0)], hpo_results[py::make_tuple(other, 1)],
                            py::arg("color") = "blue", py::arg("alpha") = 0.5);
        plt.attr("scatter")(hpo_results[py::make_tuple(flag, 0)], hpo_results[py::make_tuple(flag, 1)],
                            py::arg("color") = "blue", py::arg("s") = 50);
        plt.attr("plot")(hpo_results[py::make_tuple(flag, 0)], hpo_results[py::make_tuple(flag, 1)],
                         py::arg("color") = "blue", py::arg("linewidth") = 1);

        py::object two = py::slice(py::none(), py::int_(2), py::none());
        py::object idx_list = np.attr("where")(flag)[py::int_(0)];
        py::object locations = hpo_results[py::make_tuple(idx_list, two)];
        bool plot_arrow = rt::truthy(a["plot_arrow"]);
        py::ssize_t n_front = py::len(idx_list);

        // The spans place the front labels. Trials with a non-finite objective are drawn nowhere and
        // take no part in them; without a finite trial there is no front and nothing to label.
        py::object xrange = py::none(), yrange = py::none();
        if (n_front > 0) {
          py::object finite_rows = np.attr("isfinite")(hpo_results[py::make_tuple(all, two)]).attr("all")(
              py::arg("axis") = 1);
          xrange = span(M, a["xlim"], hpo_results[py::make_tuple(all, 0)], finite_rows);
          yrange = span(M, a["ylim"], hpo_results[py::make_tuple(all, 1)], finite_rows);
        }
        py::list spans;
        spans.append(xrange);
        spans.append(yrange);
        for (py::ssize_t i = 0; i < n_front; ++i) {
          py::object idx = idx_list[py::int_(i)];
          py::str text(sorted_index[idx]);
          py::object x = locations[py::make_tuple(i, 0)];
          py::object y = locations[py::make_tuple(i, 1)];
          py::object px = x + py::float_(0.005) * xrange;
          py::object py_ = y + py::float_(0.01) * yrange;
          if (i >= 1 && plot_arrow) {
            py::object here = locations[py::int_(i)];
            py::object before = locations[py::slice(py::none(), py::int_(i), py::none())];
            py::object dist = (np.attr("abs")(here - before) / np.attr("hstack")(spans)).attr("sum")(py::arg("axis") = 1);
            if (rt::truthy(np.attr("sum")(dist.attr("__lt__")(0.08)).attr("__gt__")(0))) {
              py::object uniform = np.attr("random").attr("uniform");
              px = px + uniform(0.05, 0.2) * (-sign) * xrange;
              py_ = py_ + uniform(0.05, 0.2) * yrange;
              py::dict arrowprops;
              arrowprops["arrowstyle"] = "->";
              plt.attr("annotate")(text, py::arg("xy") = py::make_tuple(x, y), py::arg("xytext") = py::make_tuple(px, py_),
                                   py::arg("xycoords") = "data", py::arg("color") = "red",
                                   py::arg("arrowprops") = arrowprops, py::arg("fontsize") = 16);
              continue;
            }
          }
          plt.attr("annotate")(text, py::arg("xy") = py::make_tuple(px, py_), py::arg("xycoords") = "data",
                               py::arg("color") = "red", py::arg("fontsize") = 16);
        }

        plt.attr("xlabel")("Score");
        plt.attr("ylabel")("#LLMs");
        plt.attr("xlim")(a["xlim"]);
        plt.attr("ylim")(a["ylim"]);
        plt.attr("title")("Bi-objective Pareto Plot");
        plt.attr("show")();
        return py::none();
      },
      PARETO_DOC);
}

}  // namespace tune
