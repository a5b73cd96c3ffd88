// Module body of tarvex.dashboard.rival_panel: imports, then ModelRivalPanel with its methods in
// source order (see rival_panel.hpp).
#include "rival_panel.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

TX_MODULE(rival_panel, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.import_("ipywidgets", "widgets");
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.from_import("widgets", {{"TxWidget", nullptr}}, 1);
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.import_("numpy", "np");
  M.from_import("workflow.compare_api", {{"CompareAPI", nullptr}}, 2);

  rt::Class c(M, "ModelRivalPanel");

  // experiment defaults to None, each model name to an empty string and platform to "jupyter"; the
  // three names are stored unchecked.
  c.def("__init__",
        {"self", PNone("experiment"), P("model1", py::str("")), P("model2", py::str("")), P("model3", py::str("")),
         P("platform", py::str("jupyter"))},
        [M](py::object self, py::object experiment, py::object model1, py::object model2, py::object model3,
            py::object platform) {
          py::setattr(self, "experiment", experiment);
          // The numeric features the robustness view may perturb: those the data set has not set aside.
          py::list numer_feature_lis;
          for (py::handle f_name : self.attr("experiment").attr("data").attr("nfeature_names")) {
            // inactive_feature is looked up afresh for each name, so each test sees the data set's
            // current value.
            py::object inactive = self.attr("experiment").attr("data").attr("inactive_feature");
            int found = PySequence_Contains(inactive.ptr(), f_name.ptr());  // f_name in inactive_feature
            // PySequence_Contains returns -1 when the membership test raises; rethrowing passes
            // that Python error on to the caller of __init__.
            if (found < 0) throw py::error_already_set();
            if (!found) numer_feature_lis.append(f_name);
          }
          py::setattr(self, "numer_feature_lis", numer_feature_lis);
          py::setattr(self, "platform", platform);
          py::setattr(self, "space_style", py::str("space-between"));
          py::setattr(self, "model1", model1);
          py::setattr(self, "model2", model2);
          py::setattr(self, "model3", model3);
          // Only the exact string "colab" selects the narrow layout: there charts are 36% wide
          // with an 18% spacer, elsewhere 45% with a 1% spacer.
          const bool colab = rt::eq(platform, py::str("colab"));
          py::setattr(self, "widget_size", py::str(colab ? "36%" : "45%"));
          py::setattr(self, "space_size", py::str(colab ? "18%" : "1%"));
          py::setattr(self, "vi_label",
                      py::str(colab ? "<h4>Variable Importance:</h4>" : "<h4>Variable Importance:        </h4>"));
          // Called last, after every attribute is set, so a failure here still leaves a fully
          // initialised panel object.
          M.g("expand_colab_cell_height")(platform);
        });

  // Each call adds its view's methods to the same class in source order; they all read the
  // attributes __init__ sets.
  rival_panel::define_accuracy_view(M, c);
  rival_panel::define_robustness_view(M, c);
  rival_panel::define_reliability_view(M, c);
  rival_panel::define_resilience_view(M, c);
  rival_panel::define_tabs_view(M, c);
  rival_panel::define_chooser_view(M, c);

  // Runs once every method has been defined.
  c.finish();
}
