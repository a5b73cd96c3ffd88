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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tx_native {

// numpy's pairwise summation of n doubles (the inner loop of add.reduce), and the whole reduction
// `np.add.reduce(x)` of a contiguous array: 0.0 plus the pairwise sum of each piece of `bufsize`
// elements (numpy's buffer size, np.getbufsize(), 8192 by default), piece by piece.
double pairwise_sum(const double* x, size_t n, ptrdiff_t stride = 1);
double add_reduce(const double* x, size_t n, size_t bufsize = 8192);

// The same two sums over values made on the fly: `at(i)` gives element i of the array that numpy
// would reduce (x[i] * w for a product, say), so that no such array is made.
template <typename At>
double pairwise_sum_of(const At& at, size_t start, size_t n) {
  if (n < 8) {
    double res = 0.;
    for (size_t i = 0; i < n; ++i) res += at(start + i);
    return res;
  } else if (n <= 128) {
    double r[8];
    for (size_t l = 0; l < 8; ++l) r[l] = at(start + l);
    size_t i;
    for (i = 8; i < n - (n % 8); i += 8)
      for (size_t l = 0; l < 8; ++l) r[l] += at(start + i + l);
    double res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += at(start + i);
    return res;
  }
  size_t n2 = n / 2;
  n2 -= n2 % 8;
  return pairwise_sum_of(at, start, n2) + pairwise_sum_of(at, start + n2, n - n2);
}

template <typename At>
double add_reduce_of(const At& at, size_t n, size_t bufsize = 8192) {
  if (bufsize == 0) bufsize = n ? n : 1;
  double res = 0.0;
  for (size_t start = 0; start < n; start += bufsize) res += pairwise_sum_of(at, start, std::min(bufsize, n - start));
  return res;
}

// pandas' mean and population standard deviation of float64 values without missing entries
// (Series.mean(), Series.std(ddof=0)): sum / n, and sqrt(sum((mean - x)^2) / n). NaN when n is 0.
struct MeanStd {
  double mean;
  double std;
};
MeanStd pandas_mean_std(const double* x, size_t n, size_t bufsize = 8192);

// The same for values made on the fly (`at(i)` is value i, as float64).
template <typename At>
MeanStd pandas_mean_std_of(const At& at, size_t n, size_t bufsize = 8192) {
  MeanStd r;
  if (n == 0) {
    r.mean = r.std = std::numeric_limits<double>::quiet_NaN();
    return r;
  }
  const double count = static_cast<double>(n);
  const double total = add_reduce_of(at, n, bufsize);
  r.mean = total / count;
  const double avg = total / count;
  // the squared deviations summed as they are made, in numpy's order (no array of them)
  const double sq = add_reduce_of(
      [&](size_t i) {
        const double d = avg - at(i);
        return d * d;
      },
      n, bufsize);
  r.std = std::sqrt(sq / count);
  return r;
}

// Distinct values of sorted data and their counts, as numpy's unique reports them.
struct Distinct {
  std::vector<double> values;
  std::vector<int64_t> counts;
};
Distinct unique_sorted(const double* sorted, size_t n);
// Only the number of distinct values.
size_t unique_count_sorted(const double* sorted, size_t n);
// The distinct values and counts written to arrays of unique_count_sorted(sorted, n) elements.
void unique_sorted_into(const double* sorted, size_t n, double* values, int64_t* counts);

// numpy's median and linear-interpolation quantile of sorted data (n >= 1).
double median_sorted(const double* sorted, size_t n);
double quantile_sorted(const double* sorted, size_t n, double q);

// The same for sorted values read through `at(i)` (as float64).
template <typename At>
double median_sorted_of(const At& at, size_t n) {
  if (std::isnan(at(n - 1))) return std::numeric_limits<double>::quiet_NaN();
  const size_t index = n / 2;
  // numpy takes the mean of the middle value (odd n) or of the two middle values: add.reduce of
  // them, then a division by their number
  if (n % 2 == 1) return add_reduce_of([&](size_t i) { return at(index + i); }, 1, 8192) / 1.0;
  return add_reduce_of([&](size_t i) { return at(index - 1 + i); }, 2, 8192) / 2.0;
}

template <typename At>
double quantile_sorted_of(const At& at, size_t n, double q) {
  const double nd = static_cast<double>(n);
  // numpy's virtual index for the linear method
  const double vi = (nd - 1.0) * q;
  double prevf = std::floor(vi);
  double nextf = prevf + 1.0;
  if (vi >= nd - 1.0) {
    prevf = -1.0;
    nextf = -1.0;
  }
  if (vi < 0.0) {
    prevf = 0.0;
    nextf = 0.0;
  }
  if (std::isnan(vi)) {
    prevf = -1.0;
    nextf = -1.0;
  }
  auto pick = [&](double idx) {
    long long k = static_cast<long long>(idx);
    if (k < 0) k += static_cast<long long>(n);
    return at(static_cast<size_t>(k));
  };
  const double a = pick(prevf), b = pick(nextf);
  const double gamma = vi - prevf;
  const double diff = b - a;
  double r;
  if (gamma >= 0.5)
    r = b - diff * (1.0 - gamma);
  else
    r = a + diff * gamma;
  if (std::isnan(at(n - 1))) r = std::numeric_limits<double>::quiet_NaN();
  return r;
}

// True when the sorted data hold both -0.0 and +0.0.
bool has_both_zeros(const double* sorted, size_t n);

}  // namespace tx_native

namespace tx_native {

// The k largest of n int64 values, largest first (k <= n).
std::vector<int64_t> largest(const int64_t* x, size_t n, size_t k);

}  // namespace tx_native
