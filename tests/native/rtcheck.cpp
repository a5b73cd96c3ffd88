// A small module that exercises the runtime directly, for tests/test_runtime.py.
#include "rt.hpp"
namespace py = pybind11;
using rt::P;
using rt::PNone;

TX_MODULE(_rtcheck, m) {
  rt::Module M(m);
  // Gives lookup module-level globals (osp and collections) to find by name.
  M.import_("os.path", "osp");
  M.import_("collections");

  // This one list is the default for b in both everything and named, so every call that omits b
  // gets the same object.
  py::object shared_list = py::list();
  rt::def(
      M, "everything",
      {"a", P("b", shared_list), rt::VarArgs("args"), rt::KwOnly("c"), rt::KwOnly("d", py::int_(2)), rt::VarKw("kw")},
      [](rt::Args& a) {  // a body over the bound arguments, read by position
        // Positions follow the parameter list: a, b, *args, c, d, **kw.
        return py::object(rt::kw({{"a", a[0]}, {"b", a[1]}, {"args", a[2]}, {"c", a[3]}, {"d", a[4]}, {"kw", a[5]}}));
      },
      "Return the bound arguments.");
  rt::def(M, "plain", {"x", "y", P("z", py::int_(3))},
          [](py::object x, py::object y, py::object z) { return py::make_tuple(x, y, z); });
  // name is converted through str first, so any object whose str is a global's name works.
  rt::def(M, "lookup", {"name"}, [M](py::object name) { return M.g(py::str(name).cast<std::string>().c_str()); });
  rt::def(M, "say", {rt::VarArgs("args")}, [](py::object args) { rt::print_args(args); });
  rt::def(M, "run_with", {"cm", "fail", "log"}, [](py::object cm, py::object fail_, py::object log) {
    // fail is evaluated once, before cm is entered.
    bool fail = rt::truthy(fail_);
    rt::with(cm, [&](py::object value) {
      // The body logs cm's entered value before the optional raise, so the test can compare the
      // log with the context manager's own record.
      log.attr("append")(py::make_tuple("body", value));
      if (fail) rt::raise_value_error("boom");
    });
    log.attr("append")("after");
  });

  rt::def(M, "unpack2", {"value"}, [](py::object value) {
    // The tuple is unpacked into exactly two objects.
    std::vector<py::object> v = rt::unpack(value, 2);
    return rt::list({v[0], v[1]});
  });
  rt::def(M, "arith", {"a", "b"}, [](py::object a, py::object b) {
    return rt::list({rt::add(a, b), rt::sub(a, b), rt::mul(a, b), rt::truediv(a, b)});
  });

  // Bodies that take their arguments by C++ name.
  rt::def(
      M, "named",
      {"a", P("b", shared_list), rt::VarArgs("args"), rt::KwOnly("c"), rt::KwOnly("d", py::int_(2)), rt::VarKw("kw")},
      [](py::object a, py::object b, py::object args, py::object c, py::object d, py::object kw) {
        return rt::kw({{"a", a}, {"b", b}, {"args", args}, {"c", c}, {"d", d}, {"kw", kw}});
      });
  rt::def(M, "ignore", {"x"}, [](py::object) {});
  rt::def(M, "scaler", {P("k", py::int_(2))}, [M](py::object k) {
    // k is captured by value, so each scaler call returns its own function; scaler(3) gives a
    // function that maps 4 to 12.
    return rt::closure(M, "scaler", "scale", {"n"}, [k](py::object n) { return rt::mul(n, k); });
  });

  // Plain C++ values as list items and keyword values.
  rt::def(M, "plain_values", {}, [](rt::Args&) {
    py::object obj = py::make_tuple(1, 2);
    // Mixes bool, int, size_t, float, C string, std::string, None and Python objects to exercise
    // item conversion; obj[0] is the Python int 1.
    return py::object(rt::list({true, false, 3, -4LL, size_t(5), 2.5, 0.5f, "text", std::string("string"), py::none(),
                                obj, obj[py::int_(0)]}));
  });
  rt::def(M, "plain_keywords", {}, [](rt::Args&) {
    return py::object(rt::kw({{"flag", true}, {"n", 0}, {"x", 1.5}, {"s", "text"}, {"o", py::str("obj")}}));
  });

  rt::Class box(M, "Box", "A box.");
  box.def("__init__", {"self", "x", PNone("y")}, [](py::object self, py::object x, py::object y) {
    py::setattr(self, "x", x);
    py::setattr(self, "y", y);
  });
  box.def("adder", {"self"}, [M](py::object self) {
    // The closure holds self, and n defaults to 1, so Box(5).adder()() returns 6.
    return rt::closure(M, "Box.adder", "add", {P("n", py::int_(1))},
                       [self](py::object n) { return py::object(self.attr("x")) + n; });
  });
  // twice is static, so it is called on the class without an instance.
  box.def_static("twice", {"v"}, [](py::object v) { return rt::mul(v, py::int_(2)); });
  box.finish();
}
