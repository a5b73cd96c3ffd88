// ScoutAPI: keeps two frames of the active data (column names and shortened names) and the
// feature-type map; each call builds an exploration request and hands it to ScoutGraph.
#include "scout_api.hpp"

namespace scout_api {
namespace {

using rt::P;
using rt::PNone;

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

// The exploration request of one ScoutAPI call: the key, the request's own fields, then the data.
py::dict request(py::handle self, const char* key, std::initializer_list<rt::KwItem> fields) {
  py::dict r;
  r["key"] = py::str(key);
  for (const rt::KwItem& f : fields) r[f.first] = f.second.object();
  r["data"] = self.attr("data");
  r["meta"] = self.attr("meta");
  return r;
}

// ScoutAPI keeps two frames of the active data, one under the column names and one under the
// shortened names.
void define_scout_api_init(const rt::Module& M, rt::Class& c) {
  // The frames are built in the order of `pd.DataFrame(ds.active_all_data, columns=ds.active_feature +
  // [ds.target_feature])`, then of the same with the shortened names.
  c.def("__init__", {"self", PNone("DataSet")}, [M](py::object self, py::object DataSet) {
    py::setattr(self, "DataSet", DataSet);

    py::object DataFrame = M.g("pd").attr("DataFrame");
    py::object values = DataSet.attr("active_all_data");
    py::object columns = column_names(DataSet);
    py::object data = DataFrame(values, py::arg("columns") = columns);
    cast_columns_float32(M, data);

    py::list short_names;
    for (py::handle name : column_names(DataSet)) short_names.append(DataSet.attr("truncated_columns_dict_10")[name]);
    DataFrame = M.g("pd").attr("DataFrame");
    values = DataSet.attr("active_all_data");
    py::object trunc_data = DataFrame(values, py::arg("columns") = short_names);
    cast_columns_float32(M, trunc_data);

    py::setattr(self, "data", data);
    py::setattr(self, "meta", DataSet.attr("meta_info"));
    py::setattr(self, "trunc_data", trunc_data);
  });
}

// scout: one of the three charts by the name `show`, after the arguments' exact types are checked.
void define_scout(rt::Class& c) {
  c.def("scout",
        {"self", PNone("show"), PNone("uni_feature"), PNone("bi_features"),
         P("multi_type", py::str("correlation_heatmap")), P("figsize", py::make_tuple(6, 6))},
        [](py::object self, py::object show, py::object uni_feature, py::object bi_features, py::object multi_type,
           py::object figsize) {
          check_exact(show, &PyUnicode_Type, "show", "str");
          check_exact(uni_feature, &PyUnicode_Type, "uni_feature", "str");
          check_exact(bi_features, &PyList_Type, "bi_features", "list");
          check_exact(multi_type, &PyUnicode_Type, "multi_type", "str");
          if (rt::eq(show, py::str("univariate"))) {
            self.attr("univariate_plot")(uni_feature, py::arg("figsize") = figsize);
          } else if (rt::eq(show, py::str("bivariate"))) {
            py::object f0 = bi_features[py::int_(0)];
            py::object f1 = bi_features[py::int_(1)];
            self.attr("bivariate_plot")(f0, f1, py::arg("figsize") = figsize);
          } else if (rt::eq(show, py::str("multivariate"))) {
            self.attr("multivariate_plot")(multi_type, py::arg("figsize") = figsize);
          }
        });
}

// One exploration request per call, drawn by ScoutGraph.
void define_requests(const rt::Module& M, rt::Class& c) {
  c.def("univariate_plot", {"self", "feature_0", P("figsize", py::make_tuple(6, 6))},
        [M](py::object self, py::object feature_0, py::object figsize) {
          py::dict r = request(self, "univariate", {{"feature_0", feature_0}});
          M.g("ScoutGraph").attr("plot_univariate")(r, py::arg("figsize") = figsize);
        });

  c.def("bivariate_plot", {"self", "feature_0", "feature_1", P("figsize", py::make_tuple(6, 6))},
        [M](py::object self, py::object feature_0, py::object feature_1, py::object figsize) {
          py::dict r = request(self, "bivariate", {{"feature_0", feature_0}, {"feature_1", feature_1}});
          M.g("ScoutGraph").attr("plot_bivariate")(r, py::arg("figsize") = figsize);
        });

  // The two correlation charts are also asked for by their snake-case names.
  c.def("multivariate_plot", {"self", "multi_type", P("figsize", py::make_tuple(6, 6))},
        [M](py::object self, py::object multi_type, py::object figsize) {
          py::object chart = multi_type;
          if (rt::eq(chart, py::str("correlation_heatmap"))) {
            chart = py::str("Correlation Heatmap");
          } else if (rt::eq(chart, py::str("correlation_graph"))) {
            chart = py::str("Correlation Graph");
          }
          py::dict r = request(self, "multivariate", {{"multi_type", chart}, {"trunc_data", self.attr("trunc_data")}});
          M.g("ScoutGraph").attr("plot_multivariate")(r, py::arg("figsize") = figsize);
        });
}

}  // namespace

void define_scout_api(const rt::Module& M) {
  rt::Class c(M, "ScoutAPI");
  define_scout_api_init(M, c);
  define_scout(c);
  define_requests(M, c);
  c.finish();
}

}  // namespace scout_api
