// DataDescriber: per-column description records of a data frame.
#include "scout.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "colstats.hpp"
#include "describe_steps.hpp"
#include "psort.hpp"
#include "pyglue.hpp"

namespace scout {
using rt::P;
using rt::PNone;

static const char* DATADESCRIBER_DOC =
    "Describe the overview of data\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    data : pandas.DataFrame, default=None\n"
    "        The pandas dataframe of data\n"
    "    ";

static const char* DESCRIBE_DOC =
    "Generating descriptive information for the data \n"
    "\n"
    "        Returns\n"
    "        -------\n"
    "        msg : tuple\n"
    "            The massage for error info and the description result of data\n"
    "        ";

namespace {

using steps::Distinct;
using steps::ValueTables;

py::list pair_list(const py::object& a, const py::object& b) {
  py::list l;
  l.append(a);
  l.append(b);
  return l;
}

py::tuple result_tuple(const py::dict& x) { return py::make_tuple("False", "", x, "describe"); }

// "head", "mid" and "tail" rows of the frame, each row the list of its values in column order.
py::dict preview(const py::object& data) {
  Py_ssize_t n = py::cast<Py_ssize_t>(data.attr("shape")[py::int_(0)]);
  py::object iloc = data.attr("iloc");
  auto rows = [&](py::object start, py::object stop) -> py::object {
    PyObject* s = PySlice_New(start.ptr(), stop.ptr(), nullptr);
    if (!s) throw py::error_already_set();
    return iloc[py::reinterpret_steal<py::object>(s)].attr("values").attr("tolist")();
  };
  // The 20 rows around the middle; a frame of fewer than 20 rows starts at its first row.
  Py_ssize_t half = n / 2;
  Py_ssize_t mid_start = half - 10 < 0 ? 0 : half - 10;
  py::dict p;
  p["head"] = rows(py::int_(0), py::int_(20));
  p["mid"] = rows(py::int_(mid_start), py::int_(half + 10));
  p["tail"] = rows(py::int_(-20), py::none());
  return p;
}

// Column i of the frame, by position (repeated labels are no obstacle).
py::object column(const py::object& data, Py_ssize_t i) {
  PyObject* all = PySlice_New(nullptr, nullptr, nullptr);
  if (!all) throw py::error_already_set();
  return data.attr("iloc")[py::make_tuple(py::reinterpret_steal<py::object>(all), i)];
}

// The numeric test without building the value array, where its answer is known from the column's
// numpy type: numbers give a number array, booleans a boolean one, and an object column of text
// and missing entries (None, NaN) with at least one text a text or object array. -1 when the library
// must decide (empty, extension or other object columns).
int numeric_by_dtype(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  py::object dtype = py::getattr(fea, "dtype", py::none());
  if (!py::isinstance(dtype, np.attr("dtype")) || py::len(fea) == 0) return -1;
  if (!tx_native::glue::plain_array(fea)) return -1;
  const char kind = py::cast<std::string>(dtype.attr("kind"))[0];
  if (kind == 'i' || kind == 'u' || kind == 'f' || kind == 'c') return 1;
  if (kind == 'b') return 0;
  if (kind == 'O' && tx_native::glue::all_text(fea, 1, true)) return 0;
  return -1;
}

// A column is numeric when the numpy array of its values has a number type.
bool is_numeric(const rt::Module& M, const py::object& fea) {
  int known = numeric_by_dtype(M, fea);
  if (known >= 0) return known == 1;
  py::object np = M.g("np");
  py::object arr = np.attr("array")(fea.attr("tolist")());
  return rt::truthy(np.attr("issubdtype")(arr.attr("dtype"), np.attr("number")));
}

py::int_ isna_count(const py::object& fea) { return py::int_(fea.attr("isna")().attr("sum")()); }

// The same for a column described by value, when the counting already found it.
py::int_ isna_count(const py::object& fea, const steps::Distinct& d) {
  return d.n_isna >= 0 ? py::int_(d.n_isna) : isna_count(fea);
}

// Columns at the edges of their number type. numpy's histogram of a column fails, or gives a bin an
// infinite or undefined height, when the column's range exceeds its type (its bin of a value is
// inf / inf) or when some of its bins collapse in the type of its edges (the type's own for float16
// and float32, float64 otherwise): a constant column of magnitude 2^52 or more in float64 (2^23 in
// float32, 2^10 in float16), whose range numpy widens by 0.5 on each side, or values a few ulps
// apart. Such a column is described through a column that numpy bins: see histogram_of.

// The precision of the edges' type of a column of type `t`: its mantissa bits and its smallest
// subnormal.
struct EdgePrecision {
  int mantissa;
  double smallest;
};

EdgePrecision edge_precision(const py::dtype& t) {
  if (t.kind() == 'f' && t.itemsize() == 2) return {10, std::ldexp(1.0, -24)};
  if (t.kind() == 'f' && t.itemsize() == 4) return {23, std::ldexp(1.0, -149)};
  return {52, std::ldexp(1.0, -1074)};
}

// Whether the bins of a column with extremes lo and hi might collapse: their width (the range, or
// 1 for a constant column, over `max_bins` bins) comes within two ulps of the extremes in the edges'
// type. False for every column whose bins are far wider than that, which is left as it is without
// making its bins.
bool may_collapse(double lo, double hi, const py::dtype& t, double max_bins) {
  const EdgePrecision p = edge_precision(t);
  const double m = std::max(std::fabs(lo), std::fabs(hi)) + 0.5;
  const double ulp = std::max(std::ldexp(1.0, std::ilogb(m) - p.mantissa), p.smallest);
  const double range = lo == hi ? 1.0 : hi - lo;
  return range / max_bins < 2 * ulp;
}

// Whether numpy's bins of a column of type `t` with extremes lo and hi, for each bin count of
// `bins`, include one without width in the edges' type. The edges are numpy's own, made for a
// column of the two extremes.
bool bins_collapse(const rt::Module& M, const py::dtype& t, const py::object& lo, const py::object& hi,
                   const std::vector<py::object>& bins) {
  py::object np = M.g("np");
  py::object extremes = np.attr("array")(py::make_tuple(lo, hi), **rt::kw({{"dtype", t}}));
  for (const py::object& b : bins) {
    py::object edges = np.attr("histogram_bin_edges")(extremes, **rt::kw({{"bins", b}}));
    if (rt::truthy(np.attr("less_equal")(np.attr("diff")(edges), 0).attr("any")())) return true;
  }
  return false;
}

// The bin counts of HisDensityPlot.plot's histograms of x: unique_num each when below 30, else 10,
// 15 and 20 (plain form) or the Freedman-Diaconis count (notebook form).
std::vector<py::object> bin_counts(const rt::Module& M, const py::object& x, bool jupyter, Py_ssize_t unique_num) {
  if (unique_num < 30) return {py::int_(unique_num)};
  if (jupyter) return {steps::freedman_diaconis_bins(M, x)};
  return {py::int_(10), py::int_(15), py::int_(20)};
}

// Whether `lo`, the smallest value of an object column, is an integer whose float is larger: numpy
// bins an object column in Python's arithmetic, comparing its values exactly with edges that are
// floats, so that such a value (beyond 2^53 in size) lies below the first edge, and numpy fails.
bool below_its_float(const py::object& lo) {
  if (!PyLong_Check(lo.ptr()) || PyBool_Check(lo.ptr())) return false;
  const double d = PyLong_AsDouble(lo.ptr());
  if (d == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();  // beyond the float range: not a value of a numeric column
    return false;
  }
  return py::float_(d) > lo;
}

using Plot = std::function<py::object(const py::object&)>;

// The densities of a summary made on a stand-in column replaced by those of the column itself, at
// its mid-points (plain form) or density points (notebook form).
void densities_of_the_column(const rt::Module& M, py::dict summary, const py::object& clean) {
  for (auto item : summary) {
    py::dict entry = py::reinterpret_borrow<py::dict>(item.second);
    if (entry.contains("density")) entry["density"] = steps::density_of(M, clean, {entry["mid"]})[0];
    if (entry.contains("density_y")) entry["density_y"] = steps::density_of(M, clean, {entry["density_x"]})[0];
  }
}

// The summary of a float64 or object column wider than the largest double: the summary of the
// column scaled by 2^-2, which fits the double range with its bins and mid-points, scaled back
// (exact: a power of two). The values the scaling would turn into zeros (the two smallest
// subnormals) keep their sign, so each value keeps its bin. The density is the column's own, which
// gaussian_kde cannot fit (its covariance exceeds the double range): numpy is told to keep quiet
// about the overflows on the way.
py::object quarter_scaled_summary(const rt::Module& M, const py::object& clean, const Plot& plot) {
  py::object np = M.g("np");
  const bool object = py::reinterpret_borrow<py::dtype>(clean.attr("dtype")).kind() == 'O';
  py::object values = np.attr("asarray")(clean, **rt::kw({{"dtype", np.attr("float64")}}));
  py::object quarter = values * py::float_(0.25);
  py::object lost = np.attr("logical_and")(np.attr("equal")(quarter, 0), np.attr("not_equal")(values, 0));
  if (rt::truthy(lost.attr("any")()))
    quarter = np.attr("where")(lost, np.attr("copysign")(py::float_(5e-324), values), quarter);
  if (object) quarter = quarter.attr("astype")(M.g("object"));
  py::dict summary;
  rt::with(np.attr("errstate")(**rt::kw({{"over", "ignore"}, {"invalid", "ignore"}})), [&](py::object) {
    summary = plot(quarter);
    for (auto item : summary) {
      py::dict entry = py::reinterpret_borrow<py::dict>(item.second);
      py::list height, mid;
      for (py::handle h : entry["height"]) height.append(py::float_(py::cast<double>(h) * 0.25));
      for (py::handle m : entry["mid"]) mid.append(m * py::int_(4));
      entry["height"] = height;
      entry["mid"] = mid;
      if (entry.contains("density_x")) {
        py::list points;
        for (py::handle p : entry["density_x"]) points.append(py::float_(py::cast<double>(p) * 4));
        entry["density_x"] = points;
      }
    }
    densities_of_the_column(M, summary, clean);
  });
  return summary;
}

// The summary of a column whose bins collapse: the summary of the column moved by its smallest value
// `lo` (exact: the values lie within a few ulps of each other, or are integers), its mid-points
// moved back and its density points those of the column, from lo to hi; the density is the
// column's own (undefined for a constant column).
py::object moved_summary(const rt::Module& M, const py::object& clean, const py::object& lo, const py::object& hi,
                         const Plot& plot) {
  py::dict summary = plot(clean - lo);
  for (auto item : summary) {
    py::dict entry = py::reinterpret_borrow<py::dict>(item.second);
    py::list mid;
    for (py::handle m : entry["mid"]) mid.append(m + lo);
    entry["mid"] = mid;
    if (entry.contains("density_x")) entry["density_x"] = M.g("np").attr("linspace")(lo, hi, 100).attr("tolist")();
  }
  densities_of_the_column(M, summary, clean);
  return summary;
}

// The histogram summary of a cleaned numeric column, through a new HisDensityPlot. `n_unique` is the
// number of distinct values the description counted, `lo` and `hi` the column's extremes (null when
// not known: then read from the column). A column at the edges of its number type is described
// through a column that numpy bins:
//  * a float16 or float32 column whose range exceeds its type or whose bins collapse: its float64
//    values (the same density);
//  * a float64 or object column whose range exceeds the largest double: see quarter_scaled_summary;
//  * any other column whose bins collapse, unless they collapse still when it is moved to 0 (values
//    a few subnormals apart, whose heights pass the double range anyway), and an integer column on
//    whose float values numpy fails: see moved_summary;
//  * an object column whose smallest value is an integer below its float (see below_its_float): the
//    floats of its values.
py::object histogram_of(const rt::Module& M, const py::object& clean, bool jupyter, Py_ssize_t n_unique,
                        py::object lo = py::object(), py::object hi = py::object()) {
  py::object his = M.g("HisDensityPlot")();
  py::object unique_num = py::int_(n_unique);
  Plot plot = [his, jupyter, unique_num](const py::object& x) -> py::object {
    return his.attr("plot")(x, **rt::kw({{"jupyter", py::bool_(jupyter)}, {"unique_num", unique_num}}));
  };
  py::dtype t = py::reinterpret_borrow<py::dtype>(clean.attr("dtype"));
  const char kind = t.kind();
  if (std::string("fOiu").find(kind) == std::string::npos || steps::length(clean) == 0) return plot(clean);
  if (!lo) lo = clean.attr("min")();
  if (!hi) hi = clean.attr("max")();
  const double l = PyFloat_AsDouble(lo.ptr()), h = PyFloat_AsDouble(hi.ptr());
  if (PyErr_Occurred()) {
    PyErr_Clear();  // extremes that are no floats: left to numpy
    return plot(clean);
  }
  const bool narrow = kind == 'f' && steps::largest_of(t) < DBL_MAX;
  const bool wide = (kind == 'f' || kind == 'O') && steps::overflows(h - l, steps::largest_of(t));
  const double max_bins = static_cast<double>(n_unique < 30 ? n_unique : jupyter ? steps::length(clean) : 20);
  std::vector<py::object> bins;
  if (!wide && may_collapse(l, h, t, max_bins)) bins = bin_counts(M, clean, jupyter, n_unique);
  const bool collapse = !bins.empty() && bins_collapse(M, t, lo, hi, bins);
  if (narrow && (wide || collapse)) {
    py::object f64 = M.g("np").attr("float64");
    return histogram_of(M, clean.attr("astype")(f64), jupyter, n_unique, f64(lo), f64(hi));
  }
  if (wide) return quarter_scaled_summary(M, clean, plot);
  // values a few subnormals apart keep collapsing bins when moved: left as they are
  if (collapse && !bins_collapse(M, t, lo - lo, hi - lo, bins)) return moved_summary(M, clean, lo, hi, plot);
  if ((kind == 'i' || kind == 'u') && !bins.empty()) {
    // numpy bins integers beyond 2^53 as their floats, whose rounding may carry a value past the
    // last edge when the bins are that narrow: numpy then fails with IndexError
    try {
      return plot(clean);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_IndexError)) throw;
    }
    return moved_summary(M, clean, lo, hi, plot);
  }
  if (kind == 'O' && below_its_float(lo))
    return plot(clean.attr("astype")(M.g("np").attr("float64")).attr("astype")(M.g("object")));
  return plot(clean);
}

