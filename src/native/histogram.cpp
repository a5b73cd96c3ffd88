// Equal-width histograms identical to numpy's (see histogram.hpp).
#include "histogram.hpp"

#include "kde.hpp"
#include "parallel.hpp"

#include <algorithm>
#include <cmath>

namespace tx_native {

namespace {

template <typename T>
inline T load(const char* base, size_t i, ptrdiff_t stride) {
  return *reinterpret_cast<const T*>(base + static_cast<ptrdiff_t>(i) * stride);
}

template <typename T>
MinMax minmax_float(const char* p, size_t n, ptrdiff_t s) {
  MinMax r;
  if (n == 0) return r;
  T lo = load<T>(p, 0, s), hi = lo;
  bool finite = std::isfinite(lo);
  for (size_t i = 1; i < n; ++i) {
    T v = load<T>(p, i, s);
    finite &= std::isfinite(v);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  r.min = static_cast<double>(lo);
  r.max = static_cast<double>(hi);
  r.finite = finite;
  return r;
}

template <typename T>
MinMax minmax_int(const char* p, size_t n, ptrdiff_t s) {
  MinMax r;
  if (n == 0) return r;
  T lo = load<T>(p, 0, s), hi = lo;
  for (size_t i = 1; i < n; ++i) {
    T v = load<T>(p, i, s);
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
  r.imin = lo;
  r.imax = hi;
  r.min = static_cast<double>(lo);
  r.max = static_cast<double>(hi);
  return r;
}

// The bin of one value for one histogram, in the arithmetic type E of numpy's computation.
template <typename E>
struct Binner {
  E first;  // first edge as numpy subtracts it (cast to E)
  E denom;  // last - first as numpy divides by it (cast to E)
  E numer;  // the bin count as E
  int bins;
  const E* edges;  // the edges in E

  // The bin of x, or -1 where numpy's own computation fails: its index is trunc(f), with f at
  // least 0 for every value inside the edges (and never NaN: histograms() takes only spans that
  // are finite and positive). Rounding may carry f past the bin count (integers beyond 2^53,
  // converted to float64); numpy moves an index equal to the bin count down by one and fails on a
  // larger one, reading past the end of its edges.
  inline int bin(E x) const {
    E f = ((x - first) / denom) * numer;
    if (!(f >= E(0) && f < numer + E(1))) return -1;
    int64_t idx = static_cast<int64_t>(f);
    if (idx == bins) idx -= 1;
    if (idx > 0 && x < edges[idx]) idx -= 1;
    if (idx != bins - 1 && x >= edges[idx + 1]) idx += 1;
    return static_cast<int>(idx);
  }
};

// Counting pass for up to three histograms at once (more are done three at a time). Returns false
// when a value has no bin that numpy can give it (see Binner::bin); the counts are then incomplete.
template <typename Src, typename E>
bool count_range(const char* p, size_t n, ptrdiff_t s, const Binner<E>* b, size_t nb, E keep_lo, E keep_hi,
                 std::vector<int64_t>* counts) {
  bool ok = true;
  for (size_t start = 0; start < nb; start += 3) {
    size_t k = std::min<size_t>(3, nb - start);
    const Binner<E>* bb = b + start;
    int64_t* c0 = counts[start].data();
    int64_t* c1 = k > 1 ? counts[start + 1].data() : nullptr;
    int64_t* c2 = k > 2 ? counts[start + 2].data() : nullptr;
    for (size_t i = 0; i < n; ++i) {
      E x = static_cast<E>(load<Src>(p, i, s));
      if (!(x >= keep_lo && x <= keep_hi)) continue;  // numpy keeps only the values in range
      const int k0 = bb[0].bin(x);
      const int k1 = k > 1 ? bb[1].bin(x) : 0;
      const int k2 = k > 2 ? bb[2].bin(x) : 0;
      if ((k0 | k1 | k2) < 0) {
        ok = false;
        continue;
      }
      ++c0[k0];
      if (k > 1) ++c1[k1];
      if (k > 2) ++c2[k2];
    }
  }
  return ok;
}

// The same over all cores for large data: each thread counts its share into tables of its own.
template <typename Src, typename E>
bool count_pass(const char* p, size_t n, ptrdiff_t s, const Binner<E>* b, size_t nb, E keep_lo, E keep_hi,
                std::vector<int64_t>* counts) {
  CoreShare share(n < 262144 ? 1u : std::min<unsigned>(default_threads(), 16u));
  const unsigned threads = share.threads();
  if (threads <= 1) return count_range<Src, E>(p, n, s, b, nb, keep_lo, keep_hi, counts);
  std::vector<std::vector<std::vector<int64_t>>> local(threads);
  std::vector<char> ok(threads, 1);
  run_threads(threads, [&](unsigned t) {
    size_t lo = n * t / threads, hi = n * (t + 1) / threads;
    local[t].resize(nb);
    for (size_t h = 0; h < nb; ++h) local[t][h].assign(counts[h].size(), 0);
    ok[t] =
        count_range<Src, E>(p + static_cast<ptrdiff_t>(lo) * s, hi - lo, s, b, nb, keep_lo, keep_hi, local[t].data());
  });
  for (unsigned t = 0; t < threads; ++t)
    if (!ok[t]) return false;
  for (unsigned t = 0; t < threads; ++t)
    for (size_t h = 0; h < nb; ++h)
      for (size_t k = 0; k < counts[h].size(); ++k) counts[h][k] += local[t][h][k];
  return true;
}

void finish_heights(Histogram& h) {
  int64_t total = 0;
  for (int64_t c : h.counts) total += c;
  h.heights.resize(h.bins);
  for (int k = 0; k < h.bins; ++k) {
    double width;
    if (h.edges_are_f32)
      width = static_cast<double>(static_cast<float>(h.edges[k + 1]) - static_cast<float>(h.edges[k]));
    else
      width = h.edges[k + 1] - h.edges[k];
    double q = static_cast<double>(h.counts[k]) / width;
    h.heights[k] = q / static_cast<double>(total);
  }
}

}  // namespace

MinMax minmax(const void* data, DType t, size_t n, ptrdiff_t s) {
  const char* p = static_cast<const char*>(data);
  switch (t) {
    case DType::f64: return minmax_float<double>(p, n, s);
    case DType::f32: return minmax_float<float>(p, n, s);
    case DType::i64: return minmax_int<int64_t>(p, n, s);
    case DType::i32: return minmax_int<int32_t>(p, n, s);
  }
  return MinMax();
}

std::vector<double> linspace(double start, double stop, int64_t num) {
  std::vector<double> y(num > 0 ? num : 0);
  if (num <= 0) return y;
  const int64_t div = num - 1;
  const double delta = stop - start;
  if (div > 0) {
    const double step = delta / static_cast<double>(div);
    if (step == 0) {
      for (int64_t k = 0; k < num; ++k) {
        double v = static_cast<double>(k) / static_cast<double>(div);
        y[k] = v * delta;
      }
    } else {
      for (int64_t k = 0; k < num; ++k) y[k] = static_cast<double>(k) * step;
    }
  } else {
    for (int64_t k = 0; k < num; ++k) y[k] = static_cast<double>(k) * delta;
  }
  for (int64_t k = 0; k < num; ++k) y[k] += start;
  if (num > 1) y[num - 1] = stop;
  return y;
}

std::vector<Histogram> histograms(const void* data, DType t, size_t n, ptrdiff_t s, const MinMax& mm,
                                  const int* bin_counts, size_t n_hist) {
  const char* p = static_cast<const char*>(data);

  // Outer edges as numpy sees them: the extremes in the data's type, or float64 values 0.5 away
  // from the single value of a constant column.
  const bool constant = (t == DType::i64 || t == DType::i32) ? mm.imin == mm.imax : mm.min == mm.max;
  const double first64 = constant ? mm.min - 0.5 : mm.min;
  const double last64 = constant ? mm.max + 0.5 : mm.max;
  const bool f32 = t == DType::f32;

  // The span numpy divides by: float32 data compute the bin in float32, where the span of a
  // non-constant column is itself a float32 subtraction.
  double denom64 = 0.0;
  float denom32 = 0.0f;
  if (f32) {
    denom32 = constant ? static_cast<float>(last64 - first64)
                       : static_cast<float>(static_cast<float>(mm.max) - static_cast<float>(mm.min));
  } else if (constant) {
    denom64 = last64 - first64;
  } else if (t == DType::i64) {
    denom64 = static_cast<double>(static_cast<uint64_t>(mm.imax) - static_cast<uint64_t>(mm.imin));
  } else if (t == DType::i32) {
    denom64 = static_cast<double>(static_cast<uint32_t>(mm.imax) - static_cast<uint32_t>(mm.imin));
  } else {
    denom64 = mm.max - mm.min;
  }
  // A span of zero (a constant column so large that value - 0.5 and value + 0.5 round to the same
  // number) or of infinity (values further apart than the largest float) makes numpy's bin of the
  // largest value 0/0 or inf/inf: numpy then fails with its own error. Such data are left to it.
  const double span = f32 ? static_cast<double>(denom32) : denom64;
  if (!(span > 0.0) || !std::isfinite(span)) return {};

  std::vector<Histogram> out(n_hist);
  std::vector<std::vector<int64_t>> counts(n_hist);
  for (size_t h = 0; h < n_hist; ++h) {
    Histogram& H = out[h];
    H.bins = bin_counts[h];
    H.edges_are_f32 = f32;
    H.edges = linspace(first64, last64, static_cast<int64_t>(H.bins) + 1);
    if (f32)
      for (double& e : H.edges) e = static_cast<double>(static_cast<float>(e));
    counts[h].assign(H.bins, 0);
  }

  bool counted = false;
  if (f32) {
    // The first edge is cast to float32 as well.
    const float first = static_cast<float>(first64);
    std::vector<std::vector<float>> e32(n_hist);
    std::vector<Binner<float>> b(n_hist);
    for (size_t h = 0; h < n_hist; ++h) {
      e32[h].assign(out[h].edges.begin(), out[h].edges.end());
      b[h] = Binner<float>{first, denom32, static_cast<float>(out[h].bins), out[h].bins, e32[h].data()};
    }
    counted = count_pass<float, float>(p, n, s, b.data(), n_hist, first, static_cast<float>(last64), counts.data());
  } else {
    std::vector<Binner<double>> b(n_hist);
    for (size_t h = 0; h < n_hist; ++h)
      b[h] = Binner<double>{first64, denom64, static_cast<double>(out[h].bins), out[h].bins, out[h].edges.data()};
    switch (t) {
      case DType::f64:
        counted = count_pass<double, double>(p, n, s, b.data(), n_hist, first64, last64, counts.data());
        break;
      case DType::i64:
        counted = count_pass<int64_t, double>(p, n, s, b.data(), n_hist, first64, last64, counts.data());
        break;
      case DType::i32:
        counted = count_pass<int32_t, double>(p, n, s, b.data(), n_hist, first64, last64, counts.data());
        break;
      default: break;
    }
  }
  if (!counted) return {};  // numpy fails on these data (see Binner::bin)

  for (size_t h = 0; h < n_hist; ++h) {
    out[h].counts = std::move(counts[h]);
    finish_heights(out[h]);
  }
  return out;
}

}  // namespace tx_native
