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


def blas_report():
    """numpy's OpenBLAS kernel and the way a description computes its densities, in one line: a
    description is far slower when they are left to SciPy, so a slow figure says why. The density path
    is read from the kernels' test module (tests/_nativecheck, built with the modules), which finds it
    as the description module does."""
    import os
    import sys

    import numpy as np
    from threadpoolctl import threadpool_info

    numpy_dir = os.path.dirname(np.__file__)
    blas = [i for i in threadpool_info() if i["user_api"] == "blas"
            and os.path.dirname(i["filepath"]).startswith(numpy_dir)]
    kernel = (f"{blas[0]['internal_api']} {blas[0]['version']}, {blas[0].get('architecture')} kernel, "
              f"{blas[0]['num_threads']} threads") if blas else "not found"
    tests = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests")
    sys.path.insert(0, tests)
    try:
        import _nativecheck
        path = _nativecheck.density_path()
    except ImportError:
        path = "not known (tests/_nativecheck is not built)"
    finally:
        sys.path.remove(tests)
    core = os.environ.get("OPENBLAS_CORETYPE")
    forced = f" (OPENBLAS_CORETYPE={core})" if core else ""
    return f"numpy's BLAS: {kernel}{forced}; densities: {path}"
