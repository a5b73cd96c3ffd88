// Test-only bindings of the native kernels (src/native), for tests/test_native.py. The tests compare
// every kernel with the numpy / SciPy / pandas computation it stands in for.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "pyglue.hpp"

namespace py = pybind11;
namespace nx = tx_native;
namespace glue = tx_native::glue;

namespace {

py::array_t<double> to_array(const std::vector<double>& v) {
  py::array_t<double> a(v.size());
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

py::array_t<double, py::array::c_style> doubles(const py::object& x) {
  return py::module_::import("numpy").attr("ascontiguousarray")(x, "float64");
}

}  // namespace

PYBIND11_MODULE(_nativecheck, m) {
  m.doc() = "Bindings of the native kernels for the tests.";

  m.def("histograms", [](const py::object& x, const std::vector<int>& bins) {
    py::object r = glue::histograms(x, bins, 0);
    return r ? r : py::none();
  }, "[(heights, edges)] per bin count, or None when numpy must do it.");

  m.def("linspace", [](double a, double b, int64_t num) { return to_array(nx::linspace(a, b, num)); });

  m.def("kde_evaluate", [](const py::object& kde, const py::object& points) {
    py::object r = glue::kde_evaluate(kde, points, 0);
    return r ? r : py::none();
  });

  m.def("kde_raw", [](const py::object& pts, const py::object& xi, double norm, double weight, unsigned threads) {
    auto p = doubles(pts);
    auto x = doubles(xi);
    py::array_t<double> out(x.size());
    nx::kde_evaluate(p.data(), p.size(), x.data(), x.size(), norm, weight, out.mutable_data(), threads);
    return out;
  });

  m.def("kde_exp", [](const py::object& a) {
    auto v = doubles(a);
    py::array_t<double> out(v.size());
    for (py::ssize_t i = 0; i < v.size(); ++i) out.mutable_data()[i] = nx::kde_exp(v.data()[i]);
    return out;
  });

  m.def("add_reduce", [](const py::object& x) {
    auto v = doubles(x);
    return nx::add_reduce(v.data(), v.size());
  });

  m.def("pandas_mean_std", [](const py::object& x) {
    auto v = doubles(x);
    nx::MeanStd r = nx::pandas_mean_std(v.data(), v.size());
    return py::make_tuple(r.mean, r.std);
  });

  m.def("sorted_stats", [](const py::object& x) {
    // numpy's sort of x, then what the describe path reads from it
    py::module_ np = py::module_::import("numpy");
    glue::SortedColumn c;
    if (!glue::sort_column(np, x, c)) return py::object(py::none());
    const double* s = c.data();
    py::dict d;
    d["lo"] = c.lo;
    d["hi"] = c.hi;
    d["both_zeros"] = c.both_zeros;
    d["unique"] = glue::unique_counts(c);
    d["unique_count"] = nx::unique_count_sorted(s, c.n);
    if (c.n > 0) {
      d["median"] = nx::median_sorted(s, c.n);
      py::list q;
      for (double level : {0.25, 0.5, 0.75}) q.append(nx::quantile_sorted(s, c.n, level));
      d["quantile"] = q;
    }
    return py::object(d);
  });

  m.def("largest", [](const py::object& x, size_t k) {
    py::array_t<int64_t, py::array::c_style | py::array::forcecast> v(x);
    std::vector<int64_t> r = nx::largest(v.data(), static_cast<size_t>(v.size()), k);
    py::array_t<int64_t> out(r.size());
    std::copy(r.begin(), r.end(), out.mutable_data());
    return out;
  });

  m.def("quantile_sorted", [](const py::object& sorted, double q) {
    auto v = doubles(sorted);
    return nx::quantile_sorted(v.data(), v.size(), q);
  });

  m.def("unique_counts_str", [](const py::object& x) {
    py::object r = glue::unique_counts_str(x, 0);
    return r ? r : py::none();
  });

  m.def("factorize", [](const py::object& x) -> py::object {
    glue::Factorized f;
    if (!glue::factorize(x, f, 0)) return py::none();
    return py::make_tuple(f.values, f.counts, f.codes, f.missing);
  });

  m.def("text_counts", [](const py::object& x) -> py::object {
    glue::TextCounts t;
    if (!glue::text_counts(x, t, 0)) return py::none();
    return py::make_tuple(t.values, t.counts, t.missing);
  });

  m.def("value_count_rows", [](const py::array_t<double>& v, const py::array_t<int64_t>& c) {
    return glue::value_count_rows_f64(v, c);
  });

  m.def("contingency", [](const py::object& a, const py::object& b, size_t na, size_t nb) {
    py::object r = glue::contingency_table(a, b, na, nb);
    return r ? r : py::none();
  });

  m.def("contingency_threads", [](const py::object& a, const py::object& b, size_t na, size_t nb, unsigned threads) {
    py::module_ np = py::module_::import("numpy");
    py::array_t<int64_t, py::array::forcecast> ca = np.attr("asarray")(a, "int64");
    py::array_t<int64_t, py::array::forcecast> cb = np.attr("asarray")(b, "int64");
    py::array_t<int64_t> out(std::vector<py::ssize_t>{static_cast<py::ssize_t>(nb), static_cast<py::ssize_t>(na)});
    std::fill(out.mutable_data(), out.mutable_data() + out.size(), 0);
    nx::contingency(ca.data(), 1, cb.data(), 1, ca.size(), na, nb, out.mutable_data(), threads);
    return out;
  });

  m.def("pareto_front", [](const py::object& data) {
    py::object r = glue::pareto_front_flags(data);
    return r ? r : py::none();
  });

  m.def("legacy_gauss", [](uint32_t seed, size_t count) { return to_array(nx::legacy_gauss(seed, count)); });

  m.def("write_noisy_copy", [](const py::object& x, const std::vector<int64_t>& pos, double scale, long long seed,
                               const py::object& dst) { return glue::write_noisy_copy_into(x, pos, scale, seed, dst); });

  m.def("default_threads", []() { return nx::default_threads(); });
}
