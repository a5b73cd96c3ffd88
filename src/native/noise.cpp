// numpy's legacy Gaussian draws and the robustness copies (see noise.hpp).
#include "noise.hpp"

#include <cmath>
#include <cstring>

#include "parallel.hpp"

namespace tx_native {

// Fills the 624-word state from the seed, each word from the one before it and its index. Setting
// pos_ to 624 makes the first next32 call regenerate the whole state before any word is read.
LegacyNormal::LegacyNormal(uint32_t seed) {
  mt_[0] = seed;
  for (int i = 1; i < 624; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<uint32_t>(i);
  pos_ = 624;
}

// Each call returns one tempered word. Once all 624 words are used, the state is rebuilt in place:
// word i mixes words i, i+1 and i+397, wrapping past the end.
uint32_t LegacyNormal::next32() {
  if (pos_ >= 624) {
    constexpr uint32_t UPPER = 0x80000000u, LOWER = 0x7fffffffu, MATRIX = 0x9908b0dfu;
    int i = 0;
    for (; i < 624 - 397; ++i) {
      uint32_t y = (mt_[i] & UPPER) | (mt_[i + 1] & LOWER);
      mt_[i] = mt_[i + 397] ^ (y >> 1) ^ (-(y & 1u) & MATRIX);
    }
    // From here on, i + 397 would run past the end, so the partner is taken at i - 227. That word
    // was already rebuilt by the first loop.
    for (; i < 623; ++i) {
      uint32_t y = (mt_[i] & UPPER) | (mt_[i + 1] & LOWER);
      mt_[i] = mt_[i + (397 - 624)] ^ (y >> 1) ^ (-(y & 1u) & MATRIX);
    }
    // The last word wraps to word 0, which is already new, and takes word 396 as its partner.
    uint32_t y = (mt_[623] & UPPER) | (mt_[0] & LOWER);
    mt_[623] = mt_[396] ^ (y >> 1) ^ (-(y & 1u) & MATRIX);
    pos_ = 0;
  }
  uint32_t y = mt_[pos_++];
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= (y >> 18);
  return y;
}

// Joins 27 bits of one word and 26 bits of the next into one double, so each uniform value uses
// two words.
double LegacyNormal::next_double() {
  int32_t a = static_cast<int32_t>(next32() >> 5), b = static_cast<int32_t>(next32() >> 6);
  return (a * 67108864.0 + b) / 9007199254740992.0;
}

// Polar method: pairs are redrawn until they fall strictly inside the unit circle. r2 == 0 is
// excluded because log(r2) / r2 is undefined there. Each accepted pair gives two normals: f * x2
// is returned now and f * x1 is cached, so calls alternate between generating and serving the
// cache.
double LegacyNormal::gauss() {
  if (has_gauss_) {
    has_gauss_ = false;
    double t = gauss_;
    gauss_ = 0.0;
    return t;
  }
  double f, x1, x2, r2;
  do {
    x1 = 2.0 * next_double() - 1.0;
    x2 = 2.0 * next_double() - 1.0;
    r2 = x1 * x1 + x2 * x2;
  } while (r2 >= 1.0 || r2 == 0.0);
  f = std::sqrt(-2.0 * std::log(r2) / r2);
  gauss_ = f * x1;
  has_gauss_ = true;
  return f * x2;
}

// A fresh generator per call means the same seed and count always give the same values. Both stack
// writers use seed j for copy j.
std::vector<double> legacy_gauss(uint32_t seed, size_t count) {
  LegacyNormal g(seed);
  std::vector<double> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = g.gauss();
  return out;
}

// The map lock only finds or creates the entry. Generation runs outside the lock under the entry's
// once flag, so concurrent callers for one seed compute it once, and other seeds are not blocked.
std::shared_ptr<const std::vector<double>> SharedDraws::acquire(uint32_t seed) {
  std::shared_ptr<Entry> e;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto& slot = entries_[seed];
    if (!slot) {
      slot = std::make_shared<Entry>();
      slot->left = uses_;
    }
    e = slot;
  }
  std::call_once(e->once, [&] { e->draws = std::make_shared<const std::vector<double>>(legacy_gauss(seed, count_)); });
  return e->draws;
}

// Erases the entry at its uses_-th release and ignores unknown seeds. Holders of the returned
// pointer keep the vector alive after the erase.
void SharedDraws::release(uint32_t seed) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = entries_.find(seed);
  if (it != entries_.end() && --it->second->left <= 0) entries_.erase(it);
}

