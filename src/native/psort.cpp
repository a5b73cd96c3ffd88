// Parallel sample sort with numpy's result (see psort.hpp).
#include "psort.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "parallel.hpp"

namespace tx_native {

namespace {

constexpr size_t kSerial = 1u << 15;  // below this many values one std::sort does it

template <typename T>
inline T load(const char* base, size_t i, ptrdiff_t stride) {
  T v;
  std::memcpy(&v, base + static_cast<ptrdiff_t>(i) * stride, sizeof v);
  return v;
}

constexpr uint64_t SIGN = 0x8000000000000000ULL;

// Order-preserving unsigned keys: for a double, its bits with the sign bit flipped when positive and
// every bit flipped when negative; for an int64, its bits with the sign bit flipped.
inline uint64_t key_of(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return (u & SIGN) ? ~u : (u | SIGN);
}
inline double double_of(uint64_t k) {
  const uint64_t u = (k & SIGN) ? (k & ~SIGN) : ~k;
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
inline uint64_t key_of(int64_t v) { return static_cast<uint64_t>(v) ^ SIGN; }

// Least-significant-digit radix sort of n keys in `a` (with `tmp` as much room again), eleven bits a
// pass, the threads each counting and moving a slice of their own so that every pass is stable.
// Passes whose digit is the same for every key are skipped. The sorted keys end in `a`.
void radix_sort(uint64_t* a, uint64_t* tmp, size_t n, unsigned threads) {
  constexpr int BITS = 11, PASSES = 6;
  constexpr size_t R = size_t(1) << BITS;
  auto slice = [&](unsigned t, size_t& lo, size_t& hi) {
    lo = n * t / threads;
    hi = n * (t + 1) / threads;
  };
  // which passes change anything: a digit shared by every key leaves the order as it is
  std::vector<size_t> all(static_cast<size_t>(threads) * PASSES * R, 0);
  run_threads(threads, [&](unsigned t) {
    size_t lo, hi;
    slice(t, lo, hi);
    size_t* c = all.data() + static_cast<size_t>(t) * PASSES * R;
    for (size_t i = lo; i < hi; ++i) {
      const uint64_t k = a[i];
      for (int p = 0; p < PASSES; ++p) ++c[p * R + ((k >> (p * BITS)) & (R - 1))];
    }
  });
  bool needed[PASSES];
  for (int p = 0; p < PASSES; ++p) {
    needed[p] = true;
    for (size_t d = 0; d < R && needed[p]; ++d) {
      size_t total = 0;
      for (unsigned t = 0; t < threads; ++t) total += all[(static_cast<size_t>(t) * PASSES + p) * R + d];
      if (total == n) needed[p] = false;
    }
  }
  uint64_t* src = a;
  uint64_t* dst = tmp;
  std::vector<size_t> count(static_cast<size_t>(threads) * R), offset(static_cast<size_t>(threads) * R);
  bool first = true;
  for (int p = 0; p < PASSES; ++p) {
    if (!needed[p]) continue;
    if (first) {
      // the slices still hold the keys they were counted in
      for (unsigned t = 0; t < threads; ++t)
        for (size_t d = 0; d < R; ++d) count[t * R + d] = all[(static_cast<size_t>(t) * PASSES + p) * R + d];
      first = false;
    } else {
      run_threads(threads, [&](unsigned t) {
        size_t lo, hi;
        slice(t, lo, hi);
        size_t* c = count.data() + static_cast<size_t>(t) * R;
        std::fill(c, c + R, 0);
        for (size_t i = lo; i < hi; ++i) ++c[(src[i] >> (p * BITS)) & (R - 1)];
      });
    }
    size_t pos = 0;
    for (size_t d = 0; d < R; ++d)
      for (unsigned t = 0; t < threads; ++t) {
        offset[t * R + d] = pos;
        pos += count[t * R + d];
      }
    run_threads(threads, [&](unsigned t) {
      size_t lo, hi;
      slice(t, lo, hi);
      size_t* o = offset.data() + static_cast<size_t>(t) * R;
      for (size_t i = lo; i < hi; ++i) {
        const uint64_t k = src[i];
        dst[o[(k >> (p * BITS)) & (R - 1)]++] = k;
      }
    });
    std::swap(src, dst);
  }
  if (src != a) std::memcpy(a, src, n * sizeof(uint64_t));
}

// Sorts the n values (no NaN) of src into out through their keys.
template <typename T>
void sort_values(const char* src, size_t n, ptrdiff_t stride, T* out, unsigned want) {
  if (n < kSerial || want <= 1) {
    for (size_t i = 0; i < n; ++i) out[i] = load<T>(src, i, stride);
    std::sort(out, out + n);
    return;
  }
  // the passes are bound by memory traffic, which four threads keep busy
  CoreShare share(std::min(want, 4u));
  const unsigned threads = share.threads();
  static_assert(sizeof(T) == sizeof(uint64_t), "64-bit values");
  uint64_t* keys = reinterpret_cast<uint64_t*>(out);
  std::unique_ptr<uint64_t[]> tmp(new uint64_t[n]);  // left uninitialised: the first pass writes it
  run_threads(threads, [&](unsigned t) {
    const size_t lo = n * t / threads, hi = n * (t + 1) / threads;
    for (size_t i = lo; i < hi; ++i) keys[i] = key_of(load<T>(src, i, stride));
  });
  radix_sort(keys, tmp.get(), n, threads);
  run_threads(threads, [&](unsigned t) {
    const size_t lo = n * t / threads, hi = n * (t + 1) / threads;
    for (size_t i = lo; i < hi; ++i) {
      if constexpr (std::is_same<T, double>::value)
        out[i] = double_of(keys[i]);
      else
        out[i] = static_cast<int64_t>(keys[i] ^ SIGN);
    }
  });
}

}  // namespace

bool sort_doubles(const void* src, size_t n, ptrdiff_t stride, double* out, unsigned threads) {
  if (threads == 0) threads = default_threads();
  const char* base = static_cast<const char*>(src);
  // NaNs go last (all of them the canonical quiet NaN); signed zeros of both kinds are refused
  constexpr uint64_t QNAN = 0x7ff8000000000000ULL;
  size_t nans = 0;
  bool neg_zero = false, pos_zero = false;
  for (size_t i = 0; i < n; ++i) {
    const double v = load<double>(base, i, stride);
    if (v != v) {
      uint64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      if (bits != QNAN) return false;
      ++nans;
    } else if (v == 0.0) {
      (std::signbit(v) ? neg_zero : pos_zero) = true;
    }
  }
  if (neg_zero && pos_zero) return false;
  if (nans == 0) {
    sort_values<double>(base, n, stride, out, threads);
    return true;
  }
  std::vector<double> finite;
  finite.reserve(n - nans);
  for (size_t i = 0; i < n; ++i) {
    const double v = load<double>(base, i, stride);
    if (v == v) finite.push_back(v);
  }
  sort_values<double>(reinterpret_cast<const char*>(finite.data()), finite.size(), sizeof(double), out, threads);
  const double qnan = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = finite.size(); i < n; ++i) out[i] = qnan;
  return true;
}

void sort_int64(const void* src, size_t n, ptrdiff_t stride, int64_t* out, unsigned threads) {
  if (threads == 0) threads = default_threads();
  sort_values<int64_t>(static_cast<const char*>(src), n, stride, out, threads);
}

}  // namespace tx_native
