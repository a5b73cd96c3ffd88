// Objects built on a helper thread while the caller works without the interpreter (see pyglue.hpp).
#include "pyglue.hpp"

#include "parallel.hpp"

namespace tx_native {
namespace glue {

Concurrent::Concurrent(std::function<py::object()> make) : make_(std::move(make)) {
  thread_ = std::thread([this] {
    CoreShare core(1);  // the helper's core, left out of the parallel regions meanwhile
    py::gil_scoped_acquire gil;
    try {
      result_ = make_();
    } catch (...) {
      error_ = std::current_exception();
    }
    make_ = nullptr;  // drop what the task holds while the GIL is held
  });
}

py::object Concurrent::get() {
  join();
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
  return std::move(result_);
}

Concurrent::~Concurrent() {
  try {
    join();
  } catch (...) {
  }
}

void Concurrent::join() {
  if (!thread_.joinable()) return;
  py::gil_scoped_release nogil;
  thread_.join();
}

}  // namespace glue
}  // namespace tx_native
