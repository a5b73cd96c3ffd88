// gaussian_kde's bandwidth and densities computed natively (see pyglue.hpp).
#include "pyglue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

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

// Scott's factor neff^(-1/5) as numpy's power gives it.
double scott_factor(const py::module_& np, double neff) {
  return py::cast<double>(np.attr("power")(np.attr("float64")(neff), -1.0 / 5.0));
}

// gaussian_kde fitted to normal samples of every length that the dot product orders of kde.hpp
// treat differently: every residue of 32 below 64 and a few long ones, up to 10000 values (which
// OpenBLAS sums on one thread whatever its thread count). What the probes below compare with.
struct Sample {
  py::array_t<double> x;
  py::object kde;
  double cov = 0.0;  // _data_covariance, NaN where SciPy keeps no such attribute
  double factor = 0.0;
  double cho = 0.0;
  Values values() const {
    Values v;
    v.data = x.data();
    v.type = DType::f64;
    v.n = static_cast<size_t>(x.shape(0));
    v.stride = sizeof(double);
    return v;
  }
  // gaussian_kde's numbers, bit for bit
  bool same(const Bandwidth& b) const {
    return b.cho == cho && b.factor == factor && (std::isnan(cov) || b.covariance == cov);
  }
};

std::vector<Sample> make_samples() {
  py::module_ np = py::module_::import("numpy");
  py::object gaussian_kde = py::module_::import("scipy.stats").attr("gaussian_kde");
  py::object rng = np.attr("random").attr("default_rng")(20240611);
  std::vector<size_t> sizes;
  for (size_t k = 2; k < 66; ++k) sizes.push_back(k);
  for (size_t k : {100, 129, 1000, 4099, 8192, 8193, 10000}) sizes.push_back(k);
  std::vector<Sample> out;
  for (size_t n : sizes) {
    Sample s;
    s.x = py::array_t<double>(rng.attr("normal")(3.7 * static_cast<double>(n), 1.0 + static_cast<double>(n % 7), n));
    s.kde = gaussian_kde(s.x);
    s.cho = py::array_t<double, py::array::c_style | py::array::forcecast>(s.kde.attr("cho_cov")).data()[0];
    s.factor = py::cast<double>(s.kde.attr("factor"));
    py::object cov_obj = py::getattr(s.kde, "_data_covariance", py::none());
    s.cov = cov_obj.is_none() ? std::numeric_limits<double>::quiet_NaN()
                              : py::array_t<double, py::array::c_style | py::array::forcecast>(cov_obj).data()[0];
    out.push_back(std::move(s));
  }
  return out;
}

// Rules out the orders of kde.hpp that group the BLAS's sums otherwise. Each probe is a dot product
// of x = 1 but for 2^70 at i and -2^70 at j with y = 1, as numpy's cov calls it (a row by a column
// of arrays numpy allocated): a 1 added to a partial sum that holds one of the two is lost in its
// rounding, so the result counts the values outside the smallest group of the sum that holds both
// i and j, and over all pairs these counts tell one grouping from every other. (The products are
// exact, so fused and plain multiply-adds count alike: the gaussian_kde samples tell those apart.)
// Every pair for every length up to 48 and for 63 to 65, pairs around the blocks' ends for long
// vectors.
void probe_grouping(std::vector<bool>& alive) {
  py::module_ np = py::module_::import("numpy");
  py::object dot = np.attr("dot");
  constexpr double M = 1180591620717411303424.0;  // 2^70
  auto check = [&](size_t n, const std::vector<std::pair<size_t, size_t>>& pairs) {
    py::array_t<double> x(static_cast<py::ssize_t>(n)), y(static_cast<py::ssize_t>(n));
    double* xd = x.mutable_data();
    double* yd = y.mutable_data();
    std::fill(xd, xd + n, 1.0);
    std::fill(yd, yd + n, 1.0);
    py::object row = x.attr("reshape")(1, n), column = y.attr("reshape")(n, 1);
    for (const auto& [i, j] : pairs) {
      xd[i] = M;
      xd[j] = -M;
      const double want = py::cast<double>(py::array(dot(row, column)).attr("item")());
      for (size_t o = 0; o < alive.size(); ++o)
        if (alive[o] && blas_dot(xd, yd, n, static_cast<DotOrder>(o)) != want) alive[o] = false;
      xd[i] = xd[j] = 1.0;
    }
  };
  std::vector<size_t> sizes;
  for (size_t n = 2; n <= 48; ++n) sizes.push_back(n);
  for (size_t n : {63, 64, 65}) sizes.push_back(n);
  for (size_t n : sizes) {
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
    check(n, pairs);
  }
  for (size_t n : {1000, 4099, 10000}) {
    std::vector<size_t> at;
    for (size_t k : {0, 1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 64, 100, 511}) at.push_back(k);
    for (size_t k = 1; k <= 18; ++k) at.push_back(n - k);
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t a = 0; a < at.size(); ++a)
      for (size_t b = a + 1; b < at.size(); ++b) pairs.emplace_back(at[a], at[b]);
    check(n, pairs);
  }
}

