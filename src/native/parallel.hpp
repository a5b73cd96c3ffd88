// A minimal fork-join helper for the native kernels: run a function on a number of std::threads
// and wait for all of them. Exceptions thrown by a worker are rethrown in the caller.
//
// The cores are shared: every parallel region takes a `CoreShare` and runs on the threads it
// grants, so that regions running at the same time (calls from several interpreter threads, or a
// region beside a helper thread) split the cores between them instead of each starting one thread
// per core.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tx_native {

// The processors this process may run on.
unsigned default_threads();

// Threads for one parallel region: as many as asked for while cores are free, never fewer than
// one (the calling thread, which runs anyway). The threads count as busy until the share is
// destroyed.
class CoreShare {
 public:
  explicit CoreShare(unsigned want);
  ~CoreShare();
  CoreShare(const CoreShare&) = delete;
  CoreShare& operator=(const CoreShare&) = delete;
  unsigned threads() const { return threads_; }

  // Threads of these kernels busy in this module at the moment (for the tests).
  static int busy();

 private:
  unsigned threads_;
};

// Calls body(t) for t = 0 .. threads-1, body(0) on the calling thread. `threads` is taken as
// given: callers size it with a CoreShare.
template <typename F>
void run_threads(unsigned threads, F&& body) {
  if (threads <= 1) {
    body(0u);
    return;
  }
  std::exception_ptr error;
  std::mutex error_lock;
  auto guarded = [&](unsigned t) {
    try {
      body(t);
    } catch (...) {
      std::lock_guard<std::mutex> g(error_lock);
      if (!error) error = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(guarded, t);
  guarded(0);
  for (auto& th : pool) th.join();
  if (error) std::rethrow_exception(error);
}

// Hands out task numbers 0 .. count-1 to at most `threads` workers (fewer when other regions hold
// cores); body(task) runs once per task.
template <typename F>
void parallel_tasks(unsigned threads, size_t count, F&& body) {
  if (count == 0) return;
  if (threads > count) threads = static_cast<unsigned>(count);
  CoreShare share(threads);
  std::atomic<size_t> next{0};
  run_threads(share.threads(), [&](unsigned) {
    for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) body(k);
  });
}

}  // namespace tx_native
