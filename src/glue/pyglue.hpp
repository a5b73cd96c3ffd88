// The bridge between Python objects and the native kernels of src/native: reads numpy arrays, checks
// that an input is one the kernels reproduce exactly, runs the kernel without the interpreter lock,
// and builds the numpy results. Every function returns an empty object (or false) when the input is
// not one it handles, and the caller then makes the library call instead; so the native paths change
// speed only, never results.
//
// The static library tarvex_glue (src/glue/*.cpp), linked by the extension modules that use the
// kernels and by the test module tests/native/nativecheck.cpp. Callers hold the GIL.
//
//   arrays.cpp      numpy arrays and numeric columns, their extremes and histograms
//   density.cpp     gaussian_kde's bandwidth and densities
//   sorting.cpp     numpy's sort of a column, its distinct values, argsort of equal counts
//   text.cpp        counting and factorising text and number columns
//   concurrent.cpp  objects built on a helper thread
//   tables.cpp      value-count rows, contingency counts, the Pareto front
//   noise.cpp       the perturbed copies of the robustness test
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "histogram.hpp"
#include "kde.hpp"
#include "noise.hpp"

namespace tx_native {
namespace glue {
namespace py = pybind11;

// Work below this many elements is not worth leaving the library for.
constexpr size_t SMALL = 2048;

// ---------------------------------------------------------------------------------------------
// Arrays and numeric columns

// The numpy array behind x: x itself, or the `values` of a pandas Series / Index when they are a
// plain numpy array. Empty object for anything else (extension arrays, lists, ...).
py::object plain_array(const py::object& x);

// The kernels' type of a one-dimensional float64, float32, int64 or int32 array in native byte
// order; false for any other array.
bool dtype_of(const py::array& a, DType& t);

// A one-dimensional float64, float32, int64 or int32 numpy array in native byte order (or the values
// of a Series of one), as the kernels read it.
struct Column {
  py::object array;  // holds the data
  Values values;
  MinMax mm;  // set by scan
};

bool read_column(const py::object& x, Column& c);

// Minimum and maximum of the column in one pass without the interpreter lock. False when a value
// is not finite (numpy's histogram rejects such a range) or the column is empty.
bool scan(Column& c);

// The column's minimum or maximum as the numpy scalar that its min() or max() gives.
py::object extreme(const Column& c, bool maximum);

// numpy.histogram(x, bins=b, density=True) for each b of `bins`, counted together in one pass over a
// scanned column. Returns a list of (heights, edges) pairs of numpy arrays, or an empty object when
// numpy cannot bin the values (see tx_native::histograms): numpy then does it, including its errors.
py::object histograms(const Column& c, const std::vector<int>& bins);

// The same for any x: an empty object also when x is not such a column of finite values with at
// least `min_size` entries, or a bin count is below one.
py::object histograms(const py::object& x, const std::vector<int>& bins, size_t min_size = SMALL);

// ---------------------------------------------------------------------------------------------
// Kernel density

// A Gaussian kernel density of one column as gaussian_kde fits it (Scott's rule, equal weights),
// ready to be evaluated natively.
struct Density {
  py::object keep;  // holds the data
  Values values;
  double cho = 0.0;    // the kernel's standard deviation (cho_cov)
  double scale = 0.0;  // whitening factor: SciPy's triangular solve multiplies by 1 / cho
  double norm = 0.0;
  double weight = 0.0;
};

// The densities at m points: SciPy's own sums (term by term, in its order) below `min_work` terms,
// else the fast evaluation on all cores (a relative 1e-13 from SciPy).
py::array_t<double> evaluate_density(const Density& d, const double* points, size_t m, size_t min_work = 1u << 20);

// gaussian_kde's bandwidth of the values in the given summation order: the covariance natively,
// Scott's factor from numpy's power (its vector math may round differently from the C library's).
Bandwidth bandwidth(const Values& v, DotOrder order);

// The same with the covariance's dot product taken from numpy's dot (the BLAS that gaussian_kde's
// cov calls) on the centred and weighted values made natively: for a BLAS whose order is none of
// kde.hpp's. Beyond 10000 values its rounding is the BLAS's at its current thread count.
Bandwidth bandwidth_numpy_dot(const Values& v);

// What this process reproduces of gaussian_kde, found once per module by comparing with SciPy
// (callers hold the GIL):
//   the summation order of numpy's BLAS dot product, DotOrder::count when none of kde.hpp's;
DotOrder scipy_dot_order();
//   whether the native whitening and sums give SciPy's densities (with SciPy's kernel width);
bool scipy_sums_reproduced();
//   gaussian_kde's bandwidth of the values, in the modelled order or else with numpy's dot product
//   when that gives SciPy's; false when neither does (the caller then leaves it to SciPy).
bool scipy_bandwidth(const Values& v, Bandwidth& b);
//   in words, for the benchmarks: which way a density is computed ("SciPy", or "native, ...").
std::string density_path();
// For the tests: act as if no order of kde.hpp were the BLAS's (true), or as found (false).
void assume_no_modelled_order(bool on);

// Fits the density of a scanned column natively, giving gaussian_kde's bandwidth. Returns 1 when
// fitted; 0 when the column can carry no density (fewer than two distinct values, or a covariance
// that is not positive, for which gaussian_kde raises LinAlgError); -1 when it is left to
// gaussian_kde (a covariance that is not finite, for which SciPy raises its own error, or neither
// the bandwidth nor the sums are reproduced here).
int fit_density(const Column& c, Density& d);

// `kde(points)` for a fitted scipy.stats.gaussian_kde `kde` over one-dimensional float64 data with
// equal weights, evaluated natively (fast evaluation from `min_work` terms on, SciPy's own sums
// below). Returns a float64 array, or an empty object when the estimator or the points are of
// another kind, a point is not finite (SciPy refuses those), or SciPy's whitening and sums are
// not reproduced here (the caller then calls kde).
py::object kde_evaluate(const py::object& kde, const py::object& points, size_t min_work = 1u << 20);

// ---------------------------------------------------------------------------------------------
// Column statistics from numpy's sort

// A float64 column sorted by numpy (np.sort, the sort numpy's unique uses) with the helpers that
// read statistics from it.
struct SortedColumn {
  py::array_t<double> sorted;  // numpy's sort of the column
  size_t n = 0;
  size_t lo = 0, hi = 0;  // the finite values are sorted[lo:hi]
  bool both_zeros = false;
  const double* data() const { return sorted.data(); }
};

// The sort of a float64 column started ahead of time on a thread of its own (a description sorts
// the next column while it builds the lists of the current one). Construct and use with the GIL
// held; the data must stay alive until the sort is taken or the object destroyed.
class SortAhead {
 public:
  // Starts sorting x when it is a large one-dimensional float64 column; else does nothing.
  explicit SortAhead(const py::object& x);
  SortAhead(const SortAhead&) = delete;
  SortAhead& operator=(const SortAhead&) = delete;
  ~SortAhead();
  // The sorted values of the data at `data` (n values, `stride` apart) when this sorted them.
  py::object take(const void* data, size_t n, ptrdiff_t stride);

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
bool sort_column(const py::object& np, const py::object& x, SortedColumn& c, SortAhead* ahead = nullptr);

// numpy's unique(x, return_counts=True) from the sorted column (or from its part [lo, hi)), as the
// (values, counts) pair of numpy arrays (float64, int64).
py::tuple unique_counts(const SortedColumn& c, size_t lo = 0, size_t hi = static_cast<size_t>(-1));

// The last k entries of numpy's argsort of a large one-dimensional int64 array whose values are all
// equal (the counts of a column without repeated values), or an empty object for any other array.
// numpy's default sort is not stable, so which positions it puts last depends on the array; for
// equal values it depends only on their number and value, and it is found once per length and value
// by numpy's argsort itself.
py::object argsort_tail_of_equal(const py::object& counts, size_t k);

// ---------------------------------------------------------------------------------------------
// Text columns and factorising

// True when x is a one-dimensional object array (or a Series of one) of at least `min_size` entries
// that are all exactly str; with `missing_too`, entries that are missing (None or a float NaN) are
// allowed beside them, as long as one entry is a str.
bool all_text(const py::object& x, size_t min_size = SMALL, bool missing_too = false);

// The distinct strings of a one-dimensional object array (or a Series of one) with their counts,
// counted by hashing and sorted by code points (numpy's order for str), and the number of missing
// entries (None or a float NaN). Empty when an entry is anything else, when the column holds no str,
// or when it has fewer than `min_size` entries.
struct TextCounts {
  py::object values;  // object array of the distinct strings, ascending
  py::object counts;  // int64 array
  int64_t missing = 0;
};

bool text_counts(const py::object& x, TextCounts& out, size_t min_size = SMALL);

// numpy's unique(x, return_counts=True) for a large object column of str only: (values, counts), or
// an empty object for any other input.
py::object unique_counts_str(const py::object& x, size_t min_size = SMALL);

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

// Large text columns (exact str, None or float NaN entries, at least one str) and large float64 or
// int64 columns of fewer than MAX_CATEGORIES distinct values; false for anything else and for float
// columns that hold both -0.0 and +0.0 (numpy leaves open which of the two it keeps).
constexpr size_t MAX_CATEGORIES = 65536;

bool factorize(const py::object& x, Factorized& out, size_t min_size = SMALL);

// ---------------------------------------------------------------------------------------------
// Building Python objects while the caller waits elsewhere

// Runs `make` on a helper thread that holds the GIL while it runs. The helper gets the GIL whenever
// the calling thread lets it go (in native kernels, numpy's loops, BLAS), so objects that `make`
// builds (long lists of floats, say) are made while the caller computes without the interpreter.
// get() waits for the result and rethrows what `make` raised. Construct and call get() with the
// GIL held.
class Concurrent {
 public:
  explicit Concurrent(std::function<py::object()> make);
  Concurrent(const Concurrent&) = delete;
  Concurrent& operator=(const Concurrent&) = delete;
  ~Concurrent();

