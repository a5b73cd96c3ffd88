// Test-only bindings of the native kernels (src/native) and of their bridge to Python objects
// (src/glue), for tests/test_native.py. The tests compare
// every kernel with the numpy / SciPy / pandas computation it stands in for.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <string>

#include "colstats.hpp"
#include "contingency.hpp"
#include "parallel.hpp"
#include "psort.hpp"
#include "pyglue.hpp"

namespace py = pybind11;
namespace nx = tx_native;
namespace glue = tx_native::glue;

namespace {

// Copies v into a freshly allocated one-dimensional float64 array, so the result does not depend
// on v after return.
py::array_t<double> to_array(const std::vector<double>& v) {
  py::array_t<double> a(v.size());
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

// ascontiguousarray returns a C-contiguous float64 array, copying only when x is not one already,
// so the kernels below can read data() as a flat run of doubles.
py::array_t<double, py::array::c_style> doubles(const py::object& x) {
  return py::module_::import("numpy").attr("ascontiguousarray")(x, "float64");
}

// Scans every order below the count sentinel and returns the first whose printed name matches; any
// other name raises ValueError.
nx::DotOrder order_named(const std::string& name) {
  for (int o = 0; o < static_cast<int>(nx::DotOrder::count); ++o)
    if (name == nx::dot_order_name(static_cast<nx::DotOrder>(o))) return static_cast<nx::DotOrder>(o);
  throw py::value_error("unknown order " + name);
}

}  // namespace

PYBIND11_MODULE(_nativecheck, m) {
  m.doc() = "Bindings of the native kernels for the tests.";

  m.def(
      "histograms",
      [](const py::object& x, const std::vector<int>& bins) {
        py::object r = glue::histograms(x, bins, 0);
        // A null object from glue is falsy here, so Python receives None instead of a null result.
        return r ? r : py::none();
      },
      "[(heights, edges)] per bin count, or None when numpy must do it.");

  m.def("linspace", [](double a, double b, int64_t num) { return to_array(nx::linspace(a, b, num)); });

  m.def("kde_evaluate", [](const py::object& kde, const py::object& points) {
    py::object r = glue::kde_evaluate(kde, points, 0);
    return r ? r : py::none();
  });

  m.def(
      "kde_evaluate_exact",
      [](const py::object& kde, const py::object& points) {
        // Passes the largest size_t where kde_evaluate passes 0.
        py::object r = glue::kde_evaluate(kde, points, static_cast<size_t>(-1));
        return r ? r : py::none();
      },
      "kde(points) with SciPy's own sums, or None when SciPy must do it.");

  m.def(
      "dot_order",
      []() -> py::object {
        nx::DotOrder o = glue::scipy_dot_order();
        // DotOrder::count doubles as the "no order found" value.
        if (o == nx::DotOrder::count) return py::none();
        return py::str(nx::dot_order_name(o));
      },
      "The BLAS dot product's summation order found here, or None.");

  m.def("density_path", []() { return glue::density_path(); }, "How densities are computed here, in words.");

  m.def(
      "assume_no_modelled_order", [](bool on) { glue::assume_no_modelled_order(on); },
      "Act as if the BLAS summed its dot product in no modelled order (True), or as found (False).");

  // Uses the same bounds and enum order as order_named, so every name listed here is accepted by
  // blas_dot and kde_bandwidth.
  m.def("dot_orders", []() {
    py::list names;
    for (int o = 0; o < static_cast<int>(nx::DotOrder::count); ++o)
      names.append(nx::dot_order_name(static_cast<nx::DotOrder>(o)));
    return names;
  });

  m.def("blas_dot", [](const py::object& x, const py::object& y, const std::string& order) {
    auto a = doubles(x);
    auto b = doubles(y);
    // Only the shorter length is summed; for x of 3 values and y of 5, the dot product has 3 terms
    // and y's last 2 are ignored.
    return nx::blas_dot(a.data(), b.data(), static_cast<size_t>(std::min(a.size(), b.size())), order_named(order));
  });

  m.def("kde_bandwidth", [](const py::object& x, const std::string& order) {
    auto a = doubles(x);
    nx::Values v;
    // v only points into a, which stays alive until the lambda returns, so the pointer is valid
    // for the whole bandwidth call.
    v.data = a.data();
    v.n = static_cast<size_t>(a.size());
    nx::Bandwidth b = glue::bandwidth(v, order_named(order));
    return py::make_tuple(b.covariance, b.factor, b.cho);
  });

  m.def("kde_bandwidth_numpy_dot", [](const py::object& x) {
    auto a = doubles(x);
    nx::Values v;
    v.data = a.data();
    v.n = static_cast<size_t>(a.size());
    // This is the same view as kde_bandwidth, but it has no order argument, since the numpy-dot
    // variant chooses its own summation.
    nx::Bandwidth b = glue::bandwidth_numpy_dot(v);
    return py::make_tuple(b.covariance, b.factor, b.cho);
  });

  m.def("kde_fit", [](const py::object& x) -> py::object {
    // (covariance, factor, cho) of the native fit, 0 for no density, None when left to SciPy
    glue::Column c;
    // A column that cannot be read or fails the scan is left to SciPy, and None is returned.
    if (!glue::read_column(x, c) || !glue::scan(c)) return py::none();
    glue::Density d;
    int r = glue::fit_density(c, d);
    if (r < 0) return py::none();
    // A fit result of 0 means no density, reported as the integer 0 rather than None.
    if (r == 0) return py::int_(0);
    nx::Bandwidth b;
    // The returned tuple is recomputed from the column's values by scipy_bandwidth.
    glue::scipy_bandwidth(c.values, b);
    return py::make_tuple(b.covariance, b.factor, b.cho);
  });

  m.def("kde_fit_evaluate", [](const py::object& x, const py::object& points, size_t min_work) -> py::object {
    glue::Column c;
    if (!glue::read_column(x, c) || !glue::scan(c)) return py::none();
    glue::Density d;
    // Only a fit result of exactly 1 is evaluated; both 0 and negative results give None here,
    // unlike kde_fit, which tells them apart.
    if (glue::fit_density(c, d) != 1) return py::none();
    auto p = doubles(points);
    return glue::evaluate_density(d, p.data(), static_cast<size_t>(p.size()), min_work);
  });

  m.def("kde_raw", [](const py::object& pts, const py::object& xi, double norm, double weight, unsigned threads) {
    auto p = doubles(pts);
    auto x = doubles(xi);
    // The output has one density per evaluation point in xi, and the thread count goes straight to
    // the kernel.
    py::array_t<double> out(x.size());
    nx::kde_evaluate(p.data(), p.size(), x.data(), x.size(), norm, weight, out.mutable_data(), threads);
    return out;
  });

  m.def("kde_exp", [](const py::object& a) {
    auto v = doubles(a);
    py::array_t<double> out(v.size());
    // Works over the flattened contiguous data, so a two-dimensional input comes back as a
    // one-dimensional array of all its elements.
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
    // If sort_column fails, None is returned.
    if (!glue::sort_column(np, x, c)) return py::object(py::none());
    // s points into c's storage, which lives until the dict is built.
    const double* s = c.data();
    py::dict d;
    d["lo"] = c.lo;
    d["hi"] = c.hi;
    d["both_zeros"] = c.both_zeros;
    d["unique"] = glue::unique_counts(c);
    d["unique_count"] = nx::unique_count_sorted(s, c.n);
    // An empty column yields only lo, hi, both_zeros and the two unique entries; median and
    // quantile are added only when there is at least one value.
    if (c.n > 0) {
      d["median"] = nx::median_sorted(s, c.n);
      py::list q;
      // The three quartile levels are appended in order, so quantile[1] is the 0.5 level.
      for (double level : {0.25, 0.5, 0.75}) q.append(nx::quantile_sorted(s, c.n, level));
      d["quantile"] = q;
    }
    return py::object(d);
  });

  m.def("largest", [](const py::object& x, size_t k) {
    // forcecast converts any numeric input to int64 before the kernel reads it.
    py::array_t<int64_t, py::array::c_style | py::array::forcecast> v(x);
    std::vector<int64_t> r = nx::largest(v.data(), static_cast<size_t>(v.size()), k);
    py::array_t<int64_t> out(r.size());
    std::copy(r.begin(), r.end(), out.mutable_data());
    return out;
  });

  m.def("quantile_sorted", [](const py::object& sorted, double q) {
    auto v = doubles(sorted);
    // Nothing is sorted here, so the caller must pass values that are already sorted.
    return nx::quantile_sorted(v.data(), v.size(), q);
  });

  m.def("unique_counts_str", [](const py::object& x) {
    py::object r = glue::unique_counts_str(x, 0);
    return r ? r : py::none();
  });

  m.def("factorize", [](const py::object& x) -> py::object {
    glue::Factorized f;
    if (!glue::factorize(x, f, 0)) return py::none();
    // Tuple order: values, counts, codes, missing.
    return py::make_tuple(f.values, f.counts, f.codes, f.missing);
  });

  m.def("text_counts", [](const py::object& x) -> py::object {
    glue::TextCounts t;
    if (!glue::text_counts(x, t, 0)) return py::none();
    return py::make_tuple(t.values, t.counts, t.missing);
  });

  m.def("value_count_rows",
        [](const py::array_t<double>& v, const py::array_t<int64_t>& c) { return glue::value_count_rows_f64(v, c); });

  m.def("contingency", [](const py::object& a, const py::object& b, size_t na, size_t nb) {
    py::object r = glue::contingency_table(a, b, na, nb);
    return r ? r : py::none();
  });

  m.def("contingency_threads", [](const py::object& a, const py::object& b, size_t na, size_t nb, unsigned threads) {
    py::module_ np = py::module_::import("numpy");
    py::array_t<int64_t, py::array::forcecast> ca = np.attr("asarray")(a, "int64");
    py::array_t<int64_t, py::array::forcecast> cb = np.attr("asarray")(b, "int64");
    // Rows are indexed by b's codes and columns by a's; for na=2 and nb=3, out is 3 by 2.
    py::array_t<int64_t> out(std::vector<py::ssize_t>{static_cast<py::ssize_t>(nb), static_cast<py::ssize_t>(na)});
    // Every cell is zeroed before the kernel runs, so any pair that never occurs reads 0.
    std::fill(out.mutable_data(), out.mutable_data() + out.size(), 0);
    // The row count is taken from a's length.
    nx::contingency(ca.data(), 1, cb.data(), 1, ca.size(), na, nb, out.mutable_data(), threads);
    return out;
  });

  m.def("pareto_front", [](const py::object& data) {
    py::object r = glue::pareto_front_flags(data);
    return r ? r : py::none();
  });

  m.def("legacy_gauss", [](uint32_t seed, size_t count) { return to_array(nx::legacy_gauss(seed, count)); });

  m.def("write_noisy_copy",
        [](const py::object& x, const std::vector<int64_t>& pos, double scale, long long seed, const py::object& dst) {
          // The glue function's return value is passed back unchanged.
          return glue::write_noisy_copy_into(x, pos, scale, seed, dst);
        });

  m.def(
      "write_noisy_stack",
      [](const py::object& x, const std::vector<int64_t>& pos, const std::vector<double>& scales, size_t copies,
         const py::object& stack) { return glue::write_noisy_stack(x, pos, scales, copies, stack); },
      "Every copy of the robustness test into one stack; which levels were written.");

  m.def("sort", [](const py::array& x, unsigned threads) -> py::object {
    // the parallel sort of a float64 or int64 array, None where it leaves the sort to numpy
    const size_t n = static_cast<size_t>(x.shape(0));
    // Signed-integer arrays ('i') take the int64 path, which always returns an array; every other
    // dtype goes to sort_doubles.
    if (x.dtype().kind() == 'i') {
      py::array_t<int64_t> out(static_cast<py::ssize_t>(n));
      nx::sort_int64(x.data(), n, x.strides(0), out.mutable_data(), threads);
      return std::move(out);
    }
    py::array_t<double> out(static_cast<py::ssize_t>(n));
    // A false result from sort_doubles means the sort is left to numpy, so None is returned.
    if (!nx::sort_doubles(x.data(), n, x.strides(0), out.mutable_data(), threads)) return py::none();
    return std::move(out);
  });

  m.def("argsort_tail_of_equal", [](const py::object& counts, size_t k) -> py::object {
    py::object r = glue::argsort_tail_of_equal(counts, k);
    return r ? r : py::none();
  });

  m.def("default_threads", []() { return nx::default_threads(); });

  m.def("core_shares", [](const std::vector<unsigned>& wants) {
    // shares taken one after the other and held together: the threads each one gets
    std::vector<std::unique_ptr<nx::CoreShare>> held;
    std::vector<unsigned> got;
    // Each share is kept alive in held, so later shares are requested while earlier ones are still
    // held; got[i] is what the i-th share reports.
    for (unsigned w : wants) {
      held.emplace_back(new nx::CoreShare(w));
      got.push_back(held.back()->threads());
    }
    // All shares are released together when held is destroyed at return.
    return got;
  });

  // Reads the busy count at the moment of the call, so calling it inside core_shares' lifetime is
  // not possible from here.
  m.def("busy_threads", []() { return nx::CoreShare::busy(); }, "Threads of the native kernels busy now.");
}
