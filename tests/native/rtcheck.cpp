// A small module that exercises the runtime directly, for tests/test_runtime.py.
#include "rt.hpp"
namespace py = pybind11;
using rt::P;
using rt::PNone;

TX_MODULE(_rtcheck, m) {
  rt::Module M(m);
  M.import_("os.path", "osp");
  M.import_("collections");

  py::object shared_list = py::list();
  rt::def(M, "everything",
          {"a", P("b", shared_list), rt::VarArgs("args"), rt::KwOnly("c"), rt::KwOnly("d", py::int_(2)),
           rt::VarKw("kw")},
          [](rt::Args& a) {
            return py::object(rt::kw({{"a", a["a"]}, {"b", a["b"]}, {"args", a["args"]}, {"c", a["c"]},
                                      {"d", a["d"]}, {"kw", a["kw"]}}));
          },
          "Return the bound arguments.");
  rt::def(M, "plain", {"x", "y", P("z", py::int_(3))}, [](rt::Args& a) {
    return py::object(py::make_tuple(a["x"], a["y"], a["z"]));
  });
  rt::def(M, "lookup", {"name"}, [M](rt::Args& a) { return M.g(py::str(a["name"]).cast<std::string>().c_str()); });
  rt::def(M, "say", {rt::VarArgs("args")}, [](rt::Args& a) {
    rt::print_args(a["args"]);
    return py::none();
  });
  rt::def(M, "run_with", {"cm", "fail", "log"}, [](rt::Args& a) {
    py::object log = a["log"];
    bool fail = rt::truthy(a["fail"]);
    rt::with(a["cm"], [&](py::object value) {
      log.attr("append")(py::make_tuple("body", value));
      if (fail) rt::raise_value_error("boom");
    });
    log.attr("append")("after");
    return py::none();
  });

  rt::def(M, "unpack2", {"value"}, [](rt::Args& a) {
    std::vector<py::object> v = rt::unpack(a["value"], 2);
    return py::object(rt::list({v[0], v[1]}));
  });
  rt::def(M, "arith", {"a", "b"}, [](rt::Args& a) {
    return py::object(rt::list({rt::add(a["a"], a["b"]), rt::sub(a["a"], a["b"]), rt::mul(a["a"], a["b"]),
                                rt::truediv(a["a"], a["b"])}));
  });

  rt::Class box(M, "Box", "A box.");
  box.def("__init__", {"self", "x", PNone("y")}, [](rt::Args& a) {
    py::setattr(a.self(), "x", a["x"]);
    py::setattr(a.self(), "y", a["y"]);
    return py::none();
  });
  box.def("adder", {"self"}, [M](rt::Args& a) {
    py::object self = a.self();
    return rt::closure(M, "Box.adder", "add", {P("n", py::int_(1))},
                       [self](rt::Args& b) { return py::object(py::object(self.attr("x")) + b["n"]); });
  });
  box.def_static("twice", {"v"}, [](rt::Args& a) { return py::object(a["v"] * py::int_(2)); });
  box.finish();
}