// The numeric working values of a column: its missing entries (pandas' missing values and +-inf),
// the cleaned column and the statistics of the cleaned column.
struct NumericColumn {
  long missing = 0;
  py::object clean;
  py::object min_, max_, std_, median_, mean_;
  py::list quantile_;
};

// The numeric working values and the distinct values of a large float64 column from one numpy sort:
// the distinct values and counts of the whole column (numpy's unique), the statistics of its finite
// part, and the mean and standard deviation in pandas' summation order. False (nothing set) when the
// column is of another kind, has no finite value, or holds both signed zeros (whose order numpy
// leaves open); the library then computes everything.
// The same for a large int64 column (values below 2^53 in size, so that their float64 copies are
// exact): no entry is missing, min and max are numpy integers, the distinct values int64, and the
// float statistics come from float64 copies of the values as numpy and pandas convert them.
bool int_column_native(const rt::Module& M, const py::object& fea, NumericColumn& c, py::object& unique,
                       py::object& count) {
  namespace glue = tx_native::glue;
  py::object np = M.g("np");
  py::object arr_obj = glue::plain_array(fea);
  if (!arr_obj) return false;
  py::array arr = py::reinterpret_borrow<py::array>(arr_obj);
  if (arr.ndim() != 1 || arr.dtype().kind() != 'i' || arr.dtype().itemsize() != 8 ||
      !arr.dtype().attr("isnative").cast<bool>() || arr.strides(0) != 8)
    return false;
  const size_t n = static_cast<size_t>(arr.shape(0));
  py::array_t<int64_t> sorted(static_cast<py::ssize_t>(n));
  {
    const void* data = arr.data();
    py::gil_scoped_release nogil;
    tx_native::sort_int64(data, n, 8, sorted.mutable_data());
  }
  const int64_t* si = sorted.data();
  constexpr int64_t EXACT = int64_t(1) << 53;
  if (si[0] <= -EXACT || si[n - 1] >= EXACT) return false;
  const int64_t* vi = static_cast<const int64_t*>(arr.data());
  // float64 copies of the values as numpy and pandas make them, read on the fly
  auto sorted_at = [si](size_t i) { return static_cast<double>(si[i]); };
  auto value_at = [vi](size_t i) { return static_cast<double>(vi[i]); };
  size_t bufsize = py::cast<size_t>(np.attr("getbufsize")());
  tx_native::MeanStd ms;
  size_t m = 0;
  {
    py::gil_scoped_release nogil;
    ms = tx_native::pandas_mean_std_of(value_at, n, bufsize);
    m = 1;
    for (size_t i = 1; i < n; ++i) m += si[i] != si[i - 1];
  }
  py::array_t<int64_t> u(static_cast<py::ssize_t>(m)), k(static_cast<py::ssize_t>(m));
  {
    int64_t* ud = u.mutable_data();
    int64_t* kd = k.mutable_data();
    py::gil_scoped_release nogil;
    size_t start = 0, j = 0;
    for (size_t i = 1; i <= n; ++i)
      if (i == n || si[i] != si[i - 1]) {
        ud[j] = si[start];
        kd[j++] = static_cast<int64_t>(i - start);
        start = i;
      }
  }
  py::object f64 = np.attr("float64");
  c.missing = 0;
  c.clean = fea;
  c.min_ = sorted[py::int_(0)];
  c.max_ = sorted[py::int_(static_cast<Py_ssize_t>(n) - 1)];
  c.mean_ = f64(ms.mean);
  c.std_ = f64(ms.std);
  c.median_ = f64(tx_native::median_sorted_of(sorted_at, n));
  for (double q : {0.25, 0.5, 0.75}) c.quantile_.append(f64(tx_native::quantile_sorted_of(sorted_at, n, q)));
  unique = u;
  count = k;
  return true;
}

