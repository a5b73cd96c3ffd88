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
// Histograms

// numpy.histogram(x, bins=b, density=True) for each b of `bins`, counted together. Returns a list
// of (heights, edges) pairs of numpy arrays, or an empty object when x is not a one-dimensional
// float64/float32/int64/int32 array of finite values with at least SMALL entries, or when numpy
// cannot bin the values (see tx_native::histograms): numpy then does it, including its errors.
inline py::object histograms(const py::object& x, const std::vector<int>& bins, size_t min_size = SMALL) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return py::object();
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t)) return py::object();
  const size_t n = static_cast<size_t>(arr.shape(0));
  if (n == 0 || n < min_size) return py::object();
  for (int b : bins)
    if (b < 1) return py::object();
  const void* data = arr.data();
  const ptrdiff_t stride = arr.strides(0);
  std::vector<Histogram> hs;
  {
    py::gil_scoped_release nogil;
    MinMax mm = minmax(data, t, n, stride);
    if (mm.finite) hs = histograms(data, t, n, stride, mm, bins.data(), bins.size());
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

// ---------------------------------------------------------------------------------------------
// Kernel density

// `kde(points)` for a fitted scipy.stats.gaussian_kde `kde` over one-dimensional float64 data with
// equal weights, evaluated natively: the whitening is SciPy's own (scipy.linalg.solve_triangular
// with the estimator's cho_cov), then the kernel sums run over all cores. Returns a float64 array, or
// an empty object when the estimator or the points are of another kind or the work is below
// `min_work` terms (the caller then calls kde).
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
  const size_t m = static_cast<size_t>(pts_in.shape(0));
  if (n * std::max<size_t>(m, 1) < min_work) return py::object();
  {
    // SciPy refuses non-finite points (its whitening checks them); leave those calls to it
    py::array_t<double, py::array::c_style | py::array::forcecast> pv = pts_in.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    for (py::ssize_t j = 0; j < pv.size(); ++j)
      if (!std::isfinite(pv.data()[j])) return py::object();
  }
  py::array_t<double, py::array::c_style | py::array::forcecast> w = py::reinterpret_borrow<py::array>(weights).cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  py::array_t<double, py::array::c_style | py::array::forcecast> L = py::reinterpret_borrow<py::array>(cho).cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  if (w.ndim() != 1 || static_cast<size_t>(w.shape(0)) != n || L.size() != 1) return py::object();
  const double weight = w.data()[0];
  const double l00 = L.data()[0];
  if (!(l00 > 0.0) || !std::isfinite(l00)) return py::object();
  {
    const double* wd = w.data();
    for (size_t i = 1; i < n; ++i)
      if (wd[i] != weight) return py::object();
  }
  // SciPy whitens with solve_triangular. The points are few: the same call. For the data, the call
  // is made on a sample first; where it equals multiplying by the reciprocal of L (as the BLAS
  // triangular solve does it), the data are whitened here, else by the call on all of them.
  py::object solve = py::module_::import("scipy.linalg").attr("solve_triangular");
  auto whiten = [&](const py::object& v) -> py::array_t<double, py::array::c_style> {
    return np.attr("ascontiguousarray")(solve(cho, v.attr("reshape")(1, -1), py::arg("lower") = true).attr("ravel")(),
                                        np.attr("float64"));
  };
  py::array_t<double, py::array::c_style> xw = whiten(pts_in);
  if (static_cast<size_t>(xw.size()) != m) return py::object();
  py::array_t<double, py::array::c_style> data = np.attr("ascontiguousarray")(ds.attr("ravel")());
  const double inv = 1.0 / l00;
  bool by_reciprocal = true;
  {
    const size_t k = std::min<size_t>(n, 256);
    py::array_t<double> sample(2 * k);
    for (size_t i = 0; i < k; ++i) {
      sample.mutable_data()[i] = data.data()[i];
      sample.mutable_data()[k + i] = data.data()[n - 1 - i];
    }
    py::array_t<double, py::array::c_style> sw = whiten(sample);
    for (size_t i = 0; i < 2 * k && by_reciprocal; ++i) by_reciprocal = sw.data()[i] == sample.data()[i] * inv;
    py::array_t<double, py::array::c_style | py::array::forcecast> pv =
        pts_in.cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
    for (size_t j = 0; j < m && by_reciprocal; ++j) by_reciprocal = xw.data()[j] == pv.data()[j] * inv;
  }
  py::array_t<double, py::array::c_style> pw;
  if (!by_reciprocal) {
    pw = whiten(data);
    if (static_cast<size_t>(pw.size()) != n) return py::object();
  }
  py::array_t<double> out(m);
  const double* src = data.data();
  const double* pd = by_reciprocal ? nullptr : pw.data();
  const double* xd = xw.data();
  double* od = out.mutable_data();
  const double norm = std::pow(2.0 * M_PI, -0.5) / l00;
  {
    py::gil_scoped_release nogil;
    std::vector<double> own;
    if (by_reciprocal) {
      own.resize(n);
      for (size_t i = 0; i < n; ++i) own[i] = src[i] * inv;
      pd = own.data();
    }
    tx_native::kde_evaluate(pd, n, xd, m, norm, weight, od);
  }
  return std::move(out);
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

// Sorts a float64 array with numpy and locates its finite part. False for other inputs.
inline bool sort_column(const py::object& np, const py::object& x, SortedColumn& c) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t) || t != DType::f64) return false;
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
  Distinct d;
  {
    py::gil_scoped_release nogil;
    d = unique_sorted(c.data() + lo, hi - lo);
  }
  py::array_t<double> v(d.values.size());
  py::array_t<int64_t> k(d.counts.size());
  std::copy(d.values.begin(), d.values.end(), v.mutable_data());
  std::copy(d.counts.begin(), d.counts.end(), k.mutable_data());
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
  // Counts are mostly small: one float object per small count, shared (floats are immutable).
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
      fc = cached.inc_ref().ptr();
    } else {
      fc = PyFloat_FromDouble(static_cast<double>(c[i]));
      if (!fc) throw py::error_already_set();
    }
    PyList_SET_ITEM(bottom, static_cast<Py_ssize_t>(i), fc);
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
