// Module body of tarvex.dashboard.reason_panel: imports, then ReasonPanel with its methods in source
// order (see reason_panel.hpp).
#include "reason_panel.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

TX_MODULE(reason_panel, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.import_("ipywidgets", "widgets");
  M.from_import("tarvex.dashboard.widgets", {{"TxWidget", nullptr}});
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.from_import("workflow.explain_api", {{"ExplainAPI", nullptr}}, 2);

  rt::Class c(M, "ReasonPanel");

  // The experiment defaults to None, the model to an empty string and the platform to "jupyter";
  // nothing is checked here, so a missing experiment only shows when a view reads it.
  c.def("__init__", {"self", PNone("experiment"), P("model", py::str("")), P("platform", py::str("jupyter"))},
        [M](py::object self, py::object experiment, py::object model, py::object platform) {
          py::setattr(self, "experiment", experiment);
          py::setattr(self, "model", model);
          py::setattr(self, "platform", platform);
          py::setattr(self, "space_style", py::str("space-between"));
          // Only the exact string "colab" counts: there each chart column is 38% wide with an 18%
          // gap, elsewhere 45% with a 1% gap.
          bool colab = rt::eq(platform, py::str("colab"));
          py::setattr(self, "widget_size", py::str(colab ? "38%" : "45%"));
          py::setattr(self, "space_size", py::str(colab ? "18%" : "1%"));
          py::setattr(self, "mute_out", ui::output(M));
          M.g("expand_colab_cell_height")(platform);
        });

  // Each view file adds its methods to c here, before c.finish() completes the class.
  reason_panel::define_local_view(M, c);
  reason_panel::define_global_view(M, c);
  reason_panel::define_tabs_view(M, c);
  reason_panel::define_chooser_view(M, c);

  c.finish();
}
