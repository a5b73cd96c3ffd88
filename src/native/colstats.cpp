// numpy- and pandas-exact column statistics (see colstats.hpp).
#include "colstats.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tx_native {

// Below 8 elements a plain loop; up to 128, eight lane sums combined in a fixed tree, then the
// tail one by one; above 128, split at half rounded down to a multiple of 8 and recurse. Example:
// n = 200 splits as n2 = 100 - 4 = 96 and 104.
double pairwise_sum(const double* a, size_t n, ptrdiff_t stride) {
  if (n < 8) {
    double res = 0.;
    for (size_t i = 0; i < n; ++i) res += a[static_cast<ptrdiff_t>(i) * stride];
    return res;
  } else if (n <= 128) {
    double r[8], res;
    for (int l = 0; l < 8; ++l) r[l] = a[l * stride];
    size_t i;
    // Stops at n - n % 8, so for n = 20 the lanes cover 16 values and the last 4 go through the
    // tail loop after the tree.
    for (i = 8; i < n - (n % 8); i += 8) {
      for (int l = 0; l < 8; ++l) r[l] += a[static_cast<ptrdiff_t>(i + l) * stride];
    }
    res = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) res += a[static_cast<ptrdiff_t>(i) * stride];
    return res;
  } else {
    size_t n2 = n / 2;
    n2 -= n2 % 8;
    return pairwise_sum(a, n2, stride) + pairwise_sum(a + static_cast<ptrdiff_t>(n2) * stride, n - n2, stride);
  }
}

double add_reduce(const double* x, size_t n, size_t bufsize) {
  // the output starts at the identity 0.0; the reduction loop receives the array in pieces of the
  // iterator's buffer size and adds the pairwise sum of each piece to it
  if (bufsize == 0) bufsize = n ? n : 1;
  double res = 0.0;
  // Pieces are added to 0.0 in order. Example: n = 20000 with bufsize 8192 gives pieces of 8192,
  // 8192 and 3616.
  for (size_t start = 0; start < n; start += bufsize) res += pairwise_sum(x + start, std::min(bufsize, n - start));
  return res;
}

MeanStd pandas_mean_std(const double* x, size_t n, size_t bufsize) {
  return pandas_mean_std_of([&](size_t i) { return x[i]; }, n, bufsize);
}

namespace {

// The position of the first NaN in n > 0 sorted values (numpy sorts NaNs last); n when there is none.
size_t first_nan(const double* aux, size_t n) {
  // NaNs sort last, so a non-NaN last value means there is none. Needs n > 0.
  if (!std::isnan(aux[n - 1])) return n;
  size_t lo = 0, hi = n;
  // Finds the first NaN by bisection, which relies on the NaNs being one run at the end.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (std::isnan(aux[mid]))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

Distinct unique_sorted(const double* aux, size_t n) {
  Distinct d;
  const size_t m = unique_count_sorted(aux, n);
  d.values.resize(m);
  d.counts.resize(m);
  unique_sorted_into(aux, n, d.values.data(), d.counts.data());
  return d;
}

void unique_sorted_into(const double* aux, size_t n, double* values, int64_t* counts) {
  if (n == 0) return;
  const size_t firstnan = first_nan(aux, n);
  size_t k = 0, start = 0;
  // Runs to firstnan inclusive so the last non-NaN run is written. Example: [1,1,2,NaN,NaN] has
  // firstnan = 3 and gives (1,2), (2,1), then NaN with count 2.
  for (size_t i = 1; i <= firstnan; ++i) {
    if (i == firstnan || aux[i] != aux[i - 1]) {
      if (i > start) {
        values[k] = aux[start];
        counts[k++] = static_cast<int64_t>(i - start);
      }
      start = i;
    }
  }
  // Every NaN merges into one entry.
  if (firstnan < n) {
    values[k] = aux[firstnan];
    counts[k] = static_cast<int64_t>(n - firstnan);
  }
}

size_t unique_count_sorted(const double* aux, size_t n) {
  if (n == 0) return 0;
  const size_t firstnan = first_nan(aux, n);
  // Counts run starts the same way unique_sorted_into writes them, so arrays sized by this count
  // fit exactly.
  size_t c = firstnan > 0 ? 1 : 0;
  for (size_t i = 1; i < firstnan; ++i) c += aux[i] != aux[i - 1];
  return c + (firstnan < n ? 1 : 0);
}

double median_sorted(const double* s, size_t n) {
  return median_sorted_of([&](size_t i) { return s[i]; }, n);
}

double quantile_sorted(const double* s, size_t n, double q) {
  return quantile_sorted_of([&](size_t i) { return s[i]; }, n, q);
}

bool has_both_zeros(const double* s, size_t n) {
  bool neg = false, pos = false;
  // zeros are contiguous in sorted data: find them by bisection
  size_t lo = 0, hi = n;
  // Finds the first index with s[mid] >= 0; -0.0 < 0.0 is false, so negative zeros fall at or
  // after it.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (s[mid] < 0.0)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The zeros compare equal, so only signbit tells -0.0 from +0.0.
  for (size_t i = lo; i < n && s[i] == 0.0; ++i) {
    if (std::signbit(s[i]))
      neg = true;
    else
      pos = true;
    if (neg && pos) return true;
  }
  return false;
}

std::vector<int64_t> largest(const int64_t* x, size_t n, size_t k) {
  std::vector<int64_t> v(x, x + n);
  // Clamping keeps the partial_sort range inside v.
  if (k > n) k = n;
  // std::greater puts the k largest first in descending order; the rest are then cut off.
  std::partial_sort(v.begin(), v.begin() + static_cast<ptrdiff_t>(k), v.end(), std::greater<int64_t>());
  v.resize(k);
  return v;
}

}  // namespace tx_native
