// tarvex.explainer.depplot: one- and two-feature partial dependence of a fitted estimator.
//
// DepPlot turns feature names into column positions, hands its settings to scikit-learn's
// partial_dependence and draws the averaged dependence of the first output: a line chart for one
// feature, a heat map with a colour bar for a pair.
#include "rt.hpp"

#include <string>

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

// The grid of each requested feature. scikit-learn names it "grid_values"; releases before 1.3
// called it "values".
py::object grids_of(const py::object& pdp) {
  if (py::bool_(pdp.attr("__contains__")("grid_values"))) return pdp["grid_values"];
  return pdp["values"];
}

// The data handed to partial_dependence. Integer columns are computed on a float copy: the grid
// of an integer column holds fractional points, and some scikit-learn releases evaluate them
// truncated to the column's integer type while the chart plots the fractional grid. Data without
// integer columns is passed as it is.
py::object float_data(const rt::Module& M, const py::object& x) {
  py::object np = M.g("np");
  if (rt::isinstance(x, np.attr("ndarray"))) {
    std::string k = py::str(x.attr("dtype").attr("kind"));
    if (k == "i" || k == "u") return x.attr("astype")(np.attr("float64"));
    return x;
  }
  if (!py::hasattr(x, "dtypes") || !py::hasattr(x, "columns") || !py::hasattr(x, "astype")) return x;
  py::object dtypes = x.attr("dtypes");
  if (!py::hasattr(dtypes, "items")) return x;
  py::dict cast;
  for (py::handle item : dtypes.attr("items")()) {
    py::tuple t = py::reinterpret_borrow<py::tuple>(item);
    py::object dt = t[1];
    if (!rt::isinstance(dt, np.attr("dtype"))) continue;  // pandas extension types stay as they are
    std::string k = py::str(dt.attr("kind"));
    if (k == "i" || k == "u") cast[t[0]] = np.attr("float64");
  }
  if (py::len(cast) == 0) return x;
  return x.attr("astype")(cast);
}

// First position in feature_names whose entry equals the name (numpy's IndexError when none does).
py::object column_of(const rt::Module& M, const py::object& self, const py::object& name) {
  py::object np = M.g("np");
  py::object where = np.attr("where")(rt::op_eq(self.attr("feature_names"), name));
  return where[py::int_(0)][py::int_(0)];
}

py::object compute(const rt::Module& M, const py::object& self, const py::list& features) {
  return M.g("partial_dependence")(self.attr("estimator"), **rt::kw({{"features", features},
                                                                     {"X", float_data(M, self.attr("x"))},
                                                                     {"percentiles", self.attr("percentiles")},
                                                                     {"grid_resolution", self.attr("grid")},
                                                                     {"kind", self.attr("kind")}}));
}

// One feature: a line of the averaged prediction along the feature's grid.
void show_one(py::handle plt, py::handle self, py::object name0, py::handle name1, py::handle id0, py::handle figsize) {
  if (rt::is_none(name0)) name0 = self.attr("feature_names")[id0];
  py::object pdp = self.attr("explain")(name0, name1);
  if (!py::bool_(pdp.attr("__contains__")("average")))
    rt::raise_value_error(
        rt::format("the chart draws the averaged dependence, which kind {!r} does not compute; "
                   "use kind 'average' or 'both'",
                   self.attr("kind")));
  plt.attr("figure")(py::arg("figsize") = figsize);
  plt.attr("plot")(grids_of(pdp)[py::int_(0)].attr("tolist")(), pdp["average"][py::int_(0)].attr("tolist")());
  plt.attr("title")("Partial Dependence Plot", py::arg("fontsize") = 15);
  plt.attr("xlabel")(name0, py::arg("fontsize") = 12);
  plt.attr("show")();
}

// The heat map of a pair: the joint averaged prediction `z` over the grids g0 (across) and g1 (up),
// with a colour bar whose precision follows the range of `z`.
void draw_heat_map(const rt::Module& M, py::handle np, py::handle plt, py::handle z, py::handle g0, py::handle g1,
                   py::handle range, py::handle name0, py::handle name1, py::handle figsize) {
  plt.attr("figure")(py::arg("figsize") = figsize);
  // imshow runs the first index down from the top: swap the indexes so feature 0 runs across,
  // and flip the rows so feature 1's lowest value sits at the bottom.
  py::object image = np.attr("flipud")(z.attr("T"));
  py::list extent;
  extent.append(g0.attr("min")(py::arg("axis") = 0));
  extent.append(g0.attr("max")(py::arg("axis") = 0));
  extent.append(g1.attr("min")(py::arg("axis") = 0));
  extent.append(g1.attr("max")(py::arg("axis") = 0));
  plt.attr("imshow")(image, **rt::kw({{"interpolation", "nearest"}, {"aspect", "auto"}, {"extent", extent}}));

  py::object precision = M.g("int")(-np.attr("log10")(range)) + py::int_(2);
  precision = M.g("max")(precision, py::int_(0));
  py::str fmt = py::str("%0.") + py::str(precision) + py::str("f");
  plt.attr("colorbar")(**rt::kw({{"orientation", "vertical"}, {"format", fmt}, {"use_gridspec", true}}));
  plt.attr("title")("Partial Dependence Plot", py::arg("fontsize") = 15);
  plt.attr("xlabel")(name0, py::arg("fontsize") = 12);
  plt.attr("ylabel")(name1, py::arg("fontsize") = 12);
  plt.attr("tight_layout")();
  plt.attr("show")();
}