// `table` false: only the number of distinct values is wanted (set in `n_unique`), not the values
// and counts themselves. The sorted copy goes before the cleaned column is made.
bool numeric_column_native(const rt::Module& M, const py::object& fea, NumericColumn& c, py::object& unique,
                           py::object& count, bool table, Py_ssize_t& n_unique,
                           tx_native::glue::SortAhead* ahead = nullptr) {
  namespace glue = tx_native::glue;
  py::object np = M.g("np");
  if (static_cast<size_t>(py::len(fea)) < glue::SMALL) return false;
  if (int_column_native(M, fea, c, unique, count)) {
    n_unique = py::len(unique);
    return true;
  }
  py::object f64 = np.attr("float64");
  size_t kept;
  {
    glue::SortedColumn sc;
    if (!glue::sort_column(np, fea, sc, ahead) || sc.both_zeros || sc.hi == sc.lo) return false;
    const double* s = sc.data();
    kept = sc.hi - sc.lo;
    c.missing = static_cast<long>(sc.n - kept);
    c.min_ = f64(s[sc.lo]);
    c.max_ = f64(s[sc.hi - 1]);
    c.median_ = f64(tx_native::median_sorted(s + sc.lo, kept));
    for (double q : {0.25, 0.5, 0.75}) c.quantile_.append(f64(tx_native::quantile_sorted(s + sc.lo, kept, q)));
    if (table) {
      py::tuple uc = glue::unique_counts(sc);
      unique = uc[0];
      count = uc[1];
      n_unique = py::len(unique);
    } else {
      py::gil_scoped_release nogil;
      n_unique = static_cast<Py_ssize_t>(tx_native::unique_count_sorted(s, sc.n));
    }
  }
  if (c.missing == 0) {
    c.clean = fea;
  } else {
    py::object values = glue::plain_array(fea);
    c.clean = fea[np.attr("isfinite")(values)];
  }
  py::object clean_values = glue::plain_array(c.clean);
  py::array_t<double> cv;
  if (clean_values) cv = py::reinterpret_borrow<py::array>(clean_values).cast<py::array_t<double>>();
  if (clean_values && cv.ndim() == 1 && static_cast<size_t>(cv.shape(0)) == kept && cv.strides(0) == sizeof(double)) {
    size_t bufsize = py::cast<size_t>(np.attr("getbufsize")());
    tx_native::MeanStd ms;
    {
      py::gil_scoped_release nogil;
      ms = tx_native::pandas_mean_std(cv.data(), kept, bufsize);
    }
    c.mean_ = f64(ms.mean);
    c.std_ = f64(ms.std);
  } else {
    c.mean_ = np.attr("mean")(c.clean);
    c.std_ = np.attr("std")(c.clean);
  }
  return true;
}

