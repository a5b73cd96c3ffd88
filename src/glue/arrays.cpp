// Numpy arrays and numeric columns as the kernels read them, their extremes and histograms (see
// pyglue.hpp).
#include "pyglue.hpp"

#include <algorithm>

namespace tx_native {
namespace glue {

// Returns x unchanged when it is already an ndarray. Otherwise it accepts any object that has both
// `_values` and `dtype` and whose `_values` is an ndarray. Every other case gives a null object,
// which callers test with `!`.
py::object plain_array(const py::object& x) {
  py::module_ np = py::module_::import("numpy");
  py::object ndarray = np.attr("ndarray");
  if (py::isinstance(x, ndarray)) return x;
  if (py::hasattr(x, "_values") && py::hasattr(x, "dtype")) {
    py::object v = x.attr("_values");
    if (py::isinstance(v, ndarray)) return v;
  }
  return py::object();
}

// Rejects arrays that are not one-dimensional or not in native byte order before it looks at kind
// and size. Only these kind and item-size pairs map to a type: 'f' with 8 or 4, and 'i' with 8 or
// 4. So float16, unsigned 'u', bool and object arrays all return false.
bool dtype_of(const py::array& a, DType& t) {
  if (a.ndim() != 1) return false;
  const char kind = a.dtype().kind();
  const auto size = a.dtype().itemsize();
  if (!a.dtype().attr("isnative").cast<bool>()) return false;
  if (kind == 'f' && size == 8)
    t = DType::f64;
  else if (kind == 'f' && size == 4)
    t = DType::f32;
  else if (kind == 'i' && size == 8)
    t = DType::i64;
  else if (kind == 'i' && size == 4)
    t = DType::i32;
  else
    return false;
  return true;
}

bool read_column(const py::object& x, Column& c) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t)) return false;
  // The array object is kept in the column so that the raw data pointer stays valid. The stride is
  // taken as numpy reports it, so strided views are read in place without a copy.
  c.array = arr_obj;
  c.values.data = arr.data();
  c.values.type = t;
  c.values.n = static_cast<size_t>(arr.shape(0));
  c.values.stride = arr.strides(0);
  return true;
}

bool scan(Column& c) {
  // An empty column is refused before minmax runs, so the kernel never sees n == 0.
  if (c.values.n == 0) return false;
  {
    // The GIL can be released because the kernel reads only the raw pointer, and c.array keeps the
    // buffer alive.
    py::gil_scoped_release nogil;
    c.mm = minmax(c.values.data, c.values.type, c.values.n, c.values.stride);
  }
  return c.mm.finite;
}

py::object extreme(const Column& c, bool maximum) {
  py::module_ np = py::module_::import("numpy");
  switch (c.values.type) {
    // Float columns report the double extremes, converted to the column's own numpy scalar type.
    // Integer columns report the integer extremes.
    case DType::f64: return np.attr("float64")(maximum ? c.mm.max : c.mm.min);
    case DType::f32: return np.attr("float32")(maximum ? c.mm.max : c.mm.min);
    case DType::i64: return np.attr("int64")(maximum ? c.mm.imax : c.mm.imin);
    case DType::i32: return np.attr("int32")(maximum ? c.mm.imax : c.mm.imin);
  }
  return py::none();
}

py::object histograms(const Column& c, const std::vector<int>& bins) {
  std::vector<Histogram> hs;
  {
    py::gil_scoped_release nogil;
    hs = histograms(c.values.data, c.values.type, c.values.n, c.values.stride, c.mm, bins.data(), bins.size());
  }
  // An empty result from the kernel means numpy has to bin the values itself.
  if (hs.empty()) return py::object();
  py::list out;
  for (const Histogram& h : hs) {
    py::array_t<double> heights(h.bins);
    std::copy(h.heights.begin(), h.heights.end(), heights.mutable_data());
    py::object edges;
    // When the kernel marks the edges as float32, they are narrowed element by element so that the
    // edge dtype matches numpy's. The heights are always float64.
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

py::object histograms(const py::object& x, const std::vector<int>& bins, size_t min_size) {
  Column c;
  if (!read_column(x, c) || c.values.n == 0 || c.values.n < min_size) return py::object();
  // Bin counts are checked before scan, so a bad count costs no pass over the data.
  for (int b : bins)
    if (b < 1) return py::object();
  if (!scan(c)) return py::object();
  return histograms(c, bins);
}

}  // namespace glue
}  // namespace tx_native
