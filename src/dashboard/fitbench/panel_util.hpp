// Small widget helpers of the parameter panel and the training dashboard.
#pragma once
#include <Python.h>

#include <string>
#include <utility>
#include <vector>

#include "rt.hpp"

namespace fitbench {
namespace pu {
namespace py = pybind11;

using rt::unpack;

// widgets.<cls> of the module namespace, looked up now.
inline py::object W(const rt::Module& M, const char* cls) { return M.g("widgets").attr(cls); }

// widgets.Layout(**items), keywords in the given order.
inline py::object layout(const rt::Module& M, std::initializer_list<rt::KwItem> items) {
  return W(M, "Layout")(**rt::kw(items));
}

// A new {"description_width": "initial"}.
inline py::dict initial_style() {
  py::dict d;
  d["description_width"] = "initial";
  return d;
}

// TxWidget.notification(text=text, signal_type="info")
inline py::object notification(const rt::Module& M, py::object text) {
  return M.g("TxWidget").attr("notification")(py::arg("text") = text, py::arg("signal_type") = "info");
}

// `with out: [clear_output()]; display(obj)`
inline void show_in(const rt::Module& M, py::object out, py::object obj, bool clear) {
  rt::with(out, [&](py::object) {
    if (clear) M.g("clear_output")();
    M.g("display")(obj);
  });
}

// `with out: clear_output()`
inline void clear_in(const rt::Module& M, py::object out) {
  rt::with(out, [&](py::object) { M.g("clear_output")(); });
}

}  // namespace pu
}  // namespace fitbench
