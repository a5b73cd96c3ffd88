// ScoutGraph: static drawing functions, one chart dispatcher of tarvex.data.scout per request.
#include "scout_api.hpp"

namespace scout_api {
namespace {

using rt::P;

// A one- or two-feature chart: the dispatcher class `cls` over the request's data and meta
// information, drawing the request's features.
void plot_features(const rt::Module& M, const char* cls, py::handle scout_result,
                   std::initializer_list<const char*> features, py::handle figsize) {
  // The dispatcher class is looked up by name through M on each call; cls is one of the names the
  // module imports from data.scout.
  py::object dispatcher = M.g(cls);
  // scout_result is read by string key, so any mapping with "data" and "meta" entries works, and a
  // missing key fails before any chart is built.
  py::object data = scout_result[py::str("data")];
  py::object meta = scout_result[py::str("meta")];
  py::object chart = dispatcher(data, meta);
  py::list selected;
  // Features are read in the order given, so the list handed to plot holds feature_0 first and has
  // one entry per requested name.
  for (const char* f : features) selected.append(scout_result[py::str(f)]);
  chart.attr("plot")(selected, py::arg("figsize") = figsize);
}

}  // namespace

// Each static method defaults figsize to the tuple (6, 6) and captures M by value, so it can look
// up its dispatcher when called.
void define_scout_graph(const rt::Module& M) {
  rt::Class c(M, "ScoutGraph");

  c.def_static("plot_univariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
               [M](py::object scout_result, py::object figsize) {
                 plot_features(M, "UnivariatePlot", scout_result, {"feature_0"}, figsize);
               });

  c.def_static("plot_bivariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
               [M](py::object scout_result, py::object figsize) {
                 plot_features(M, "BivariatePlot", scout_result, {"feature_0", "feature_1"}, figsize);
               });

  c.def_static("plot_multivariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
               [M](py::object scout_result, py::object figsize) {
                 // Unlike the other two methods, this chart is built from trunc_data alone, with
                 // no meta and no feature list.
                 py::object chart = M.g("MultivariatePlot")(scout_result[py::str("trunc_data")]);
                 // The kind of multivariate chart comes from the request's multi_type entry.
                 chart.attr("plot")(py::arg("plot_type") = scout_result[py::str("multi_type")],
                                    py::arg("figsize") = figsize);
               });

  c.finish();
}

}  // namespace scout_api
