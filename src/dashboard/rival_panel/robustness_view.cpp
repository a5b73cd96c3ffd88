// The robustness view of ModelRivalPanel: the models' performance under growing noise on the
// perturbed features (left) and on the worst samples (right).
#include <memory>

#include "rival_panel.hpp"

namespace rival_panel {
namespace {

const char* const kAllFeatures = "All Features";

}  // namespace

// The live view: both charts are redrawn from the feature, noise-step and ratio controls.
py::object live_robustness_view(const rt::Module& M, py::object self, py::object fe) {
  auto state = std::make_shared<TestState>();

  py::list feature_options = rt::list({kAllFeatures});
  for (py::handle f : self.attr("numer_feature_lis")) feature_options.append(f);
  // Wide enough for "All Features" and for most feature names; a longer name is cut short.
  py::object robust_feature = control_dropdown(M, feature_options, py::str(kAllFeatures), true, "160px");
  py::object robust_step = ui::W(M, "BoundedFloatText")(**rt::kw({{"value", 0.01},
                                                                  {"min", 0},
                                                                  {"max", 100},
                                                                  {"step", 0.01},
                                                                  {"disabled", false},
                                                                  {"style", ui::initial_style()},
                                                                  {"layout", ui::layout(M, {{"width", "90px"}})}}));
  py::list ratios = ratio_list(M);
  py::object std_ = control_dropdown(M, ratios, ratios[0], true, "70px");

  const std::string outer = "ModelRivalPanel.robustness_panel";
  py::object show_robust = rt::closure(
      M, outer, "show_robust", {"feature", "alpha_step"}, [M, fe, state](py::object feature, py::object alpha_step) {
        // One feature is perturbed as a one-element list; "All Features" goes through as it is.
        if (!rt::eq(feature, py::str(kAllFeatures))) feature = rt::list({feature});
        test_then_draw(
            M, *state, [&] { fe.attr("robustness")(feature, alpha_step); }, [&] { fe.attr("robustness_perf")(); });
      });
  py::object show_rob_resilience =
      rt::closure(M, outer, "show_rob_resilience", {"feature", "alpha_step", "std_"},
                  [M, fe, state](py::object /*feature*/, py::object /*alpha_step*/, py::object std_) {
                    draw_from_test(M, *state, [&] { fe.attr("robustness_perf_worst")(std_); });
                  });

  py::object left = ui::interactive_output(M, show_robust, {{"feature", robust_feature}, {"alpha_step", robust_step}});
  py::object right = ui::interactive_output(M, show_rob_resilience,
                                            {{"feature", robust_feature}, {"alpha_step", robust_step}, {"std_", std_}});
  py::object controls = controls_row(
      M, rt::list({labelled(M, rt::list({ui::html(M, "Perturb:"), robust_feature})), ui::margin_right(M, "10px"),
                   labelled(M, rt::list({ui::html(M, "Noise Step:"), robust_step})), ui::margin_right(M, "10px"),
                   labelled(M, rt::list({ui::html(M, "Worst Sample Ratio:"), std_}))}));
  return charts_view(M, self, controls, left, right, FixImg::Row);
}

namespace {

// The features a one-shot view perturbs: "All Features" as it is; one name (a string, or any value
// that holds no names) as a one-element list, as the live view passes it; any other iterable (a list,
// a tuple, a set, a pandas Index, an array) as the list of the names it holds.
py::object perturbed_features(py::object feature) {
  if (PyUnicode_Check(feature.ptr())) {
    return rt::eq(feature, py::str(kAllFeatures)) ? feature : rt::list({feature});
  }
  if (py::isinstance<py::iterable>(feature)) return py::list(feature);
  return rt::list({feature});
}

// The one-shot view: the charts of the given settings, drawn once through a new front end.
py::object static_robustness_view(const rt::Module& M, py::object self, py::object feature, py::object alpha_step,
                                  py::object std_) {
  feature = perturbed_features(feature);
  auto [left, right] = one_shot_charts(
      M, self, [&](py::object fe) { fe.attr("robustness")(feature, alpha_step); },
      [](py::object fe) { fe.attr("robustness_perf")(); },
      [&](py::object fe) { fe.attr("robustness_perf_worst")(std_); });
  return charts_view(M, self, py::object(), left, right, FixImg::Row);
}

}  // namespace

void define_robustness_view(const rt::Module& M, rt::Class& c) {
  c.def("robustness_panel", {"self"},
        [M](py::object self) { return live_robustness_view(M, self, own_front_end(M, self)); });
  c.def("robustness_static_panel", {"self", "feature", "alpha_step", "std_"},
        [M](py::object self, py::object feature, py::object alpha_step, py::object std_) {
          return static_robustness_view(M, self, feature, alpha_step, std_);
        });
}

}  // namespace rival_panel