// The order of kde.hpp that groups its sums as the BLAS does and gives gaussian_kde's bandwidth for
// every sample, or DotOrder::count.
DotOrder probe_dot_order(const std::vector<Sample>& samples) {
  std::vector<bool> alive(static_cast<size_t>(DotOrder::count), true);
  probe_grouping(alive);
  for (const Sample& s : samples)
    for (size_t o = 0; o < alive.size(); ++o)
      if (alive[o] && !s.same(bandwidth(s.values(), static_cast<DotOrder>(o)))) alive[o] = false;
  for (size_t o = 0; o < alive.size(); ++o)
    if (alive[o]) return static_cast<DotOrder>(o);
  return DotOrder::count;
}

// Whether the bandwidth with the dot product taken from numpy gives gaussian_kde's for every sample.
bool probe_numpy_dot(const std::vector<Sample>& samples) {
  for (const Sample& s : samples)
    if (!s.same(bandwidth_numpy_dot(s.values()))) return false;
  return true;
}

// Whether the native whitening and sums give SciPy's densities, with SciPy's own kernel width, at
// points inside and around the data of two samples.
bool probe_sums(const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    const size_t n = s.values().n;
    if (n != 33 && n != 1000) continue;
    Density d;
    d.keep = s.x;
    d.values = s.values();
    set_kernel(d, s.cho);
    const double lo = py::cast<double>(s.x.attr("min")()), hi = py::cast<double>(s.x.attr("max")());
    std::vector<double> pts = linspace(lo - 3.0 * (hi - lo), hi + 3.0 * (hi - lo), 29);
    py::array_t<double> at(static_cast<py::ssize_t>(pts.size()));
    std::copy(pts.begin(), pts.end(), at.mutable_data());
    py::array_t<double> want(s.kde(at));
    py::array_t<double> got = evaluate_density(d, pts.data(), pts.size(), static_cast<size_t>(-1));
    for (size_t j = 0; j < pts.size(); ++j)
      if (got.data()[j] != want.data()[j]) return false;
  }
  return true;
}

// How this process reproduces gaussian_kde, found once (callers hold the GIL). While the probes
// run (they let the GIL go), other callers are told that nothing is reproduced and use SciPy.
struct Setup {
  bool sums = false;                 // the native densities are SciPy's
  DotOrder order = DotOrder::count;  // the BLAS's dot product order, when modelled
  bool numpy_dot = false;            // the bandwidth with numpy's dot product is SciPy's
};

bool no_modelled_order = false;  // set by the tests

const Setup& setup() {
  static Setup found;
  static int state = 0;  // 0 not probed, 1 probing, 2 done
  static const Setup nothing;
  if (state == 2) return found;
  if (state == 1) return nothing;
  state = 1;
  Setup s;
  try {
    const std::vector<Sample> samples = make_samples();
    s.sums = probe_sums(samples);
    s.order = probe_dot_order(samples);
    s.numpy_dot = probe_numpy_dot(samples);
  } catch (std::exception&) {  // a Python error too
    s = Setup();
  }
  found = s;
  state = 2;
  return found;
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
  b.with_factor(scott_factor(np, b.neff));
  return b;
}

Bandwidth bandwidth_numpy_dot(const Values& v) {
  py::module_ np = py::module_::import("numpy");
  const size_t bufsize = py::cast<size_t>(np.attr("getbufsize")());
  // numpy's own arrays (its allocator aligns them as it aligns cov's temporaries)
  py::array_t<double> centred(static_cast<py::ssize_t>(v.n)), weighted(static_cast<py::ssize_t>(v.n));
  double* c = centred.mutable_data();
  double* w = weighted.mutable_data();
  CovarianceTerms t;
  {
    py::gil_scoped_release nogil;
    t = kde_covariance_terms(v, bufsize);
    kde_centred(v, t, c, w);
  }
  // numpy's dot of two vectors is 0 + the BLAS's ddot, as in cov
  const double dot = py::cast<double>(np.attr("dot")(centred, weighted));
  Bandwidth b;
  b.covariance = dot * (1.0 / t.fact);
  b.neff = t.neff;
  b.with_factor(scott_factor(np, b.neff));
  return b;
}

void assume_no_modelled_order(bool on) { no_modelled_order = on; }

DotOrder scipy_dot_order() { return no_modelled_order ? DotOrder::count : setup().order; }

bool scipy_sums_reproduced() { return setup().sums; }

bool scipy_bandwidth(const Values& v, Bandwidth& b) {
  const Setup& s = setup();
  const DotOrder order = scipy_dot_order();
  if (order != DotOrder::count) {
    b = bandwidth(v, order);
    return true;
  }
  if (s.numpy_dot) {
    b = bandwidth_numpy_dot(v);
    return true;
  }
  return false;
}

std::string density_path() {
  const Setup& s = setup();
  const DotOrder order = scipy_dot_order();
  if (!s.sums) return "SciPy";
  if (order != DotOrder::count)
    return std::string("native, the dot product in the modelled order ") + dot_order_name(order);
  if (s.numpy_dot) return "native, the dot product from numpy";
  return "SciPy";
}

int fit_density(const Column& c, Density& d) {
  if (c.values.n < 2 || c.mm.min == c.mm.max) return 0;
  if (!scipy_sums_reproduced()) return -1;
  Bandwidth b;
  if (!scipy_bandwidth(c.values, b)) return -1;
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
  if (!scipy_sums_reproduced()) return py::object();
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
