// The bridge between Python objects and the native kernels: reads numpy arrays, checks that an
// input is one the kernels reproduce exactly, runs the kernel without the interpreter lock, and
// builds the numpy results. Every function returns an empty object (or false) when the input is not
// one it handles, and the caller then makes the library call instead; so the native paths change
// speed only, never results.
//
// Header-only; used by the extension modules and by the test module tests/native/nativecheck.cpp.
// Callers hold the GIL.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

#include "colstats.hpp"
#include "contingency.hpp"
#include "histogram.hpp"
#include "kde.hpp"
#include "noise.hpp"
#include "pareto.hpp"
#include "psort.hpp"

namespace tx_native {
namespace glue {
namespace py = pybind11;

// Work below this many elements is not worth leaving the library for.
constexpr size_t SMALL = 2048;

// ---------------------------------------------------------------------------------------------
// Arrays

// The numpy array behind x: x itself, or the `values` of a pandas Series / Index when they are a
// plain numpy array. Empty object for anything else (extension arrays, lists, ...).
inline py::object plain_array(const py::object& x) {
  py::module_ np = py::module_::import("numpy");
  py::object ndarray = np.attr("ndarray");
  if (py::isinstance(x, ndarray)) return x;
  if (py::hasattr(x, "_values") && py::hasattr(x, "dtype")) {
    py::object v = x.attr("_values");
    if (py::isinstance(v, ndarray)) return v;
  }
  return py::object();
}

inline bool dtype_of(const py::array& a, DType& t) {
  if (a.ndim() != 1) return false;
  const char kind = a.dtype().kind();
  const auto size = a.dtype().itemsize();
  if (!a.dtype().attr("isnative").cast<bool>()) return false;
  if (kind == 'f' && size == 8) t = DType::f64;
  else if (kind == 'f' && size == 4) t = DType::f32;
  else if (kind == 'i' && size == 8) t = DType::i64;
  else if (kind == 'i' && size == 4) t = DType::i32;
  else return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Numeric columns

// A one-dimensional float64, float32, int64 or int32 numpy array in native byte order (or the values
// of a Series of one), as the kernels read it.
struct Column {
  py::object array;  // holds the data
  Values values;
  MinMax mm;         // set by scan
};

inline bool read_column(const py::object& x, Column& c) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t)) return false;
  c.array = arr_obj;
  c.values.data = arr.data();
  c.values.type = t;
  c.values.n = static_cast<size_t>(arr.shape(0));
  c.values.stride = arr.strides(0);
  return true;
}

// Minimum and maximum of the column in one pass without the interpreter lock. False when a value
// is not finite (numpy's histogram rejects such a range) or the column is empty.
inline bool scan(Column& c) {
  if (c.values.n == 0) return false;
  {
    py::gil_scoped_release nogil;
    c.mm = minmax(c.values.data, c.values.type, c.values.n, c.values.stride);
  }
  return c.mm.finite;
}

// The column's minimum or maximum as the numpy scalar that its min() or max() gives.
inline py::object extreme(const Column& c, bool maximum) {
  py::module_ np = py::module_::import("numpy");
  switch (c.values.type) {
    case DType::f64: return np.attr("float64")(maximum ? c.mm.max : c.mm.min);
    case DType::f32: return np.attr("float32")(maximum ? c.mm.max : c.mm.min);
    case DType::i64: return np.attr("int64")(maximum ? c.mm.imax : c.mm.imin);
    case DType::i32: return np.attr("int32")(maximum ? c.mm.imax : c.mm.imin);
  }
  return py::none();
}

// ---------------------------------------------------------------------------------------------
// Histograms

// numpy.histogram(x, bins=b, density=True) for each b of `bins`, counted together in one pass over a
// scanned column. Returns a list of (heights, edges) pairs of numpy arrays, or an empty object when
// numpy cannot bin the values (see tx_native::histograms): numpy then does it, including its errors.
inline py::object histograms(const Column& c, const std::vector<int>& bins) {
  std::vector<Histogram> hs;
  {
    py::gil_scoped_release nogil;
    hs = histograms(c.values.data, c.values.type, c.values.n, c.values.stride, c.mm, bins.data(), bins.size());
  }
  if (hs.empty()) return py::object();
  py::list out;
  for (const Histogram& h : hs) {
    py::array_t<double> heights(h.bins);
    std::copy(h.heights.begin(), h.heights.end(), heights.mutable_data());
    py::object edges;
    if (h.edges_are_f32) {
      py::array_t<float> e(h.bins + 1);
      for (int k = 0; k <= h.bins; ++k) e.mutable_data()[k] = static_cast<float>(h.edges[k]);
      edges = e;
    } else {
      py::array_t<double> e(h.bins + 1);
      std::copy(h.edges.begin(), h.edges.end(), e.mutable_data());
      edges = e;
    }
    out.append(py::make_tuple(heights, edges));
  }
  return out;
}

// The same for any x: an empty object also when x is not such a column of finite values with at
// least `min_size` entries, or a bin count is below one.
inline py::object histograms(const py::object& x, const std::vector<int>& bins, size_t min_size = SMALL) {
  Column c;
  if (!read_column(x, c) || c.values.n == 0 || c.values.n < min_size) return py::object();
  for (int b : bins)
    if (b < 1) return py::object();
  if (!scan(c)) return py::object();
  return histograms(c, bins);
}

