// Module body of tarvex.workflow.scout_api: the exploration front end over a data set object.
//
//   ScoutAPI    keeps two frames of the active data (column names and shortened names) and the
//               feature-type map; each call builds an exploration request and hands it to ScoutGraph.
//   ScoutGraph  static drawing functions: one chart dispatcher of tarvex.data.scout per request.
#include "rt.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

// Cast every column of `frame` that converts to numpy's 32-bit floats, position by position (the
// shortened names may repeat, so columns are never addressed by name). A column whose values do
// not convert (text, mixed objects, dates, integers beyond the float range) keeps its values and
// type; any other error propagates.
void cast_columns_float32(const rt::Module& M, py::object frame) {
  py::ssize_t ncols = py::len(frame.attr("columns"));
  py::object all_rows = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
  for (py::ssize_t i = 0; i < ncols; ++i) {
    py::object col = frame.attr("iloc")[py::make_tuple(all_rows, py::int_(i))];
    py::object converted;
    try {
      converted = col.attr("astype")(M.g("np").attr("float32"));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError) && !e.matches(PyExc_OverflowError)) throw;
      continue;
    }
    frame.attr("isetitem")(py::int_(i), converted);
  }
}

// The column names of the active data: active features, then the target.
py::object column_names(py::handle ds) {
  py::object active = ds.attr("active_feature");
  py::list target;
  target.append(ds.attr("target_feature"));
  return active + target;
}

// scout's argument test: exactly the built-in type (no subclass) or None.
void check_exact(py::handle value, PyTypeObject* type, const char* name, const char* expected) {
  if (value.ptr() == Py_None || Py_TYPE(value.ptr()) == type) return;
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name, expected,
               Py_TYPE(value.ptr())->tp_name);
  throw py::error_already_set();
}

}  // namespace