// True when the value table of `unique` and `count` is float64 values over int64 counts, whose rows
// bar_rows builds directly.
bool float_table(const rt::Module& M, const py::object& unique, const py::object& count) {
  py::object ndarray = M.g("np").attr("ndarray");
  if (!py::isinstance(unique, ndarray) || !py::isinstance(count, ndarray)) return false;
  py::array u = py::reinterpret_borrow<py::array>(unique), k = py::reinterpret_borrow<py::array>(count);
  return u.ndim() == 1 && k.ndim() == 1 && u.dtype().kind() == 'f' && u.dtype().itemsize() == 8 &&
         u.dtype().attr("isnative").cast<bool>() && k.dtype().kind() == 'i' && k.dtype().itemsize() == 8 &&
         k.dtype().attr("isnative").cast<bool>() && u.shape(0) == k.shape(0);
}

// The rows of the "bar_plot" table: the joined two-row array `bar` through tolist, built directly
// for a float table (plain floats in both rows). A null `bar` is the value table of `unique` and
// `count`.
py::object bar_rows(const rt::Module& M, py::object bar, const py::object& unique, const py::object& count) {
  namespace glue = tx_native::glue;
  if (float_table(M, unique, count))
    return glue::value_count_rows_f64(py::array_t<double, py::array::c_style | py::array::forcecast>(unique),
                                      py::array_t<int64_t, py::array::c_style | py::array::forcecast>(count));
  if (!bar) bar = steps::value_tables(M, unique, count).bar;
  return bar.attr("tolist")();
}

