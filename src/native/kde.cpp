// Exact Gaussian kernel density evaluation over all cores (see kde.hpp).
#include "kde.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "parallel.hpp"

namespace tx_native {

unsigned default_threads() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int c = CPU_COUNT(&set);
    if (c > 0) return static_cast<unsigned>(c);
  }
  unsigned h = std::thread::hardware_concurrency();
  return h ? h : 1;
}

namespace {

constexpr double LOG2E_2 = 2.8853900817779268147;  // 2 / ln 2
// ln 2 / 2 split so that k * LN2H_HI is exact for |k| < 2^11 (Cody and Waite).
constexpr double LN2H_HI = 6.93147180369123816490e-01 / 2;
constexpr double LN2H_LO = 1.90821492927058770002e-10 / 2;
constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double SQRT2 = 1.41421356237309504880;

template <bool FMA>
inline __attribute__((always_inline)) double mad(double a, double b, double c) {
  if constexpr (FMA)
    return __builtin_fma(a, b, c);
  else
    return a * b + c;
}

// exp(a) for a in [-707, 0]: a = k ln2 / 2 + r with |r| <= ln2 / 4, exp(r) by its Taylor polynomial
// of degree 11 (truncation below 2e-18 relative), times 2^(k/2) made from the bits of k (and sqrt 2
// for odd k). About one unit in the last place.
template <bool FMA>
inline __attribute__((always_inline)) double exp_fast_t(double a) {
  double t = mad<FMA>(a, LOG2E_2, SHIFT);
  double kd = t - SHIFT;
  double r = mad<FMA>(-kd, LN2H_HI, a);
  r = mad<FMA>(-kd, LN2H_LO, r);
  double p = 1.0 / 39916800.0;
  p = mad<FMA>(p, r, 1.0 / 3628800.0);
  p = mad<FMA>(p, r, 1.0 / 362880.0);
  p = mad<FMA>(p, r, 1.0 / 40320.0);
  p = mad<FMA>(p, r, 1.0 / 5040.0);
  p = mad<FMA>(p, r, 1.0 / 720.0);
  p = mad<FMA>(p, r, 1.0 / 120.0);
  p = mad<FMA>(p, r, 1.0 / 24.0);
  p = mad<FMA>(p, r, 1.0 / 6.0);
  p = mad<FMA>(p, r, 0.5);
  p = mad<FMA>(p, r, 1.0);
  p = mad<FMA>(p, r, 1.0);
  int64_t tb, shift_bits;
  std::memcpy(&tb, &t, sizeof tb);
  constexpr double shift = SHIFT;
  std::memcpy(&shift_bits, &shift, sizeof shift_bits);
  const int64_t k = tb - shift_bits;
  const int64_t sb = ((k >> 1) + 1023) << 52;  // 2^floor(k/2)
  double scale;
  std::memcpy(&scale, &sb, sizeof scale);
  const double half = (k & 1) ? SQRT2 : 1.0;
  return (p * half) * scale;
}

inline double exp_fast(double a) { return exp_fast_t<false>(a); }

constexpr int LANES = 8;

// The terms of the data for eight points at once, added to the eight running sums in the data's
// order. Only the terms of at least 1e-300 (exponent >= a_fast) are added: the smaller ones cannot
// move a sum that ends above 1e-250 by more than a unit in its last place, and the sums that end
// below it are redone one by one (exact_sum). Data values outside [lo, hi] have no such term for
// any of the eight points and are passed over. Works through the data in blocks: the values of a
// block inside [lo, hi] in their order, their terms in vector lanes, then the additions in order.
template <bool FMA>
inline __attribute__((always_inline)) void group_sums_body(const double* p, size_t n, const double* x, double lo,
                                                           double hi, double norm, double weight, double a_fast,
                                                           double* sums) {
  constexpr size_t B = 256;
  alignas(64) double terms[B][LANES];
  alignas(64) double near[B];
  alignas(64) double acc[LANES];
  alignas(64) double xl[LANES];
  for (int l = 0; l < LANES; ++l) {
    acc[l] = sums[l];
    xl[l] = x[l];
  }
  for (size_t start = 0; start < n; start += B) {
    const size_t cnt = std::min(B, n - start);
    const double* v = p + start;
    size_t k = 0;
    for (size_t i = 0; i < cnt; ++i) {
      near[k] = v[i];
      k += static_cast<size_t>(v[i] >= lo) & static_cast<size_t>(v[i] <= hi);
    }
    for (size_t i = 0; i < k; ++i) {
      for (int l = 0; l < LANES; ++l) {
        double r = near[i] - xl[l];
        double a = -(r * r) / 2.0;
        double keep = static_cast<double>(a >= a_fast);
        double e = exp_fast_t<FMA>(std::max(a, a_fast));  // clamped: no subnormal on the way
        terms[i][l] = keep * (weight * (e * norm));
      }
    }
    for (size_t i = 0; i < k; ++i)
      for (int l = 0; l < LANES; ++l) acc[l] += terms[i][l];
  }
  for (int l = 0; l < LANES; ++l) sums[l] = acc[l];
}

using GroupSums = void (*)(const double*, size_t, const double*, double, double, double, double, double, double*);

__attribute__((target("avx512f,avx512dq,fma"))) void group_sums_avx512(const double* p, size_t n, const double* x,
                                                                      double lo, double hi, double norm, double weight,
                                                                      double a_fast, double* sums) {
  group_sums_body<true>(p, n, x, lo, hi, norm, weight, a_fast, sums);
}

__attribute__((target("avx2,fma"))) void group_sums_avx2(const double* p, size_t n, const double* x, double lo,
                                                         double hi, double norm, double weight, double a_fast,
                                                         double* sums) {
  group_sums_body<true>(p, n, x, lo, hi, norm, weight, a_fast, sums);
}

void group_sums_base(const double* p, size_t n, const double* x, double lo, double hi, double norm, double weight,
                     double a_fast, double* sums) {
  group_sums_body<false>(p, n, x, lo, hi, norm, weight, a_fast, sums);
}

GroupSums pick_group_sums() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma"))
    return group_sums_avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return group_sums_avx2;
  return group_sums_base;
}

