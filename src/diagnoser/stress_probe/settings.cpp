// The settings of Robustness and RobustnessComp: the constructor that stores them, and the two that
// fit completes from the data (the feature names and the perturbed columns).
#include "stress_probe.hpp"

namespace stress_probe {

void define_constructor(const rt::Module& M, rt::Class& c) {
  py::list change_col_default;  // one list, shared by every object of the class built without change_col
  c.def("__init__",
        {"self", "estimator", rt::PNone("feature_names"), rt::P("round_size", py::int_(10)),
         rt::P("std_step", py::float_(0.01)), rt::P("alpha_step", py::float_(0.1)),
         rt::P("change_col", change_col_default), rt::PNone("numer_feature_lis")},
        [M](py::object self, py::object estimator, py::object feature_names, py::object round_size, py::object std_step,
            py::object alpha_step, py::object change_col, py::object numer_feature_lis) {
          py::setattr(self, "estimator", estimator);
          py::setattr(self, "round_size", round_size);
          py::setattr(self, "change_col", change_col);
          py::setattr(self, "std_step", std_step);
          // a plain list of names becomes an array (a subclass of list is kept as it is)
          if (rt::type_of(feature_names).is(py::handle(reinterpret_cast<PyObject*>(&PyList_Type))))
            feature_names = M.g("np").attr("array")(feature_names);
          py::setattr(self, "feature_names", feature_names);
          py::setattr(self, "alpha_step", alpha_step);
          py::setattr(self, "numer_feature_lis", numer_feature_lis);
        });
}

void name_unnamed_features(const rt::Module& M, py::handle self, py::handle x) {
  if (!rt::is_none(self.attr("feature_names"))) return;
  py::tuple shape = x.attr("shape");
  py::list names;
  for (py::handle i : M.g("range")(shape[1])) names.append(rt::format("x{}", i));
  py::setattr(self, "feature_names", M.g("np").attr("array")(names));
}

void perturb_all_when_none_chosen(const rt::Module& M, py::handle self) {
  if (py::len(self.attr("change_col")) == 0)
    py::setattr(self, "change_col", M.g("np").attr("asarray")(self.attr("feature_names")).attr("tolist")());
}

}  // namespace stress_probe