// ---------------------------------------------------------------------------------------------
// Kernel density

// A Gaussian kernel density of one column as gaussian_kde fits it (Scott's rule, equal weights),
// ready to be evaluated natively.
struct Density {
  py::object keep;     // holds the data
  Values values;
  double cho = 0.0;    // the kernel's standard deviation (cho_cov)
  double scale = 0.0;  // whitening factor: SciPy's triangular solve multiplies by 1 / cho
  double norm = 0.0;
  double weight = 0.0;
};

inline void set_kernel(Density& d, double cho) {
  d.cho = cho;
  d.scale = 1.0 / cho;
  d.norm = std::pow(2.0 * M_PI, -0.5) / cho;
  d.weight = 1.0 / static_cast<double>(d.values.n);
}

// The densities at m points: SciPy's own sums (term by term, in its order) below `min_work` terms,
// else the fast evaluation on all cores (a relative 1e-13 from SciPy).
inline py::array_t<double> evaluate_density(const Density& d, const double* points, size_t m,
                                            size_t min_work = 1u << 20) {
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

// gaussian_kde's bandwidth of the values in the given summation order: the covariance natively,
// Scott's factor from numpy's power (its vector math may round differently from the C library's).
inline Bandwidth bandwidth(const Values& v, DotOrder order) {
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

namespace detail {

// Bandwidths of gaussian_kde for data of every length that the dot product orders of kde.hpp treat
// differently, compared with each order; then SciPy's whitening and sums with the native ones.
// Returns the first order that gives SciPy's numbers in every case, or DotOrder::count.
inline DotOrder probe_dot_order() {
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

}  // namespace detail

// The summation order of numpy's BLAS dot product, found once per module (callers hold the GIL);
// DotOrder::count when no order of kde.hpp gives gaussian_kde's numbers here.
inline DotOrder scipy_dot_order() {
  static int found = -1;
  if (found < 0) {
    found = static_cast<int>(DotOrder::count);  // while probing, and if the probe fails
    try {
      found = static_cast<int>(detail::probe_dot_order());
    } catch (py::error_already_set&) {
      found = static_cast<int>(DotOrder::count);
    } catch (std::exception&) {
      found = static_cast<int>(DotOrder::count);
    }
  }
  return static_cast<DotOrder>(found);
}

// Fits the density of a scanned column natively, giving gaussian_kde's bandwidth. Returns 1 when
// fitted; 0 when the column can carry no density (fewer than two distinct values, or a covariance
// that is not positive, for which gaussian_kde raises LinAlgError); -1 when it is left to
// gaussian_kde (a covariance that is not finite, for which SciPy raises its own error, or a BLAS
// whose summation order is not reproduced here).
inline int fit_density(const Column& c, Density& d) {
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

// `kde(points)` for a fitted scipy.stats.gaussian_kde `kde` over one-dimensional float64 data with
// equal weights, evaluated natively (fast evaluation from `min_work` terms on, SciPy's own sums
// below). Returns a float64 array, or an empty object when the estimator or the points are of
// another kind, a point is not finite (SciPy refuses those), or SciPy's whitening is not
// reproduced here (the caller then calls kde).
inline py::object kde_evaluate(const py::object& kde, const py::object& points, size_t min_work = 1u << 20) {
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

// ---------------------------------------------------------------------------------------------
// Column statistics from numpy's sort

// A float64 column sorted by numpy (np.sort, the sort numpy's unique uses) with the helpers that
// read statistics from it.
struct SortedColumn {
  py::array_t<double> sorted;  // numpy's sort of the column
  size_t n = 0;
  size_t lo = 0, hi = 0;       // the finite values are sorted[lo:hi]
  bool both_zeros = false;
  const double* data() const { return sorted.data(); }
};

// The sort of a float64 column started ahead of time on a thread of its own (a description sorts
// the next column while it builds the lists of the current one). Construct and use with the GIL
// held; the data must stay alive until the sort is taken or the object destroyed.
class SortAhead {
 public:
  // Starts sorting x when it is a large one-dimensional float64 column; else does nothing.
  explicit SortAhead(const py::object& x) {
    py::object arr_obj = plain_array(x);
    if (!arr_obj) return;
    py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
    DType t;
    if (!dtype_of(arr, t) || t != DType::f64 || static_cast<size_t>(arr.shape(0)) < SMALL) return;
    keep_ = arr_obj;
    data_ = arr.data();
    n_ = static_cast<size_t>(arr.shape(0));
    stride_ = arr.strides(0);
    out_ = py::array_t<double>(static_cast<py::ssize_t>(n_));
    double* out = out_.mutable_data();
    thread_ = std::thread([this, out] { sorted_ = sort_doubles(data_, n_, stride_, out); });
  }
  SortAhead(const SortAhead&) = delete;
  SortAhead& operator=(const SortAhead&) = delete;
  ~SortAhead() {
    if (thread_.joinable()) {
      py::gil_scoped_release nogil;
      thread_.join();
    }
  }
  // The sorted values of the data at `data` (n values, `stride` apart) when this sorted them.
  py::object take(const void* data, size_t n, ptrdiff_t stride) {
    if (!thread_.joinable() || data != data_ || n != n_ || stride != stride_) return py::object();
    {
      py::gil_scoped_release nogil;
      thread_.join();
    }
    return sorted_ ? py::object(out_) : py::object();
  }

 private:
  py::object keep_;
  const void* data_ = nullptr;
  size_t n_ = 0;
  ptrdiff_t stride_ = 0;
  py::array_t<double> out_;
  bool sorted_ = false;
  std::thread thread_;
};

// Sorts a float64 array with numpy and locates its finite part. False for other inputs. `ahead`,
// when given, may hold the sort already.
inline bool sort_column(const py::object& np, const py::object& x, SortedColumn& c, SortAhead* ahead = nullptr) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t) || t != DType::f64) return false;
  // on all cores when the sort cannot differ from numpy's, else numpy's sort
  const size_t n = static_cast<size_t>(arr.shape(0));
  py::object early = ahead ? ahead->take(arr.data(), n, arr.strides(0)) : py::object();
  py::array_t<double> out;
  bool sorted = static_cast<bool>(early);
  if (sorted) {
    out = early;
  } else {
    out = py::array_t<double>(static_cast<py::ssize_t>(n));
    const void* data = arr.data();
    const ptrdiff_t stride = arr.strides(0);
    py::gil_scoped_release nogil;
    sorted = sort_doubles(data, n, stride, out.mutable_data());
  }
  if (sorted)
    c.sorted = out;
  else
    c.sorted = np.attr("sort")(arr).cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  c.n = static_cast<size_t>(c.sorted.shape(0));
  const double* s = c.sorted.data();
  size_t lo = 0, hi = c.n;
  while (lo < hi && std::isinf(s[lo]) && s[lo] < 0) ++lo;
  while (hi > lo && !std::isfinite(s[hi - 1])) --hi;
  c.lo = lo;
  c.hi = hi;
  c.both_zeros = has_both_zeros(s + lo, hi - lo);
  return true;
}

// numpy's unique(x, return_counts=True) from the sorted column (or from its part [lo, hi)), as the
// (values, counts) pair of numpy arrays (float64, int64).
inline py::tuple unique_counts(const SortedColumn& c, size_t lo = 0, size_t hi = static_cast<size_t>(-1)) {
  if (hi > c.n) hi = c.n;
  const double* s = c.data() + lo;
  size_t m;
  {
    py::gil_scoped_release nogil;
    m = unique_count_sorted(s, hi - lo);
  }
  py::array_t<double> v(static_cast<py::ssize_t>(m));
  py::array_t<int64_t> k(static_cast<py::ssize_t>(m));
  double* vd = v.mutable_data();
  int64_t* kd = k.mutable_data();
  {
    py::gil_scoped_release nogil;
    unique_sorted_into(s, hi - lo, vd, kd);
  }
  return py::make_tuple(v, k);
}

// ---------------------------------------------------------------------------------------------
// Text columns

// True when x is a one-dimensional object array (or a Series of one) of at least `min_size` entries
// that are all exactly str.
inline bool all_text(const py::object& x, size_t min_size = SMALL) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  if (arr.ndim() != 1 || arr.dtype().kind() != 'O') return false;
  const size_t n = static_cast<size_t>(arr.shape(0));
  if (n == 0 || n < min_size) return false;
  const char* base = static_cast<const char*>(arr.data());
  const ptrdiff_t stride = arr.strides(0);
  for (size_t i = 0; i < n; ++i) {
    PyObject* o = *reinterpret_cast<PyObject* const*>(base + static_cast<ptrdiff_t>(i) * stride);
    if (!PyUnicode_CheckExact(o)) return false;
  }
  return true;
}

// The distinct strings of a one-dimensional object array (or a Series of one) with their counts,
// counted by hashing and sorted by code points (numpy's order for str), and the number of missing
// entries (None or a float NaN). Empty when an entry is anything else, when the column holds no str,
// or when it has fewer than `min_size` entries.
struct TextCounts {
  py::object values;   // object array of the distinct strings, ascending
  py::object counts;   // int64 array
  int64_t missing = 0;
};

inline bool text_counts(const py::object& x, TextCounts& out, size_t min_size = SMALL) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  if (arr.ndim() != 1 || arr.dtype().kind() != 'O') return false;
  const size_t n = static_cast<size_t>(arr.shape(0));
  if (n == 0 || n < min_size) return false;
  const char* base = static_cast<const char*>(arr.data());
  const ptrdiff_t stride = arr.strides(0);
  struct Key {
    PyObject* o;
    Py_hash_t h;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(k.h); }
  };
  struct KeyEq {
    bool operator()(const Key& a, const Key& b) const {
      if (a.o == b.o) return true;
      if (a.h != b.h) return false;
      return PyUnicode_Compare(a.o, b.o) == 0;
    }
  };
  std::unordered_map<Key, int64_t, KeyHash, KeyEq> counts;
  PyObject* last = nullptr;
  int64_t* last_count = nullptr;
  int64_t missing = 0;
  for (size_t i = 0; i < n; ++i) {
    PyObject* o = *reinterpret_cast<PyObject* const*>(base + static_cast<ptrdiff_t>(i) * stride);
    if (o == last) {
      ++*last_count;
      continue;
    }
    if (!PyUnicode_CheckExact(o)) {
      if (o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
        ++missing;
        continue;
      }
      return false;
    }
    Py_hash_t h = PyObject_Hash(o);
    if (h == -1) throw py::error_already_set();
    auto it = counts.emplace(Key{o, h}, 0).first;
    ++it->second;
    last = o;
    last_count = &it->second;
  }
  if (counts.empty()) return false;
  std::vector<std::pair<PyObject*, int64_t>> items;
  items.reserve(counts.size());
  for (auto& kv : counts) items.emplace_back(kv.first.o, kv.second);
  bool failed = false;
  std::sort(items.begin(), items.end(), [&](const std::pair<PyObject*, int64_t>& a, const std::pair<PyObject*, int64_t>& b) {
    if (failed) return false;
    int r = PyObject_RichCompareBool(a.first, b.first, Py_LT);
    if (r < 0) failed = true;
    return r > 0;
  });
  if (failed) throw py::error_already_set();
  py::module_ np = py::module_::import("numpy");
  py::array values = np.attr("empty")(items.size(), py::arg("dtype") = py::module_::import("builtins").attr("object"));
  py::array_t<int64_t> cnt(items.size());
  PyObject** vd = static_cast<PyObject**>(values.mutable_data());
  for (size_t k = 0; k < items.size(); ++k) {
    Py_INCREF(items[k].first);
    Py_XDECREF(vd[k]);
    vd[k] = items[k].first;
    cnt.mutable_data()[k] = items[k].second;
  }
  out.values = values;
  out.counts = cnt;
  out.missing = missing;
  return true;
}