NumericColumn numeric_column(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  NumericColumn c;
  py::object mask = steps::missing_mask(M, fea);
  c.missing = py::cast<long>(py::int_(mask.attr("sum")()));
  c.clean = steps::cleaned(fea, mask, c.missing);
  if (py::len(c.clean) == 0) {
    // No value present: every statistic is undefined.
    py::object nan = np.attr("float64")(std::numeric_limits<double>::quiet_NaN());
    c.min_ = c.max_ = c.std_ = c.median_ = c.mean_ = nan;
    for (int k = 0; k < 3; ++k) c.quantile_.append(np.attr("float64")(std::numeric_limits<double>::quiet_NaN()));
    return c;
  }
  c.min_ = np.attr("min")(c.clean);
  c.max_ = np.attr("max")(c.clean);
  c.mean_ = np.attr("mean")(c.clean);
  try {
    c.std_ = np.attr("std")(c.clean);
  } catch (py::error_already_set& e) {
    // pandas squares the deviations of an object column with Python's float power, which raises
    // beyond the float range (deviations from about 1.3e154 on); the column's float64 values give
    // the float result, infinite there as for a float64 column.
    if (!e.matches(PyExc_OverflowError) || py::str(c.clean.attr("dtype").attr("kind")).cast<std::string>() != "O")
      throw;
    c.std_ = np.attr("std")(c.clean.attr("astype")(np.attr("float64")));
  }
  c.median_ = np.attr("median")(c.clean);
  for (double q : {0.25, 0.5, 0.75}) c.quantile_.append(np.attr("quantile")(c.clean, py::float_(q)));
  return c;
}

py::object np_unique(const rt::Module& M, const py::object& fea, py::object& count) {
  py::object res = M.g("np").attr("unique")(fea, **rt::kw({{"return_counts", py::bool_(true)}}));
  count = res[py::int_(1)];
  return res[py::int_(0)];
}

// A numeric column's working values and its distinct values and counts (see numeric_column_native),
// from the library when the native path declines (numpy's unique of the whole column: its missing
// values among the distinct ones, as numpy reports them).
struct NumericValues {
  NumericColumn c;
  py::object unique, count;  // null when only their number was wanted and the native path gave it
  Py_ssize_t n_unique = 0;
};

// A number as a double; false when it has none (a Python int beyond the float range, say).
bool as_double(const py::object& v, double& out) {
  PyObject* f = PyNumber_Float(v.ptr());
  if (!f) {
    PyErr_Clear();
    return false;
  }
  out = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return true;
}