void group_sums(const double* p, size_t n, const double* x, double lo, double hi, double norm, double weight,
                double a_fast, double* sums) {
  static const GroupSums impl = pick_group_sums();
  impl(p, n, x, lo, hi, norm, weight, a_fast, sums);
}

// SciPy's sum for one point, term by term with the C library's exp.
double exact_sum(const double* p, size_t n, double x, double norm, double weight) {
  double s = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double r = p[i] - x;
    double a = -(r * r) / 2.0;
    if (a < -746.0) continue;  // exp is 0 there: the term would add nothing
    s += weight * (std::exp(a) * norm);
  }
  return s;
}

// The lowest exponent whose term is added in the vector pass: exp_fast's range ends at -707, and
// terms weight * exp * norm below 1e-300 are left out there (subnormal arithmetic is very slow on
// most processors).
double fast_exponent(double norm, double weight) {
  double a = std::log(1e-300 / (weight * norm));
  if (!(a < -1.0)) a = -1.0;
  if (a < -707.0) a = -707.0;
  return a;
}

}  // namespace

double kde_exp(double a) { return exp_fast(a); }

void kde_evaluate(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight, double* out,
                  unsigned threads) {
  if (threads == 0) threads = default_threads();
  const double a_fast = fast_exponent(norm, weight);
  // Groups of eight neighbouring points (the points in ascending order; a short last group repeats
  // its last point), each with the range of data values that can give one of its points a term of
  // the fast pass: within sqrt(-2 a_fast) of one of them, with a margin for rounding.
  const size_t groups = (m + LANES - 1) / LANES;
  std::vector<size_t> order(m);
  for (size_t j = 0; j < m; ++j) order[j] = j;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return xi[a] < xi[b]; });
  std::vector<double> padded(groups * LANES, 0.0), sums(groups * LANES, 0.0), lo(groups), hi(groups);
  const double reach = std::sqrt(-2.0 * a_fast) * (1.0 + 1e-6) + 1e-300;
  for (size_t g = 0; g < groups; ++g) {
    double mn = std::numeric_limits<double>::infinity(), mx = -mn;
    for (int l = 0; l < LANES; ++l) {
      size_t j = std::min(g * LANES + l, m - 1);
      double v = xi[order[j]];
      padded[g * LANES + l] = v;
      mn = std::min(mn, v);
      mx = std::max(mx, v);
    }
    lo[g] = mn - reach;
    hi[g] = mx + reach;
  }
  // Each group is one task: its running sums must see the data in order.
  unsigned nthreads = n * m < 200000 ? 1u : threads;
  parallel_tasks(nthreads, groups, [&](size_t g) {
    group_sums(pts, n, padded.data() + g * LANES, lo[g], hi[g], norm, weight, a_fast, sums.data() + g * LANES);
  });
  for (size_t r = 0; r < m; ++r) out[order[r]] = sums[r];
  // Points far from all data: their sums are made of tiny terms, computed exactly.
  std::vector<size_t> redo;
  for (size_t j = 0; j < m; ++j)
    if (!(out[j] >= 1e-250)) redo.push_back(j);
  parallel_tasks(n * redo.size() < 200000 ? 1u : threads, redo.size(),
                 [&](size_t k) { out[redo[k]] = exact_sum(pts, n, xi[redo[k]], norm, weight); });
}

}  // namespace tx_native
