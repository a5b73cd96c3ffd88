// Gaussian noise exactly as numpy's legacy generator draws it, and the perturbed copies of the
// robustness test written straight into one preallocated stack.
//
// `np.random.RandomState(seed).normal(loc, scale, size)` (and `np.random.seed(seed)` followed by
// `np.random.normal(...)`) uses the Mersenne Twister MT19937 seeded with init_genrand(seed), doubles
// made of 53 random bits, and the polar Box-Muller method that returns the second value of each
// accepted pair first and keeps the other for the next draw; each value is loc + scale * g.
// Reproducing those steps gives the same bits (log and sqrt come from the same C library).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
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

// All copies of the robustness test at once, on up to `threads` threads: for every level i with
// write[i] set and every copy j < copies, the copy of x with noise scales[i] * (the draws after
// seeding with j) goes to rows (i * copies + j) * n .. + n of `stack` (levels * copies * n rows of k
// values, `dtype`). Copy j draws its standard normal values once for all levels; every copy is a
// task of its own.
void write_noisy_stack(const void* x, NoiseDType dtype, size_t n, size_t k, const int64_t* pos, size_t npos,
                       const double* scales, const bool* write, size_t levels, size_t copies, void* stack,
                       unsigned threads);

// The same work started in the background: copy numbers are handed out one at a time (copy j is
// drawn once, then written at every level), and a caller waits for the copy it needs. The arrays
// must outlive the filler; its destructor waits for the work to end.
class NoisyStackFiller {
 public:
  NoisyStackFiller(const void* x, NoiseDType dtype, size_t n, size_t k, std::vector<int64_t> pos,
                   std::vector<double> scales, std::vector<bool> write, size_t copies, void* stack, unsigned threads);
  ~NoisyStackFiller();
  NoisyStackFiller(const NoisyStackFiller&) = delete;
  NoisyStackFiller& operator=(const NoisyStackFiller&) = delete;

  // Waits until copy j of level i is written; false when the filler could not write it.
  bool wait(size_t i, size_t j);

 private:
  void run(unsigned threads);

  const void* x_;
  NoiseDType dtype_;
  size_t n_, k_;
  std::vector<int64_t> pos_;
  std::vector<double> scales_;
  std::vector<bool> write_;
  size_t copies_;
  void* stack_;
  std::mutex lock_;
  std::condition_variable ready_cv_;
  std::vector<bool> ready_;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace tx_native
