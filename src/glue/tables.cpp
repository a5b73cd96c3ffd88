// Value-count rows, contingency counts and the Pareto front (see pyglue.hpp).
#include "pyglue.hpp"

#include <algorithm>

#include "contingency.hpp"
#include "parallel.hpp"
#include "pareto.hpp"

namespace tx_native {
namespace glue {

py::list value_count_rows_f64(const py::array_t<double>& values, const py::array_t<int64_t>& counts) {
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
  // Lists of floats can hold no reference cycle: the cyclic collector is told to pass them by, or
  // each of its full collections walks their items (a million a column of a large frame) again.
  PyObject_GC_UnTrack(top);
  PyObject_GC_UnTrack(bottom);
  result.append(t);
  result.append(b);
  return result;
}

py::object contingency_table(const py::object& codes_a, const py::object& codes_b, size_t na, size_t nb) {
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

py::object pareto_front_flags(const py::object& data) {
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