// A pair: a heat map of the joint averaged prediction over the two grids. A pair that names one
// feature twice, a dependence that is not finite or one without any variation is reported and not
// drawn.
void show_pair(const rt::Module& M, py::handle np, py::handle plt, py::handle self, py::object name0, py::object name1,
               py::handle id0, py::handle id1, py::handle figsize) {
  if (rt::eq(name0, name1) && rt::eq(id0, id1)) {
    rt::print("Two feature names should be different");
    return;
  }
  if (rt::is_none(name0)) name0 = self.attr("feature_names")[id0];
  if (rt::is_none(name1)) name1 = self.attr("feature_names")[id1];
  // A name and a position (or two positions holding one name) may still name one feature.
  if (rt::eq(name0, name1)) {
    rt::print("Two feature names should be different");
    return;
  }
  if (!rt::eq(self.attr("kind"), py::str("average")))
    rt::raise_value_error(
        rt::format("the two-feature chart needs kind 'average', but this DepPlot has kind {!r}", self.attr("kind")));

  py::object pdp = self.attr("explain")(name0, name1);
  py::object z = pdp["average"][py::int_(0)];
  py::object grids = grids_of(pdp);
  py::object g0 = grids[py::int_(0)];
  py::object g1 = grids[py::int_(1)];

  if (!rt::truthy(np.attr("all")(np.attr("isfinite")(z)))) {
    rt::print("The partial dependence of this pair is not finite and cannot be drawn");
    return;
  }
  py::object range = np.attr("max")(z) - np.attr("min")(z);
  if (rt::eq(range, py::int_(0))) {
    rt::print("No this interaction effect");
    return;
  }
  draw_heat_map(M, np, plt, z, g0, g1, range, name0, name1, figsize);
}

void define_init_and_fit(const rt::Module& M, rt::Class& c, py::object default_percentiles) {
  c.def("__init__",
        {"self", "estimator", PNone("feature_names"), P("percentiles", default_percentiles), P("grid", py::int_(20)),
         P("kind", py::str("average"))},
        [M](py::object self, py::object estimator, py::object feature_names, py::object percentiles, py::object grid,
            py::object kind) {
          py::setattr(self, "estimator", estimator);
          py::object names = feature_names;
          if (rt::isinstance(names, M.g("list"))) names = M.g("np").attr("array")(names);
          py::setattr(self, "feature_names", names);
          py::setattr(self, "percentiles", percentiles);
          py::setattr(self, "grid", grid);
          py::setattr(self, "kind", kind);
        });

  // Without names, the features are called X0, X1, ... after the columns of x.
  c.def("fit", {"self", "x"}, [M](py::object self, py::object x) {
    py::setattr(self, "x", x);
    if (rt::is_none(self.attr("feature_names"))) {
      py::object p = x.attr("shape")[py::int_(1)];
      py::list names;
      for (py::handle i : M.g("range")(p)) names.append(py::str("X") + py::str(i));
      py::setattr(self, "feature_names", M.g("np").attr("array")(names));
    }
  });
}

// The partial dependence of one feature, or of a pair of different features (kind "average" only);
// None for a pair that cannot be computed.
void define_explain(const rt::Module& M, rt::Class& c) {
  c.def("explain", {"self", "feature_name0", PNone("feature_name1")},
        [M](py::object self, py::object feature_name0, py::object feature_name1) -> py::object {
          py::list features;
          if (rt::eq(self.attr("kind"), py::str("average"))) {
            if (rt::is_none(feature_name1)) {
              features.append(column_of(M, self, feature_name0));
              return compute(M, self, features);
            }
            if (rt::eq(feature_name0, feature_name1)) return py::none();
            features.append(column_of(M, self, feature_name0));
            features.append(column_of(M, self, feature_name1));
            return compute(M, self, features);
          }
          if (!rt::is_none(feature_name1)) return py::none();
          features.append(column_of(M, self, feature_name0));
          return compute(M, self, features);
        });
}

// Each feature is given by name or by position; the name wins when both are given.
void define_show(const rt::Module& M, rt::Class& c, py::object default_figsize) {
  c.def("show",
        {"self", PNone("feature_name0"), PNone("feature_name1"), PNone("feature_id0"), PNone("feature_id1"),
         P("figsize", default_figsize)},
        [M](py::object self, py::object feature_name0, py::object feature_name1, py::object feature_id0,
            py::object feature_id1, py::object figsize) {
          if (rt::is_none(feature_name0) && rt::is_none(feature_id0))
            rt::raise_value_error("show needs the first feature: give feature_name0 or feature_id0");
          py::object np = M.g("np");
          py::object plt = M.g("plt");
          if (rt::is_none(feature_name1) && rt::is_none(feature_id1))
            show_one(plt, self, feature_name0, feature_name1, feature_id0, figsize);
          else
            show_pair(M, np, plt, self, feature_name0, feature_name1, feature_id0, feature_id1, figsize);
        });
}

}  // namespace

TX_MODULE(depplot, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.import_("numpy", "np");
  M.from_import("sklearn.inspection", {{"partial_dependence", nullptr}});
  M.from_import("matplotlib", {{"pyplot", "plt"}});

  py::object percentiles = py::make_tuple(0, 1);
  py::object figsize = py::make_tuple(8, 6);

  rt::Class c(M, "DepPlot");
  define_init_and_fit(M, c, percentiles);
  define_explain(M, c);
  define_show(M, c, figsize);
  c.finish();
}
