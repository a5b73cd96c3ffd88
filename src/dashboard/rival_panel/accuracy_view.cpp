// The accuracy view of ModelRivalPanel: the two metric charts of the compared models.
#include "rival_panel.hpp"

namespace rival_panel {
namespace {

// The view over the front end `fe`, used by the live and the one-shot panel; `store` stores fe as the
// panel's compare_api once its accuracy() has succeeded (the one-shot view).
py::object accuracy_charts(const rt::Module& M, py::object self, py::object fe, bool store) {
  py::object acc_out = ui::output(M);
  py::object acc_out2 = ui::output(M);
  fe.attr("accuracy")();
  if (store) py::setattr(self, "compare_api", fe);
  rt::with(acc_out, [&](py::object) { fe.attr("accuracy_plot")(fe.attr("accuracy_obj").attr("metric1")); });
  rt::with(acc_out2, [&](py::object) { fe.attr("accuracy_plot")(fe.attr("accuracy_obj").attr("metric2")); });
  py::object row = result_row(M, self, acc_out, acc_out2);
  py::object accuracy_all =
      ui::box(M, "VBox", rt::list({ui::margin_top(M, "5px"), row}), ui::layout(M, {{"width", "100%"}}));
  accuracy_all.attr("add_class")("fix-img");
  return accuracy_all;
}

}  // namespace

py::object accuracy_view(const rt::Module& M, py::object self, py::object fe) {
  return accuracy_charts(M, self, fe, false);
}

void define_accuracy_view(const rt::Module& M, rt::Class& c) {
  c.def("accuracy_panel", {"self"}, [M](py::object self) { return accuracy_view(M, self, self.attr("compare_api")); });
  c.def("accuracy_static_panel", {"self"},
        [M](py::object self) { return accuracy_charts(M, self, new_front_end(M, self), true); });
}

}  // namespace rival_panel