// Statistics that overflowed in the column's own arithmetic. numpy and pandas add, subtract and
// square in the column's type, so a float16 column of a few hundreds, a float32 column from about
// 1e19 on, or a float64 column near the largest double can get an infinite (or NaN) standard
// deviation, mean, median or quantile although every value is finite and so is each true statistic
// (all lie between the minimum and the maximum, the deviation below half the range). Such a statistic
// is computed again on the column's float64 values scaled by a power of two to about 1, which is
// exact but for values far below the largest, whose share of the result is beyond the precision
// anyway; it is scaled back, kept within its bounds against rounding, and given the type the
// column's own arithmetic gave it. Every finite statistic stays as it is.
void finite_statistics(const rt::Module& M, NumericColumn& c) {
  double lo, hi, d;
  if (!c.min_ || !c.max_ || !as_double(c.min_, lo) || !as_double(c.max_, hi) || !std::isfinite(lo) ||
      !std::isfinite(hi))
    return;
  auto overflowed = [&](const py::object& v) { return v && as_double(v, d) && !std::isfinite(d); };
  bool any = overflowed(c.mean_) || overflowed(c.std_) || overflowed(c.median_);
  for (py::handle q : c.quantile_) any = any || overflowed(py::reinterpret_borrow<py::object>(q));
  if (!any) return;

  py::object np = M.g("np");
  py::object scaled;
  const int k = std::ilogb(std::max(std::fabs(lo), std::fabs(hi)));
  try {
    py::object x = np.attr("asarray")(c.clean, np.attr("float64"));
    scaled = np.attr("ldexp")(x, py::int_(-k));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OverflowError) && !e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
    return;  // values without a float64 of their own keep the library's statistics
  }
  // the statistic again, in the type of the one it replaces (a float type; float64 otherwise)
  auto again = [&](py::object& stat, const py::object& scaled_value, double low, double high) {
    if (!overflowed(stat)) return;
    double value = std::ldexp(py::cast<double>(py::float_(scaled_value)), k);
    value = std::min(std::max(value, low), high);
    py::object type = py::type::of(stat);
    bool float_type = PyFloat_Check(stat.ptr()) || py::isinstance(stat, np.attr("floating"));
    stat = (float_type ? type : np.attr("float64"))(py::float_(value));
  };
  again(c.mean_, np.attr("mean")(scaled), lo, hi);
  again(c.std_, np.attr("std")(scaled), 0.0, hi / 2 - lo / 2);
  again(c.median_, np.attr("median")(scaled), lo, hi);
  static const double qs[] = {0.25, 0.5, 0.75};
  for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(py::len(c.quantile_)) && i < 3; ++i) {
    py::object q = c.quantile_[i];
    again(q, np.attr("quantile")(scaled, py::float_(qs[i])), lo, hi);
    c.quantile_[i] = q;
  }
}

NumericValues numeric_values(const rt::Module& M, const py::object& fea, bool table,
                             tx_native::glue::SortAhead* ahead = nullptr) {
  NumericValues v;
  if (numeric_column_native(M, fea, v.c, v.unique, v.count, table, v.n_unique, ahead)) {
    finite_statistics(M, v.c);
    return v;
  }
  v.c = numeric_column(M, fea);
  finite_statistics(M, v.c);
  v.unique = np_unique(M, fea, v.count);
  v.n_unique = steps::length(v.unique);
  return v;
}

// "numerical" of a numeric column: counts and distinct values of the whole column, statistics and
// plain histogram summary of the cleaned one.
void fill_numerical(const rt::Module& M, py::dict& num, const py::object& fea, const NumericValues& v) {
  const NumericColumn& c = v.c;
  num["count"] = py::int_(py::len(fea));
  num["unique"] = py::int_(v.n_unique);
  num["missing"] = py::int_(c.missing);
  num["min"] = c.min_;
  num["max"] = c.max_;
  num["std"] = c.std_;
  num["median"] = c.median_;
  num["mean"] = c.mean_;
  num["quantile"] = c.quantile_;
  num["histogram"] = histogram_of(M, c.clean, false, v.n_unique, c.min_, c.max_);
}

// "categorical" of a column described by value; returns its distinct values.
Distinct fill_categorical(const rt::Module& M, py::dict& cat, const py::object& fea) {
  Distinct d = steps::distinct_by_value(M, fea);
  ValueTables t = steps::value_tables(M, d.unique, d.count);
  cat["count"] = py::int_(py::len(fea));
  cat["missing"] = d.missing_pos ? d.missing_num : py::object(isna_count(fea, d));
  cat["unique"] = py::int_(py::len(d.unique));
  cat["top5"] = pair_list(t.top5, t.top5_count);
  cat["bar_plot"] = bar_rows(M, t.bar, d.unique, d.count);
  return d;
}