// numpy's unique(x, return_counts=True) for a large object column of str only: (values, counts), or
// an empty object for any other input.
inline py::object unique_counts_str(const py::object& x, size_t min_size = SMALL) {
  TextCounts t;
  if (!text_counts(x, t, min_size) || t.missing != 0) return py::object();
  return py::make_tuple(t.values, t.counts);
}

// ---------------------------------------------------------------------------------------------
// Factorising a column

// The categories of a one-dimensional column as numpy's unique(return_inverse, return_counts) gives
// them for its present entries, plus the missing ones: `values` the distinct present values in
// ascending order (an object array of str for text, float64 for floats, int64 for integers),
// `counts` how many rows hold each, `codes` the category number of every row (intp), with the
// missing rows numbered len(values). Missing entries are NaN in a float column and None or a float
// NaN in a text column (pandas' isna for those).
struct Factorized {
  py::object values;
  py::object counts;
  py::object codes;
  int64_t missing = 0;
};

namespace detail {

// Ranks of the provisional ids (first-seen order) once the distinct keys are sorted.
template <typename Less>
std::vector<int64_t> rank_ids(size_t k, Less less) {
  std::vector<int64_t> order(k);
  for (size_t i = 0; i < k; ++i) order[i] = static_cast<int64_t>(i);
  std::sort(order.begin(), order.end(), less);
  std::vector<int64_t> rank(k);
  for (size_t r = 0; r < k; ++r) rank[static_cast<size_t>(order[r])] = static_cast<int64_t>(r);
  return rank;
}

}  // namespace detail