TX_MODULE(scout_api, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.from_import("data.scout", {{"UnivariatePlot", nullptr}, {"BivariatePlot", nullptr}, {"MultivariatePlot", nullptr}},
                2);
  M.import_("pandas", "pd");
  M.import_("numpy", "np");

  // ---------------------------------------------------------------------------------------------
  // ScoutAPI
  {
    rt::Class c(M, "ScoutAPI");

    c.def("__init__", {"self", PNone("DataSet")}, [M](rt::Args& a) -> py::object {
      py::object self = a.self();
      py::object ds = a["DataSet"];
      py::setattr(self, "DataSet", ds);

      // Read in the order of `pd.DataFrame(ds.active_all_data, columns=ds.active_feature + [ds.target_feature])`.
      py::object DataFrame = M.g("pd").attr("DataFrame");
      py::object values = ds.attr("active_all_data");
      py::object columns = column_names(ds);
      py::object data = DataFrame(values, py::arg("columns") = columns);
      cast_columns_float32(M, data);

      py::list short_names;
      for (py::handle name : column_names(ds)) short_names.append(ds.attr("truncated_columns_dict_10")[name]);

      DataFrame = M.g("pd").attr("DataFrame");
      values = ds.attr("active_all_data");
      py::object trunc_data = DataFrame(values, py::arg("columns") = short_names);
      cast_columns_float32(M, trunc_data);

      py::setattr(self, "data", data);
      py::setattr(self, "meta", ds.attr("meta_info"));
      py::setattr(self, "trunc_data", trunc_data);
      return py::none();
    });

    c.def("scout",
          {"self", PNone("show"), PNone("uni_feature"), PNone("bi_features"),
           P("multi_type", py::str("correlation_heatmap")), P("figsize", py::make_tuple(6, 6))},
          [](rt::Args& a) -> py::object {
            py::object show = a["show"];
            check_exact(show, &PyUnicode_Type, "show", "str");
            check_exact(a["uni_feature"], &PyUnicode_Type, "uni_feature", "str");
            check_exact(a["bi_features"], &PyList_Type, "bi_features", "list");
            check_exact(a["multi_type"], &PyUnicode_Type, "multi_type", "str");
            py::object self = a.self();
            py::object figsize = a["figsize"];
            if (rt::eq(show, py::str("univariate"))) {
              self.attr("univariate_plot")(a["uni_feature"], py::arg("figsize") = figsize);
            } else if (rt::eq(show, py::str("bivariate"))) {
              py::object bi = a["bi_features"];
              py::object f0 = bi[py::int_(0)];
              py::object f1 = bi[py::int_(1)];
              self.attr("bivariate_plot")(f0, f1, py::arg("figsize") = figsize);
            } else if (rt::eq(show, py::str("multivariate"))) {
              self.attr("multivariate_plot")(a["multi_type"], py::arg("figsize") = figsize);
            }
            return py::none();
          });

    c.def("univariate_plot", {"self", "feature_0", P("figsize", py::make_tuple(6, 6))},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::dict scout_result;
            scout_result["key"] = py::str("univariate");
            scout_result["feature_0"] = a["feature_0"];
            scout_result["data"] = self.attr("data");
            scout_result["meta"] = self.attr("meta");
            M.g("ScoutGraph").attr("plot_univariate")(scout_result, py::arg("figsize") = a["figsize"]);
            return py::none();
          });

    c.def("bivariate_plot", {"self", "feature_0", "feature_1", P("figsize", py::make_tuple(6, 6))},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::dict scout_result;
            scout_result["key"] = py::str("bivariate");
            scout_result["feature_0"] = a["feature_0"];
            scout_result["feature_1"] = a["feature_1"];
            scout_result["data"] = self.attr("data");
            scout_result["meta"] = self.attr("meta");
            M.g("ScoutGraph").attr("plot_bivariate")(scout_result, py::arg("figsize") = a["figsize"]);
            return py::none();
          });

    c.def("multivariate_plot", {"self", "multi_type", P("figsize", py::make_tuple(6, 6))},
          [M](rt::Args& a) -> py::object {
            py::object self = a.self();
            py::object multi_type = a["multi_type"];
            if (rt::eq(multi_type, py::str("correlation_heatmap"))) {
              multi_type = py::str("Correlation Heatmap");
            } else if (rt::eq(multi_type, py::str("correlation_graph"))) {
              multi_type = py::str("Correlation Graph");
            }
            py::dict scout_result;
            scout_result["key"] = py::str("multivariate");
            scout_result["multi_type"] = multi_type;
            scout_result["trunc_data"] = self.attr("trunc_data");
            scout_result["data"] = self.attr("data");
            scout_result["meta"] = self.attr("meta");
            M.g("ScoutGraph").attr("plot_multivariate")(scout_result, py::arg("figsize") = a["figsize"]);
            return py::none();
          });

    c.finish();
  }

  // ---------------------------------------------------------------------------------------------
  // ScoutGraph
  {
    rt::Class c(M, "ScoutGraph");

    c.def_static("plot_univariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
                 [M](rt::Args& a) -> py::object {
                   py::object r = a["scout_result"];
                   py::object cls = M.g("UnivariatePlot");
                   py::object data = r[py::str("data")];
                   py::object meta = r[py::str("meta")];
                   py::object chart = cls(data, meta);
                   py::list selected;
                   selected.append(r[py::str("feature_0")]);
                   chart.attr("plot")(selected, py::arg("figsize") = a["figsize"]);
                   return py::none();
                 });

    c.def_static("plot_bivariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
                 [M](rt::Args& a) -> py::object {
                   py::object r = a["scout_result"];
                   py::object cls = M.g("BivariatePlot");
                   py::object data = r[py::str("data")];
                   py::object meta = r[py::str("meta")];
                   py::object chart = cls(data, meta);
                   py::list selected;
                   selected.append(r[py::str("feature_0")]);
                   selected.append(r[py::str("feature_1")]);
                   chart.attr("plot")(selected, py::arg("figsize") = a["figsize"]);
                   return py::none();
                 });

    c.def_static("plot_multivariate", {"scout_result", P("figsize", py::make_tuple(6, 6))},
                 [M](rt::Args& a) -> py::object {
                   py::object r = a["scout_result"];
                   py::object chart = M.g("MultivariatePlot")(r[py::str("trunc_data")]);
                   chart.attr("plot")(py::arg("plot_type") = r[py::str("multi_type")], py::arg("figsize") = a["figsize"]);
                   return py::none();
                 });

    c.finish();
  }
}
