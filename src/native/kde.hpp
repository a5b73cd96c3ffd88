// Exact one-dimensional Gaussian kernel density evaluation, as SciPy's `gaussian_kde` evaluates it.
//
// SciPy whitens the data and the evaluation points with the Cholesky factor L of the kernel
// covariance (in one dimension: the bandwidth) and sums, for every point x_j,
//
//     estimate_j = sum_i  w * (exp(-(p_i - x_j)^2 / 2) * norm),      norm = 1 / (sqrt(2 pi) * L),
//
// with p_i and x_j the whitened values and w = 1 / n. This kernel computes the same terms over
// all cores. Terms whose exponent is below -746 are exactly zero in double precision and are
// skipped (the data are sorted, so each point needs only the window of data around it); terms
// between -746 and -708 (subnormal results) are computed with the C library's exp, the others with
// a vectorised exp accurate to about one unit in the last place. Only the order of summation
// differs from SciPy's sequential loop, so results agree to a relative 1e-12 or better.
//
// Pure C++: no Python object is touched, so callers may release the interpreter lock around it.
#pragma once

#include <cstddef>

namespace tx_native {

// `pts` holds the n whitened data values in ascending order, `xi` the m whitened points. `norm` and
// `weight` are SciPy's normalisation and per-point weight. Writes m densities to `out`. `threads`
// 0 means one per core.
void kde_evaluate_sorted(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight,
                         double* out, unsigned threads = 0);

// exp(a) for a in [-708, 0], the vectorisable approximation used above (exposed for the tests).
double kde_exp(double a);

// Number of worker threads for "one per core": the processors this process may run on.
unsigned default_threads();

}  // namespace tx_native
