// gaussian_kde's bandwidth and densities computed natively (see pyglue.hpp).
#include "pyglue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tx_native {
namespace glue {

namespace {

// The kernel of standard deviation `cho` over the density's values: SciPy's whitening factor,
// normalisation and per-value weight.
void set_kernel(Density& d, double cho) {
  d.cho = cho;
  d.scale = 1.0 / cho;
  d.norm = std::pow(2.0 * M_PI, -0.5) / cho;
  d.weight = 1.0 / static_cast<double>(d.values.n);
}

// Bandwidths of gaussian_kde for data of every length that the dot product orders of kde.hpp treat
// differently, compared with each order; then SciPy's whitening and sums with the native ones.
// Returns the first order that gives SciPy's numbers in every case, or DotOrder::count.
DotOrder probe_dot_order() {
  py::module_ np = py::module_::import("numpy");
  py::object gaussian_kde = py::module_::import("scipy.stats").attr("gaussian_kde");
  py::object rng = np.attr("random").attr("default_rng")(20240611);
  std::vector<bool> alive(static_cast<size_t>(DotOrder::count), true);
  // every residue of 32 below 64 and a few long ones; up to 10000 values, which OpenBLAS sums on
  // one thread whatever its thread count
  std::vector<size_t> sizes;
  for (size_t k = 2; k < 66; ++k) sizes.push_back(k);
  for (size_t k : {100, 129, 1000, 4099, 8192, 8193, 10000}) sizes.push_back(k);
  std::vector<py::object> kdes;
  for (size_t n : sizes) {
    py::array_t<double> x(rng.attr("normal")(3.7 * static_cast<double>(n), 1.0 + static_cast<double>(n % 7), n));
    py::object kde = gaussian_kde(x);
    py::array_t<double, py::array::c_style | py::array::forcecast> cho(kde.attr("cho_cov"));
    py::object cov_obj = py::getattr(kde, "_data_covariance", py::none());
    const double want_cho = cho.data()[0];
    const double want_factor = py::cast<double>(kde.attr("factor"));
    double want_cov = std::numeric_limits<double>::quiet_NaN();
    if (!cov_obj.is_none())
      want_cov = py::array_t<double, py::array::c_style | py::array::forcecast>(cov_obj).data()[0];
    Values v;
    v.data = x.data();
    v.type = DType::f64;
    v.n = n;
    v.stride = sizeof(double);
    for (size_t o = 0; o < alive.size(); ++o) {
      if (!alive[o]) continue;
      Bandwidth b = bandwidth(v, static_cast<DotOrder>(o));
      if (b.cho != want_cho || b.factor != want_factor || (!std::isnan(want_cov) && b.covariance != want_cov))
        alive[o] = false;
    }
    if (n == 33 || n == 1000) kdes.push_back(py::make_tuple(kde, x));
  }
  size_t chosen = alive.size();
  for (size_t o = 0; o < alive.size(); ++o)
    if (alive[o]) {
      chosen = o;
      break;
    }
  if (chosen == alive.size()) return DotOrder::count;
  // the whitening and the sums, at points inside and around the data
  for (const py::object& pair : kdes) {
    py::object kde = pair[py::int_(0)];
    py::array_t<double> x(pair[py::int_(1)]);
    Density d;
    d.keep = x;
    d.values.data = x.data();
    d.values.n = static_cast<size_t>(x.shape(0));
    set_kernel(d, bandwidth(d.values, static_cast<DotOrder>(chosen)).cho);
    const double lo = py::cast<double>(x.attr("min")()), hi = py::cast<double>(x.attr("max")());
    std::vector<double> pts = linspace(lo - 3.0 * (hi - lo), hi + 3.0 * (hi - lo), 29);
    py::array_t<double> at(static_cast<py::ssize_t>(pts.size()));
    std::copy(pts.begin(), pts.end(), at.mutable_data());
    py::array_t<double> want(kde(at));
    py::array_t<double> got = evaluate_density(d, pts.data(), pts.size(), static_cast<size_t>(-1));
    for (size_t j = 0; j < pts.size(); ++j)
      if (got.data()[j] != want.data()[j]) return DotOrder::count;
  }
  return static_cast<DotOrder>(chosen);
}

}  // namespace

py::array_t<double> evaluate_density(const Density& d, const double* points, size_t m, size_t min_work) {
  std::vector<double> xi(points, points + m);
  py::array_t<double> out(static_cast<py::ssize_t>(m));
  double* od = out.mutable_data();
  const bool exact = d.values.n * std::max<size_t>(m, 1) < min_work;
  {
    py::gil_scoped_release nogil;
    for (double& v : xi) v *= d.scale;
    kde_evaluate(d.values, d.scale, xi.data(), m, d.norm, d.weight, od, 0, exact);
  }
  return out;
}

Bandwidth bandwidth(const Values& v, DotOrder order) {
  py::module_ np = py::module_::import("numpy");
  const size_t bufsize = py::cast<size_t>(np.attr("getbufsize")());
  Bandwidth b;
  {
    py::gil_scoped_release nogil;
    b = kde_bandwidth(v, order, bufsize);
  }
  b.with_factor(py::cast<double>(np.attr("power")(np.attr("float64")(b.neff), -1.0 / 5.0)));
  return b;
}

DotOrder scipy_dot_order() {
  static int found = -1;
  if (found < 0) {
    found = static_cast<int>(DotOrder::count);  // while probing, and if the probe fails
    try {
      found = static_cast<int>(probe_dot_order());
    } catch (py::error_already_set&) {
      found = static_cast<int>(DotOrder::count);
    } catch (std::exception&) {
      found = static_cast<int>(DotOrder::count);
    }
  }
  return static_cast<DotOrder>(found);
}

int fit_density(const Column& c, Density& d) {
  if (c.values.n < 2 || c.mm.min == c.mm.max) return 0;
  const DotOrder order = scipy_dot_order();
  if (order == DotOrder::count) return -1;
  Bandwidth b = bandwidth(c.values, order);
  if (!std::isfinite(b.covariance) || !std::isfinite(b.cho)) return -1;
  if (!(b.covariance > 0.0)) return 0;
  d.keep = c.array;
  d.values = c.values;
  set_kernel(d, b.cho);
  return 1;
}

py::object kde_evaluate(const py::object& kde, const py::object& points, size_t min_work) {
  py::module_ np = py::module_::import("numpy");
  py::object ndarray = np.attr("ndarray");
  py::object dataset = py::getattr(kde, "dataset", py::none());
  py::object cho = py::getattr(kde, "cho_cov", py::none());
  py::object weights = py::getattr(kde, "weights", py::none());
  if (!py::isinstance(dataset, ndarray) || !py::isinstance(cho, ndarray) || !py::isinstance(weights, ndarray))
    return py::object();
  py::array ds = py::reinterpret_borrow<py::array>(dataset);
  if (ds.ndim() != 2 || ds.shape(0) != 1 || ds.dtype().kind() != 'f' || ds.dtype().itemsize() != 8) return py::object();
  const size_t n = static_cast<size_t>(ds.shape(1));
  py::array pts_in = np.attr("atleast_1d")(np.attr("asarray")(points));
  // lists of Python floats or numpy float64 scalars arrive as float64; anything else goes to SciPy
  if (pts_in.ndim() != 1 || pts_in.dtype().kind() != 'f' || pts_in.dtype().itemsize() != 8) return py::object();
  py::array_t<double, py::array::c_style | py::array::forcecast> pv = pts_in;
  const size_t m = static_cast<size_t>(pv.shape(0));
  for (size_t j = 0; j < m; ++j)
    if (!std::isfinite(pv.data()[j])) return py::object();
  py::array_t<double, py::array::c_style | py::array::forcecast> w = weights;
  py::array_t<double, py::array::c_style | py::array::forcecast> L = cho;
  if (w.ndim() != 1 || static_cast<size_t>(w.shape(0)) != n || L.size() != 1) return py::object();
  const double weight = w.data()[0];
  const double l00 = L.data()[0];
  if (!(l00 > 0.0) || !std::isfinite(l00)) return py::object();
  for (size_t i = 1; i < n; ++i)
    if (w.data()[i] != weight) return py::object();
  if (scipy_dot_order() == DotOrder::count) return py::object();  // SciPy's sums not reproduced here
  Density d;
  d.keep = np.attr("ascontiguousarray")(ds.attr("ravel")());
  d.values.data = py::reinterpret_borrow<py::array>(d.keep).data();
  d.values.n = n;
  set_kernel(d, l00);
  d.weight = weight;
  return evaluate_density(d, pv.data(), m, min_work);
}

}  // namespace glue
}  // namespace tx_native