// Large text columns (exact str, None or float NaN entries, at least one str) and large float64 or
// int64 columns of fewer than MAX_CATEGORIES distinct values; false for anything else and for float
// columns that hold both -0.0 and +0.0 (numpy leaves open which of the two it keeps).
constexpr size_t MAX_CATEGORIES = 65536;

inline bool factorize(const py::object& x, Factorized& out, size_t min_size = SMALL) {
  py::module_ np = py::module_::import("numpy");
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  if (arr.ndim() != 1) return false;
  const size_t n = static_cast<size_t>(arr.shape(0));
  if (n == 0 || n < min_size) return false;
  const char* base = static_cast<const char*>(arr.data());
  const ptrdiff_t stride = arr.strides(0);
  const char kind = arr.dtype().kind();
  py::array_t<py::ssize_t> codes(static_cast<py::ssize_t>(n));  // intp
  py::ssize_t* cd = codes.mutable_data();
  std::vector<int64_t> prov_counts;
  int64_t missing = 0;
  py::object values;
  if (kind == 'O') {
    struct Key {
      PyObject* o;
      Py_hash_t h;
    };
    struct KeyHash {
      size_t operator()(const Key& k) const { return static_cast<size_t>(k.h); }
    };
    struct KeyEq {
      bool operator()(const Key& a, const Key& b) const {
        if (a.o == b.o) return true;
        if (a.h != b.h) return false;
        return PyUnicode_Compare(a.o, b.o) == 0;
      }
    };
    std::unordered_map<Key, int64_t, KeyHash, KeyEq> ids;
    std::vector<PyObject*> keys;
    PyObject* last = nullptr;
    int64_t last_id = -1;
    for (size_t i = 0; i < n; ++i) {
      PyObject* o = *reinterpret_cast<PyObject* const*>(base + static_cast<ptrdiff_t>(i) * stride);
      if (o == last) {
        cd[i] = last_id;
        ++prov_counts[static_cast<size_t>(last_id)];
        continue;
      }
      if (!PyUnicode_CheckExact(o)) {
        if (o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o)))) {
          cd[i] = -1;
          ++missing;
          continue;
        }
        return false;
      }
      Py_hash_t h = PyObject_Hash(o);
      if (h == -1) throw py::error_already_set();
      auto ins = ids.emplace(Key{o, h}, static_cast<int64_t>(keys.size()));
      if (ins.second) {
        keys.push_back(o);
        prov_counts.push_back(0);
      }
      last = o;
      last_id = ins.first->second;
      cd[i] = last_id;
      ++prov_counts[static_cast<size_t>(last_id)];
    }
    if (keys.empty()) return false;
    bool failed = false;
    std::vector<int64_t> rank = detail::rank_ids(keys.size(), [&](int64_t a, int64_t b) {
      if (failed) return false;
      int r = PyObject_RichCompareBool(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], Py_LT);
      if (r < 0) failed = true;
      return r > 0;
    });
    if (failed) throw py::error_already_set();
    py::array v = np.attr("empty")(keys.size(), py::arg("dtype") = py::module_::import("builtins").attr("object"));
    PyObject** vd = static_cast<PyObject**>(v.mutable_data());
    for (size_t k = 0; k < keys.size(); ++k) {
      PyObject* o = keys[k];
      Py_INCREF(o);
      size_t r = static_cast<size_t>(rank[k]);
      Py_XDECREF(vd[r]);
      vd[r] = o;
    }
    values = v;
    const int64_t nv = static_cast<int64_t>(keys.size());
    std::vector<int64_t> sorted_counts(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) sorted_counts[static_cast<size_t>(rank[k])] = prov_counts[k];
    prov_counts.swap(sorted_counts);
    for (size_t i = 0; i < n; ++i) cd[i] = cd[i] < 0 ? nv : rank[static_cast<size_t>(cd[i])];
  } else if ((kind == 'f' || kind == 'i') && arr.dtype().itemsize() == 8 && arr.dtype().attr("isnative").cast<bool>()) {
    const bool is_float = kind == 'f';
    std::unordered_map<uint64_t, int64_t> ids;
    std::vector<uint64_t> keys;
    bool neg_zero = false, pos_zero = false;
    {
      py::gil_scoped_release nogil;
      for (size_t i = 0; i < n; ++i) {
        uint64_t bits;
        std::memcpy(&bits, base + static_cast<ptrdiff_t>(i) * stride, sizeof bits);
        if (is_float) {
          double v;
          std::memcpy(&v, &bits, sizeof v);
          if (std::isnan(v)) {
            cd[i] = -1;
            ++missing;
            continue;
          }
          if (v == 0.0) (std::signbit(v) ? neg_zero : pos_zero) = true;
        }
        auto ins = ids.emplace(bits, static_cast<int64_t>(keys.size()));
        if (ins.second) {
          if (keys.size() >= MAX_CATEGORIES) break;  // numpy's sort does better with many values
          keys.push_back(bits);
          prov_counts.push_back(0);
        }
        cd[i] = ins.first->second;
        ++prov_counts[static_cast<size_t>(ins.first->second)];
      }
    }
    if ((neg_zero && pos_zero) || keys.empty() || keys.size() >= MAX_CATEGORIES) return false;
    auto as_double = [&](int64_t k) {
      double v;
      std::memcpy(&v, &keys[static_cast<size_t>(k)], sizeof v);
      return v;
    };
    auto as_int = [&](int64_t k) { return static_cast<int64_t>(keys[static_cast<size_t>(k)]); };
    std::vector<int64_t> rank = is_float
        ? detail::rank_ids(keys.size(), [&](int64_t a, int64_t b) { return as_double(a) < as_double(b); })
        : detail::rank_ids(keys.size(), [&](int64_t a, int64_t b) { return as_int(a) < as_int(b); });
    const int64_t nv = static_cast<int64_t>(keys.size());
    std::vector<int64_t> sorted_counts(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) sorted_counts[static_cast<size_t>(rank[k])] = prov_counts[k];
    prov_counts.swap(sorted_counts);
    if (is_float) {
      py::array_t<double> v(static_cast<py::ssize_t>(keys.size()));
      for (size_t k = 0; k < keys.size(); ++k) v.mutable_data()[rank[k]] = as_double(static_cast<int64_t>(k));
      values = v;
    } else {
      py::array_t<int64_t> v(static_cast<py::ssize_t>(keys.size()));
      for (size_t k = 0; k < keys.size(); ++k) v.mutable_data()[rank[k]] = as_int(static_cast<int64_t>(k));
      values = v;
    }
    py::gil_scoped_release nogil;
    for (size_t i = 0; i < n; ++i) cd[i] = cd[i] < 0 ? nv : rank[static_cast<size_t>(cd[i])];
  } else {
    return false;
  }
  py::array_t<int64_t> cnt(static_cast<py::ssize_t>(prov_counts.size()));
  std::copy(prov_counts.begin(), prov_counts.end(), cnt.mutable_data());
  out.values = values;
  out.counts = cnt;
  out.codes = codes;
  out.missing = missing;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sorting