// The record of a description: "preview" (`with_preview`) and "features", the record of each column
// under its label in column order, made by row_of(i, label, column) for the column at position i
// (columns are taken by position, so repeated labels are no obstacle).
template <typename F>
py::dict description(const py::object& data, bool with_preview, F&& row_of) {
  py::dict x;
  if (with_preview) x["preview"] = preview(data);
  py::dict features;
  x["features"] = features;
  Py_ssize_t i = 0;
  for (py::handle label : data.attr("columns")) {
    py::object feature_name = py::reinterpret_borrow<py::object>(label);
    py::object row = row_of(i, feature_name, column(data, i));
    features[feature_name] = row;
    ++i;
  }
  return x;
}

// The start of a column's record: "signal" (`with_signal`), then "categorical" and "numerical" (the
// dicts the caller fills) and "id", the column's position.
py::dict column_record(Py_ssize_t i, bool with_signal, const py::dict& cat, const py::dict& num) {
  py::dict row;
  if (with_signal) row["signal"] = "normal";
  row["categorical"] = cat;
  row["numerical"] = num;
  row["id"] = py::int_(i);
  return row;
}

// The "top5" and "bar_plot" entries of a column's categorical record: the five most frequent values
// being found on a helper thread (numpy's argsort of the counts lets the interpreter go), the rows
// of the table made by the caller meanwhile. Entered in this order once the helper is done.
struct PendingTables {
  py::dict cat;
  py::object bar;
  std::unique_ptr<tx_native::glue::Concurrent> job;
  void finish() {
    if (!job) return;
    py::object top5 = job->get();
    job.reset();
    cat["top5"] = top5;
    cat["bar_plot"] = bar;
    cat = py::dict();
    bar = py::object();
  }
};

// What describe overlaps across columns: the columns still waiting for their five most frequent
// values (at most three), and the sort of the next float column, started while the rows of the
// current one are made.
struct Overlap {
  std::deque<PendingTables> pending;
  std::unique_ptr<tx_native::glue::SortAhead> ahead;

  void wait_for(py::dict cat, py::object bar, std::unique_ptr<tx_native::glue::Concurrent> job) {
    if (pending.size() == 3) {
      pending.front().finish();
      pending.pop_front();
    }
    pending.emplace_back();
    pending.back().cat = std::move(cat);
    pending.back().bar = std::move(bar);
    pending.back().job = std::move(job);
  }
  void finish() {
    for (PendingTables& p : pending) p.finish();
  }
};

// describe's records of a numeric column: "numerical" from its statistics, "categorical" from the
// values of its cleaned part. The five most frequent values of a large float table are found on a
// helper thread while this column's histogram summary and rows and the next column are made.
void describe_numeric(const rt::Module& M, const py::object& data, Py_ssize_t i, Py_ssize_t n_columns,
                      const py::object& fea, py::dict& cat, py::dict& num, Overlap& overlap) {
  NumericValues v = numeric_values(M, fea, true, overlap.ahead.get());
  const py::object unique = v.unique, count = v.count;
  const bool later = float_table(M, unique, count) && static_cast<size_t>(py::len(unique)) >= tx_native::glue::SMALL;
  std::unique_ptr<tx_native::glue::Concurrent> job;
  if (later)
    job.reset(new tx_native::glue::Concurrent([M, unique, count]() -> py::object {
      ValueTables t = steps::value_tables(M, unique, count, false);
      return pair_list(t.top5, t.top5_count);
    }));
  ValueTables t;
  if (!later) t = steps::value_tables(M, unique, count);
  fill_numerical(M, num, fea, v);
  // the next column is sorted meanwhile, on other cores, while this one's rows are made
  overlap.ahead.reset();
  if (i + 1 < n_columns) overlap.ahead.reset(new tx_native::glue::SortAhead(column(data, i + 1)));
  py::object bar = bar_rows(M, t.bar, unique, count);
  cat["count"] = py::int_(py::len(v.c.clean));
  cat["missing"] = py::int_(v.c.missing);
  cat["unique"] = py::int_(py::len(unique));
  if (later) {
    overlap.wait_for(cat, bar, std::move(job));
  } else {
    cat["top5"] = pair_list(t.top5, t.top5_count);
    cat["bar_plot"] = bar;
  }
}

// describe's records of a column described by value: "categorical" from its values, "numerical"
// its counts and empty statistics.
void describe_by_value(const rt::Module& M, const py::object& fea, py::dict& cat, py::dict& num) {
  Distinct d = fill_categorical(M, cat, fea);
  num["count"] = py::int_(py::len(fea));
  num["unique"] = py::int_(py::len(d.unique));
  num["missing"] = isna_count(fea, d);
  for (const char* key : {"min", "max", "std", "median", "mean", "quantile"}) num[key] = py::list();
  num["histogram"] = steps::empty_summary_plain();
  num["box_plot"] = py::list();
}

py::object describe(const rt::Module& M, const py::object& self) {
  py::object data = self.attr("data");
  Overlap overlap;
  const Py_ssize_t n_columns = py::len(data.attr("columns"));
  py::dict x = description(data, true, [&](Py_ssize_t i, const py::object&, const py::object& fea) {
    py::dict cat, num;
    py::dict row = column_record(i, true, cat, num);
    row["type"] = M.g("auto_type_classification")(fea);
    if (is_numeric(M, fea))
      describe_numeric(M, data, i, n_columns, fea, cat, num, overlap);
    else
      describe_by_value(M, fea, cat, num);
    return row;
  });
  overlap.finish();
  return result_tuple(x);
}

