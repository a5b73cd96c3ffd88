// tarvex.dashboard.reason_panel: the explanation dashboard, ReasonPanel.
//
// ReasonPanel shows the global view (variable importance, partial dependence and accumulated local
// effects of one feature and of a pair) and the local view (SHAP and LIME of one sample) of one
// registered model. Every chart is drawn by an ExplainAPI. A view takes the panel's `explain_api` once,
// when it is built, and its callbacks keep that front end: a later rendering or one-shot panel for
// another model replaces the panel's attribute, never what an earlier view draws.
//
// Errors raised while a control is handled go to the Output area the control's function is bound to
// (a notebook shows the traceback there). A failed model choice or build leaves the panel's `model`,
// `feature_lis` and `explain_api` as they were and clears the progress display.
//
// The class is assembled in reason_panel_module.cpp; each view is defined in a file of its own.
#pragma once

#include "rt.hpp"
#include "ui.hpp"

namespace reason_panel {
namespace py = pybind11;

// local_panel and local_static_panel (local_view.cpp).
void define_local_view(const rt::Module& M, rt::Class& c);
// global_panel and global_static_panel (global_view.cpp).
void define_global_view(const rt::Module& M, rt::Class& c);
// explain_all_panel: both views behind a progress display, and a switch (tabs_view.cpp).
void define_tabs_view(const rt::Module& M, rt::Class& c);
// reason_panel: the model chooser (chooser_view.cpp).
void define_chooser_view(const rt::Module& M, rt::Class& c);

// A layout as wide as one of the panel's sizes ("widget_size" or "space_size").
inline py::object width_of(const rt::Module& M, py::object self, const char* size) {
  return ui::layout(M, {{"width", self.attr(size)}});
}

// A new front end for the panel's experiment and model.
inline py::object new_front_end(const rt::Module& M, py::object self) {
  return M.g("ExplainAPI")(py::arg("experiment") = self.attr("experiment"), py::arg("model") = self.attr("model"));
}

}  // namespace reason_panel
