// The entry points of ModelRivalPanel: the chooser card (rival_panel) and its one-shot twin
// (compare_high_code_panel), both comparing the chosen models in a card's output area.
#include "rival_panel.hpp"

namespace rival_panel {
namespace {

using ui::kSelectModel;

// The chooser's rule: a comparison needs at least two of the three names to differ from "Select Model".
bool too_few(py::object m1, py::object m2, py::object m3) {
  py::str s(kSelectModel);
  if (rt::eq(m1, s) && rt::eq(m2, s)) return true;
  if (rt::eq(m1, s) && rt::eq(m3, s)) return true;
  if (rt::eq(m2, s) && rt::eq(m3, s)) return true;
  return false;
}

// The model whose features the views offer: the first chosen one. An unknown name is refused with
// the registered names.
py::object common_pipeline(const rt::Module& M, py::object self, py::object name) {
  py::object registry = self.attr("experiment").attr("registered_pipeline");
  try {
    return registry[name];
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_KeyError)) throw;
    py::list known;
    for (py::handle k : registry.attr("keys")()) known.append(rt::repr(k));
    rt::raise(M.g("KeyError"), rt::format("Unknown model {!r}: choose among the registered models {}", name,
                                          py::len(known) ? py::str(", ").attr("join")(known) : py::str("(none)")));
  }
}

// The comparison of the Compare button and of compare_high_code_panel, run while the card's area is
// entered. Everything is looked up before anything is stored, and a comparison that fails puts the
// panel back as it was.
void run_comparison(const rt::Module& M, py::object self, py::object m1, py::object m2, py::object m3) {
  py::str s(kSelectModel);
  M.g("clear_output")();
  py::object reg_common_name = !rt::eq(m1, s) ? m1 : m2;
  py::list reg_model_list;
  for (py::object single_model : {m1, m2, m3}) {
    if (!rt::eq(single_model, s)) reg_model_list.append(single_model);
  }
  py::object feature_lis = common_pipeline(M, self, reg_common_name).attr("get_feature_names")();

  ui::SavedAttrs before(self, {"model1", "model2", "model3", "feature_lis", "reg_model_list", "compare_api"});
  py::object tabs;
  try {
    py::setattr(self, "model1", m1);
    py::setattr(self, "model2", m2);
    py::setattr(self, "model3", m3);
    py::setattr(self, "feature_lis", feature_lis);
    py::setattr(self, "reg_model_list", reg_model_list);
    tabs = self.attr("compare_all_panel")();
  } catch (...) {
    before.restore();
    throw;
  }
  M.g("display")(tabs);
}

// The chooser card: three model choosers and the Compare button over the comparison's area.
py::object chooser_view(const rt::Module& M, py::object self) {
  py::object all_out = ui::output(M);
  auto make_drop = [&] {
    py::object names = self.attr("experiment").attr("registered_pipeline").attr("keys")();
    return ui::model_chooser(M, names, {{"style", ui::initial_style()}, {"layout", ui::layout(M, {{"width", "30%"}})}});
  };
  py::object model1_drop = make_drop();
  py::object model2_drop = make_drop();
  py::object model3_drop = make_drop();

  py::object model_compare_all =
      rt::closure(M, "ModelRivalPanel.rival_panel", "model_compare_all", {"b"},
                  [M, self, all_out, model1_drop, model2_drop, model3_drop](py::object /*b*/) {
                    py::object m1 = model1_drop.attr("value");
                    py::object m2 = model2_drop.attr("value");
                    py::object m3 = model3_drop.attr("value");
                    if (too_few(m1, m2, m3)) return;
                    rt::with(all_out, [&](py::object) { run_comparison(M, self, m1, m2, m3); });
                  });
  // The button is never narrower than its caption: in a narrow window it goes under the choosers.
  py::object comp_button =
      ui::action_button(M,
                        {{"description", "Compare"},
                         {"button_style", "danger"},
                         {"layout", ui::layout(M, {{"width", "20%"}, {"min_width", "fit-content"}})}},
                        model_compare_all);

  py::object model_widget =
      ui::box(M, "HBox", rt::list({model1_drop, model2_drop, model3_drop, ui::margin_right(M, "20px"), comp_button}),
              ui::layout(M, {{"align_items", "center"}, {"flex_flow", "row wrap"}}));
  py::object compare_all = ui::W(M, "VBox")(rt::list({model_widget, ui::margin_top(M, "10px"), all_out}));
  compare_all.attr("add_class")("card");
  return compare_all;
}

// The one-shot card: the comparison of the given names in a card of its own; nothing when fewer than
// two are chosen.
py::object one_shot_view(const rt::Module& M, py::object self, py::object model1, py::object model2,
                         py::object model3) {
  py::object all_out = ui::output(M);
  if (too_few(model1, model2, model3)) return py::none();
  rt::with(all_out, [&](py::object) { run_comparison(M, self, model1, model2, model3); });
  py::object card = ui::W(M, "VBox")(rt::list({all_out}));
  card.attr("add_class")("card");
  return card;
}

}  // namespace

void define_chooser_view(const rt::Module& M, rt::Class& c) {
  c.def("rival_panel", {"self"}, [M](py::object self) { return chooser_view(M, self); });
  c.def("compare_high_code_panel",
        {"self", rt::P("model1", py::str(kSelectModel)), rt::P("model2", py::str(kSelectModel)),
         rt::P("model3", py::str(kSelectModel))},
        [M](py::object self, py::object model1, py::object model2, py::object model3) {
          return one_shot_view(M, self, model1, model2, model3);
        });
}

}  // namespace rival_panel
