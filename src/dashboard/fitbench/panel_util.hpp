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

// widgets.<cls> of the module namespace, looked up now.
inline py::object W(const rt::Module& M, const char* cls) { return M.g("widgets").attr(cls); }

// widgets.Layout(**items), keywords in the given order.
inline py::object layout(const rt::Module& M, std::initializer_list<std::pair<const char*, py::object>> items) {
  return W(M, "Layout")(**rt::kw(items));
}

// A new {"description_width": "initial"}.
inline py::dict initial_style() {
  py::dict d;
  d["description_width"] = "initial";
  return d;
}

inline py::list list_of(std::initializer_list<py::object> items) {
  py::list l;
  for (const py::object& o : items) l.append(o);
  return l;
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

// `a, b, ... = value` with the interpreter's unpacking errors.
inline std::vector<py::object> unpack(py::handle value, size_t n) {
  PyObject* it = PyObject_GetIter(value.ptr());
  if (!it) {
    PyErr_Clear();
    rt::raise_type_error("cannot unpack non-iterable " +
                         std::string(Py_TYPE(value.ptr())->tp_name) + " object");
  }
  py::object iter = py::reinterpret_steal<py::object>(it);
  std::vector<py::object> out;
  while (out.size() <= n) {
    PyObject* item = PyIter_Next(iter.ptr());
    if (!item) {
      if (PyErr_Occurred()) throw py::error_already_set();
      break;
    }
    out.push_back(py::reinterpret_steal<py::object>(item));
  }
  if (out.size() < n) {
    rt::raise_value_error("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                          std::to_string(out.size()) + ")");
  }
  if (out.size() > n) rt::raise_value_error("too many values to unpack (expected " + std::to_string(n) + ")");
  return out;
}

}  // namespace pu
}  // namespace fitbench