// The last k entries of numpy's argsort of a large one-dimensional int64 array whose values are all
// equal (the counts of a column without repeated values), or an empty object for any other array.
// numpy's default sort is not stable, so which positions it puts last depends on the array; for
// equal values it depends only on their number and value, and it is found once per length and value
// by numpy's argsort itself.
inline py::object argsort_tail_of_equal(const py::object& counts, size_t k) {
  py::module_ np = py::module_::import("numpy");
  if (!py::isinstance(counts, np.attr("ndarray"))) return py::object();
  py::array a = py::reinterpret_borrow<py::array>(counts);
  if (a.ndim() != 1 || a.dtype().kind() != 'i' || a.dtype().itemsize() != 8 ||
      !a.dtype().attr("isnative").cast<bool>())
    return py::object();
  const size_t n = static_cast<size_t>(a.shape(0));
  if (n < SMALL || n < k) return py::object();
  const char* base = static_cast<const char*>(a.data());
  const ptrdiff_t stride = a.strides(0);
  int64_t first;
  std::memcpy(&first, base, sizeof first);
  for (size_t i = 1; i < n; ++i) {
    int64_t v;
    std::memcpy(&v, base + static_cast<ptrdiff_t>(i) * stride, sizeof v);
    if (v != first) return py::object();
  }
  static std::mutex lock;
  static std::map<std::pair<size_t, int64_t>, py::object>* known = new std::map<std::pair<size_t, int64_t>, py::object>();
  const auto key = std::make_pair(n, first);
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = known->find(key);
    if (it != known->end()) return it->second;
  }
  py::object full = np.attr("full")(n, first, np.attr("int64"));
  PyObject* tail_slice = PySlice_New(py::int_(-static_cast<Py_ssize_t>(k)).ptr(), nullptr, nullptr);
  if (!tail_slice) throw py::error_already_set();
  py::object tail = np.attr("argsort")(full)[py::reinterpret_steal<py::object>(tail_slice)].attr("copy")();
  std::lock_guard<std::mutex> g(lock);
  (*known)[key] = tail;
  return tail;
}

