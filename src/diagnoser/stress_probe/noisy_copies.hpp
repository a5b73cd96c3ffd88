// The perturbed copies of the data that Robustness.fit scores: x with Gaussian noise added to the
// perturbed columns, round_size copies per noise level (see noisy_copies.cpp).
#pragma once
#include "stress_probe.hpp"

#include <memory>

namespace stress_probe {

// Every copy of every level in one preallocated array, written in the background.
struct CopyStack;

// The stack for fit's x, its filling started on all cores: when x is a two-dimensional numpy array
// of floats, integers or booleans, round_size a positive int and at least one column is perturbed.
// Null otherwise: each copy is then made on its own and the copies are concatenated.
std::shared_ptr<CopyStack> start_copy_stack(const rt::Module& M, const py::object& x, const py::list& pos,
                                            const py::object& round_size, const py::object& std_step);
// The stack's array: the copies level by level, copy by copy, as their concatenation lays them out.
py::object stack_array(const CopyStack& stack);

// The copies of one level task: the call of cal_robust for level i with its arguments x, round_size
// and std_step, the noise scale std_step * i and the number of perturbed columns. A task that fit
// started on the x and round_size of the stack takes its copies from the stack: as the background
// filler wrote them when it was called with the filler's step, else written into the stack here.
// Any other call makes each copy on its own.
class LevelCopies {
 public:
  LevelCopies(const rt::Module& M, std::shared_ptr<CopyStack> stack, const py::object& fit_x, py::list pos,
              const py::object& i, const py::object& round_size, const py::object& std_step, const py::object& x,
              py::object scale, size_t ncol);
  // Copy j (an item of range(round_size)).
  py::object copy(py::handle j) const;

 private:
  rt::Module M_;
  std::shared_ptr<CopyStack> stack_;  // null when the copies are made on their own
  bool filled_ = false;               // the filler writes this task's copies
  py::list pos_;
  py::object i_, x_, scale_;
  size_t ncol_;
};

}  // namespace stress_probe
