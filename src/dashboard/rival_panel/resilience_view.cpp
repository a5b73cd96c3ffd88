// The resilience view of ModelRivalPanel: the models' performance on the worst samples (left) and the
// distribution shift of the features between the worst samples and the rest (right).
#include <memory>

#include "rival_panel.hpp"

namespace rival_panel {

// The live view: both charts are redrawn from the immutable-feature and ratio dropdowns.
py::object live_resilience_view(const rt::Module& M, py::object self, py::object fe) {
  auto state = std::make_shared<TestState>();

  py::object feature_options = rt::add(rt::list({"None"}), self.attr("feature_lis"));  // list concatenation
  // Wide enough for most feature names; a longer name is cut short.
  py::object resilience_feature = control_dropdown(M, feature_options, py::str("None"), true, "160px");
  py::object alpha_widgets = control_dropdown(M, ratio_list(M), py::float_(0.1), false, "70px");

  const std::string outer = "ModelRivalPanel.resilience_panel";
  py::object show_resilience =
      rt::closure(M, outer, "show_resilience", {"sample_feature"}, [M, fe, state](py::object sample_feature) {
        test_then_draw(
            M, *state, [&] { fe.attr("resilience")(sample_feature); }, [&] { fe.attr("resilience_perf")(); });
      });
  py::object resilience_psi = rt::closure(M, outer, "resilience_psi", {"sample_feature", "alpha"},
                                          [M, fe, state](py::object /*sample_feature*/, py::object alpha) {
                                            draw_from_test(M, *state, [&] { fe.attr("resilience_psi")(alpha); });
                                          });

  py::object left = ui::interactive_output(M, show_resilience, {{"sample_feature", resilience_feature}});
  py::object right =
      ui::interactive_output(M, resilience_psi, {{"sample_feature", resilience_feature}, {"alpha", alpha_widgets}});
  py::object controls = controls_row(
      M,
      rt::list(
          {labelled(M, rt::list({ui::html(M, "Immutable Feature:"), ui::margin_right(M, "5px"), resilience_feature})),
           ui::margin_right(M, "5px"),
           labelled(M, rt::list({ui::html(M, "Worst Sample Ratio:"), ui::margin_right(M, "10px"), alpha_widgets}))}));
  return charts_view(M, self, controls, left, right, FixImg::Row);
}

namespace {

// The one-shot view: the charts of the given settings, drawn once through a new front end.
py::object static_resilience_view(const rt::Module& M, py::object self, py::object sample_feature, py::object alpha) {
  auto [left, right] = one_shot_charts(
      M, self, [&](py::object fe) { fe.attr("resilience")(sample_feature); },
      [](py::object fe) { fe.attr("resilience_perf")(); }, [&](py::object fe) { fe.attr("resilience_psi")(alpha); });
  return charts_view(M, self, py::object(), left, right, FixImg::Row);
}

}  // namespace

void define_resilience_view(const rt::Module& M, rt::Class& c) {
  c.def("resilience_panel", {"self"},
        [M](py::object self) { return live_resilience_view(M, self, own_front_end(M, self)); });
  c.def("resilience_static_panel", {"self", "sample_feature", "alpha"},
        [M](py::object self, py::object sample_feature, py::object alpha) {
          return static_resilience_view(M, self, sample_feature, alpha);
        });
}

}  // namespace rival_panel
