// Contingency counting in one pass over factorised columns.
//
// Each row carries the category number of its value in column A (0 .. na-1) and in column B
// (0 .. nb-1); the table gets one row per category of B and one column per category of A, and
// entry [k, m] counts the rows with B in category k and A in category m. Rows with a negative
// code in either column are not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "parallel.hpp"

namespace tx_native {

// out must hold nb * na zeros (row-major). Codes are read with element strides.
template <typename CA, typename CB>
void contingency(const CA* a, ptrdiff_t sa, const CB* b, ptrdiff_t sb, size_t n, size_t na, size_t nb, int64_t* out,
                 unsigned threads = 1) {
  const size_t cells = na * nb;
  auto count_range = [&](size_t lo, size_t hi, int64_t* table) {
    for (size_t i = lo; i < hi; ++i) {
      const long long ca = static_cast<long long>(a[i * sa]);
      const long long cb = static_cast<long long>(b[i * sb]);
      if (ca < 0 || cb < 0 || static_cast<size_t>(ca) >= na || static_cast<size_t>(cb) >= nb) continue;
      ++table[static_cast<size_t>(cb) * na + static_cast<size_t>(ca)];
    }
  };
  // Private tables per thread only pay off when the table is small next to the data.
  if (threads <= 1 || n < 262144 || cells * threads * 8 > n) {
    count_range(0, n, out);
    return;
  }
  CoreShare share(threads);
  threads = share.threads();
  if (threads <= 1) {
    count_range(0, n, out);
    return;
  }
  std::vector<std::vector<int64_t>> tables(threads, std::vector<int64_t>(cells, 0));
  run_threads(threads, [&](unsigned t) {
    size_t lo = n * t / threads, hi = n * (t + 1) / threads;
    count_range(lo, hi, tables[t].data());
  });
  for (unsigned t = 0; t < threads; ++t)
    for (size_t c = 0; c < cells; ++c) out[c] += tables[t][c];
}

}  // namespace tx_native
