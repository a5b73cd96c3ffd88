// The computing steps behind DataDescriber and HisDensityPlot (see describe_steps.hpp).
#include "describe_steps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "colstats.hpp"
#include "pyglue.hpp"

namespace scout {
namespace steps {

namespace {

py::object slice(py::object start, py::object stop, py::object step) {
  PyObject* s = PySlice_New(start.ptr(), stop.ptr(), step.ptr());
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

py::object invert(const py::object& a) {
  PyObject* r = PyNumber_Invert(a.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

py::object bitor_(const py::object& a, const py::object& b) {
  PyObject* r = PyNumber_Or(a.ptr(), b.ptr());
  if (!r) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(r);
}

// The last five items of a one-dimensional array, in reverse order: a[-5:][::-1].
py::object last_five_reversed(const py::object& a) {
  py::object tail = a[slice(py::int_(-5), py::none(), py::none())];
  return tail[slice(py::none(), py::none(), py::int_(-1))];
}

bool below_30(const py::object& unique_num) { return unique_num < py::int_(30); }

// The density where it is undefined: NaN at each of `n` points.
py::list undefined_density(Py_ssize_t n) {
  py::list l;
  py::float_ nan(std::numeric_limits<double>::quiet_NaN());
  for (Py_ssize_t i = 0; i < n; ++i) l.append(nan);
  return l;
}

// The mid-points (edge[i+1] + edge[i]) / 2 of a histogram's edges: the sum in the edges' type, the
// division by 2 in float64, as numpy's scalar arithmetic gives them, so float64 scalars for float
// and integer columns and Python floats for an object column. Where that sum overflows (two edges
// beyond half the largest value of a float16, float32 or float64 column), the mid-point is
// edge[i+1] / 2 + edge[i] / 2 in float64 instead, so that a bin with finite edges has a finite
// mid-point (halving is exact there; the sum is rounded once, as the division of the exact sum
// would be).
py::list mid_points(const rt::Module& M, const py::object& edges) {
  py::array a = py::reinterpret_borrow<py::array>(edges);
  const Py_ssize_t n_edges = length(edges);
  py::list mid;
  if (n_edges < 2) return mid;
  const char kind = a.dtype().kind();
  const auto size = a.dtype().itemsize();
  if (kind == 'f' && (size == 4 || size == 8) && a.ndim() == 1) {
    // float32 and float64 edges: the same arithmetic natively, each float32 sum rounded to float32
    py::array_t<double, py::array::c_style | py::array::forcecast> e(edges);
    py::array_t<double> out(n_edges - 1);
    const double* ed = e.data();
    double* od = out.mutable_data();
    for (Py_ssize_t i = 0; i + 1 < n_edges; ++i) {
      const double hi = ed[i + 1], lo = ed[i];
      double sum = size == 4 ? static_cast<double>(static_cast<float>(hi) + static_cast<float>(lo)) : hi + lo;
      od[i] = std::isinf(sum) ? 0.5 * hi + 0.5 * lo : sum / 2;
    }
    return py::list(out);
  }
  // float16 and object edges: numpy's (or Python's) own arithmetic, float64 where the sum would
  // overflow
  const double largest = largest_of(a.dtype());
  auto edge = [&](Py_ssize_t i) { return py::cast<double>(py::float_(edges[py::int_(i)])); };
  const bool may_overflow = std::max(std::fabs(edge(0)), std::fabs(edge(n_edges - 1))) > largest / 2;
  py::int_ two(2);
  for (Py_ssize_t i = 0; i + 1 < n_edges; ++i) {
    if (may_overflow) {
      const double hi = edge(i + 1), lo = edge(i);
      if (overflows(hi + lo, largest)) {
        const double m = 0.5 * hi + 0.5 * lo;
        mid.append(kind == 'O' ? py::object(py::float_(m)) : M.g("np").attr("float64")(m));
        continue;
      }
    }
    mid.append((edges[py::int_(i + 1)] + edges[py::int_(i)]) / two);
  }
  return mid;
}

// ---- native fast paths (src/native) ----------------------------------------------------------
// Each one gives the library's result exactly (the fast kernel density evaluation of large columns
// to a relative 1e-13) or declines, and then the library call runs as before. They stand in for a
// library only when the module binds that library itself: a stand-in bound by a caller is called.

bool own_numpy(const rt::Module& M) { return M.g("np").is(py::module_::import("numpy")); }

bool own_kde(const rt::Module& M) {
  return M.g("gaussian_kde").is(py::module_::import("scipy.stats").attr("gaussian_kde"));
}

// A bin count that numpy takes as it is: a Python or numpy integer.
bool plain_bin_count(const rt::Module& M, const py::object& b, int& out) {
  if (!PyLong_Check(b.ptr()) && !py::isinstance(b, M.g("np").attr("integer"))) return false;
  py::int_ as_int(b);
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(as_int.ptr(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (overflow != 0 || v < 1 || v > (1 << 24)) return false;
  out = static_cast<int>(v);
  return true;
}

// The column x read by the kernels and scanned for its extremes, when numpy is the module's own
// and x is a one-dimensional array (or Series) of finite float64, float32, int64 or int32 values.
bool native_column(const rt::Module& M, const py::object& x, tx_native::glue::Column& col) {
  return own_numpy(M) && tx_native::glue::read_column(x, col) && tx_native::glue::scan(col);
}

// The density histograms of a scanned column for the given bin counts, counted natively in one
// pass; false when a bin count is not a plain positive integer or the kernel leaves the values to
// numpy (numpy then computes each one).
bool native_histograms(const rt::Module& M, const tx_native::glue::Column& col, const std::vector<py::object>& bins,
                       std::vector<DensityHistogram>& out) {
  std::vector<int> counts;
  for (const py::object& b : bins) {
    int v;
    if (!plain_bin_count(M, b, v)) return false;
    counts.push_back(v);
  }
  py::object res = tx_native::glue::histograms(col, counts);
  if (!res) return false;
  for (py::handle pair : res) {
    py::object heights = pair[py::int_(0)];
    py::object edges = pair[py::int_(1)];
    DensityHistogram h;
    h.height = heights.attr("tolist")();
    h.mid = mid_points(M, edges);
    out.push_back(h);
  }
  return true;
}

// The fitted estimator at each list of points, as plain floats: all lists in one native evaluation
// when the kernel takes it, else one library call per list.
std::vector<py::list> densities(const py::object& kde, const std::vector<py::list>& lists) {
  std::vector<py::list> out;
  py::list all;
  for (const py::list& l : lists)
    for (py::handle p : l) all.append(p);
  py::object values = tx_native::glue::kde_evaluate(kde, all);
  if (!values) {
    for (const py::list& l : lists) out.push_back(eval_density(kde, l));
    return out;
  }
  py::list flat = values.attr("tolist")();
  Py_ssize_t k = 0;
  for (const py::list& l : lists) {
    py::list part;
    for (Py_ssize_t i = 0; i < static_cast<Py_ssize_t>(py::len(l)); ++i) part.append(flat[k++]);
    out.push_back(part);
  }
  return out;
}

// The density of x at each list of points, as plain floats; NaN at every point when x can carry no
// density. Fitted and evaluated natively for a scanned column `col` when the module's
// gaussian_kde is SciPy's (no copy of the column, no BLAS call); otherwise gaussian_kde of x
// converted to float.
std::vector<py::list> density_at(const rt::Module& M, const py::object& x, const tx_native::glue::Column* col,
                                 const std::vector<py::list>& lists) {
  auto undefined = [&]() {
    std::vector<py::list> out;
    for (const py::list& l : lists) out.push_back(undefined_density(py::len(l)));
    return out;
  };
  if (col && own_kde(M)) {
    tx_native::glue::Density d;
    const int fitted = tx_native::glue::fit_density(*col, d);
    if (fitted == 0) return undefined();
    if (fitted == 1) {
      std::vector<double> points;
      for (const py::list& l : lists)
        for (py::handle p : l) points.push_back(py::cast<double>(p));
      py::list flat = tx_native::glue::evaluate_density(d, points.data(), points.size()).attr("tolist")();
      std::vector<py::list> out;
      Py_ssize_t k = 0;
      for (const py::list& l : lists) {
        const Py_ssize_t len = static_cast<Py_ssize_t>(py::len(l));
        py::list part(len);
        for (Py_ssize_t i = 0; i < len; ++i) part[i] = flat[k++];
        out.push_back(part);
      }
      return out;
    }
  }
  py::object kde = fit_density(M, x.attr("astype")(M.g("float")));
  if (kde.is_none()) return undefined();
  return densities(kde, lists);
}

}  // namespace

Py_ssize_t length(const py::object& x) { return py::cast<Py_ssize_t>(x.attr("shape")[py::int_(0)]); }

double largest_of(const py::dtype& t) {
  const char kind = t.kind();
  const auto size = t.itemsize();
  if (kind == 'O' || (kind == 'f' && size == 8)) return std::numeric_limits<double>::max();
  if (kind == 'f' && size == 4) return static_cast<double>(std::numeric_limits<float>::max());
  if (kind == 'f' && size == 2) return 65504.0;
  return std::numeric_limits<double>::infinity();
}

bool overflows(double d, double largest) {
  if (!std::isfinite(d)) return true;
  if (largest >= std::numeric_limits<double>::max()) return false;
  const double next = std::ldexp(1.0, std::ilogb(largest) + 1);  // the power of two above it
  return std::fabs(d) >= largest + (next - largest) / 2;
}

// ---------------------------------------------------------------------------------------------
// Histogram and density

DensityHistogram density_histogram(const rt::Module& M, const py::object& x, const py::object& bins) {
  py::object np = M.g("np");
  // numpy releases from 1.24 on reject the old `normed` keyword; `density` alone gives the same
  // density-normalised heights.
  py::object res = np.attr("histogram")(x, **rt::kw({{"bins", bins}, {"density", py::bool_(true)}}));
  py::object heights = res[py::int_(0)];
  py::object edges = res[py::int_(1)];
  DensityHistogram h;
  h.height = heights.attr("tolist")();
  h.mid = mid_points(M, edges);
  return h;
}

py::object fit_density(const rt::Module& M, const py::object& x) {
  py::object np = M.g("np");
  // One distinct value has no spread to estimate a bandwidth from.
  if (rt::eq(x.attr("min")(), x.attr("max")())) return py::none();
  try {
    return M.g("gaussian_kde")(x);
  } catch (py::error_already_set& e) {
    if (e.matches(np.attr("linalg").attr("LinAlgError")))
      return py::none();  // values so close together that their covariance is singular
    // Finite values so far apart that their covariance overflows: SciPy refuses the infinite
    // matrix with ValueError.
    if (e.matches(PyExc_ValueError) && rt::truthy(np.attr("isfinite")(x).attr("all")())) return py::none();
    throw;
  }
}

py::list eval_density(const py::object& kde, const py::object& points) { return kde(points).attr("tolist")(); }

std::vector<py::list> density_of(const rt::Module& M, const py::object& x, const std::vector<py::list>& lists) {
  tx_native::glue::Column col;
  const bool native = native_column(M, x, col);
  return density_at(M, x, native ? &col : nullptr, lists);
}

py::object freedman_diaconis_bins(const rt::Module& M, const py::object& x, const tx_native::glue::SortedColumn* sorted,
                                  const tx_native::glue::Column* col) {
  py::object np = M.g("np");
  py::object q1, q3;
  if (sorted && sorted->n > 0) {
    // numpy's quantiles read from numpy's sort of x
    py::object f64 = np.attr("float64");
    q1 = f64(tx_native::quantile_sorted(sorted->data(), sorted->n, 0.25));
    q3 = f64(tx_native::quantile_sorted(sorted->data(), sorted->n, 0.75));
  } else {
    q1 = np.attr("quantile")(x, py::float_(0.25));
    q3 = np.attr("quantile")(x, py::float_(0.75));
  }
  py::object iqr = q3 - q1;
  Py_ssize_t n = length(x);
  // n ** (1/3) as a floating-point power: for n = 1000 it falls just below 10.
  py::object divisor = py::float_(std::pow(static_cast<double>(n), 1.0 / 3.0));
  // 2 * IQR overflows for an IQR beyond half the largest double: (IQR / divisor) * 2 is the same
  // width (doubling is exact), computed without the overflow.
  const double iqr_d = py::cast<double>(py::float_(iqr));
  py::object bin_width =
      std::isfinite(iqr_d) && !std::isfinite(2 * iqr_d) ? (iqr / divisor) * py::int_(2) : (py::int_(2) * iqr) / divisor;
  double w = py::cast<double>(py::float_(bin_width));
  if (!(w > 0.0)) {
    // Half the values or more are equal: the Freedman-Diaconis width is zero. Sturges' rule.
    return py::int_(static_cast<long>(std::ceil(std::log2(static_cast<double>(n)) + 1.0)));
  }
  // The range of an integer column as an exact Python int: numpy's subtraction of two int64 values
  // wraps around when they lie more than 2^63 apart.
  py::object hi = col ? tx_native::glue::extreme(*col, true) : py::object(x.attr("max")());
  py::object lo = col ? tx_native::glue::extreme(*col, false) : py::object(x.attr("min")());
  py::object integer = np.attr("integer");
  py::object range = py::isinstance(hi, integer) && py::isinstance(lo, integer)
                         ? py::object(py::int_(hi) - py::int_(lo))
                         : py::object(hi - lo);
  py::object count = np.attr("ceil")(range / bin_width);
  // Never more bins than values: one far outlier (or a heavy tail) would otherwise ask for bins
  // by the billion. A range that is no number of widths at all (infinite, NaN) gets as many bins as
  // values too, and at least one bin is made.
  double c = py::cast<double>(py::float_(count));
  if (!(c <= static_cast<double>(n))) return py::int_(n);
  if (c < 1.0) return py::int_(1);
  return py::int_(count);
}

// ---------------------------------------------------------------------------------------------
// Histogram summaries

py::dict empty_summary_plain() {
  py::dict d;
  for (const char* key : {"10", "15", "20"}) {
    py::dict e;
    e["height"] = py::list();
    e["mid"] = py::list();
    e["density"] = py::list();
    d[key] = e;
  }
  return d;
}

py::dict summary_plain(const rt::Module& M, const py::object& x, const py::object& unique_num) {
  // A column without values (all of them missing) has no histogram at all.
  if (length(x) == 0) return empty_summary_plain();

  py::object bin_num, bin_num2, bin_num3;
  if (below_30(unique_num)) {
    bin_num = bin_num2 = bin_num3 = unique_num;
  } else {
    bin_num = py::int_(10);
    bin_num2 = py::int_(15);
    bin_num3 = py::int_(20);
  }
  tx_native::glue::Column col;
  const bool native = native_column(M, x, col);
  std::vector<DensityHistogram> hs3;
  if (!native || !native_histograms(M, col, {bin_num, bin_num2, bin_num3}, hs3)) {
    hs3.clear();
    hs3.push_back(density_histogram(M, x, bin_num));
    hs3.push_back(density_histogram(M, x, bin_num2));
    hs3.push_back(density_histogram(M, x, bin_num3));
  }
  std::vector<py::list> d = density_at(M, x, native ? &col : nullptr, {hs3[0].mid, hs3[1].mid, hs3[2].mid});

  py::dict his_den;
  const char* keys[3] = {"10", "15", "20"};
  for (int k = 0; k < 3; ++k) {
    py::dict e;
    e["height"] = hs3[k].height;
    e["mid"] = hs3[k].mid;
    e["density"] = d[k];
    his_den[keys[k]] = e;
  }
  return his_den;
}

py::dict summary_notebook(const rt::Module& M, const py::object& x, const py::object& unique_num) {
  py::dict his_den;
  py::dict e;
  if (length(x) == 0) {
    e["height"] = py::list();
    e["mid"] = py::list();
    e["density_x"] = py::list();
    e["density_y"] = py::list();
    his_den["10"] = e;
    return his_den;
  }
  py::object np = M.g("np");
  tx_native::glue::Column col;
  const bool native = native_column(M, x, col);
  // The quartiles of a large float64 column from one numpy sort.
  tx_native::glue::SortedColumn sorted;
  bool have_sorted = native && length(x) >= static_cast<Py_ssize_t>(tx_native::glue::SMALL) &&
                     tx_native::glue::sort_column(np, x, sorted) && !sorted.both_zeros;
  py::object bin_num = below_30(unique_num)
                           ? unique_num
                           : freedman_diaconis_bins(M, x, have_sorted ? &sorted : nullptr, native ? &col : nullptr);
  std::vector<DensityHistogram> hs1;
  if (!native || !native_histograms(M, col, {bin_num}, hs1)) hs1.assign(1, density_histogram(M, x, bin_num));
  DensityHistogram& h10 = hs1[0];
  py::object lo = native ? tx_native::glue::extreme(col, false) : x.attr("min")();
  py::object hi = native ? tx_native::glue::extreme(col, true) : x.attr("max")();
  py::list mid_50 = np.attr("linspace")(lo, hi, 100).attr("tolist")();

  std::vector<py::list> d = density_at(M, x, native ? &col : nullptr, {mid_50});
  e["height"] = h10.height;
  e["mid"] = h10.mid;
  e["density_x"] = mid_50;
  e["density_y"] = d[0];
  his_den["10"] = e;
  return his_den;
}

// ---------------------------------------------------------------------------------------------
// Columns

py::object missing_mask(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  auto as_bool = [&](const py::object& s) {
    return s.attr("to_numpy")(**rt::kw({{"dtype", M.g("bool")}, {"na_value", py::bool_(false)}}));
  };
  py::object mask = as_bool(fea.attr("isna")());
  std::string kind = py::str(fea.attr("dtype").attr("kind"));
  if (kind == "f" || kind == "c" || kind == "O") {
    py::object inf = np.attr("inf");
    py::list infs;
    infs.append(inf);
    infs.append(-inf);
    mask = bitor_(mask, as_bool(fea.attr("isin")(infs)));
  }
  return mask;
}

py::object cleaned(const py::object& fea, const py::object& mask, long missing) {
  if (missing == 0) return fea;
  return fea[invert(mask)];
}

namespace {

// The missing entries of a column described by value, counted apart from its values: their number,
// and when there are any, the numpy integer that the record shows.
void count_missing_apart(const py::object& np, Distinct& d, long long missing) {
  d.n_isna = missing;
  if (missing != 0) {
    d.missing_pos = true;
    d.missing_num = np.attr("int64")(missing);
  }
}

}  // namespace

Distinct distinct_by_value(const rt::Module& M, const py::object& fea) {
  py::object np = M.g("np");
  Distinct d;
  // A large column of text and missing entries (None, NaN): counted by hashing, the distinct strings
  // in numpy's order, the missing entries apart. Without missing entries numpy's unique would give
  // the same; with them it refuses to order None or NaN against text (the text fall-back below).
  tx_native::glue::TextCounts tc;
  if (tx_native::glue::text_counts(fea, tc)) {
    d.unique = tc.values;
    d.count = tc.counts;
    count_missing_apart(np, d, tc.missing);
    return d;
  }
  py::object res;
  try {
    res = np.attr("unique")(fea, **rt::kw({{"return_counts", py::bool_(true)}}));
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    // numpy cannot order the values (text mixed with numbers or with missing values): count the
    // text of the present entries instead. The missing entries are counted as missing, never as a
    // value, and a text that reads "nan" stays a value of its own.
    py::object isna = fea.attr("isna")().attr("to_numpy")(**rt::kw({{"dtype", M.g("bool")}}));
    py::object present = fea[np.attr("logical_not")(isna)];
    res = np.attr("unique")(present.attr("astype")(M.g("str")), **rt::kw({{"return_counts", py::bool_(true)}}));
    count_missing_apart(np, d, py::cast<long long>(np.attr("count_nonzero")(isna)));
  }
  d.unique = res[py::int_(0)];
  d.count = res[py::int_(1)];
  return d;
}

ValueTables value_tables(const rt::Module& M, py::object unique, const py::object& count, bool with_bar) {
  py::object np = M.g("np");
  auto join = [&](const py::object& values) {
    py::list rows;
    rows.append(values.attr("reshape")(1, -1));
    rows.append(count.attr("reshape")(1, -1));
    return np.attr("concatenate")(rows, 0);
  };
  // Dates and time spans are taken as pandas objects (Timestamp, Timedelta) in an object array:
  // numpy cannot join dates with integer counts, and joining time spans with them would turn the
  // counts into time spans. Any other values that numpy cannot join with integers go the same way.
  auto as_objects = [&](const py::object& values) {
    return M.g("pd").attr("Series")(values).attr("astype")(M.g("object")).attr("to_numpy")();
  };
  std::string kind = py::str(unique.attr("dtype").attr("kind"));
  if (kind == "M" || kind == "m") unique = as_objects(unique);
  ValueTables t;
  try {
    if (with_bar) t.bar = join(unique);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
    unique = as_objects(unique);
    t.bar = join(unique);
  }
  // unique[argsort(count)][-5:][::-1], indexing only the five values that are kept
  py::object last5 = tx_native::glue::argsort_tail_of_equal(count, 5);
  if (!last5) last5 = np.attr("argsort")(count)[slice(py::int_(-5), py::none(), py::none())];
  t.top5 = last_five_reversed(unique[last5]).attr("tolist")();
  // the five largest counts, largest first: the end of numpy's sort of them, reversed
  py::object ndarray = np.attr("ndarray");
  if (py::isinstance(count, ndarray) && py::reinterpret_borrow<py::array>(count).ndim() == 1 &&
      py::reinterpret_borrow<py::array>(count).dtype().kind() == 'i' &&
      py::reinterpret_borrow<py::array>(count).dtype().itemsize() == 8 && py::len(count) >= tx_native::glue::SMALL) {
    py::array_t<int64_t, py::array::c_style | py::array::forcecast> k = count;
    py::list top;
    for (int64_t v : tx_native::largest(k.data(), static_cast<size_t>(k.size()), 5)) top.append(py::int_(v));
    t.top5_count = top;
  } else {
    t.top5_count = last_five_reversed(np.attr("sort")(count)).attr("tolist")();
  }
  return t;
}

}  // namespace steps
}  // namespace scout