// Each column described as its type in meta_info says: by value ("categorical"), by its statistics
// ("numerical"), or not at all.
py::object describe_onetype(const rt::Module& M, const py::object& self, const py::object& meta_info) {
  py::object data = self.attr("data");
  py::dict x = description(data, true, [&](Py_ssize_t i, const py::object& feature_name, const py::object& fea) {
    auto type_of_column = [&]() -> py::object { return meta_info[feature_name]["type"]; };
    py::dict cat, num;
    py::dict row = column_record(i, true, cat, num);
    row["type"] = type_of_column();
    if (rt::eq(type_of_column(), py::str("categorical")))
      fill_categorical(M, cat, fea);
    else if (rt::eq(type_of_column(), py::str("numerical")))
      fill_numerical(M, num, fea, numeric_values(M, fea, false));
    return row;
  });
  return result_tuple(x);
}

// scout_describe's records of a numeric column: the histogram summary (notebook form) and the value
// table of its cleaned part. A large float column is sorted once by numpy, whose finite part gives
// the distinct values; the rows of a large table are built while the histogram summary computes.
void scout_numeric(const rt::Module& M, const py::object& fea, py::dict& cat, py::dict& num) {
  namespace glue = tx_native::glue;
  py::object np = M.g("np");
  glue::SortedColumn sc;
  py::object clean, unique, count, bar;
  if (static_cast<size_t>(py::len(fea)) >= glue::SMALL && glue::sort_column(np, fea, sc) && !sc.both_zeros) {
    clean = sc.hi - sc.lo == sc.n ? fea : py::object(fea[np.attr("isfinite")(glue::plain_array(fea))]);
    py::tuple uc = glue::unique_counts(sc, sc.lo, sc.hi);
    unique = uc[0];
    count = uc[1];
  } else {
    py::object mask = steps::missing_mask(M, fea);
    long missing = py::cast<long>(py::int_(mask.attr("sum")()));
    clean = steps::cleaned(fea, mask, missing);
    unique = np_unique(M, clean, count);
    ValueTables t = steps::value_tables(M, unique, count);
    bar = bar_rows(M, t.bar, unique, count);
  }
  std::unique_ptr<glue::Concurrent> rows;
  if (!bar && static_cast<size_t>(py::len(unique)) >= glue::SMALL)
    rows.reset(new glue::Concurrent([M, unique, count]() { return bar_rows(M, py::object(), unique, count); }));
  num["type"] = "numerical";
  // the distinct values of the cleaned column in ascending order: its extremes come first and last
  const Py_ssize_t n_unique = steps::length(unique);
  num["histogram"] = n_unique == 0
                         ? histogram_of(M, clean, true, 0)
                         : histogram_of(M, clean, true, n_unique, unique[py::int_(0)], unique[py::int_(n_unique - 1)]);
  cat["type"] = "categorical";
  cat["bar_plot"] = rows ? rows->get() : bar ? bar : bar_rows(M, py::object(), unique, count);
}

// scout_describe's records of any other column: its value table, and an empty histogram summary.
void scout_by_value(const rt::Module& M, const py::object& fea, py::dict& cat, py::dict& num) {
  Distinct d = steps::distinct_by_value(M, fea);
  ValueTables t = steps::value_tables(M, d.unique, d.count);
  cat["type"] = "categorical";
  cat["bar_plot"] = bar_rows(M, t.bar, d.unique, d.count);
  num["type"] = "numerical";
  num["histogram"] = steps::empty_summary_plain();
  num["box_plot"] = py::list();
}

py::object scout_describe(const rt::Module& M, const py::object& self) {
  py::object data = self.attr("data");
  py::dict x = description(data, false, [&](Py_ssize_t i, const py::object&, const py::object& fea) {
    py::dict cat, num;
    py::dict row = column_record(i, false, cat, num);
    if (is_numeric(M, fea))
      scout_numeric(M, fea, cat, num);
    else
      scout_by_value(M, fea, cat, num);
    return row;
  });
  return result_tuple(x);
}

}  // namespace

void define_description(const rt::Module& M) {
  rt::Class dd(M, "DataDescriber", DATADESCRIBER_DOC);
  dd.def("__init__", {"self", "data"}, [](py::object self, py::object data) { py::setattr(self, "data", data); });
  dd.def(
      "describe_onetype", {"self", "meta_info"},
      [M](py::object self, py::object meta_info) { return describe_onetype(M, self, meta_info); }, DESCRIBE_DOC);
  dd.def("describe", {"self"}, [M](py::object self) { return describe(M, self); }, DESCRIBE_DOC);
  dd.def("scout_describe", {"self"}, [M](py::object self) { return scout_describe(M, self); }, DESCRIBE_DOC);
  dd.finish();
}

}  // namespace scout
