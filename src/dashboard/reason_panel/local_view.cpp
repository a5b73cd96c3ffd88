// The local view of ReasonPanel: a sample-index box over the LIME and SHAP charts of that sample.
#include "reason_panel.hpp"

namespace reason_panel {
namespace {

using ui::box;
using ui::layout;

const char* const kShapTitle = "<h4 style=\"margin-bottom: 0px\">SHAP:</h4>";
const char* const kLimeTitle = "<h4 style=\"margin-bottom: 0px\">LIME:</h4>";

// The view shared by the live and the one-shot panel: the LIME and SHAP areas side by side, below
// the widgets of `head`.
py::object local_view(const rt::Module& M, py::object self, py::object lime_area, py::object shap_area, py::list head) {
  py::object shap_all = box(M, "VBox", rt::list({ui::html(M, kShapTitle), ui::margin_top(M, "10px"), shap_area}),
                            width_of(M, self, "widget_size"));
  py::object lime_all = box(M, "VBox", rt::list({ui::html(M, kLimeTitle), ui::margin_top(M, "10px"), lime_area}),
                            layout(M, {{"width", "100%"}}));
  py::object space_layout = ui::spacer(M, width_of(M, self, "space_size"));
  py::object lime_holder = box(M, "Box", rt::list({lime_all}), width_of(M, self, "widget_size"));
  py::object graphs = box(M, "HBox", rt::list({lime_holder, ui::margin_right(M, "30px"), shap_all, space_layout}),
                          layout(M, {{"justify_content", "space-between"}}));
  head.append(graphs);
  return box(M, "VBox", head, layout(M, {{"justify_content", "space-between"}}));
}

// The live view: both charts are redrawn from the index box, through the front end the panel holds
// now, whatever the panel holds later.
py::object live_local_view(const rt::Module& M, py::object self) {
  // The box offers the rows of the data, counted from 0: its highest value is the last row.
  py::object n_samples = self.attr("experiment").attr("data").attr("x").attr("shape")[py::int_(0)];
  py::object ex_index = ui::W(M, "BoundedIntText")(**rt::kw({{"value", 0},
                                                             {"min", 0},
                                                             {"max", rt::sub(n_samples, py::int_(1))},
                                                             {"disabled", false},
                                                             {"style", ui::initial_style()},
                                                             {"layout", layout(M, {{"width", "50%"}})}}));

  py::object api = self.attr("explain_api");
  const std::string outer = "ReasonPanel.local_panel";
  py::object shap_explain =
      rt::closure(M, outer, "shap_explain", {"idx"}, [api](py::object idx) { api.attr("local_shap")(idx); });
  py::object lime_explain =
      rt::closure(M, outer, "lime_explain", {"idx"}, [api](py::object idx) { api.attr("lime")(idx); });

  py::object index_row =
      box(M, "HBox", rt::list({ui::html(M, "<p>Sample Index:</p>"), ui::margin_right(M, "5px"), ex_index}),
          layout(M, {{"width", "50%"}, {"align_items", "center"}}));
  py::object shap_area = ui::interactive_output(M, shap_explain, {{"idx", ex_index}});
  py::object lime_area = ui::interactive_output(M, lime_explain, {{"idx", ex_index}});
  return local_view(M, self, lime_area, shap_area, rt::list({index_row, ui::margin_top(M, "10px")}));
}

// The one-shot view: the charts of one given sample, drawn once through a new front end.
py::object static_local_view(const rt::Module& M, py::object self, py::object idx) {
  py::object api = new_front_end(M, self);
  py::setattr(self, "explain_api", api);
  py::object shap_area = ui::output(M);
  rt::with(shap_area, [&](py::object) { api.attr("local_shap")(idx); });
  py::object lime_area = ui::output(M);
  rt::with(lime_area, [&](py::object) { api.attr("lime")(idx); });
  return local_view(M, self, lime_area, shap_area, py::list());
}

}  // namespace

void define_local_view(const rt::Module& M, rt::Class& c) {
  c.def("local_panel", {"self"}, [M](py::object self) { return live_local_view(M, self); });
  c.def("local_static_panel", {"self", "idx"},
        [M](py::object self, py::object idx) { return static_local_view(M, self, idx); });
}

}  // namespace reason_panel