// ---------------------------------------------------------------------------------------------
// Building Python objects while the caller waits elsewhere

// Runs `make` on a helper thread that holds the GIL while it runs. The helper gets the GIL whenever
// the calling thread lets it go (in native kernels, numpy's loops, BLAS), so objects that `make`
// builds (long lists of floats, say) are made while the caller computes without the interpreter.
// get() waits for the result and rethrows what `make` raised. Construct and call get() with the
// GIL held.
class Concurrent {
 public:
  explicit Concurrent(std::function<py::object()> make) : make_(std::move(make)) {
    thread_ = std::thread([this] {
      CoreShare core(1);  // the helper's core, left out of the parallel regions meanwhile
      py::gil_scoped_acquire gil;
      try {
        result_ = make_();
      } catch (...) {
        error_ = std::current_exception();
      }
      make_ = nullptr;  // drop what the task holds while the GIL is held
    });
  }
  Concurrent(const Concurrent&) = delete;
  Concurrent& operator=(const Concurrent&) = delete;

  py::object get() {
    join();
    if (error_) {
      std::exception_ptr e = error_;
      error_ = nullptr;
      std::rethrow_exception(e);
    }
    return std::move(result_);
  }

  ~Concurrent() {
    try {
      join();
    } catch (...) {
    }
  }

 private:
  void join() {
    if (!thread_.joinable()) return;
    py::gil_scoped_release nogil;
    thread_.join();
  }

