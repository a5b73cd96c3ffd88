// Equal-width histograms that give numpy's `histogram(x, bins=b, density=True)` bit for bit: the
// same edges (their floating type included), the same bin for every value and the same heights.
//
// numpy's recipe, which every step here follows:
//  * outer edges: min and max of the data; equal ones are widened by 0.5 on each side (computed in
//    float64, whatever the data type);
//  * edges: linspace(first, last, b + 1) evaluated in float64 (k * step + first, the last edge set to
//    `last`), then cast to the edge type: float32 for float32 data, float64 otherwise;
//  * bin of a value: trunc((x - first) / (last - first) * b) in the edge type, b moved to b - 1 (a
//    larger index makes numpy fail), then one step down when x is below its left edge and one step
//    up when x reaches the right edge (except in the last bin), which makes the bins closed on the
//    left and open on the right, the last one closed on both sides;
//  * height of bin k: count_k / (edge_{k+1} - edge_k) / total, the width taken in the edge type and
//    widened to float64.
//
// The data must hold no NaN and no infinity (numpy rejects such a range); callers check
// `MinMax::finite` first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tx_native {

enum class DType { f64, f32, i64, i32 };

// Minimum and maximum of a column in one pass. `finite` is false when the data hold a NaN or an
// infinity (then min and max are meaningless).
struct MinMax {
  double min = 0.0;
  double max = 0.0;
  int64_t imin = 0;  // exact extremes of integer data
  int64_t imax = 0;
  bool finite = true;
};
MinMax minmax(const void* data, DType t, size_t n, ptrdiff_t stride_bytes);

// One histogram: edges (b + 1 values, in float64; `edges_are_f32` tells that numpy holds them as
// float32, in which case every value here is exactly a float32), the count of each bin and the
// density-normalised heights.
struct Histogram {
  int bins = 0;
  bool edges_are_f32 = false;
  std::vector<double> edges;
  std::vector<int64_t> counts;
  std::vector<double> heights;
};

// Histograms of the same data for several bin counts (each >= 1), counted in one pass over the
// data. `mm` is the result of `minmax` on the same data and must be finite; n must be at least 1.
// Returns no histogram (an empty vector) for data on which numpy's histogram fails: a span of the
// edges that is zero or infinite (a constant column of magnitude 2^53 or so, or values further
// apart than the largest double: numpy computes 0/0 or inf/inf as a bin), or integers beyond 2^53
// whose float64 conversion carries a bin index past the last edge.
std::vector<Histogram> histograms(const void* data, DType t, size_t n, ptrdiff_t stride_bytes, const MinMax& mm,
                                  const int* bin_counts, size_t n_hist);

// numpy's `linspace(start, stop, num)` for float64 start and stop (endpoint included).
std::vector<double> linspace(double start, double stop, int64_t num);

}  // namespace tx_native
