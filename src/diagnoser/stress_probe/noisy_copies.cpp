// The perturbed copies of Robustness.fit (see noisy_copies.hpp).
#include "noisy_copies.hpp"

#include <limits>
#include <vector>

#include "pyglue.hpp"

namespace stress_probe {

// The copies of all five levels written straight into their rows of one preallocated stack (level
// by level, copy by copy, as the concatenation of the copies would lay them out), with the noise
// drawn natively: the same values as make_noisy_copy, without a second full set of copies in
// memory. Copy j of every level draws the same standard normal values, so they are drawn once.
struct CopyStack {
  py::object stack;   // (5 * round_size * n, k) array of the copies' type
  py::object source;  // x in that type, C-ordered
  std::vector<int64_t> pos;
  long n = 0;
  long round_size = 0;
  std::shared_ptr<tx_native::SharedDraws> draws;
  py::object std_step;                                  // the step the copies of the filler were made with
  std::shared_ptr<tx_native::NoisyStackFiller> filler;  // writes the copies in the background

  // The view of copy j of level i.
  py::object rows(long i, long j) const {
    long start = (i * round_size + j) * n;
    return stack[py::slice(start, start + n, 1)];
  }
};

namespace {

// The perturbed copy j of x at the noise standard deviation `scale`: a float copy of x (integer
// data would truncate the noise) whose columns at `pos` hold x's values plus a draw from a
// generator of the copy's own, seeded with j. The draw is the one numpy's global generator gives
// after seed(j), so every copy is the same whichever thread makes it and whenever.
py::object make_noisy_copy(const rt::Module& M, py::handle x, py::handle pos, size_t ncol, py::handle scale,
                           py::handle j) {
  py::object np = M.g("np");
  py::object xo = py::reinterpret_borrow<py::object>(x);
  py::object rng = np.attr("random").attr("RandomState")(j);
  py::tuple shape = xo.attr("shape");
  py::object noise = rng.attr("normal")(**rt::kw({{"loc", py::int_(0)},
                                                  {"scale", py::reinterpret_borrow<py::object>(scale)},
                                                  {"size", py::make_tuple(shape[0], ncol)}}));
  py::object dtype = py::getattr(xo, "dtype", py::none());
  py::object copy;
  if (!dtype.is_none() && !rt::truthy(np.attr("issubdtype")(dtype, np.attr("floating"))))
    copy = xo.attr("astype")(np.attr("float64"));
  else
    copy = M.g("deepcopy")(xo);
  py::object cols = py::make_tuple(py::slice(py::none(), py::none(), py::none()), pos);
  py::object shifted = add(xo[cols], noise.attr("reshape")(-1, ncol));
  copy[cols] = shifted;
  return copy;
}

// A stack for x when the native copies reproduce make_noisy_copy for it: a two-dimensional numpy
// array of floats (float64 or float32) or of integers or booleans (copied as float64), a round_size
// that is a positive int and at least one perturbed column. Null otherwise.
std::shared_ptr<CopyStack> plan_copy_stack(const rt::Module& M, const py::object& x, const py::list& pos,
                                           const py::object& round_size) {
  py::object np = M.g("np");
  if (!py::isinstance(x, np.attr("ndarray")) || !PyLong_CheckExact(round_size.ptr())) return nullptr;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  if (xa.ndim() != 2 || xa.shape(0) < 1 || py::len(pos) == 0) return nullptr;
  const char kind = xa.dtype().kind();
  const auto size = xa.dtype().itemsize();
  py::object dtype;
  if (kind == 'f' && (size == 8 || size == 4))
    dtype = xa.dtype();
  else if (kind == 'i' || kind == 'u' || kind == 'b')
    dtype = np.attr("float64");
  else
    return nullptr;
  const long long r = py::cast<long long>(round_size);
  if (r < 1) return nullptr;
  auto plan = std::make_shared<CopyStack>();
  for (py::handle p : pos) plan->pos.push_back(py::cast<int64_t>(py::int_(py::reinterpret_borrow<py::object>(p))));
  plan->n = static_cast<long>(xa.shape(0));
  plan->round_size = static_cast<long>(r);
  plan->source = np.attr("ascontiguousarray")(x, dtype);
  plan->stack = np.attr("empty")(py::make_tuple(N_LEVELS * plan->round_size * plan->n, xa.shape(1)), dtype);
  plan->draws = std::make_shared<tx_native::SharedDraws>(static_cast<size_t>(plan->n) * plan->pos.size(), N_LEVELS);
  return plan;
}

// Every copy of every level into the stack, in the background on all cores, copy number by copy
// number, for the levels whose noise scale std_step * i is a plain number that the native copies
// take (the others are made in their tasks, which also raise the errors of a scale numpy rejects).
// The level tasks start at once and wait for each copy they need.
void fill_stack(CopyStack& plan, const py::object& std_step) {
  std::vector<double> scales(N_LEVELS, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < N_LEVELS; ++i) {
    py::object scale = mul(std_step, py::int_(i));
    if (PyFloat_CheckExact(scale.ptr()) || PyLong_CheckExact(scale.ptr())) scales[i] = py::cast<double>(scale);
  }
  plan.std_step = std_step;
  plan.filler = tx_native::glue::start_noisy_stack(plan.source, plan.pos, scales, static_cast<size_t>(plan.round_size),
                                                   plan.stack);
}

// The copy j of level i when the filler writes it (waiting without the interpreter lock), else null.
py::object filled_copy(const CopyStack& plan, long i, long j) {
  if (!plan.filler) return py::object();
  bool ok;
  {
    py::gil_scoped_release nogil;
    ok = plan.filler->wait(static_cast<size_t>(i), static_cast<size_t>(j));
  }
  return ok ? plan.rows(i, j) : py::object();
}

// Copy j of level i into its rows of the stack (natively when the scale is a plain non-negative
// number, else through make_noisy_copy). Returns the rows.
py::object fill_copy(const rt::Module& M, const CopyStack& plan, py::handle x, py::handle pos, size_t ncol,
                     py::handle scale, long i, long j) {
  py::object rows = plan.rows(i, j);
  bool done = false;
  if (PyFloat_CheckExact(scale.ptr()) || PyLong_CheckExact(scale.ptr())) {
    double s = py::cast<double>(scale);
    done = tx_native::glue::write_noisy_copy_into(plan.source, plan.pos, s, j, rows, plan.draws.get());
  }
  if (!done) M.g("np").attr("copyto")(rows, make_noisy_copy(M, x, pos, ncol, scale, py::int_(j)));
  return rows;
}

}  // namespace

std::shared_ptr<CopyStack> start_copy_stack(const rt::Module& M, const py::object& x, const py::list& pos,
                                            const py::object& round_size, const py::object& std_step) {
  std::shared_ptr<CopyStack> plan = plan_copy_stack(M, x, pos, round_size);
  if (plan) fill_stack(*plan, std_step);
  return plan;
}

py::object stack_array(const CopyStack& stack) { return stack.stack; }

LevelCopies::LevelCopies(const rt::Module& M, std::shared_ptr<CopyStack> stack, const py::object& fit_x, py::list pos,
                         const py::object& i, const py::object& round_size, const py::object& std_step,
                         const py::object& x, py::object scale, size_t ncol)
    : M_(M), pos_(std::move(pos)), i_(i), x_(x), scale_(std::move(scale)), ncol_(ncol) {
  const bool stacked = stack && x.is(fit_x) && rt::eq(round_size, py::int_(stack->round_size)) &&
                       PyLong_CheckExact(i.ptr()) && py::cast<long>(i) >= 0 && py::cast<long>(i) < N_LEVELS;
  if (!stacked) return;
  filled_ = std_step.is(stack->std_step);
  stack_ = std::move(stack);
}

py::object LevelCopies::copy(py::handle j) const {
  if (!stack_) return make_noisy_copy(M_, x_, pos_, ncol_, scale_, j);
  const long i = py::cast<long>(i_), jj = py::cast<long>(py::reinterpret_borrow<py::object>(j));
  py::object copy;
  if (filled_) copy = filled_copy(*stack_, i, jj);
  if (!copy) copy = fill_copy(M_, *stack_, x_, pos_, ncol_, scale_, i, jj);
  return copy;
}

}  // namespace stress_probe
