// Sorting a column on all cores with the result of numpy's sort.
//
// Sorted numbers are determined by their values, so any correct sort gives numpy's array, except
// where numpy's order is left open: -0.0 and +0.0 compare equal and may come out in either order,
// and NaNs (sorted last) keep payloads that a sort may reorder. The float sort therefore declines
// (returns false, writing nothing useful) for data that hold both signed zeros or a NaN other than
// the canonical quiet NaN; callers then use numpy's sort.
//
// Radix sort on order-preserving 64-bit keys, every pass counted and moved by all threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tx_native {

// Sorts the n values at `src` (element stride `stride` in bytes) into `out` (contiguous). `threads`
// 0 means one per core.
bool sort_doubles(const void* src, size_t n, ptrdiff_t stride, double* out, unsigned threads = 0);
void sort_int64(const void* src, size_t n, ptrdiff_t stride, int64_t* out, unsigned threads = 0);

}  // namespace tx_native
