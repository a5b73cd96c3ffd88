// Exact one-dimensional Gaussian kernel density evaluation, as SciPy's `gaussian_kde` evaluates it.
//
// SciPy whitens the data and the evaluation points with the Cholesky factor L of the kernel
// covariance (in one dimension: the bandwidth) and sums, for every point x_j, in the order of the
// data,
//
//     estimate_j += w * (exp(-(p_i - x_j)^2 / 2) * norm),      norm = 1 / (sqrt(2 pi) * L),
//
// with p_i and x_j the whitened values and w = 1 / n. This kernel adds the same terms in the same
// order (so the rounding of the running sums is SciPy's), eight points at a time in vector lanes
// and groups of points on all cores, with a vectorised exp accurate to about one unit in the last
// place. Terms below 1e-300 are left out of sums that end above 1e-250 (they cannot move such a
// sum by more than a unit in its last place); the sums of points far from all data are redone term
// by term with the C library's exp, as SciPy does. Results agree with SciPy to a relative 1e-13.
//
// Pure C++: no Python object is touched, so callers may release the interpreter lock around it.
#pragma once

#include <cstddef>

namespace tx_native {

// `pts` holds the n whitened data values in the estimator's order, `xi` the m whitened points.
// `norm` and `weight` are SciPy's normalisation and per-point weight. Writes m densities to `out`.
// `threads` 0 means one per core.
void kde_evaluate(const double* pts, size_t n, const double* xi, size_t m, double norm, double weight,
                  double* out, unsigned threads = 0);

// exp(a) for a in [-708, 0], the vectorisable approximation used above (exposed for the tests).
double kde_exp(double a);

// Number of worker threads for "one per core": the processors this process may run on.
unsigned default_threads();

}  // namespace tx_native
