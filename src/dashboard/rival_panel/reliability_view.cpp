// The reliability view of ModelRivalPanel: the coverage (left) and the bandwidth (right) of the
// models' prediction intervals.
#include <memory>

#include "rival_panel.hpp"

namespace rival_panel {

// The live view: both charts are redrawn from the expected-coverage box. The box shows the expected
// coverage; the front end takes the significance level.
py::object live_reliability_view(const rt::Module& M, py::object self, py::object fe) {
  auto state = std::make_shared<TestState>();

  const std::string outer = "ModelRivalPanel.reliability_panel";
  py::object reliability = rt::closure(M, outer, "reliability", {"alpha"}, [M, fe, state](py::object alpha) {
    test_then_draw(
        M, *state, [&] { fe.attr("reliability")(rt::sub(py::int_(1), alpha)); },
        [&] { fe.attr("reliability_coverage")(); });
  });
  py::object reliability2 = rt::closure(M, outer, "reliability2", {"alpha"}, [M, fe, state](py::object /*alpha*/) {
    draw_from_test(M, *state, [&] { fe.attr("reliability_bandwidth")(); });
  });

  py::object sig_level = ui::W(M, "BoundedFloatText")(**rt::kw({{"value", 0.9},
                                                                {"min", 0},
                                                                {"max", 1},
                                                                {"step", 0.01},
                                                                {"disabled", false},
                                                                {"style", ui::initial_style()},
                                                                {"layout", ui::layout(M, {{"width", "40%"}})}}));
  // The caption keeps its one line beside the box: the row is never narrower than the two need.
  py::object caption = ui::html(M, "Expected Coverage (1-alpha):");
  caption.attr("layout").attr("flex") = "0 0 auto";
  py::object controls =
      ui::box(M, "HBox", rt::list({caption, sig_level}), ui::layout(M, {{"width", "40%"}, {"min_width", "300px"}}));
  py::object left = ui::interactive_output(M, reliability, {{"alpha", sig_level}});
  py::object right = ui::interactive_output(M, reliability2, {{"alpha", sig_level}});
  return charts_view(M, self, controls, left, right, FixImg::View);
}

namespace {

// The one-shot view: the charts of the given significance level, drawn once through a new front end.
py::object static_reliability_view(const rt::Module& M, py::object self, py::object alpha) {
  auto [left, right] = one_shot_charts(
      M, self, [&](py::object fe) { fe.attr("reliability")(alpha); },
      [](py::object fe) { fe.attr("reliability_coverage")(); },
      [](py::object fe) { fe.attr("reliability_bandwidth")(); });
  return charts_view(M, self, py::object(), left, right, FixImg::View);
}

}  // namespace

void define_reliability_view(const rt::Module& M, rt::Class& c) {
  c.def("reliability_panel", {"self"},
        [M](py::object self) { return live_reliability_view(M, self, own_front_end(M, self)); });
  c.def("reliability_static_panel", {"self", "alpha"},
        [M](py::object self, py::object alpha) { return static_reliability_view(M, self, alpha); });
}

}  // namespace rival_panel
