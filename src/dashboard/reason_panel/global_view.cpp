// The global view of ReasonPanel: the importance chart, then the partial dependence and ALE charts of
// one feature and of a pair.
#include "reason_panel.hpp"

namespace reason_panel {
namespace {

using ui::box;
using ui::layout;

// seq[::-1]
py::object reversed(py::handle seq) {
  py::int_ step(-1);
  PyObject* s = PySlice_New(Py_None, Py_None, step.ptr());
  if (!s) throw py::error_already_set();
  py::object sl = py::reinterpret_steal<py::object>(s);
  return py::reinterpret_borrow<py::object>(seq)[sl];
}

// The importance chart's row: the chart, a spacer as wide as a chart and the trailing spacer.
py::object importance_row(const rt::Module& M, py::object self, py::object importance_area, py::object space_layout) {
  py::object vi_box = box(M, "Box", rt::list({importance_area}), width_of(M, self, "widget_size"));
  py::object space_vi = ui::spacer(M, width_of(M, self, "widget_size"));
  return box(M, "HBox", rt::list({vi_box, space_vi, space_layout}),
             layout(M, {{"justify_content", self.attr("space_style")}}));
}

// One block of effect charts: a heading over the dependence (left) and ALE (right) charts.
py::object effect_block(const rt::Module& M, const char* title, py::object left, py::object right,
                        py::object space_layout, py::object row_layout) {
  py::object name_box =
      ui::W(M, "VBox")(rt::list({ui::html(M, title), ui::spacer(M, layout(M, {{"height", "15px"}}))}));
  py::object row = box(M, "HBox", rt::list({left, ui::margin_right(M, "30px"), right, space_layout}), row_layout);
  return box(M, "VBox", rt::list({name_box, row}), layout(M, {{"height", "30%"}}));
}

const char* const kUnivariate = "<h4>Univariate:</h4>";
const char* const kBivariate = "<h4>Bivariate:</h4>";

// The view shared by the live and the one-shot panel: importance, then the one-feature block and,
// when there is one, the pair block, divided by rules.
py::object global_view(const rt::Module& M, py::object importance, py::object uni_block, py::object bi_block) {
  py::list children = rt::list({importance, ui::divider(M), uni_block});
  if (bi_block) {
    children.append(ui::divider(M));
    children.append(bi_block);
  }
  py::object global_all = box(M, "VBox", children, layout(M, {{"justify_content", "space-between"}}));
  global_all.attr("add_class")("fix-img");
  return global_all;
}

// A feature chooser over the ranking. It shrinks with its row rather than make the row scroll: a long
// name is then cut short, and the chooser's list shows it whole.
py::object feature_dropdown(const rt::Module& M, py::object options, py::object value, const char* description,
                            py::object lay) {
  return ui::dropdown(M, options, value,
                      {{"description", description}, {"style", ui::initial_style()}, {"layout", lay}});
}

// The pair's choosers share their row, each at least 150px wide; in a narrower column the second one
// goes under the first.
py::object pair_layout(const rt::Module& M) { return layout(M, {{"flex", "1 1 150px"}, {"min_width", "0"}}); }

// The live view: the importance chart, drawn once, and the effect charts, redrawn from the feature
// choosers through the front end the panel holds now. A model with a single feature has no pair:
// its view ends with the one-feature block.
py::object live_global_view(const rt::Module& M, py::object self) {
  py::object api = self.attr("explain_api");

  py::object space_layout = ui::spacer(M, width_of(M, self, "space_size"));
  py::object importance_area = ui::output(M);
  rt::with(importance_area, [&](py::object) { api.attr("fi")(); });
  py::object importance = box(M, "VBox", rt::list({importance_row(M, self, importance_area, space_layout)}),
                              layout(M, {{"height", "30%"}}));

  // The choosers offer the ranking from the most important feature down.
  py::object feature_lis = reversed(api.attr("pfi_rank"));
  if (py::len(feature_lis) == 0) {
    rt::raise_value_error("The global view needs at least one ranked feature, but the ranking is empty");
  }
  const bool has_pair = py::len(feature_lis) >= 2;
  py::object first = feature_lis[py::int_(0)];
  py::object uni_feature_0 = feature_dropdown(M, feature_lis, first, "Feature 1:", layout(M, {{"min_width", "0"}}));
  py::object bi_feature_0, bi_feature_1;
  if (has_pair) {
    bi_feature_0 = feature_dropdown(M, feature_lis, first, "Feature 1:", pair_layout(M));
    bi_feature_1 = feature_dropdown(M, feature_lis, feature_lis[py::int_(1)], "Feature 2:", pair_layout(M));
  }

  const std::string outer = "ReasonPanel.global_panel";
  py::object explain_depplot =
      rt::closure(M, outer, "explain_depplot", {"feature0", rt::PNone("feature1")},
                  [api](py::object feature0, py::object feature1) { api.attr("depplot")(feature0, feature1); });
  py::object explain_ale =
      rt::closure(M, outer, "explain_ale", {"feature0", rt::PNone("feature1")},
                  [api](py::object feature0, py::object feature1) { api.attr("ale")(feature0, feature1); });

  // A chart column: its choosers (or an empty row as high) over the chart they redraw.
  auto column = [&](py::object up, py::object chart_area) {
    return box(M, "VBox", rt::list({up, ui::margin_top(M, "10px"), chart_area}), width_of(M, self, "widget_size"));
  };
  auto ale_up = [&] { return box(M, "HBox", py::list(), layout(M, {{"height", "30px"}})); };
  auto row_layout = [&] { return layout(M, {{"justify_content", self.attr("space_style")}}); };

  py::object depplot_uni = column(ui::W(M, "HBox")(rt::list({uni_feature_0})),
                                  ui::interactive_output(M, explain_depplot, {{"feature0", uni_feature_0}}));
  py::object ale_uni = column(ale_up(), ui::interactive_output(M, explain_ale, {{"feature0", uni_feature_0}}));
  py::object depplot_bi, ale_bi;
  if (has_pair) {
    py::object depplot_bi_up = box(M, "HBox", rt::list({bi_feature_0, ui::margin_top(M, "5px"), bi_feature_1}),
                                   layout(M, {{"flex_flow", "row wrap"}}));
    depplot_bi =
        column(depplot_bi_up,
               ui::interactive_output(M, explain_depplot, {{"feature0", bi_feature_0}, {"feature1", bi_feature_1}}));
    ale_bi = column(ale_up(),
                    ui::interactive_output(M, explain_ale, {{"feature0", bi_feature_0}, {"feature1", bi_feature_1}}));
  }
  py::object uni_block = effect_block(M, kUnivariate, depplot_uni, ale_uni, space_layout, row_layout());
  py::object bi_block;
  if (has_pair) bi_block = effect_block(M, kBivariate, depplot_bi, ale_bi, space_layout, row_layout());
  return global_view(M, importance, uni_block, bi_block);
}

// The one-shot view: the importance chart and the effect charts of a given feature and a given pair,
// drawn once through a new front end.
py::object static_global_view(const rt::Module& M, py::object self, py::object uni_feature, py::object bi_features) {
  py::object api = new_front_end(M, self);
  py::setattr(self, "explain_api", api);

  py::object space_layout = ui::spacer(M, width_of(M, self, "space_size"));
  py::object importance_area = ui::output(M);
  rt::with(importance_area, [&](py::object) { api.attr("fi")(); });
  py::object importance = importance_row(M, self, importance_area, space_layout);

  // One kind of effect chart for the feature and for the pair, each in a box as wide as a chart.
  auto charts = [&](const char* method, py::object& one_box, py::object& pair_box) {
    py::object uni_down = ui::output(M);
    py::object bi_down = ui::output(M);
    rt::with(uni_down, [&](py::object) { api.attr(method)(uni_feature, py::none()); });
    rt::with(bi_down, [&](py::object) {
      py::object first = bi_features[py::int_(0)];
      py::object second = bi_features[py::int_(1)];
      api.attr(method)(first, second);
    });
    one_box = box(M, "Box", rt::list({uni_down}), width_of(M, self, "widget_size"));
    pair_box = box(M, "Box", rt::list({bi_down}), width_of(M, self, "widget_size"));
  };
  py::object depplot_uni, depplot_bi, ale_uni, ale_bi;
  charts("depplot", depplot_uni, depplot_bi);
  charts("ale", ale_uni, ale_bi);

  auto row_layout = [&] {
    return layout(M, {{"justify_content", self.attr("space_style")}, {"height", self.attr("widget_size")}});
  };
  py::object uni_block = effect_block(M, kUnivariate, depplot_uni, ale_uni, space_layout, row_layout());
  py::object bi_block = effect_block(M, kBivariate, depplot_bi, ale_bi, space_layout, row_layout());
  return global_view(M, importance, uni_block, bi_block);
}

}  // namespace

void define_global_view(const rt::Module& M, rt::Class& c) {
  c.def("global_panel", {"self"}, [M](py::object self) { return live_global_view(M, self); });
  c.def("global_static_panel", {"self", "uni_feature", "bi_features"},
        [M](py::object self, py::object uni_feature, py::object bi_features) {
          return static_global_view(M, self, uni_feature, bi_features);
        });
}

}  // namespace reason_panel
