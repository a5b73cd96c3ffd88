// Module body of tarvex.dashboard.scout_panel: the exploration dashboard.
//
// ScoutPanel builds one row of three columns (one feature, two features, a correlation view). Every
// chart is drawn by the panel's ScoutAPI; the callbacks read the panel's `scout_api` each time they
// run, so every widget tree a panel has built draws through the ScoutAPI of its latest build.
#include "rt.hpp"
#include "ui.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

using ui::box;
using ui::layout;

// A flex column `width` wide whose items are centred.
py::object centred_column(const rt::Module& M, const char* width) {
  return layout(M, {{"width", width}, {"display", "flex"}, {"flex_flow", "column"}, {"align_items", "center"}});
}

// A dropdown over the panel's choices, `width` wide. With a `min_width` it may shrink to that width
// when its row is narrow: a long name is then cut short, and the dropdown's list shows it whole.
py::object chooser(const rt::Module& M, py::object options, py::object value, const char* description,
                   const char* width, const char* min_width = nullptr) {
  py::object lay = min_width ? layout(M, {{"width", width}, {"min_width", min_width}}) : layout(M, {{"width", width}});
  return ui::dropdown(M, options, value, {{"description", description}, {"layout", lay}});
}

// One column of the view: its heading over the given widgets. A column is never narrower than its
// controls need to show their values: in a narrow window the columns wrap onto a second line.
py::object column(const rt::Module& M, const char* heading, py::list below) {
  py::list kids = rt::list({ui::html(M, heading)});
  for (py::handle w : below) kids.append(w);
  return box(M, "VBox", kids,
             layout(M, {{"width", "30%"},
                        {"min_width", "220px"},
                        {"display", "flex"},
                        {"flex_flow", "column"},
                        {"align_items", "center"}}));
}

// The view shared by the live panel and the one-shot one: the three columns side by side, wrapping
// onto a second line when the window is too narrow for three.
py::object scout_view(const rt::Module& M, py::object uni, py::object bi, py::object mul) {
  py::object row = box(M, "HBox", rt::list({uni, bi, mul}),
                       layout(M, {{"width", "100%"}, {"justify_content", "space-around"}, {"flex_flow", "row wrap"}}));
  row.attr("add_class")("fix-img");
  return row;
}

const char* const kUnivariate = "<h4>Univariate:</h4>";
const char* const kBivariate = "<h4>Bivariate:</h4>";
const char* const kMultivariate = "<h4>Multivariate:</h4>";

// The choices of the live panel: the features, then the target. The bivariate column starts on
// entries 0 and 1, so a data set that offers fewer than two names is refused before anything is
// built or drawn.
py::object feature_choices(py::object self) {
  py::object data = self.attr("DataSet");
  py::object fea_lis = rt::add(data.attr("feature_names"), rt::list({data.attr("target_feature")}));
  py::ssize_t n_choices = py::len(fea_lis);
  if (n_choices < 2) {
    rt::raise_value_error(
        rt::format("The exploration panel needs at least two columns to choose from (the "
                   "features and the target), got {}: {!r}",
                   n_choices, fea_lis));
  }
  return fea_lis;
}