  py::object get();

 private:
  void join();

  std::function<py::object()> make_;
  py::object result_;
  std::exception_ptr error_;
  std::thread thread_;
};

// ---------------------------------------------------------------------------------------------
// Tables

// [[values...], [counts...]] as numpy's concatenate of the two rows followed by tolist() gives it
// for float64 values and int64 counts (a float64 table): plain floats in both rows.
py::list value_count_rows_f64(const py::array_t<double>& values, const py::array_t<int64_t>& counts);

// Counts of (code_b, code_a) pairs: an int64 array of shape (nb, na). Codes are integer arrays of
// equal length; rows with a negative code are skipped. Empty object for other inputs.
py::object contingency_table(const py::object& codes_a, const py::object& codes_b, size_t na, size_t nb);

// Front flags of an (n, 2) numeric array whose columns count as better when larger. Empty object
// for other inputs.
py::object pareto_front_flags(const py::object& data);

// ---------------------------------------------------------------------------------------------
// Robustness copies

// Writes into `dst` the perturbed copy of x that the robustness test makes for one copy: x's values
// with the columns at `pos` replaced by x[:, pos] + RandomState(seed).normal(loc=0, scale=scale,
// size=(rows, len(pos))), stored in x's floating type. x and dst must be C-ordered two-dimensional
// float64 (or both float32) arrays of the same shape; returns false (writing nothing) for any other
// input, a scale that is negative, NaN or -0.0, or a seed outside numpy's range. `shared`, when
// given, supplies the draws (made for rows * len(pos) values) instead of drawing them here.
bool write_noisy_copy_into(const py::object& x, const std::vector<int64_t>& pos, double scale, long long seed,
                           const py::object& dst, SharedDraws* shared = nullptr);

// All copies of the robustness test written into `stack` on every core (see noise.hpp): for each
// level i whose scale scales[i] is a usable one (a finite number >= 0, not -0.0) and each copy j below
// `copies`, the rows (i * copies + j) * n .. + n hold x with the columns at `pos` plus scales[i] times
// the draws after seeding with j. `x` and `stack` must be C-ordered float64 (or both float32)
// arrays of k columns, with levels * copies * n rows in the stack.
//
// Writes them all now. Returns for each level whether its copies were written (none for any other
// input).
std::vector<bool> write_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                    const std::vector<double>& scales, size_t copies, const py::object& stack);

// Starts writing them in the background (see NoisyStackFiller); null for any other input. The
// caller keeps x and the stack alive as long as the filler.
std::shared_ptr<NoisyStackFiller> start_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                                    const std::vector<double>& scales, size_t copies,
                                                    const py::object& stack);

}  // namespace glue
}  // namespace tx_native
