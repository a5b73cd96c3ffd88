// Gaussian kernel density estimates as SciPy makes them (see kde.hpp).
#include "kde.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "colstats.hpp"
#include "parallel.hpp"

namespace tx_native {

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
constexpr size_t BLOCK = 256;

// Values [start, start + cnt) of the data, whitened (times `scale`), into out.
void load_block(const Values& v, double scale, size_t start, size_t cnt, double* out) {
  const char* base = static_cast<const char*>(v.data) + static_cast<ptrdiff_t>(start) * v.stride;
  const ptrdiff_t s = v.stride;
  switch (v.type) {
    case DType::f64:
      for (size_t i = 0; i < cnt; ++i)
        out[i] = *reinterpret_cast<const double*>(base + static_cast<ptrdiff_t>(i) * s) * scale;
      break;
    case DType::f32:
      for (size_t i = 0; i < cnt; ++i)
        out[i] = static_cast<double>(*reinterpret_cast<const float*>(base + static_cast<ptrdiff_t>(i) * s)) * scale;
      break;
    case DType::i64:
      for (size_t i = 0; i < cnt; ++i)
        out[i] = static_cast<double>(*reinterpret_cast<const int64_t*>(base + static_cast<ptrdiff_t>(i) * s)) * scale;
      break;
    case DType::i32:
      for (size_t i = 0; i < cnt; ++i)
        out[i] = static_cast<double>(*reinterpret_cast<const int32_t*>(base + static_cast<ptrdiff_t>(i) * s)) * scale;
      break;
  }
}

// The terms of the data for eight points at once, added to the eight running sums in the data's
// order. Only the terms of at least 1e-300 (exponent >= a_fast) are added: the smaller ones cannot
// move a sum that ends above 1e-250 by more than a unit in its last place, and the sums that end
// below it are redone one by one (exact_sum). Data values outside [lo, hi] have no such term for
// any of the eight points and are passed over. Works through the data in blocks: the whitened
// values of a block inside [lo, hi] in their order, their terms in vector lanes, then the additions
// in order.
template <bool FMA>
inline __attribute__((always_inline)) void group_sums_body(const Values& data, double scale, const double* x, double lo,
                                                           double hi, double norm, double weight, double a_fast,
                                                           double* sums) {
  alignas(64) double terms[BLOCK][LANES];
  alignas(64) double block[BLOCK];
  alignas(64) double near[BLOCK];
  alignas(64) double acc[LANES];
  alignas(64) double xl[LANES];
  double pmin = x[0], pmax = x[0];
  for (int l = 0; l < LANES; ++l) {
    acc[l] = sums[l];
    xl[l] = x[l];
    pmin = std::min(pmin, x[l]);
    pmax = std::max(pmax, x[l]);
  }
  const double top = weight * norm;  // the largest term (at distance 0)
  const size_t n = data.n;
  for (size_t start = 0; start < n; start += BLOCK) {
    const size_t cnt = std::min(BLOCK, n - start);
    // A term below a quarter of the unit in the last place of every running sum leaves each sum as
    // it is (the addition rounds back to it), so only values nearer to a point than `reach` need
    // their terms. The sums only grow, so the bound of the smallest one at the start of a block
    // holds for the whole block.
    double blo = lo, bhi = hi;
    double smin = acc[0];
    for (int l = 1; l < LANES; ++l) smin = std::min(smin, acc[l]);
    if (smin > 0.0) {
      int e;
      std::frexp(smin, &e);
      const double ratio = std::ldexp(1.0, e - 55) / top;  // quarter ulp over the largest term
      if (!(ratio < 1.0)) continue;                        // no term can move any sum
      const double reach = std::sqrt(-2.0 * std::log(ratio)) * (1.0 + 1e-6) + 1e-300;
      blo = std::max(lo, pmin - reach);
      bhi = std::min(hi, pmax + reach);
    }
    load_block(data, scale, start, cnt, block);
    size_t k = 0;
    for (size_t i = 0; i < cnt; ++i) {
      near[k] = block[i];
      k += static_cast<size_t>(block[i] >= blo) & static_cast<size_t>(block[i] <= bhi);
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

using GroupSums = void (*)(const Values&, double, const double*, double, double, double, double, double, double*);

__attribute__((target("avx512f,avx512dq,fma"))) void group_sums_avx512(const Values& data, double scale,
                                                                       const double* x, double lo, double hi,
                                                                       double norm, double weight, double a_fast,
                                                                       double* sums) {
  group_sums_body<true>(data, scale, x, lo, hi, norm, weight, a_fast, sums);
}

__attribute__((target("avx2,fma"))) void group_sums_avx2(const Values& data, double scale, const double* x, double lo,
                                                         double hi, double norm, double weight, double a_fast,
                                                         double* sums) {
  group_sums_body<true>(data, scale, x, lo, hi, norm, weight, a_fast, sums);
}

void group_sums_base(const Values& data, double scale, const double* x, double lo, double hi, double norm,
                     double weight, double a_fast, double* sums) {
  group_sums_body<false>(data, scale, x, lo, hi, norm, weight, a_fast, sums);
}

GroupSums pick_group_sums() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma"))
    return group_sums_avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return group_sums_avx2;
  return group_sums_base;
}

void group_sums(const Values& data, double scale, const double* x, double lo, double hi, double norm, double weight,
                double a_fast, double* sums) {
  static const GroupSums impl = pick_group_sums();
  impl(data, scale, x, lo, hi, norm, weight, a_fast, sums);
}

// SciPy's sum for one point, term by term with the C library's exp.
double exact_sum(const Values& data, double scale, double x, double norm, double weight) {
  alignas(64) double block[BLOCK];
  double s = 0.0;
  for (size_t start = 0; start < data.n; start += BLOCK) {
    const size_t cnt = std::min(BLOCK, data.n - start);
    load_block(data, scale, start, cnt, block);
    for (size_t i = 0; i < cnt; ++i) {
      double r = block[i] - x;
      double a = -(r * r) / 2.0;
      if (a < -746.0) continue;  // exp is 0 there: the term would add nothing
      s += weight * (std::exp(a) * norm);
    }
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

// Below this many terms (data values times points) a sum runs on one thread.
constexpr size_t kThreadedTerms = 200000;

// ---- the BLAS dot product's summation orders ----------------------------------------------------

#define TX_INLINE inline __attribute__((always_inline))

template <bool F>
TX_INLINE double fm(double a, double b, double c) {
  if constexpr (F)
    return __builtin_fma(a, b, c);
  else
    return a * b + c;
}

// The kernels of blocks of 16: the blocks below n & ~15 summed by `blocks(n1)` (0 when there are
// none), then the rest one by one onto that sum.
template <bool TF, typename X, typename Y, typename Blocks>
TX_INLINE double blocks_then_rest(const X& x, const Y& y, size_t n, const Blocks& blocks) {
  const size_t n1 = n & ~static_cast<size_t>(15);
  double dot = n1 ? blocks(n1) : 0.0;
  for (size_t i = n1; i < n; ++i) dot = fm<TF>(y(i), x(i), dot);
  return dot;
}

// OpenBLAS's AVX-512 kernel: blocks of 32 in four accumulators of eight lanes, folded to four of
// four lanes, the rest of the 16-aligned part eight at a time in the first two; then
// ((a0 + a1) + a2) + a3 lane by lane, the upper two lanes onto the lower two, and the two added.
// Without the 512-bit loop (skx256) everything goes through the four-lane loop.
template <bool KF, bool TF, bool WIDE, typename X, typename Y>
TX_INLINE double dot_skx(const X& x, const Y& y, size_t n) {
  return blocks_then_rest<TF>(x, y, n, [&](size_t n1) {
    double b[4][4] = {};
    size_t i = 0;
    if constexpr (WIDE) {
      double a[4][8] = {};
      const size_t n32 = n1 & ~static_cast<size_t>(31);
      for (; i < n32; i += 32)
        for (int k = 0; k < 4; ++k)
          for (int l = 0; l < 8; ++l) a[k][l] = fm<KF>(x(i + 8 * k + l), y(i + 8 * k + l), a[k][l]);
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) b[k][l] = a[k][l] + a[k][l + 4];
    }
    for (; i < n1; i += 16)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) b[k][l] = fm<KF>(x(i + 4 * k + l), y(i + 4 * k + l), b[k][l]);
    double s[4];
    for (int l = 0; l < 4; ++l) s[l] = ((b[0][l] + b[1][l]) + b[2][l]) + b[3][l];
    return (s[0] + s[2]) + (s[1] + s[3]);
  });
}

// OpenBLAS's AVX2 (and AVX, without fusing) kernel: blocks of 16 in four accumulators of four lanes;
// each accumulator's upper two lanes onto its lower two, (a0 + a1) + (a2 + a3), the two lanes added.
template <bool KF, bool TF, typename X, typename Y>
TX_INLINE double dot_hsw(const X& x, const Y& y, size_t n) {
  return blocks_then_rest<TF>(x, y, n, [&](size_t n1) {
    double a[4][4] = {};
    for (size_t i = 0; i < n1; i += 16)
      for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) a[k][l] = fm<KF>(x(i + 4 * k + l), y(i + 4 * k + l), a[k][l]);
    double p[4][2];
    for (int k = 0; k < 4; ++k) {
      p[k][0] = a[k][0] + a[k][2];
      p[k][1] = a[k][1] + a[k][3];
    }
    double q0 = (p[0][0] + p[1][0]) + (p[2][0] + p[3][0]);
    double q1 = (p[0][1] + p[1][1]) + (p[2][1] + p[3][1]);
    return q0 + q1;
  });
}

// Four accumulators of two lanes over the blocks of 16 below n16 (a multiple of 16): value i of a
// block into accumulator (i % 8) / 2, lane i % 2.
template <bool KF, typename X, typename Y>
TX_INLINE void add_blocks_4x2(const X& x, const Y& y, size_t n16, double (&a)[4][2]) {
  for (size_t i = 0; i < n16; i += 16)
    for (int b = 0; b < 8; ++b)
      for (int l = 0; l < 2; ++l) a[b & 3][l] = fm<KF>(x(i + 2 * b + l), y(i + 2 * b + l), a[b & 3][l]);
}

// (a0 + a1) + (a2 + a3) lane by lane, the two lanes added.
TX_INLINE double fold_4x2(const double (&a)[4][2]) {
  double s[2];
  for (int l = 0; l < 2; ++l) s[l] = (a[0][l] + a[1][l]) + (a[2][l] + a[3][l]);
  return s[0] + s[1];
}

// OpenBLAS's kernels of four accumulators of two lanes (Nehalem's, and the fused one of Piledriver,
// Steamroller and Excavator): the blocks of 16, folded, then the rest one by one.
template <bool KF, bool TF, typename X, typename Y>
TX_INLINE double dot_nhm(const X& x, const Y& y, size_t n) {
  return blocks_then_rest<TF>(x, y, n, [&](size_t n1) {
    double a[4][2] = {};
    add_blocks_4x2<KF>(x, y, n1, a);
    return fold_4x2(a);
  });
}

// OpenBLAS's SSE2 assembly kernel on 16-byte aligned arrays: the blocks of 16 as in dot_nhm, then a
// last 8 values into the four accumulators, a last 4 into the first two, a last 2 into the first
// and a last one into the first one's low lane; folded at the end, whatever n.
template <typename X, typename Y>
TX_INLINE double dot_sse2(const X& x, const Y& y, size_t n) {
  double a[4][2] = {};
  size_t i = n & ~static_cast<size_t>(15);
  add_blocks_4x2<false>(x, y, i, a);
  for (int part = 4; part >= 1; part /= 2) {  // 8, 4 and 2 values: `part` pairs
    if (!(n & static_cast<size_t>(2 * part))) continue;
    for (int b = 0; b < part; ++b)
      for (int l = 0; l < 2; ++l) a[b][l] += x(i + 2 * b + l) * y(i + 2 * b + l);
    i += static_cast<size_t>(2 * part);
  }
  if (n & 1) a[0][0] += x(i) * y(i);
  return fold_4x2(a);
}

template <bool F, typename X, typename Y>
TX_INLINE double dot_seq(const X& x, const Y& y, size_t n) {
  double dot = 0.0;
  for (size_t i = 0; i < n; ++i) dot = fm<F>(y(i), x(i), dot);
  return dot;
}

template <typename X, typename Y>
TX_INLINE double dot_in_order(const X& x, const Y& y, size_t n, DotOrder o) {
  switch (o) {
    case DotOrder::skx512_fma_fma: return dot_skx<true, true, true>(x, y, n);
    case DotOrder::skx512_fma_plain: return dot_skx<true, false, true>(x, y, n);
    case DotOrder::skx512_plain_plain: return dot_skx<false, false, true>(x, y, n);
    case DotOrder::skx256_fma_fma: return dot_skx<true, true, false>(x, y, n);
    case DotOrder::skx256_fma_plain: return dot_skx<true, false, false>(x, y, n);
    case DotOrder::hsw_fma_fma: return dot_hsw<true, true>(x, y, n);
    case DotOrder::hsw_fma_plain: return dot_hsw<true, false>(x, y, n);
    case DotOrder::hsw_plain_plain: return dot_hsw<false, false>(x, y, n);
    case DotOrder::hsw_plain_fma: return dot_hsw<false, true>(x, y, n);
    case DotOrder::nhm_plain_plain: return dot_nhm<false, false>(x, y, n);
    case DotOrder::nhm_fma_plain: return dot_nhm<true, false>(x, y, n);
    case DotOrder::sse2_plain: return dot_sse2(x, y, n);
    case DotOrder::seq_plain: return dot_seq<false>(x, y, n);
    case DotOrder::seq_fma: return dot_seq<true>(x, y, n);
    default: break;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

template <typename T>
struct Typed {
  const char* base;
  ptrdiff_t stride;
  TX_INLINE double operator()(size_t i) const {
    return static_cast<double>(*reinterpret_cast<const T*>(base + static_cast<ptrdiff_t>(i) * stride));
  }
};

template <typename T>
TX_INLINE CovarianceTerms covariance_terms(const Typed<T>& x, size_t n, size_t bufsize) {
  CovarianceTerms t;
  t.w = 1.0 / static_cast<double>(n);  // ones(n) / n
  const double w = t.w;
  const double ww = w * w;
  // numpy's average(x, weights=w): add.reduce(x * w) / add.reduce(w)
  const double w_sum = add_reduce_of([&](size_t) { return w; }, n, bufsize);
  t.avg = add_reduce_of([&](size_t i) { return x(i) * w; }, n, bufsize) / w_sum;
  // ddof 1 with analytic weights: w_sum - add.reduce(w * w) / w_sum
  const double ww_sum = add_reduce_of([&](size_t) { return ww; }, n, bufsize);
  t.fact = w_sum - ww_sum / w_sum;
  t.neff = 1.0 / ww_sum;
  return t;
}

template <typename T>
TX_INLINE Bandwidth bandwidth_body(const Values& v, DotOrder order, size_t bufsize) {
  const Typed<T> x{static_cast<const char*>(v.data), v.stride};
  const size_t n = v.n;
  const CovarianceTerms t = covariance_terms(x, n, bufsize);
  const double avg = t.avg, w = t.w;
  const auto centred = [&](size_t i) { return x(i) - avg; };
  const auto weighted = [&](size_t i) { return (x(i) - avg) * w; };
  const double c = (0.0 + dot_in_order(centred, weighted, n, order)) * (1.0 / t.fact);
  Bandwidth b;
  b.covariance = c;
  b.neff = t.neff;
  return b;
}

template <typename T>
CovarianceTerms covariance_terms_of(const Values& v, size_t bufsize) {
  return covariance_terms(Typed<T>{static_cast<const char*>(v.data), v.stride}, v.n, bufsize);
}

template <typename T>
void centred_of(const Values& v, const CovarianceTerms& t, double* centred, double* weighted, unsigned threads) {
  const Typed<T> x{static_cast<const char*>(v.data), v.stride};
  constexpr size_t CHUNK = 1 << 16;
  const size_t n = v.n, chunks = (n + CHUNK - 1) / CHUNK;
  parallel_tasks(n < (1u << 18) ? 1u : threads, chunks, [&](size_t k) {
    const size_t end = std::min(n, (k + 1) * CHUNK);
    for (size_t i = k * CHUNK; i < end; ++i) {
      const double c = x(i) - t.avg;
      centred[i] = c;
      weighted[i] = c * t.w;
    }
  });
}

TX_INLINE Bandwidth bandwidth_any(const Values& v, DotOrder order, size_t bufsize) {
  switch (v.type) {
    case DType::f64: return bandwidth_body<double>(v, order, bufsize);
    case DType::f32: return bandwidth_body<float>(v, order, bufsize);
    case DType::i64: return bandwidth_body<int64_t>(v, order, bufsize);
    case DType::i32: return bandwidth_body<int32_t>(v, order, bufsize);
  }
  return Bandwidth();
}

__attribute__((target("avx2,fma"))) Bandwidth bandwidth_fma(const Values& v, DotOrder order, size_t bufsize) {
  return bandwidth_any(v, order, bufsize);
}

Bandwidth bandwidth_base(const Values& v, DotOrder order, size_t bufsize) { return bandwidth_any(v, order, bufsize); }

__attribute__((target("avx2,fma"))) double blas_dot_fma(const double* x, const double* y, size_t n, DotOrder o) {
  return dot_in_order([&](size_t i) { return x[i]; }, [&](size_t i) { return y[i]; }, n, o);
}

double blas_dot_base(const double* x, const double* y, size_t n, DotOrder o) {
  return dot_in_order([&](size_t i) { return x[i]; }, [&](size_t i) { return y[i]; }, n, o);
}

bool have_fma() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return yes;
}

}  // namespace

double kde_exp(double a) { return exp_fast(a); }

void Bandwidth::with_factor(double f) {
  factor = f;
  cho = std::sqrt(covariance) * f;  // the Cholesky factor of the 1 x 1 covariance, scaled
}

const char* dot_order_name(DotOrder order) {
  static const char* names[] = {"skx512_fma_fma",   "skx512_fma_plain", "skx512_plain_plain", "skx256_fma_fma",
                                "skx256_fma_plain", "hsw_fma_fma",      "hsw_fma_plain",      "hsw_plain_plain",
                                "hsw_plain_fma",    "nhm_plain_plain",  "nhm_fma_plain",      "sse2_plain",
                                "seq_plain",        "seq_fma"};
  static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(DotOrder::count), "a name for each order");
  const int k = static_cast<int>(order);
  return k >= 0 && k < static_cast<int>(DotOrder::count) ? names[k] : "";
}

double blas_dot(const double* x, const double* y, size_t n, DotOrder order) {
  return have_fma() ? blas_dot_fma(x, y, n, order) : blas_dot_base(x, y, n, order);
}

Bandwidth kde_bandwidth(const Values& x, DotOrder order, size_t bufsize) {
  return have_fma() ? bandwidth_fma(x, order, bufsize) : bandwidth_base(x, order, bufsize);
}

CovarianceTerms kde_covariance_terms(const Values& x, size_t bufsize) {
  switch (x.type) {
    case DType::f64: return covariance_terms_of<double>(x, bufsize);
    case DType::f32: return covariance_terms_of<float>(x, bufsize);
    case DType::i64: return covariance_terms_of<int64_t>(x, bufsize);
    case DType::i32: return covariance_terms_of<int32_t>(x, bufsize);
  }
  return CovarianceTerms();
}

void kde_centred(const Values& x, const CovarianceTerms& t, double* centred, double* weighted, unsigned threads) {
  if (threads == 0) threads = default_threads();
  switch (x.type) {
    case DType::f64: return centred_of<double>(x, t, centred, weighted, threads);
    case DType::f32: return centred_of<float>(x, t, centred, weighted, threads);
    case DType::i64: return centred_of<int64_t>(x, t, centred, weighted, threads);
    case DType::i32: return centred_of<int32_t>(x, t, centred, weighted, threads);
  }
}

void kde_evaluate(const Values& data, double scale, const double* xi, size_t m, double norm, double weight, double* out,
                  unsigned threads, bool exact) {
  if (threads == 0) threads = default_threads();
  const size_t n = data.n;
  if (exact) {
    parallel_tasks(n * m < kThreadedTerms ? 1u : threads, m,
                   [&](size_t j) { out[j] = exact_sum(data, scale, xi[j], norm, weight); });
    return;
  }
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
  parallel_tasks(n * m < kThreadedTerms ? 1u : threads, groups, [&](size_t g) {
    group_sums(data, scale, padded.data() + g * LANES, lo[g], hi[g], norm, weight, a_fast, sums.data() + g * LANES);
  });
  for (size_t r = 0; r < m; ++r) out[order[r]] = sums[r];
  // Points far from all data: their sums are made of tiny terms, computed exactly.
  std::vector<size_t> redo;
  for (size_t j = 0; j < m; ++j)
    if (!(out[j] >= 1e-250)) redo.push_back(j);
  parallel_tasks(n * redo.size() < kThreadedTerms ? 1u : threads, redo.size(),
                 [&](size_t k) { out[redo[k]] = exact_sum(data, scale, xi[redo[k]], norm, weight); });
}

void kde_evaluate(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight, double* out,
                  unsigned threads) {
  Values v;
  v.data = pts;
  v.type = DType::f64;
  v.n = n;
  v.stride = sizeof(double);
  kde_evaluate(v, 1.0, xi, m, norm, weight, out, threads, false);
}

}  // namespace tx_native
