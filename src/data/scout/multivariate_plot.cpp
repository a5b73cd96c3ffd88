// MultivariatePlot: one of the two correlation charts, by name, over the frame made numeric.
#include "charts.hpp"

namespace scout {
using rt::P;
using rt::PNone;

namespace {

// The values of a column with every missing entry given as its text (missing entries kept), for
// the ordinal encoder, which refuses columns that mix numbers and text.
py::object as_text(const rt::Module& M, py::object values) {
  py::object np = M.g("np");
  py::object flat = np.attr("asarray")(values, py::arg("dtype") = M.g("object")).attr("ravel")();
  py::object missing = np.attr("asarray")(M.g("pd").attr("isna")(flat), py::arg("dtype") = M.g("bool"));
  py::object out = flat.attr("copy")();
  py::ssize_t n = py::len(flat);
  for (py::ssize_t i = 0; i < n; ++i) {
    py::int_ k(i);
    if (!rt::truthy(missing[k])) out[k] = py::str(flat[k]);
  }
  return out.attr("reshape")(-1, 1);
}

// Ordinal codes of the distinct values of a column that does not cast to numbers.
py::object ordinal_codes(const rt::Module& M, py::object values) {
  py::object np = M.g("np");
  // Every kind of missing value (None, NaT, pd.NA) becomes NaN, which the encoder leaves missing;
  // None would otherwise be encoded as one more category and enter the correlations.
  if (rt::eq(values.attr("dtype").attr("kind"), py::str("O"))) {
    py::object missing = np.attr("asarray")(M.g("pd").attr("isna")(values), py::arg("dtype") = M.g("bool"));
    if (rt::truthy(missing.attr("any")())) {
      values = values.attr("copy")();
      values[missing] = np.attr("nan");
    }
  }
  try {
    return M.g("OrdinalEncoder")().attr("fit_transform")(values);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    // Numbers mixed with text cannot be ordered as they are: order them by their text.
    return M.g("OrdinalEncoder")().attr("fit_transform")(as_text(M, values));
  }
}

// Column i of the multivariate frame as numbers: a cast to float where the values allow it,
// ordinal codes of the distinct values otherwise.
void make_numeric(const rt::Module& M, py::object frame, py::ssize_t i) {
  py::object column = frame.attr("iloc")[py::make_tuple(all_rows(), i)];
  try {
    frame.attr("isetitem")(i, column.attr("astype")(M.g("np").attr("float64")).attr("to_numpy")());
    return;
  } catch (py::error_already_set&) {
    // Not castable to numbers: encode it below.
  }
  py::object codes = ordinal_codes(M, column.attr("to_numpy")().attr("reshape")(-1, 1));
  frame.attr("isetitem")(i, codes[py::make_tuple(all_rows(), 0)]);
}

}  // namespace

void define_multivariate(const rt::Module& M, const ChartSizes& fs) {
  rt::Class c(M, "MultivariatePlot");
  // A deep copy of the frame with every column made numeric, and the two correlation charts over it.
  c.def("__init__", {"self", PNone("data")}, [M](py::object self, py::object data) {
    py::object data_ = M.g("copy").attr("deepcopy")(data);
    py::ssize_t ncols = data_.attr("shape")[py::int_(1)].cast<py::ssize_t>();
    for (py::ssize_t i = 0; i < ncols; ++i) make_numeric(M, data_, i);
    py::setattr(self, "data", data_);
    py::setattr(self, "heatmap", M.g("HeatmapPlot")(self.attr("data")));
    py::setattr(self, "graph", M.g("CorrelationGraphPlot")(self.attr("data")));
  });
  c.def("plot", {"self", "plot_type", P("figsize", fs.dispatch)},
        [](py::object self, py::object plot_type, py::object figsize) -> py::object {
          if (rt::eq(plot_type, py::str("Correlation Heatmap")))
            return self.attr("heatmap").attr("plot")(py::arg("figsize") = figsize);
          if (rt::eq(plot_type, py::str("Correlation Graph")))
            return self.attr("graph").attr("plot")(py::arg("figsize") = figsize);
          return py::none();
        });
  c.finish();
}

}  // namespace scout