  std::function<py::object()> make_;
  py::object result_;
  std::exception_ptr error_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// Lists

// [[values...], [counts...]] as numpy's concatenate of the two rows followed by tolist() gives it
// for float64 values and int64 counts (a float64 table): plain floats in both rows.
inline py::list value_count_rows_f64(const py::array_t<double>& values, const py::array_t<int64_t>& counts) {
  const size_t k = static_cast<size_t>(values.size());
  PyObject* top = PyList_New(static_cast<Py_ssize_t>(k));
  PyObject* bottom = PyList_New(static_cast<Py_ssize_t>(k));
  if (!top || !bottom) {
    Py_XDECREF(top);
    Py_XDECREF(bottom);
    throw py::error_already_set();
  }
  py::list result;
  py::object t = py::reinterpret_steal<py::object>(top), b = py::reinterpret_steal<py::object>(bottom);
  const double* v = values.data();
  const int64_t* c = counts.data();
  // Counts are mostly small: one float object per small count, shared (floats are immutable). The
  // loop changes reference counts directly: pybind11's handles check the GIL on every change.
  constexpr int64_t SHARED = 256;
  std::vector<py::object> small(SHARED);
  for (size_t i = 0; i < k; ++i) {
    PyObject* fv = PyFloat_FromDouble(v[i]);
    if (!fv) throw py::error_already_set();
    PyList_SET_ITEM(top, static_cast<Py_ssize_t>(i), fv);
    PyObject* fc;
    if (c[i] >= 0 && c[i] < SHARED) {
      py::object& cached = small[static_cast<size_t>(c[i])];
      if (!cached) cached = py::reinterpret_steal<py::object>(PyFloat_FromDouble(static_cast<double>(c[i])));
      if (!cached) throw py::error_already_set();
      fc = cached.ptr();
      Py_INCREF(fc);
    } else {
      fc = PyFloat_FromDouble(static_cast<double>(c[i]));
      if (!fc) throw py::error_already_set();
    }
    PyList_SET_ITEM(bottom, static_cast<Py_ssize_t>(i), fc);
    // a long table lets the interpreter go now and then, so that a thread waiting for it (the
    // caller of a Concurrent that builds this table) is not held up until the end
    if ((i & 0xffff) == 0xffff) py::gil_scoped_release yield;
  }
  result.append(t);
  result.append(b);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Contingency

// Counts of (code_b, code_a) pairs: an int64 array of shape (nb, na). Codes are integer arrays of
// equal length; rows with a negative code are skipped. Empty object for other inputs.
inline py::object contingency_table(const py::object& codes_a, const py::object& codes_b, size_t na, size_t nb) {
  py::module_ np = py::module_::import("numpy");
  py::array_t<int64_t, py::array::forcecast> a = np.attr("asarray")(codes_a, np.attr("int64"));
  py::array_t<int64_t, py::array::forcecast> b = np.attr("asarray")(codes_b, np.attr("int64"));
  if (a.ndim() != 1 || b.ndim() != 1 || a.shape(0) != b.shape(0)) return py::object();
  py::array_t<int64_t> out(std::vector<py::ssize_t>{static_cast<py::ssize_t>(nb), static_cast<py::ssize_t>(na)});
  std::fill(out.mutable_data(), out.mutable_data() + out.size(), 0);
  const int64_t* ad = a.data();
  const int64_t* bd = b.data();
  const ptrdiff_t sa = a.strides(0) / 8, sb = b.strides(0) / 8;
  const size_t n = static_cast<size_t>(a.shape(0));
  int64_t* od = out.mutable_data();
  {
    py::gil_scoped_release nogil;
    contingency(ad, sa, bd, sb, n, na, nb, od, default_threads());
  }
  return std::move(out);
}

// ---------------------------------------------------------------------------------------------
// Robustness copies

// Writes into `dst` the perturbed copy of x that the robustness test makes for one copy: x's values
// with the columns at `pos` replaced by x[:, pos] + RandomState(seed).normal(loc=0, scale=scale,
// size=(rows, len(pos))), stored in x's floating type. x and dst must be C-ordered two-dimensional
// float64 (or both float32) arrays of the same shape; returns false (writing nothing) for any other
// input, a scale that is negative, NaN or -0.0, or a seed outside numpy's range. `shared`, when
// given, supplies the draws (made for rows * len(pos) values) instead of drawing them here.
inline bool write_noisy_copy_into(const py::object& x, const std::vector<int64_t>& pos, double scale, long long seed,
                                  const py::object& dst, SharedDraws* shared = nullptr) {
  py::module_ np = py::module_::import("numpy");
  py::object ndarray = np.attr("ndarray");
  if (!py::isinstance(x, ndarray) || !py::isinstance(dst, ndarray)) return false;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  py::array da = py::reinterpret_borrow<py::array>(dst);
  if (xa.ndim() != 2 || da.ndim() != 2 || xa.shape(0) != da.shape(0) || xa.shape(1) != da.shape(1)) return false;
  const char kind = xa.dtype().kind();
  const auto size = xa.dtype().itemsize();
  if (kind != 'f' || (size != 8 && size != 4) || da.dtype().kind() != 'f' || da.dtype().itemsize() != size) return false;
  if (!xa.dtype().attr("isnative").cast<bool>() || !da.dtype().attr("isnative").cast<bool>()) return false;
  const int cflags = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
  if (!(py::detail::array_proxy(xa.ptr())->flags & cflags) || !(py::detail::array_proxy(da.ptr())->flags & cflags))
    return false;
  if (!da.writeable()) return false;
  if (!(scale >= 0.0) || std::signbit(scale) || !std::isfinite(scale)) return false;
  if (seed < 0 || seed > 0xffffffffLL) return false;
  const size_t n = static_cast<size_t>(xa.shape(0)), k = static_cast<size_t>(xa.shape(1));
  for (int64_t p : pos)
    if (p < 0 || static_cast<size_t>(p) >= k) return false;
  if (pos.empty()) return false;
  if (shared && shared->count() != n * pos.size()) return false;
  const void* src = xa.data();
  void* out = da.mutable_data();
  const NoiseDType t = size == 8 ? NoiseDType::f64 : NoiseDType::f32;
  {
    py::gil_scoped_release nogil;
    const uint32_t s32 = static_cast<uint32_t>(seed);
    if (shared) {
      auto g = shared->acquire(s32);
      write_noisy_copy(src, t, n, k, pos.data(), pos.size(), g->data(), scale, out);
      shared->release(s32);
    } else {
      std::vector<double> g = legacy_gauss(s32, n * pos.size());
      write_noisy_copy(src, t, n, k, pos.data(), pos.size(), g.data(), scale, out);
    }
  }
  return true;
}

// All copies of the robustness test written into `stack` on every core (see noise.hpp): for each
// level i whose scale scales[i] is a usable one (a finite number >= 0, not -0.0) and each copy j below
// `copies`, the rows (i * copies + j) * n .. + n hold x with the columns at `pos` plus scales[i] times
// the draws after seeding with j. `x` and `stack` must be C-ordered float64 (or both float32)
// arrays of k columns, with levels * copies * n rows in the stack.
struct NoisyStackPlan {
  const void* src = nullptr;
  void* out = nullptr;
  NoiseDType dtype = NoiseDType::f64;
  size_t n = 0, k = 0;
  std::vector<bool> write;  // the levels whose copies are written
};

// The plan for the arrays, or false (nothing to write) for any other input.
inline bool plan_noisy_stack(const py::object& x, const std::vector<int64_t>& pos, const std::vector<double>& scales,
                             size_t copies, const py::object& stack, NoisyStackPlan& plan) {
  py::module_ np = py::module_::import("numpy");
  py::object ndarray = np.attr("ndarray");
  if (!py::isinstance(x, ndarray) || !py::isinstance(stack, ndarray)) return false;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  py::array sa = py::reinterpret_borrow<py::array>(stack);
  if (xa.ndim() != 2 || sa.ndim() != 2 || xa.shape(1) != sa.shape(1)) return false;
  const size_t n = static_cast<size_t>(xa.shape(0)), k = static_cast<size_t>(xa.shape(1));
  if (static_cast<size_t>(sa.shape(0)) != scales.size() * copies * n || n == 0 || copies == 0) return false;
  const char kind = xa.dtype().kind();
  const auto size = xa.dtype().itemsize();
  if (kind != 'f' || (size != 8 && size != 4) || sa.dtype().kind() != 'f' || sa.dtype().itemsize() != size) return false;
  if (!xa.dtype().attr("isnative").cast<bool>() || !sa.dtype().attr("isnative").cast<bool>()) return false;
  const int cflags = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
  if (!(py::detail::array_proxy(xa.ptr())->flags & cflags) || !(py::detail::array_proxy(sa.ptr())->flags & cflags))
    return false;
  if (!sa.writeable() || pos.empty() || copies > 0x100000000ULL) return false;
  for (int64_t p : pos)
    if (p < 0 || static_cast<size_t>(p) >= k) return false;
  plan.src = xa.data();
  plan.out = sa.mutable_data();
  plan.dtype = size == 8 ? NoiseDType::f64 : NoiseDType::f32;
  plan.n = n;
  plan.k = k;
  plan.write.resize(scales.size());
  for (size_t i = 0; i < scales.size(); ++i) {
    const double s = scales[i];
    plan.write[i] = s >= 0.0 && !std::signbit(s) && std::isfinite(s);
  }
  return true;
}

// Writes them all now. Returns for each level whether its copies were written.
inline std::vector<bool> write_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                           const std::vector<double>& scales, size_t copies,
                                           const py::object& stack) {
  NoisyStackPlan plan;
  if (!plan_noisy_stack(x, pos, scales, copies, stack, plan)) return std::vector<bool>(scales.size(), false);
  std::unique_ptr<bool[]> write(new bool[scales.size()]);
  for (size_t i = 0; i < scales.size(); ++i) write[i] = plan.write[i];
  {
    py::gil_scoped_release nogil;
    write_noisy_stack(plan.src, plan.dtype, plan.n, plan.k, pos.data(), pos.size(), scales.data(), write.get(),
                      scales.size(), copies, plan.out, default_threads());
  }
  return plan.write;
}

// Starts writing them in the background (see NoisyStackFiller); null for any other input. The
// caller keeps x and the stack alive as long as the filler.
inline std::shared_ptr<NoisyStackFiller> start_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                                           const std::vector<double>& scales, size_t copies,
                                                           const py::object& stack) {
  NoisyStackPlan plan;
  if (!plan_noisy_stack(x, pos, scales, copies, stack, plan)) return nullptr;
  return std::make_shared<NoisyStackFiller>(plan.src, plan.dtype, plan.n, plan.k, pos, scales, plan.write, copies,
                                            plan.out, default_threads());
}

