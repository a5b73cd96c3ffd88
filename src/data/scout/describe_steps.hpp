// The computing steps behind DataDescriber and HisDensityPlot: density histograms, kernel density
// estimates, bin counts, the distinct-value tables of a column and its missing-value mask.
//
// Each step is one function over Python objects and calls numpy, pandas and SciPy through the
// names bound in the module namespace, so that a native kernel can later replace one step without
// touching the records that are built from it.
#pragma once
#include "pyglue.hpp"
#include "scout.hpp"

namespace scout {
namespace steps {

// ---------------------------------------------------------------------------------------------
// Histogram and density

// numpy histogram of x with `bins` equal-width bins, density-normalised: the heights as plain
// floats (tolist) and the mid-points of the bins as the numpy scalars that (edge[i+1] + edge[i]) / 2
// gives (Python floats for an object column), computed in float64 where that sum would overflow
// the edges' type, so that every mid-point of finite edges is finite.
struct DensityHistogram {
  py::list height;
  py::list mid;
};
DensityHistogram density_histogram(const rt::Module& M, const py::object& x, const py::object& bins);

// Scott's-rule gaussian_kde fitted on x converted to float, or None when the values cannot carry a
// density (fewer than two distinct values, or a covariance that is numerically singular or beyond
// the float range). The summaries then give NaN as the density at every point, so that their lists
// keep their lengths.
py::object fit_density(const rt::Module& M, const py::object& x);

// The fitted estimator evaluated at `points` (a list), as plain floats.
py::list eval_density(const py::object& kde, const py::object& points);

// The density of x (Scott's-rule gaussian_kde of x converted to float) at each list of points, as
// plain floats; NaN at every point where x can carry no density (see fit_density).
std::vector<py::list> density_of(const rt::Module& M, const py::object& x, const std::vector<py::list>& lists);

// Freedman-Diaconis bin count of x: ceil(range / (2 * IQR / n^(1/3))), at most n (the number of
// values) and at least 1. When the interquartile range is zero the width is zero and Sturges'
// count, ceil(log2(n) + 1), is used instead.
// `sorted`, when given, is numpy's sort of x (a float64 column), from which the quartiles are read.
// `col`, when given, is x read natively with its extremes, which give the range.
py::object freedman_diaconis_bins(const rt::Module& M, const py::object& x,
                                  const tx_native::glue::SortedColumn* sorted = nullptr,
                                  const tx_native::glue::Column* col = nullptr);

// Number of values of x (the first element of its shape).
Py_ssize_t length(const py::object& x);

// The largest finite value of a floating type: float16, float32 or float64, and float64 for an
// object type (Python floats). Infinity for other types: no float64 sum or difference of their
// values is taken to overflow them.
double largest_of(const py::dtype& t);

// Whether `d`, the float64 sum or difference of two values of a floating type whose largest finite
// value is `largest`, overflows in that type: it is infinite, or rounds to an infinity there (from
// half an ulp above the largest value on).
bool overflows(double d, double largest);

// ---------------------------------------------------------------------------------------------
// Histogram summaries (the records of HisDensityPlot.plot)

// Three entries "10", "15", "20" of {"height", "mid", "density"}; unique_num bins each when
// unique_num < 30, else 10, 15 and 20 bins. The three lists of an entry have one element per bin,
// "density" NaN where the density is undefined (fewer than two distinct values); a column without
// values has every list empty.
py::dict summary_plain(const rt::Module& M, const py::object& x, const py::object& unique_num);
// One entry "10" of {"height", "mid", "density_x", "density_y"}; unique_num bins when unique_num <
// 30, else the Freedman-Diaconis count; the density sampled at 100 points from min to max, NaN at
// each of them where it is undefined. A column without values has every list empty.
py::dict summary_notebook(const rt::Module& M, const py::object& x, const py::object& unique_num);
// The plain-form layout without bins: every list new and empty.
py::dict empty_summary_plain();

// ---------------------------------------------------------------------------------------------
// Columns

// Missing entries of a column: pandas' missing values, and +-inf in a float, complex or object
// column. A boolean numpy array.
py::object missing_mask(const rt::Module& M, const py::object& fea);
// The column without its missing entries (the column itself when none is missing).
py::object cleaned(const py::object& fea, const py::object& mask, long missing);

// Distinct values of a column and their counts, for columns that are described by value rather
// than by statistics. numpy's unique of the column; when numpy cannot order the values, unique of
// the text of the present entries, the missing entries counted apart (a text "nan" is a value like
// any other).
struct Distinct {
  py::object unique;  // numpy array of the distinct values, numpy's sorted order
  py::object count;   // numpy array of their counts
  bool missing_pos = false;
  py::object missing_num;  // numpy integer: the missing entries left out by the text fall-back
  long long n_isna = -1;   // number of missing entries when known without pandas, else -1
};
Distinct distinct_by_value(const rt::Module& M, const py::object& fea);

// The value tables: `bar` the two-row numpy array (distinct values above their counts), `top5` the
// values of the five largest counts and `top5_count` those counts, largest first. Values that numpy
// cannot join with integer counts (dates, time spans) are taken as pandas objects.
struct ValueTables {
  py::object bar;
  py::list top5;
  py::list top5_count;
};
// Without `with_bar` the two-row array is not built (`bar` stays empty): for callers that make its
// rows directly.
ValueTables value_tables(const rt::Module& M, py::object unique, const py::object& count, bool with_bar = true);

}  // namespace steps
}  // namespace scout
