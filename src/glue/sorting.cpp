// numpy's sort of a float64 column, read for its statistics and distinct values, and numpy's
// argsort of equal counts (see pyglue.hpp).
#include "pyglue.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "colstats.hpp"
#include "psort.hpp"

namespace tx_native {
namespace glue {

// Starts sorting a float64 array of at least SMALL entries on its own thread; any other input
// leaves no thread, and take then returns an empty object. keep_ holds the array so its buffer
// outlives the sort.
SortAhead::SortAhead(const py::object& x) {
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
  // The thread writes into out_ and sets sorted_; both are read only after a join, in take or the
  // destructor.
  thread_ = std::thread([this, out] { sorted_ = sort_doubles(data_, n_, stride_, out); });
}

SortAhead::~SortAhead() {
  if (thread_.joinable()) {
    // The interpreter lock is let go while waiting, so other Python threads can run until the sort
    // ends.
    py::gil_scoped_release nogil;
    thread_.join();
  }
}

py::object SortAhead::take(const void* data, size_t n, ptrdiff_t stride) {
  // Only a request for the same buffer, length and stride gets the early sort. After the join the
  // thread is no longer joinable, so a second take returns an empty object.
  if (!thread_.joinable() || data != data_ || n != n_ || stride != stride_) return py::object();
  {
    py::gil_scoped_release nogil;
    thread_.join();
  }
  // When sort_doubles reports failure, the empty object sends the caller to numpy's sort.
  return sorted_ ? py::object(out_) : py::object();
}

bool sort_column(const py::object& np, const py::object& x, SortedColumn& c, SortAhead* ahead) {
  py::object arr_obj = plain_array(x);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  DType t;
  if (!dtype_of(arr, t) || t != DType::f64) return false;
  // on all cores when the sort cannot differ from numpy's, else numpy's sort
  const size_t n = static_cast<size_t>(arr.shape(0));
  // Reuses the background sort when it was started on this very array; otherwise it sorts here.
  py::object early = ahead ? ahead->take(arr.data(), n, arr.strides(0)) : py::object();
  py::array_t<double> out;
  bool sorted = static_cast<bool>(early);
  if (sorted) {
    out = early;
  } else {
    out = py::array_t<double>(static_cast<py::ssize_t>(n));
    const void* data = arr.data();
    const ptrdiff_t stride = arr.strides(0);
    // Data pointer and stride are read before the lock is released, because the array object must
    // not be touched without it.
    py::gil_scoped_release nogil;
    sorted = sort_doubles(data, n, stride, out.mutable_data());
  }
  if (sorted)
    c.sorted = out;
  else
    c.sorted = np.attr("sort")(arr).cast<py::array_t<double, py::array::c_style | py::array::forcecast>>();
  c.n = static_cast<size_t>(c.sorted.shape(0));
  const double* s = c.sorted.data();
  // Leaves the finite span as [lo, hi). For sorted [-inf, 1, 2, inf, nan], lo skips the -inf to 1,
  // and hi drops nan and inf from 5 down to 3. An all -inf column gives lo = hi = n.
  size_t lo = 0, hi = c.n;
  while (lo < hi && std::isinf(s[lo]) && s[lo] < 0) ++lo;
  while (hi > lo && !std::isfinite(s[hi - 1])) --hi;
  c.lo = lo;
  c.hi = hi;
  c.both_zeros = has_both_zeros(s + lo, hi - lo);
  return true;
}

py::tuple unique_counts(const SortedColumn& c, size_t lo, size_t hi) {
  // Only hi is clamped, so lo must not exceed the clamped hi.
  if (hi > c.n) hi = c.n;
  const double* s = c.data() + lo;
  size_t m;
  {
    py::gil_scoped_release nogil;
    // A first pass counts the distinct values so both arrays are sized before a second pass fills
    // them.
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

// Returns the last k indices of numpy's argsort of a column whose entries are all one native int64
// value, cached per (length, value). Any other input gives an empty object.
py::object argsort_tail_of_equal(const py::object& counts, size_t k) {
  py::module_ np = py::module_::import("numpy");
  if (!py::isinstance(counts, np.attr("ndarray"))) return py::object();
  py::array a = py::reinterpret_borrow<py::array>(counts);
  if (a.ndim() != 1 || a.dtype().kind() != 'i' || a.dtype().itemsize() != 8 || !a.dtype().attr("isnative").cast<bool>())
    return py::object();
  const size_t n = static_cast<size_t>(a.shape(0));
  if (n < SMALL || n < k) return py::object();
  const char* base = static_cast<const char*>(a.data());
  const ptrdiff_t stride = a.strides(0);
  int64_t first;
  // memcpy reads each entry whatever the alignment of the buffer.
  std::memcpy(&first, base, sizeof first);
  for (size_t i = 1; i < n; ++i) {
    int64_t v;
    std::memcpy(&v, base + static_cast<ptrdiff_t>(i) * stride, sizeof v);
    if (v != first) return py::object();
  }
  static std::mutex lock;
  static std::map<std::pair<size_t, int64_t>, py::object>* known =
      new std::map<std::pair<size_t, int64_t>, py::object>();
  const auto key = std::make_pair(n, first);
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = known->find(key);
    // The lock is not held across the numpy calls below, so two threads may build the same entry;
    // the later store replaces the earlier one.
    if (it != known->end()) return it->second;
  }
  py::object full = np.attr("full")(n, first, np.attr("int64"));
  PyObject* tail_slice = PySlice_New(py::int_(-static_cast<Py_ssize_t>(k)).ptr(), nullptr, nullptr);
  if (!tail_slice) throw py::error_already_set();
  // copy makes the tail its own array rather than a view that keeps the full one alive.
  py::object tail = np.attr("argsort")(full)[py::reinterpret_steal<py::object>(tail_slice)].attr("copy")();
  std::lock_guard<std::mutex> g(lock);
  (*known)[key] = tail;
  return tail;
}

}  // namespace glue
}  // namespace tx_native
