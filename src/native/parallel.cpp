// Processor count and the shared core budget (see parallel.hpp).
#include "parallel.hpp"

#include <sched.h>

#include <algorithm>

namespace tx_native {

namespace {
// Threads granted by every live CoreShare together; constructors add their grant and destructors
// subtract it.
std::atomic<int> g_busy{0};
}

unsigned default_threads() {
  cpu_set_t set;
  // The affinity mask counts only the CPUs this process may use; hardware_concurrency and then 1
  // are fallbacks.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int c = CPU_COUNT(&set);
    if (c > 0) return static_cast<unsigned>(c);
  }
  unsigned h = std::thread::hardware_concurrency();
  return h ? h : 1;
}

CoreShare::CoreShare(unsigned want) {
  const int cores = static_cast<int>(default_threads());
  const int asked = std::max(1, static_cast<int>(want));
  int cur = g_busy.load();
  int k;
  do {
    // Free cores capped by the request, at least one: 8 cores with 7 busy grants 1, even when
    // asking 4. A failed exchange reloads cur and retries.
    k = std::max(1, std::min(asked, cores - cur));
  } while (!g_busy.compare_exchange_weak(cur, cur + k));
  threads_ = static_cast<unsigned>(k);
}

CoreShare::~CoreShare() { g_busy.fetch_sub(static_cast<int>(threads_)); }

int CoreShare::busy() { return g_busy.load(); }

}  // namespace tx_native
