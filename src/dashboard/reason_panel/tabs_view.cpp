// explain_all_panel: both views of the panel's model, built behind a progress display, and a switch
// between them.
#include "reason_panel.hpp"

namespace reason_panel {
namespace {

const char* const kGlobalTab = "Global-Explainability";
const char* const kLocalTab = "Local-Explainability";

// The views are built through a new front end that the panel holds while they are built. If either
// fails, the panel gets its earlier front end back (nothing of a failed build stays behind) and the
// progress display is cleared; it is cleared as well once both views stand.
std::pair<py::object, py::object> build_views(const rt::Module& M, py::object self) {
  ui::Progress progress(M, py::int_(3), "Calculating post-hoc statistics:", "10px");
  progress.caption(py::str("<p>Calculating global explainability...</p>"));
  ui::SavedAttrs earlier_api(self, {"explain_api"});
  py::object global_all, local_all;
  try {
    py::setattr(self, "explain_api", new_front_end(M, self));
    global_all = self.attr("global_panel")();
    global_all.attr("add_class")("fix-img");
    progress.bar().attr("value") = py::int_(1);

    progress.caption(py::str("<p>Calculating local explainability...</p>"));
    local_all = self.attr("local_panel")();
    progress.bar().attr("value") = py::int_(2);
    local_all.attr("add_class")("fix-img");
  } catch (...) {
    ui::undo_quietly([&] { earlier_api.restore(); });
    ui::undo_quietly([&] { progress.clear(); });
    throw;
  }
  progress.clear();
  return {global_all, local_all};
}

py::object tabs_view(const rt::Module& M, py::object self) {
  auto [global_all, local_all] = build_views(M, self);
  py::object toggle_buttons = ui::W(M, "ToggleButtons")(**rt::kw({{"options", rt::list({kGlobalTab, kLocalTab})},
                                                                  {"description", ""},
                                                                  {"disabled", false},
                                                                  {"button_style", ""}}));

  // The switch only chooses which of the two prebuilt views is shown; any other value shows none.
  py::object show_tab = rt::closure(M, "ReasonPanel.explain_all_panel", "show_tab", {"toggle"},
                                    [M, global_all = global_all, local_all = local_all](py::object toggle) {
                                      if (rt::eq(toggle, py::str(kGlobalTab))) {
                                        M.g("display")(global_all);
                                      } else if (rt::eq(toggle, py::str(kLocalTab))) {
                                        M.g("display")(local_all);
                                      }
                                    });
  py::object inter_out = ui::interactive_output(M, show_tab, {{"toggle", toggle_buttons}});
  return ui::W(M, "VBox")(rt::list({toggle_buttons, ui::margin_top(M, "10px"), inter_out}));
}

}  // namespace

void define_tabs_view(const rt::Module& M, rt::Class& c) {
  c.def("explain_all_panel", {"self"}, [M](py::object self) { return tabs_view(M, self); });
}

}  // namespace reason_panel
