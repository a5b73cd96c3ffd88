// reason_panel, the user's entry: a model chooser over the area where the chosen model's
// explanations show.
#include <exception>

#include "reason_panel.hpp"

namespace reason_panel {
namespace {

// What choosing `model` does: prepare the model's explanations, then build and show both views.
void explain_model(const rt::Module& M, py::object self, py::object model) {
  py::object pipeline = self.attr("experiment").attr("registered_pipeline")[model];
  py::object feature_lis = pipeline.attr("get_feature_names")();

  // What the preparation prints or shows stays in the muted area; an error of it must not: it leaves
  // the function, which runs inside the chooser's area, so it shows there.
  ui::run_captured(self.attr("mute_out"), [&] { self.attr("experiment").attr("get_local_explain")(model); });

  // The views are built for the panel's model; a failed build puts the earlier choice back.
  ui::SavedAttrs earlier(self, {"model", "feature_lis"});
  py::setattr(self, "model", model);
  py::setattr(self, "feature_lis", feature_lis);
  py::object explain_all;
  try {
    explain_all = self.attr("explain_all_panel")();
  } catch (...) {
    ui::undo_quietly([&] { earlier.restore(); });
    throw;
  }
  M.g("display")(explain_all);
}

py::object chooser_view(const rt::Module& M, py::object self) {
  py::object model_explain_all =
      rt::closure(M, "ReasonPanel.reason_panel", "model_explain_all", {"model"}, [M, self](py::object model) {
        if (rt::eq(model, py::str(ui::kSelectModel))) return;
        explain_model(M, self, model);
      });
  py::object names = self.attr("experiment").attr("registered_pipeline").attr("keys")();
  // A fifth of the card, but never too narrow for the start of a model's name.
  py::object model_select = ui::model_chooser(
      M, names,
      {{"style", ui::initial_style()}, {"layout", ui::layout(M, {{"width", "20%"}, {"min_width", "150px"}})}});
  py::object model_explain_show = ui::interactive_output(M, model_explain_all, {{"model", model_select}});
  py::object container = ui::W(M, "VBox")(rt::list({model_select, model_explain_show}));
  container.attr("add_class")("card-with-tab");
  return container;
}

}  // namespace

void define_chooser_view(const rt::Module& M, rt::Class& c) {
  c.def("reason_panel", {"self"}, [M](py::object self) { return chooser_view(M, self); });
}

}  // namespace reason_panel
