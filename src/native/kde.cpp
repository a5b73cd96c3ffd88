// Exact Gaussian kernel density evaluation over all cores (see kde.hpp).
#include "kde.hpp"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

constexpr double LOG2E = 1.4426950408889634074;
// ln 2 split so that k * LN2_HI is exact for |k| < 2^11 (Cody and Waite).
constexpr double LN2_HI = 6.93147180369123816490e-01;
constexpr double LN2_LO = 1.90821492927058770002e-10;
constexpr double SHIFT = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer

// exp(a) for a in [-708, 0]: a = k ln2 + r with |r| <= ln2 / 2, exp(r) by its Taylor polynomial of
// degree 13 (truncation below 1e-17 relative), times 2^k built from the bits of k.
inline double exp_fast(double a) {
  double t = a * LOG2E + SHIFT;
  double kd = t - SHIFT;
  double r = a - kd * LN2_HI;
  r = r - kd * LN2_LO;
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  int64_t tb, sb;
  std::memcpy(&tb, &t, sizeof tb);
  constexpr double shift = SHIFT;
  int64_t shift_bits;
  std::memcpy(&shift_bits, &shift, sizeof shift_bits);
  sb = (tb - shift_bits + 1023) << 52;  // 2^k
  double scale;
  std::memcpy(&scale, &sb, sizeof scale);
  return p * scale;
}

// Sum of the kernel terms over p[0 .. cnt) for one point x, every exponent at or above -708.
__attribute__((target_clones("avx512f", "avx2", "default")))
double block_sum(const double* p, size_t cnt, double x, double norm, double weight) {
  double acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  size_t i = 0;
  for (; i + 8 <= cnt; i += 8) {
    for (int l = 0; l < 8; ++l) {
      double r = p[i + l] - x;
      double a = -(r * r) / 2.0;
      acc[l] += weight * (exp_fast(a) * norm);
    }
  }
  double rest = 0.0;
  for (; i < cnt; ++i) {
    double r = p[i] - x;
    double a = -(r * r) / 2.0;
    rest += weight * (exp_fast(a) * norm);
  }
  return ((acc[0] + acc[1]) + (acc[2] + acc[3])) + ((acc[4] + acc[5]) + (acc[6] + acc[7])) + rest;
}

// The same with the C library's exp, for the thin bands where the terms are subnormal.
double band_sum(const double* p, size_t cnt, double x, double norm, double weight) {
  double s = 0.0;
  for (size_t i = 0; i < cnt; ++i) {
    double r = p[i] - x;
    double a = -(r * r) / 2.0;
    s += weight * (std::exp(a) * norm);
  }
  return s;
}

// |r| > R_ZERO gives an exponent below -748, whose exp is 0 in double precision.
constexpr double R_ZERO = 38.7;

// The fast path covers the residuals whose terms are normal numbers: exponent >= -707 (exp_fast's
// range) and weight * exp * norm >= 1e-300. Subnormal arithmetic is exact but very slow on most
// processors, and its rounding is left to the C library's exp as in SciPy.
double fast_radius(double norm, double weight) {
  double a = std::log(1e-300 / (weight * norm));
  if (!(a < -1.0)) a = -1.0;
  if (a < -707.0) a = -707.0;
  return std::sqrt(-2.0 * a) * (1.0 - 1e-9);
}
constexpr size_t BLOCK = 16384;

struct Task {
  size_t j;
  size_t lo, hi;
  bool band;
};

}  // namespace

double kde_exp(double a) { return exp_fast(a); }

void kde_evaluate_sorted(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight,
                         double* out, unsigned threads) {
  if (threads == 0) threads = default_threads();
  const double* end = pts + n;
  const double R_FAST = fast_radius(norm, weight);
  std::vector<Task> tasks;
  std::vector<size_t> first_task(m + 1, 0);
  for (size_t j = 0; j < m; ++j) {
    first_task[j] = tasks.size();
    const double x = xi[j];
    if (std::isnan(x)) continue;  // every term is NaN: handled below
    // Residuals p - x grow with p, so each band is a contiguous range of the sorted data.
    auto below = [&](double bound) {
      return static_cast<size_t>(std::partition_point(pts, end, [&](double v) { return v - x < bound; }) - pts);
    };
    auto at_most = [&](double bound) {
      return static_cast<size_t>(std::partition_point(pts, end, [&](double v) { return v - x <= bound; }) - pts);
    };
    size_t z0 = below(-R_ZERO), f0 = below(-R_FAST), f1 = at_most(R_FAST), z1 = at_most(R_ZERO);
    if (f0 > z0) tasks.push_back({j, z0, f0, true});
    for (size_t s = f0; s < f1; s += BLOCK) tasks.push_back({j, s, std::min(f1, s + BLOCK), false});
    if (z1 > f1) tasks.push_back({j, f1, z1, true});
  }
  first_task[m] = tasks.size();

  std::vector<double> partial(tasks.size(), 0.0);
  size_t work = 0;
  for (const Task& t : tasks) work += t.hi - t.lo;
  unsigned nthreads = work < 200000 ? 1u : threads;
  parallel_tasks(nthreads, tasks.size(), [&](size_t k) {
    const Task& t = tasks[k];
    partial[k] = t.band ? band_sum(pts + t.lo, t.hi - t.lo, xi[t.j], norm, weight)
                        : block_sum(pts + t.lo, t.hi - t.lo, xi[t.j], norm, weight);
  });

  for (size_t j = 0; j < m; ++j) {
    if (std::isnan(xi[j]) || (n > 0 && (std::isnan(pts[0]) || std::isnan(pts[n - 1])))) {
      out[j] = std::nan("");
      continue;
    }
    double s = 0.0;
    for (size_t k = first_task[j]; k < first_task[j + 1]; ++k) s += partial[k];
    out[j] = s;
  }
}

}  // namespace tx_native
