// _HisDensityPlot: the density histogram of one column with its kernel density curve.
#include "charts.hpp"

namespace scout {

namespace {

// The kernel density of the values into `model`; false when they have none: values that are all
// equal (SciPy may still fit a density to the rounding noise of their covariance and give a spike
// of 1e15 or more), or values that do not make numbers or a density.
bool fit_density(const rt::Module& M, py::handle x, py::object& model) {
  try {
    py::object xf = x.attr("astype")(M.g("float"));
    if (!greater(xf.attr("max")(), xf.attr("min")())) return false;
    model = M.g("gaussian_kde")(xf);
    return true;
  } catch (py::error_already_set&) {
    return false;
  }
}

}  // namespace

void define_density(const rt::Module& M, const ChartSizes& fs) {
  auto plot = [M](py::object self, py::object bins, py::object feature_name, py::object figsize) {
    py::object np = M.g("np");
    py::object plt = M.g("plt");
    py::object col = column_position(M, self, feature_name);
    // Missing values take no part in the density or the histogram.
    py::object x = column_values(self, col);
    x = x[np.attr("logical_not")(M.g("pd").attr("isna")(x))];
    py::object kdmodel;
    if (!fit_density(M, x, kdmodel))
      return M.g("display")(M.g("widgets").attr("HTML")("The data of this feature is unavailable"));
    py::object fig = new_figure(M, figsize);
    plt.attr("hist")(x, py::arg("bins") = bins, py::arg("density") = true);
    py::object lo = x.attr("min")();
    py::object hi = x.attr("max")();
    py::object tmp = np.attr("linspace")(lo, hi, 100);
    plt.attr("plot")(tmp, kdmodel(tmp), py::arg("color") = "red", py::arg("linestyle") = "dashed");
    finish_figure(M, feature_name);
    return fig;
  };
  define_one_column_chart(M, "_HisDensityPlot", fs, plot);
}

}  // namespace scout
