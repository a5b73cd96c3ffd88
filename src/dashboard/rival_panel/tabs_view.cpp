// compare_all_panel: the four views of a comparison, built behind a progress display, and a switch
// between them.
#include "rival_panel.hpp"

namespace rival_panel {
namespace {

// The live view of a tab, drawn with the comparison's front end `fe`: the four tabs are one view of
// each kind, so each test's results on it are those of the one view that runs it.
py::object build_tab(const rt::Module& M, py::object self, py::object fe, py::object panel_name) {
  if (rt::eq(panel_name, py::str("Robustness"))) return live_robustness_view(M, self, fe);
  if (rt::eq(panel_name, py::str("Accuracy"))) return accuracy_view(M, self, fe);
  if (rt::eq(panel_name, py::str("Resilience"))) return live_resilience_view(M, self, fe);
  if (rt::eq(panel_name, py::str("Reliability"))) return live_reliability_view(M, self, fe);
  return py::none();
}

// The views of the tabs, built through a new front end that the panel keeps when all of them stand.
// A failure clears the progress display and leaves the panel's earlier front end in place.
py::dict build_views(const rt::Module& M, py::object self, py::object fe, py::list tabs, const ui::Progress& progress) {
  const std::string outer = "ModelRivalPanel.compare_all_panel";
  py::object select_diagnose_panel =
      rt::closure(M, outer, "select_diagnose_panel", {"panel_name"},
                  [M, self, fe](py::object panel_name) { return build_tab(M, self, fe, panel_name); });
  py::dict diagnose_dict;
  for (py::handle name : tabs) {
    progress.caption(rt::format("<p>Calculating {}..</p>", name));
    diagnose_dict[name] = select_diagnose_panel(name);
    progress.bar().attr("value") = rt::add(progress.bar().attr("value"), py::int_(1));
  }
  return diagnose_dict;
}

py::object tabs_view(const rt::Module& M, py::object self) {
  py::list tabs = rt::list({"Accuracy", "Reliability", "Robustness", "Resilience"});
  ui::Progress progress(M, py::int_(py::len(tabs)), "Computing comparative statistics:", "5px");
  ui::SavedAttrs before(self, {"compare_api"});
  py::object toggle_buttons, inter_out;
  try {
    py::object experiment = self.attr("experiment");
    py::object reg_model_list = self.attr("reg_model_list");
    py::object fe = M.g("CompareAPI")(py::arg("experiment") = experiment, py::arg("model") = reg_model_list);
    py::setattr(self, "compare_api", fe);
    py::dict diagnose_dict = build_views(M, self, fe, tabs, progress);

    py::object show_tab = rt::closure(M, "ModelRivalPanel.compare_all_panel", "show_tab", {"toggle"},
                                      [M, diagnose_dict](py::object toggle) {
                                        py::object show_int = ui::W(M, "Box")(rt::list({diagnose_dict[toggle]}));
                                        show_int.attr("add_class")("inner-padding");
                                        M.g("display")(show_int);
                                      });
    toggle_buttons = ui::W(M, "ToggleButtons")(
        **rt::kw({{"options", tabs}, {"description", ""}, {"disabled", false}, {"button_style", ""}}));
    inter_out = ui::interactive_output(M, show_tab, {{"toggle", toggle_buttons}});
  } catch (...) {
    // the error that stopped the comparison is the one to show
    ui::undo_quietly([&] { progress.clear(); });
    ui::undo_quietly([&] { before.restore(); });
    throw;
  }
  progress.clear();
  return ui::W(M, "VBox")(rt::list({toggle_buttons, inter_out}));
}

}  // namespace

void define_tabs_view(const rt::Module& M, rt::Class& c) {
  c.def("compare_all_panel", {"self"}, [M](py::object self) { return tabs_view(M, self); });
}

}  // namespace rival_panel
