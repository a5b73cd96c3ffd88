// A minimal fork-join helper for the native kernels: run a function on a number of std::threads
// and wait for all of them. Exceptions thrown by a worker are rethrown in the caller.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tx_native {

unsigned default_threads();

// Calls body(t) for t = 0 .. threads-1, body(0) on the calling thread.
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

// Hands out task numbers 0 .. count-1 to `threads` workers; body(task) runs once per task.
template <typename F>
void parallel_tasks(unsigned threads, size_t count, F&& body) {
  if (count == 0) return;
  if (threads > count) threads = static_cast<unsigned>(count);
  std::atomic<size_t> next{0};
  run_threads(threads, [&](unsigned) {
    for (size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) body(k);
  });
}

}  // namespace tx_native
