"""Timing and peak-memory measurement shared by the benchmarks (Linux /proc)."""
import time


def _reset_peak():
    """Reset the process's peak resident memory (VmHWM); False where the kernel does not allow it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def status_mb(key):
    """A memory line of /proc/self/status ("VmRSS:", "VmHWM:") in MB."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def measure(fn, repeat=1):
    """Run fn `repeat` times: (best seconds, peak resident memory of the last run above the memory
    held before it in MB, the last result)."""
    best, peak, result = float("inf"), float("nan"), None
    for _ in range(repeat):
        result = None  # let the previous run's result go before measuring the next
        ok = _reset_peak()
        start = status_mb("VmRSS:")
        t = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t)
        peak = status_mb("VmHWM:") - start if ok else float("nan")
    return best, peak, result


def best_of(fns, rounds):
    """Alternating runs of several callables, so that each sees the same machine load: the best time of
    each and the last result of each."""
    best, last = [float("inf")] * len(fns), [None] * len(fns)
    for _ in range(rounds):
        for k, fn in enumerate(fns):
            last[k] = None  # let the previous run's result go before timing the next
            t = time.perf_counter()
            last[k] = fn()
            best[k] = min(best[k], time.perf_counter() - t)
    return best, last
