// The perturbed copies of the robustness test written natively (see pyglue.hpp).
#include "pyglue.hpp"

#include <cmath>

#include "parallel.hpp"

namespace tx_native {
namespace glue {

namespace {

// Only genuine ndarray instances pass, so Series and lists are refused here.
bool both_arrays(const py::object& x, const py::object& y) {
  py::object ndarray = py::module_::import("numpy").attr("ndarray");
  return py::isinstance(x, ndarray) && py::isinstance(y, ndarray);
}

// Both arrays of one floating type (float64 or float32) in native byte order, and C-ordered; their
// item size in `size`.
bool same_float_layout(const py::array& a, const py::array& b, py::ssize_t& size) {
  const char kind = a.dtype().kind();
  // `size` is written even when the function returns false. Callers read it only after a true
  // result.
  size = a.dtype().itemsize();
  if (kind != 'f' || (size != 8 && size != 4) || b.dtype().kind() != 'f' || b.dtype().itemsize() != size) return false;
  if (!a.dtype().attr("isnative").cast<bool>() || !b.dtype().attr("isnative").cast<bool>()) return false;
  const int cflags = py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_;
  // C-contiguity is read from numpy's own flags on both arrays. This lets the kernels walk rows as
  // n * k packed items.
  return (py::detail::array_proxy(a.ptr())->flags & cflags) && (py::detail::array_proxy(b.ptr())->flags & cflags);
}

// What write_noisy_stack and start_noisy_stack write: the arrays' data and layout, and the levels
// whose copies are written.
struct NoisyStackPlan {
  // `src` and `out` are raw pointers into x and the stack. They stay valid only while those arrays
  // live.
  const void* src = nullptr;
  void* out = nullptr;
  NoiseDType dtype = NoiseDType::f64;
  size_t n = 0, k = 0;
  std::vector<bool> write;  // the levels whose copies are written
};

// The plan for the arrays, or false (nothing to write) for any other input.
bool plan_noisy_stack(const py::object& x, const std::vector<int64_t>& pos, const std::vector<double>& scales,
                      size_t copies, const py::object& stack, NoisyStackPlan& plan) {
  if (!both_arrays(x, stack)) return false;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  py::array sa = py::reinterpret_borrow<py::array>(stack);
  if (xa.ndim() != 2 || sa.ndim() != 2 || xa.shape(1) != sa.shape(1)) return false;
  const size_t n = static_cast<size_t>(xa.shape(0)), k = static_cast<size_t>(xa.shape(1));
  // The stack needs levels * copies * n rows. For example, 3 scales, 2 copies and n = 100 require
  // exactly 600 rows. Empty x or zero copies is refused.
  if (static_cast<size_t>(sa.shape(0)) != scales.size() * copies * n || n == 0 || copies == 0) return false;
  py::ssize_t size;
  if (!same_float_layout(xa, sa, size)) return false;
  // Capping copies at 2^32 keeps every copy index j (at most copies - 1) within 32 bits.
  if (!sa.writeable() || pos.empty() || copies > 0x100000000ULL) return false;
  for (int64_t p : pos)
    if (p < 0 || static_cast<size_t>(p) >= k) return false;
  plan.src = xa.data();
  plan.out = sa.mutable_data();
  plan.dtype = size == 8 ? NoiseDType::f64 : NoiseDType::f32;
  plan.n = n;
  plan.k = k;
  plan.write.resize(scales.size());
  for (size_t i = 0; i < scales.size(); ++i) {
    const double s = scales[i];
    // The check `s >= 0.0` rejects NaN and negative values. std::signbit rejects -0.0, which
    // passes `>= 0.0`. std::isfinite rejects +inf. For example, -0.0 gives false and 0.0 gives
    // true. A bad scale only switches off its own level.
    plan.write[i] = s >= 0.0 && !std::signbit(s) && std::isfinite(s);
  }
  // The plan is accepted even when every level is unusable. In that case all its write flags are
  // false.
  return true;
}

}  // namespace

bool write_noisy_copy_into(const py::object& x, const std::vector<int64_t>& pos, double scale, long long seed,
                           const py::object& dst, SharedDraws* shared) {
  if (!both_arrays(x, dst)) return false;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  py::array da = py::reinterpret_borrow<py::array>(dst);
  if (xa.ndim() != 2 || da.ndim() != 2 || xa.shape(0) != da.shape(0) || xa.shape(1) != da.shape(1)) return false;
  py::ssize_t size;
  if (!same_float_layout(xa, da, size)) return false;
  if (!da.writeable()) return false;
  // The same scale rule as the stack uses, except that here one bad scale refuses the whole call.
  if (!(scale >= 0.0) || std::signbit(scale) || !std::isfinite(scale)) return false;
  // The seed must fit in 32 bits so that the cast to uint32_t below loses nothing.
  if (seed < 0 || seed > 0xffffffffLL) return false;
  const size_t n = static_cast<size_t>(xa.shape(0)), k = static_cast<size_t>(xa.shape(1));
  for (int64_t p : pos)
    if (p < 0 || static_cast<size_t>(p) >= k) return false;
  if (pos.empty()) return false;
  // Shared draws must match this copy's size exactly. For example, 100 rows and 3 positions need
  // 300 draws.
  if (shared && shared->count() != n * pos.size()) return false;
  const void* src = xa.data();
  void* out = da.mutable_data();
  const NoiseDType t = size == 8 ? NoiseDType::f64 : NoiseDType::f32;
  {
    py::gil_scoped_release nogil;
    const uint32_t s32 = static_cast<uint32_t>(seed);
    if (shared) {
      // Each acquire for a seed is paired with a release of the same seed. Both happen without the
      // GIL.
      auto g = shared->acquire(s32);
      write_noisy_copy(src, t, n, k, pos.data(), pos.size(), g->data(), scale, out);
      shared->release(s32);
    } else {
      // Without shared draws, a fresh set of n * len(pos) normals is generated on every call.
      std::vector<double> g = legacy_gauss(s32, n * pos.size());
      write_noisy_copy(src, t, n, k, pos.data(), pos.size(), g.data(), scale, out);
    }
  }
  return true;
}

std::vector<bool> write_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                    const std::vector<double>& scales, size_t copies, const py::object& stack) {
  NoisyStackPlan plan;
  if (!plan_noisy_stack(x, pos, scales, copies, stack, plan)) return std::vector<bool>(scales.size(), false);
  // The flags are copied into a plain bool array because std::vector<bool> is packed and cannot
  // give a bool pointer to the kernel.
  std::unique_ptr<bool[]> write(new bool[scales.size()]);
  for (size_t i = 0; i < scales.size(); ++i) write[i] = plan.write[i];
  {
    py::gil_scoped_release nogil;
    write_noisy_stack(plan.src, plan.dtype, plan.n, plan.k, pos.data(), pos.size(), scales.data(), write.get(),
                      scales.size(), copies, plan.out, default_threads());
  }
  // The flags returned are the plan's, so they show which levels had usable scales and were handed
  // to the kernel.
  return plan.write;
}

std::shared_ptr<NoisyStackFiller> start_noisy_stack(const py::object& x, const std::vector<int64_t>& pos,
                                                    const std::vector<double>& scales, size_t copies,
                                                    const py::object& stack) {
  NoisyStackPlan plan;
  if (!plan_noisy_stack(x, pos, scales, copies, stack, plan)) return nullptr;
  // The filler receives only raw data pointers from the plan and holds no reference to x or the
  // stack.
  return std::make_shared<NoisyStackFiller>(plan.src, plan.dtype, plan.n, plan.k, pos, scales, plan.write, copies,
                                            plan.out, default_threads());
}

}  // namespace glue
}  // namespace tx_native