namespace {
template <typename T>
void write_copy(const T* x, size_t n, size_t k, const int64_t* pos, size_t npos, const double* g, double scale,
                T* dst) {
  // Copying the whole block first keeps every column not in pos. Row r then reads its own npos
  // draws, g[r * npos] onward.
  std::memcpy(dst, x, n * k * sizeof(T));
  for (size_t r = 0; r < n; ++r) {
    const T* xr = x + r * k;
    T* dr = dst + r * k;
    const double* gr = g + r * npos;
    for (size_t c = 0; c < npos; ++c) {
      // Adding 0.0 turns a -0.0 product into +0.0. For float data the sum is formed in double and
      // rounded once.
      double noise = 0.0 + scale * gr[c];
      dr[pos[c]] = static_cast<T>(static_cast<double>(xr[pos[c]]) + noise);
    }
  }
}
}  // namespace

void write_noisy_copy(const void* x, NoiseDType dtype, size_t n, size_t k, const int64_t* pos, size_t npos,
                      const double* g, double scale, void* dst) {
  if (dtype == NoiseDType::f64)
    write_copy(static_cast<const double*>(x), n, k, pos, npos, g, scale, static_cast<double*>(dst));
  else
    write_copy(static_cast<const float*>(x), n, k, pos, npos, g, scale, static_cast<float*>(dst));
}

void write_noisy_stack(const void* x, NoiseDType dtype, size_t n, size_t k, const int64_t* pos, size_t npos,
                       const double* scales, const bool* write, size_t levels, size_t copies, void* stack,
                       unsigned threads) {
  std::vector<size_t> todo;
  for (size_t i = 0; i < levels; ++i)
    if (write[i]) todo.push_back(i);
  if (todo.empty() || copies == 0) return;
  // Level by level, so that the first tasks (copy j of the first level) draw different copy numbers
  // side by side; the other levels take the draws that are ready, and each copy number's draws go
  // once all its copies are written.
  SharedDraws draws(n * npos, static_cast<int>(todo.size()));
  const size_t item = dtype == NoiseDType::f64 ? sizeof(double) : sizeof(float);
  parallel_tasks(threads, todo.size() * copies, [&](size_t t) {
    const size_t i = todo[t / copies], j = t % copies;
    char* dst = static_cast<char*>(stack) + (i * copies + j) * n * k * item;
    const uint32_t seed = static_cast<uint32_t>(j);
    auto g = draws.acquire(seed);
    write_noisy_copy(x, dtype, n, k, pos, npos, g->data(), scales[i], dst);
    // Dropping this pointer before release lets the vector be freed when the last level erases the
    // entry.
    g.reset();
    draws.release(seed);
  });
}

NoisyStackFiller::NoisyStackFiller(const void* x, NoiseDType dtype, size_t n, size_t k, std::vector<int64_t> pos,
                                   std::vector<double> scales, std::vector<bool> write, size_t copies, void* stack,
                                   unsigned threads)
    : x_(x), dtype_(dtype), n_(n), k_(k), pos_(std::move(pos)), scales_(std::move(scales)), write_(std::move(write)),
      copies_(copies), stack_(stack), ready_(scales_.size() * copies, false) {
  // The thread starts after every member is initialised, so run sees complete state. x and stack
  // must outlive the filler.
  thread_ = std::thread([this, threads] { run(threads); });
}

// Joining here means destruction blocks until every slot is written or the fill has failed.
NoisyStackFiller::~NoisyStackFiller() {
  if (thread_.joinable()) thread_.join();
}

void NoisyStackFiller::run(unsigned threads) {
  try {
    const size_t item = dtype_ == NoiseDType::f64 ? sizeof(double) : sizeof(float);
    // Each copy's draws are made once and written to every level, and each slot is marked ready as
    // soon as it is written.
    parallel_tasks(threads, copies_, [&](size_t j) {
      std::vector<double> g = legacy_gauss(static_cast<uint32_t>(j), n_ * pos_.size());
      for (size_t i = 0; i < scales_.size(); ++i) {
        if (!write_[i]) continue;
        char* dst = static_cast<char*>(stack_) + (i * copies_ + j) * n_ * k_ * item;
        write_noisy_copy(x_, dtype_, n_, k_, pos_.data(), pos_.size(), g.data(), scales_[i], dst);
        {
          std::lock_guard<std::mutex> hold(lock_);
          ready_[i * copies_ + j] = true;
        }
        ready_cv_.notify_all();
      }
    });
  } catch (...) {
    std::lock_guard<std::mutex> hold(lock_);
    failed_ = true;
  }
  ready_cv_.notify_all();
}

// Returns false for an out-of-range or unwritten level, or after a failure, so the caller must not
// read that slot.
bool NoisyStackFiller::wait(size_t i, size_t j) {
  if (i >= scales_.size() || j >= copies_ || !write_[i]) return false;
  std::unique_lock<std::mutex> hold(lock_);
  ready_cv_.wait(hold, [&] { return ready_[i * copies_ + j] || failed_; });
  return ready_[i * copies_ + j];
}

}  // namespace tx_native
