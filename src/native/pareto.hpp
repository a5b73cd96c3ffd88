// Two-objective Pareto front by sorting, O(n log n).
//
// Both objectives count as better when larger. Trial i is dominated when some trial j has
// a_j >= a_i and b_j >= b_i with at least one of the two strictly greater; every other trial is on
// the front. This is exactly the pairwise definition (a trial never dominates itself, identical
// trials do not dominate each other, comparisons follow IEEE rules for +-inf), including NaN: a
// trial with NaN in either objective fails every comparison, so it is never dominated and
// dominates nothing.
//
// Method: sort the comparable trials by a descending. Within a group of equal a, a trial is
// dominated by a trial of the same group exactly when its b is below the group's largest b, and by
// a trial of a greater a exactly when its b is at most the largest b seen before the group.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace tx_native {

template <typename T>
inline bool pareto_is_nan(T v) {
  if constexpr (std::is_floating_point<T>::value) return std::isnan(v);
  return false;
}

// front[i] = true when trial i is on the front. a and b are read with the given element strides.
template <typename T>
void pareto_front(const T* a, ptrdiff_t sa, const T* b, ptrdiff_t sb, size_t n, bool* front) {
  std::vector<size_t> order;
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    T ai = a[i * sa], bi = b[i * sb];
    if (pareto_is_nan(ai) || pareto_is_nan(bi)) {
      front[i] = true;  // compares false with everything
    } else {
      order.push_back(i);
    }
  }
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x * sa] > a[y * sa]; });
  bool have_prev = false;
  T best_prev{};  // largest b over all trials of strictly greater a
  size_t g = 0;
  while (g < order.size()) {
    const T ag = a[order[g] * sa];
    size_t h = g;
    T best_group = b[order[g] * sb];
    while (h < order.size() && a[order[h] * sa] == ag) {
      T bv = b[order[h] * sb];
      if (bv > best_group) best_group = bv;
      ++h;
    }
    for (size_t k = g; k < h; ++k) {
      T bv = b[order[k] * sb];
      bool dominated = bv < best_group || (have_prev && best_prev >= bv);
      front[order[k]] = !dominated;
    }
    if (!have_prev || best_group > best_prev) best_prev = best_group;
    have_prev = true;
    g = h;
  }
}

}  // namespace tx_native