// ---------------------------------------------------------------------------------------------
// Pareto front

// Front flags of an (n, 2) numeric array whose columns count as better when larger. Empty object
// for other inputs.
inline py::object pareto_front_flags(const py::object& data) {
  py::module_ np = py::module_::import("numpy");
  py::array arr = np.attr("asarray")(data);
  if (arr.ndim() != 2 || arr.shape(1) != 2) return py::object();
  const char kind = arr.dtype().kind();
  const size_t n = static_cast<size_t>(arr.shape(0));
  py::array_t<bool> front(static_cast<py::ssize_t>(n));
  bool* fd = front.mutable_data();
  if (kind == 'f' || kind == 'b' || kind == 'u') {
    py::array_t<double, py::array::forcecast> d = np.attr("asarray")(arr, np.attr("float64"));
    if (kind == 'u' && arr.dtype().itemsize() == 8) return py::object();  // above 2^53 doubles tie
    const double* p = d.data();
    const ptrdiff_t s0 = d.strides(0) / 8, s1 = d.strides(1) / 8;
    py::gil_scoped_release nogil;
    pareto_front(p, s0, p + s1, s0, n, fd);
  } else if (kind == 'i') {
    py::array_t<int64_t, py::array::forcecast> d = np.attr("asarray")(arr, np.attr("int64"));
    const int64_t* p = d.data();
    const ptrdiff_t s0 = d.strides(0) / 8, s1 = d.strides(1) / 8;
    py::gil_scoped_release nogil;
    pareto_front(p, s0, p + s1, s0, n, fd);
  } else {
    return py::object();
  }
  return std::move(front);
}

}  // namespace glue
}  // namespace tx_native
