// Gaussian noise exactly as numpy's legacy generator draws it, and the perturbed copies of the
// robustness test written straight into one preallocated stack.
//
// `np.random.RandomState(seed).normal(loc, scale, size)` (and `np.random.seed(seed)` followed by
// `np.random.normal(...)`) uses the Mersenne Twister MT19937 seeded with init_genrand(seed), doubles
// made of 53 random bits, and the polar Box-Muller method that returns the second value of each
// accepted pair first and keeps the other for the next draw; each value is loc + scale * g.
// Reproducing those steps gives the same bits (log and sqrt come from the same C library).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tx_native {

class LegacyNormal {
 public:
  explicit LegacyNormal(uint32_t seed);
  double gauss();  // one standard normal draw (numpy's legacy_gauss)

 private:
  uint32_t next32();
  double next_double();
  uint32_t mt_[624];
  int pos_;
  bool has_gauss_ = false;
  double gauss_ = 0.0;
};

// The first `count` standard normal draws after seeding with `seed`.
std::vector<double> legacy_gauss(uint32_t seed, size_t count);

// Draws shared by the copies of several noise levels: copy j of every level draws the same standard
// normal values (seed j, the same count), so they are drawn once and kept until `uses` copies have
// taken them. Thread-safe; the drawing runs outside the lock.
class SharedDraws {
 public:
  SharedDraws(size_t count, int uses) : count_(count), uses_(uses) {}
  // The draws for `seed`; every call must be matched by one release(seed) when done with them.
  std::shared_ptr<const std::vector<double>> acquire(uint32_t seed);
  void release(uint32_t seed);
  size_t count() const { return count_; }

 private:
  struct Entry {
    std::once_flag once;
    std::shared_ptr<const std::vector<double>> draws;
    int left = 0;
  };
  size_t count_;
  int uses_;
  std::mutex lock_;
  std::map<uint32_t, std::shared_ptr<Entry>> entries_;
};

// Element type of the data and of the copies.
enum class NoiseDType { f64, f32 };

// Writes one perturbed copy of x (n rows, k columns, C order, `dtype`) to `dst` (same shape and
// type): every value copied, then the columns at `pos` (npos of them) replaced by
// x[:, pos[c]] + (0.0 + scale * g[r * npos + c]), computed in float64 and stored in `dtype`, where g
// holds the standard normal draws. A column listed twice takes its last assignment.
void write_noisy_copy(const void* x, NoiseDType dtype, size_t n, size_t k, const int64_t* pos, size_t npos,
                      const double* g, double scale, void* dst);

}  // namespace tx_native
