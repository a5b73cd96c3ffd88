// Layout pieces shared by the views of ModelRivalPanel.
#include "rival_panel.hpp"

namespace rival_panel {

using ui::box;
using ui::layout;

// Each chart is put in a Box as wide as the panel's `widget_size`. A 30px right margin separates
// the two charts, and a spacer as wide as `space_size` closes the row. With space-between, the
// free width goes into the gaps between these four items rather than at the ends.
py::object result_row(const rt::Module& M, py::object self, py::object left, py::object right) {
  auto chart_box = [&](py::object chart) {
    return box(M, "Box", rt::list({chart}), layout(M, {{"width", self.attr("widget_size")}}));
  };
  py::object space_layout = ui::spacer(M, layout(M, {{"width", self.attr("space_size")}}));
  return box(M, "HBox", rt::list({chart_box(left), ui::margin_right(M, "30px"), chart_box(right), space_layout}),
             layout(M, {{"justify_content", "space-between"}}));
}

// `fix_img` decides where the "fix-img" class goes: on the row of charts (Row), on the whole view
// (View), or on neither for any other value.
py::object charts_view(const rt::Module& M, py::object self, py::object controls, py::object left, py::object right,
                       FixImg fix_img) {
  py::object row = result_row(M, self, left, right);
  if (fix_img == FixImg::Row) row.attr("add_class")("fix-img");
  // This tests whether `controls` holds a non-null handle, not whether it is Python-truthy. With
  // controls, the view stacks them, a 10px gap and the row; without, it holds the row alone.
  py::list kids = controls ? rt::list({controls, ui::margin_top(M, "10px"), row}) : rt::list({row});
  py::object view = box(M, "VBox", kids, layout(M, {{"width", "100%"}}));
  if (fix_img == FixImg::View) view.attr("add_class")("fix-img");
  return view;
}

// Gives the nine ratios 0.1 to 0.9. numpy rounds each i*0.1 to two places, so i=3 gives 0.3 and
// not the float product's 0.30000000000000004.
py::list ratio_list(const rt::Module& M) {
  py::object np = M.g("np");
  py::list l;
  for (int i = 1; i < 10; ++i) l.append(np.attr("round")(i * 0.1, 2));
  return l;
}

// Both forms set the width. `styled` only adds the style from ui::initial_style().
py::object control_dropdown(const rt::Module& M, py::object options, py::object value, bool styled, const char* width) {
  py::object lay = layout(M, {{"width", width}});
  if (styled) return ui::dropdown(M, options, value, {{"style", ui::initial_style()}, {"layout", lay}});
  return ui::dropdown(M, options, value, {{"layout", lay}});
}

// `kids` must not be empty: its first widget is taken as the caption. The flex "0 0 auto" keeps
// the caption at its own width while the others take the rest of the row.
py::object labelled(const rt::Module& M, py::list kids) {
  py::object caption = kids[py::int_(0)];
  caption.attr("layout").attr("flex") = "0 0 auto";
  return box(M, "HBox", kids, layout(M, {{"align_items", "center"}}));
}

// "row wrap" moves controls onto a further line when the row is too narrow for all of them.
py::object controls_row(const rt::Module& M, py::list kids) {
  return box(M, "HBox", kids, layout(M, {{"flex_flow", "row wrap"}, {"align_items", "center"}}));
}

}  // namespace rival_panel
