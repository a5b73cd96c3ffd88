// One-dimensional Gaussian kernel density estimates exactly as SciPy's `gaussian_kde` makes them:
// the bandwidth (Scott's rule) and the density at a list of points.
//
// Bandwidth. For n values x with equal weights w = 1/n, gaussian_kde computes the data covariance
// with numpy's `cov(x, aweights=w)`:
//
//     avg  = add.reduce(x * w) / add.reduce(w)
//     fact = add.reduce(w) - add.reduce(w * w) / add.reduce(w)
//     c    = (0 + dot(x - avg, (x - avg) * w)) * (1 / fact)
//
// (add.reduce: numpy's pairwise sums, see colstats.hpp; dot: the BLAS dot product), then its
// Cholesky factor sqrt(c) and Scott's factor neff^(-1/5) with neff = 1 / add.reduce(w * w); the
// kernel's standard deviation is sqrt(c) * factor. Everything here is plain arithmetic except the
// BLAS dot product, whose rounding depends on the order in which the BLAS kernel adds the
// products: `blas_dot` reproduces the orders of OpenBLAS's dot kernels on one thread (several
// vector lanes added in a fixed pattern, products fused into the sums or not); the callers find
// out once which order the BLAS at hand uses (see src/glue/density.cpp). For a BLAS whose order is
// none of these, `kde_covariance_terms` and `kde_centred` give everything but the dot product,
// which the callers then take from the BLAS itself.
//
// Density. SciPy whitens the data and the points by the kernel's standard deviation L (its
// triangular solve multiplies by 1 / L) and sums, for every point x_j, in the order of the data,
//
//     estimate_j += w * (exp(-(p_i - x_j)^2 / 2) * norm),      norm = (2 pi)^(-1/2) / L,
//
// with p_i and x_j the whitened values. The exact evaluation adds the same terms in the same order
// with the C library's exp, as SciPy does, and gives SciPy's sums bit for bit. The fast evaluation
// adds the same terms in the same order (so the rounding of the running sums is SciPy's), eight
// points at a time in vector lanes and groups of points on all cores, with a vectorised exp
// accurate to about one unit in the last place. Terms below 1e-300 are left out of sums that end
// above 1e-250 (they cannot move such a sum by more than a unit in its last place); the sums of
// points far from all data are redone term by term with the C library's exp. Fast results agree
// with SciPy to a relative 1e-13.
//
// Pure C++: no Python object is touched, so callers may release the interpreter lock around it.
#pragma once

#include <cstddef>

#include "histogram.hpp"

namespace tx_native {

// One-dimensional numeric data read as float64 values (numpy's astype(float)).
struct Values {
  const void* data = nullptr;
  DType type = DType::f64;
  size_t n = 0;
  ptrdiff_t stride = sizeof(double);  // bytes
};

// The summation orders of OpenBLAS's double dot kernels on one thread, products fused into the
// sums (fma) or not, in the vector loop and in the loop over the last values:
//   skx512: 16 values at a time (the rest one by one); four accumulators of eight lanes over blocks
//           of 32, folded to four of four lanes, which take a last block of 16 eight at a time
//           (the SkylakeX and Cooperlake kernels);
//   skx256: the same without the 512-bit loop;
//   hsw:    four accumulators of four lanes over blocks of 16 (Haswell, Zen; Sandybridge unfused);
//   nhm:    four accumulators of two lanes over blocks of 16, the rest one by one (Nehalem unfused;
//           Piledriver, Steamroller and Excavator fused in the vector loop);
//   sse2:   four accumulators of two lanes over blocks of 16, a last 8, 4, 2 and 1 values added
//           into the first four, two and one accumulators and the first one's low lane (the SSE2
//           assembly kernel of Prescott, Core2 and Barcelona, on 16-byte aligned arrays, as
//           numpy allocates the temporaries of its cov);
//   seq:    one running sum.
enum class DotOrder : int {
  skx512_fma_fma,
  skx512_fma_plain,
  skx512_plain_plain,
  skx256_fma_fma,
  skx256_fma_plain,
  hsw_fma_fma,
  hsw_fma_plain,
  hsw_plain_plain,
  hsw_plain_fma,
  nhm_plain_plain,
  nhm_fma_plain,
  sse2_plain,
  seq_plain,
  seq_fma,
  count
};
const char* dot_order_name(DotOrder order);

// dot(x, y) summed in the given order.
double blas_dot(const double* x, const double* y, size_t n, DotOrder order);

// Scott's-rule bandwidth of gaussian_kde for one-dimensional data with equal weights (n >= 2).
// Scott's factor is numpy's power(neff, -1/5), which numpy may compute with a vector math library
// of its own: callers take it from numpy and complete the bandwidth with `with_factor`.
struct Bandwidth {
  double covariance = 0.0;  // the data covariance c
  double neff = 0.0;        // the effective number of values, 1 / add.reduce(w * w)
  double factor = 0.0;      // Scott's factor
  double cho = 0.0;         // the kernel's standard deviation sqrt(c) * factor (SciPy's cho_cov)

  void with_factor(double f);
};
// The covariance and neff; `bufsize` is numpy's reduction buffer size (np.getbufsize()).
Bandwidth kde_bandwidth(const Values& x, DotOrder order, size_t bufsize = 8192);

// numpy's cov of the values but for its dot product: the weight w = 1/n, the weighted mean `avg`,
// the normalisation `fact` and neff. The covariance is (0 + dot(x - avg, (x - avg) * w)) * (1 / fact).
struct CovarianceTerms {
  double w = 0.0;
  double avg = 0.0;
  double fact = 0.0;
  double neff = 0.0;
};
CovarianceTerms kde_covariance_terms(const Values& x, size_t bufsize = 8192);

// The two vectors of that dot product, x - avg and (x - avg) * w, written to `centred` and
// `weighted` (n values each) on all cores.
void kde_centred(const Values& x, const CovarianceTerms& t, double* centred, double* weighted, unsigned threads = 0);

// The density at the m points xi (whitened: multiplied by `scale` already) of the data `data`, whose
// values are whitened here by multiplying them by `scale`. `norm` and `weight` are SciPy's
// normalisation and per-value weight. `exact` sums every term with the C library's exp (SciPy's
// own sums), else the fast evaluation. Writes m densities to `out`; `threads` 0 means one per core.
void kde_evaluate(const Values& data, double scale, const double* xi, size_t m, double norm, double weight, double* out,
                  unsigned threads = 0, bool exact = false);

// The same for data that are whitened already (contiguous float64).
void kde_evaluate(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight, double* out,
                  unsigned threads = 0);

// exp(a) for a in [-708, 0], the vectorisable approximation used above (exposed for the tests).
double kde_exp(double a);

}  // namespace tx_native
