// Column statistics that give numpy's and pandas' results bit for bit, computed from one sorted
// copy of the column (made by numpy's own sort, so ties and NaNs are placed exactly as numpy places
// them) and from the column in its own order for the sums.
//
//  * distinct values and counts as numpy `unique(..., return_counts=True)` reports them (NaNs at the
//    end of the sorted data collapse into one value, numpy's equal_nan behaviour);
//  * `median` and `quantile` (linear interpolation) as numpy 1.26 computes them from the order
//    statistics, NaN when the data hold a NaN;
//  * sums in numpy's pairwise order, and the mean and standard deviation (ddof 0) that pandas'
//    reductions compute from them.
//
// Signed zeros: numpy's sort and partition may place -0.0 and +0.0 in either order, so results
// that pick a zero order statistic can differ in sign; `has_both_zeros` lets callers leave such
// columns to numpy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tx_native {

// numpy's pairwise summation of n doubles (the inner loop of add.reduce), and the whole reduction
// `np.add.reduce(x)` of a contiguous array: 0.0 plus the pairwise sum of each piece of `bufsize`
// elements (numpy's buffer size, np.getbufsize(), 8192 by default), piece by piece.
double pairwise_sum(const double* x, size_t n, ptrdiff_t stride = 1);
double add_reduce(const double* x, size_t n, size_t bufsize = 8192);

// pandas' mean and population standard deviation of float64 values without missing entries
// (Series.mean(), Series.std(ddof=0)): sum / n, and sqrt(sum((mean - x)^2) / n). NaN when n is 0.
struct MeanStd {
  double mean;
  double std;
};
MeanStd pandas_mean_std(const double* x, size_t n, size_t bufsize = 8192);

// Distinct values of sorted data and their counts, as numpy's unique reports them.
struct Distinct {
  std::vector<double> values;
  std::vector<int64_t> counts;
};
Distinct unique_sorted(const double* sorted, size_t n);
// Only the number of distinct values.
size_t unique_count_sorted(const double* sorted, size_t n);

// numpy's median and linear-interpolation quantile of sorted data (n >= 1).
double median_sorted(const double* sorted, size_t n);
double quantile_sorted(const double* sorted, size_t n, double q);

// True when the sorted data hold both -0.0 and +0.0.
bool has_both_zeros(const double* sorted, size_t n);

}  // namespace tx_native

namespace tx_native {

// The k largest of n int64 values, largest first (k <= n).
std::vector<int64_t> largest(const int64_t* x, size_t n, size_t k);

}  // namespace tx_native