// The live panel: each column's chart is redrawn from its dropdowns.
py::object live_panel(const rt::Module& M, py::object self) {
  py::object fea_lis = feature_choices(self);
  py::setattr(self, "scout_api", M.g("ScoutAPI")(py::arg("DataSet") = self.attr("DataSet")));

  const std::string outer = "ScoutPanel.scout_panel";
  py::object show_uni = rt::closure(M, outer, "show_uni", {"feature"}, [self](py::object feature) {
    self.attr("scout_api").attr("univariate_plot")(feature);
  });
  py::object show =
      rt::closure(M, outer, "show", {"feature_1", "feature_2"}, [self](py::object feature_1, py::object feature_2) {
        self.attr("scout_api").attr("bivariate_plot")(feature_1, feature_2);
      });
  py::object show_mul = rt::closure(M, outer, "show_mul", {"plot_type"}, [self](py::object plot_type) {
    self.attr("scout_api").attr("multivariate_plot")(plot_type);
  });
  auto name_space = [&] { return M.g("TxWidget").attr("margin_top")(self.attr("scout_name_space")); };

  py::object first = fea_lis[py::int_(0)], second = fea_lis[py::int_(1)];
  py::object uni_fea = chooser(M, fea_lis, first, "", "70%");
  py::setattr(self, "ini_uni_feature", first);
  py::object uni_row = box(M, "HBox", rt::list({uni_fea}), centred_column(M, "100%"));
  py::object uni_out = ui::interactive_output(M, show_uni, {{"feature", uni_fea}});
  py::object uni = column(M, kUnivariate, rt::list({uni_row, name_space(), uni_out}));

  // The two dropdowns share their row: each may shrink below its name.
  py::object fea1 = chooser(M, fea_lis, first, "", "80%", "0");
  py::object fea2 = chooser(M, fea_lis, second, "", "80%", "0");
  py::setattr(self, "ini_bi_feature0", first);
  py::setattr(self, "ini_bi_feature1", second);
  py::object bi_row = box(M, "HBox", rt::list({fea1, fea2}), layout(M, {{"width", "100%"}}));
  py::object bi_out = ui::interactive_output(M, show, {{"feature_1", fea1}, {"feature_2", fea2}});
  py::object bi = column(M, kBivariate, rt::list({bi_row, name_space(), bi_out}));

  // Wide enough beside its description to show the start of "Correlation Heatmap".
  py::object pt = chooser(M, rt::list({"Correlation Heatmap", "Correlation Graph"}), py::str("Correlation Heatmap"),
                          "Plot Type:", "80%", "200px");
  py::object mul_out = ui::interactive_output(M, show_mul, {{"plot_type", pt}});
  py::object mul_row = box(M, "HBox", rt::list({pt}), centred_column(M, "100%"));
  py::object mul = column(M, kMultivariate, rt::list({mul_row, name_space(), mul_out}));

  return scout_view(M, uni, bi, mul);
}

// The one-shot panel: the three given charts, drawn once.
py::object static_panel(const rt::Module& M, py::object self, py::object uni_feature, py::object bi_feature_0,
                        py::object bi_feature_1, py::object mul_type) {
  py::setattr(self, "scout_api", M.g("ScoutAPI")(py::arg("DataSet") = self.attr("DataSet")));
  auto drawn = [&](const std::function<void()>& draw) {
    py::object out = ui::output(M);
    rt::with(out, [&](py::object) { draw(); });
    return out;
  };
  py::object uni_out = drawn([&] { self.attr("scout_api").attr("univariate_plot")(uni_feature); });
  py::object bi_out = drawn([&] { self.attr("scout_api").attr("bivariate_plot")(bi_feature_0, bi_feature_1); });
  py::object mul_out = drawn([&] { self.attr("scout_api").attr("multivariate_plot")(mul_type); });
  return scout_view(M, column(M, kUnivariate, rt::list({uni_out})), column(M, kBivariate, rt::list({bi_out})),
                    column(M, kMultivariate, rt::list({mul_out})));
}

}  // namespace

TX_MODULE(scout_panel, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.import_("ipywidgets", "widgets");
  M.import_("pandas", "pd");
  M.import_("numpy", "np");
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}, {"HTML", nullptr}});
  M.from_import("css", {{"css_class", nullptr}}, 1);
  M.from_import("widgets", {{"TxWidget", nullptr}}, 1);
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.from_import("workflow.scout_api", {{"ScoutAPI", nullptr}}, 2);

  rt::Class c(M, "ScoutPanel");

  c.def("__init__", {"self", PNone("DataSet"), P("platform", py::str("jupyter"))},
        [M](py::object self, py::object DataSet, py::object platform) {
          py::setattr(self, "DataSet", DataSet);
          py::setattr(self, "scout_name_space", py::str(rt::eq(platform, py::str("colab")) ? "30px" : "5px"));
          M.g("expand_colab_cell_height")(platform);
        });

  c.def("scout_panel", {"self"}, [M](py::object self) { return live_panel(M, self); });

  c.def("scout_static_panel", {"self", "uni_feature", "bi_feature_0", "bi_feature_1", "mul_type"},
        [M](py::object self, py::object uni_feature, py::object bi_feature_0, py::object bi_feature_1,
            py::object mul_type) { return static_panel(M, self, uni_feature, bi_feature_0, bi_feature_1, mul_type); });

  c.finish();
}
