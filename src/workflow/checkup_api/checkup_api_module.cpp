// Module body of tarvex.workflow.checkup_api: the imports, then the class CheckupAPI with its
// methods in source order (see checkup_api.hpp for where each group is defined).
#include "checkup_api.hpp"

namespace checkup_api {
namespace {

using rt::P;
using rt::PNone;

// The experiment and the model, and the experiment's numeric features that are active (read once:
// later changes to the data set are not seen).
void define_init(rt::Class& c) {
  c.def("__init__", {"self", PNone("experiment"), P("model", py::str(""))},
        [](py::object self, py::object experiment, py::object model) {
          py::setattr(self, "experiment", experiment);
          py::setattr(self, "model", model);
          py::list names;
          for (py::handle name : self.attr("experiment").attr("data").attr("nfeature_names")) {
            py::object inactive = self.attr("experiment").attr("data").attr("inactive_feature");
            int r = PySequence_Contains(inactive.ptr(), name.ptr());
            if (r < 0) throw py::error_already_set();
            if (!r) names.append(name);
          }
          py::setattr(self, "numer_feature_lis", names);
        });
}

}  // namespace
}  // namespace checkup_api

TX_MODULE(checkup_api, m) {
  namespace py = pybind11;
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.import_("pandas", "pd");
  M.from_import("dashboard.widgets", {{"TxWidget", nullptr}}, 2);
  M.from_import("diagnoser.resilience", {{"ResilienceGraph", nullptr}}, 2);
  M.from_import("diagnoser.reliability_evaluation", {{"ReliabilityGraph", nullptr}}, 2);
  M.from_import("diagnoser.stress_probe", {{"RobustnessGraph", nullptr}}, 2);
  M.from_import("diagnoser.weakness_detection", {{"WeakspotGraph", nullptr}}, 2);
  M.from_import("diagnoser.overfit_underfit", {{"OverfitGraph", nullptr}}, 2);
  M.from_import("diagnoser.residual_analysis", {{"ResidualGraph", nullptr}}, 2);
  M.from_import("diagnoser.accuracy_evaluation", {{"AccuracyGraph", nullptr}}, 2);

  const checkup_api::FigureSizes fs{py::make_tuple(8, 6), py::make_tuple(8, 9), py::make_tuple(8, 6)};

  rt::Class c(M, "CheckupAPI");
  checkup_api::define_init(c);
  checkup_api::define_model_diagnose(c, fs);
  checkup_api::define_resilience(M, c, fs);
  checkup_api::define_reliability(M, c, fs);
  checkup_api::define_robustness(M, c, fs);
  checkup_api::define_slice_tests(M, c, fs);
  checkup_api::define_residual(M, c, fs);
  checkup_api::define_accuracy(M, c);
  c.finish();
}
