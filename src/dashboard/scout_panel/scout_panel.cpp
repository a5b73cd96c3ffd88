// Module body of tarvex.dashboard.scout_panel: the exploration dashboard.
//
// ScoutPanel builds one row of three columns (one feature, two features, a correlation view). Every
// chart is drawn by the panel's ScoutAPI; the callbacks read the panel's `scout_api` each time they
// run, so every widget tree a panel has built draws through the ScoutAPI of its latest build.
#include "rt.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

// The layout shared by the three columns (one new Layout per column).
py::object column_layout(py::object widgets) {
  // Three columns at 30% leave 10% of the row free, which row_layout's space-around spreads around
  // them.
  return widgets.attr("Layout")(**rt::kw({{"width", py::str("30%")},
                                          {"display", py::str("flex")},
                                          {"flex_flow", py::str("column")},
                                          {"align_items", py::str("center")}}));
}

// space-around shares the width left over by the three columns equally on both sides of each one.
py::object row_layout(py::object widgets) {
  return widgets.attr("Layout")(**rt::kw({{"width", py::str("100%")}, {"justify_content", py::str("space-around")}}));
}

// A full-width flex column whose items are centred, so a single control placed in it sits in the
// middle of its column.
py::object centred_row_layout(py::object widgets) {
  return widgets.attr("Layout")(**rt::kw({{"width", py::str("100%")},
                                          {"display", py::str("flex")},
                                          {"flex_flow", py::str("column")},
                                          {"align_items", py::str("center")}}));
}

// The dropdown is always enabled. An empty `description` shows no label beside it. `width` sets
// the size of its own Layout.
py::object dropdown(py::object widgets, py::object options, py::object value, const char* description,
                    const char* width) {
  py::object layout = widgets.attr("Layout")(py::arg("width") = py::str(width));
  return widgets.attr("Dropdown")(**rt::kw({{"options", options},
                                            {"value", value},
                                            {"description", py::str(description)},
                                            {"disabled", py::bool_(false)},
                                            {"layout", layout}}));
}

// `kind` is the name of an ipywidgets container class, such as "HBox" or "VBox", looked up on
// `widgets`.
py::object box(py::object widgets, const char* kind, py::list kids, py::object layout) {
  return widgets.attr(kind)(kids, py::arg("layout") = layout);
}

}  // namespace

// The imports bind the names that the methods fetch later through M.g, for example "widgets" for
// ipywidgets and "ScoutAPI" for the chart front end.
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

  // Each method below is registered on `c`, and c.finish() comes after the last one.
  rt::Class c(M, "ScoutPanel");

  // `DataSet` defaults to None and `platform` to "jupyter". "colab" gives 30px of space between
  // each column's controls and its chart; any other platform gives 5px.
  c.def("__init__", {"self", PNone("DataSet"), P("platform", py::str("jupyter"))}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object platform = a["platform"];
    py::setattr(self, "DataSet", a["DataSet"]);
    py::setattr(self, "scout_name_space", py::str(rt::eq(platform, py::str("colab")) ? "30px" : "5px"));
    M.g("expand_colab_cell_height")(platform);
    return py::none();
  });

  c.def("scout_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();

    // The choices: the features, then the target. The bivariate view starts on entries 0 and 1, so
    // a data set that offers fewer than two names is refused before anything is built or drawn.
    py::object names = self.attr("DataSet").attr("feature_names");
    // The target is wrapped in a one-item list so that + concatenates it after the features. For
    // example, ["a", "b"] + ["y"] gives three choices, ending with "y".
    py::list target;
    target.append(self.attr("DataSet").attr("target_feature"));
    py::object fea_lis = names + target;
    py::ssize_t n_choices = py::len(fea_lis);
    // Example: no features and a target "y" give one choice, so this raises with "got 1: ['y']"
    // before a ScoutAPI is made.
    if (n_choices < 2) {
      rt::raise_value_error(
          py::str("The exploration panel needs at least two columns to choose from (the features and the "
                  "target), got {}: {!r}")
              .attr("format")(n_choices, fea_lis)
              .cast<std::string>());
    }

    // This must come before the interactive outputs below. Each of them calls its function once as
    // it is created, and that call reads `scout_api`.
    py::setattr(self, "scout_api", M.g("ScoutAPI")(py::arg("DataSet") = self.attr("DataSet")));

    const std::string outer = "ScoutPanel.scout_panel";
    // The closures capture the panel, not the ScoutAPI, so each redraw looks up whichever ScoutAPI
    // the panel holds at that moment.
    py::object show_uni = rt::closure(M, outer, "show_uni", {"feature"}, [self](rt::Args& b) -> py::object {
      self.attr("scout_api").attr("univariate_plot")(b["feature"]);
      return py::none();
    });
    py::object show = rt::closure(M, outer, "show", {"feature_1", "feature_2"}, [self](rt::Args& b) -> py::object {
      self.attr("scout_api").attr("bivariate_plot")(b["feature_1"], b["feature_2"]);
      return py::none();
    });
    py::object show_mul = rt::closure(M, outer, "show_mul", {"plot_type"}, [self](rt::Args& b) -> py::object {
      self.attr("scout_api").attr("multivariate_plot")(b["plot_type"]);
      return py::none();
    });

    py::object widgets = M.g("widgets");

    // Univariate column.
    py::object first = fea_lis[py::int_(0)];
    // The dropdown starts on the first choice. `ini_uni_feature` records that starting value on
    // the panel.
    py::object uni_fea = dropdown(widgets, fea_lis, first, "", "70%");
    py::setattr(self, "ini_uni_feature", fea_lis[py::int_(0)]);
    py::object ui0 = box(widgets, "HBox", rt::list({uni_fea}), centred_row_layout(widgets));
    py::object uni_name = widgets.attr("HTML")("<h4>Univariate:</h4>");
    py::dict uni_controls;
    uni_controls["feature"] = uni_fea;
    // The dict keys must match the closure's parameter names: each change of `uni_fea` calls
    // show_uni with feature set to the new value, and its chart replaces the old one in `out0`.
    py::object out0 = widgets.attr("interactive_output")(show_uni, uni_controls);
    py::object uni_space = M.g("TxWidget").attr("margin_top")(self.attr("scout_name_space"));
    py::object uni_scout = box(widgets, "VBox", rt::list({uni_name, ui0, uni_space, out0}), column_layout(widgets));

    // Bivariate column.
    py::object fea1 = dropdown(widgets, fea_lis, fea_lis[py::int_(0)], "", "80%");
    // The second dropdown starts on entry 1. This is why fewer than two choices are refused above.
    py::object fea2 = dropdown(widgets, fea_lis, fea_lis[py::int_(1)], "", "80%");
    py::object bi_name = widgets.attr("HTML")("<h4>Bivariate:</h4>");
    py::setattr(self, "ini_bi_feature0", fea_lis[py::int_(0)]);
    py::setattr(self, "ini_bi_feature1", fea_lis[py::int_(1)]);
    py::object ui = box(widgets, "HBox", rt::list({fea1, fea2}), widgets.attr("Layout")(py::arg("width") = "100%"));
    py::dict bi_controls;
    bi_controls["feature_1"] = fea1;
    bi_controls["feature_2"] = fea2;
    // A change in either dropdown redraws the bivariate chart, using the current values of both.
    py::object out = widgets.attr("interactive_output")(show, bi_controls);
    py::object bi_space = M.g("TxWidget").attr("margin_top")(self.attr("scout_name_space"));
    py::object bi_scout = box(widgets, "VBox", rt::list({bi_name, ui, bi_space, out}), column_layout(widgets));

    // Multivariate column.
    py::list plot_types;
    plot_types.append(py::str("Correlation Heatmap"));
    plot_types.append(py::str("Correlation Graph"));
    // The plot type starts on "Correlation Heatmap", which must be one of the two options listed
    // above it.
    py::object pt = dropdown(widgets, plot_types, py::str("Correlation Heatmap"), "Plot Type:", "80%");
    py::dict mul_controls;
    mul_controls["plot_type"] = pt;
    py::object out2 = widgets.attr("interactive_output")(show_mul, mul_controls);
    py::object ui2 = box(widgets, "HBox", rt::list({pt}), centred_row_layout(widgets));
    py::object mul_name = widgets.attr("HTML")("<h4>Multivariate:</h4>");
    py::object mul_space = M.g("TxWidget").attr("margin_top")(self.attr("scout_name_space"));
    py::object mul_scout = box(widgets, "VBox", rt::list({mul_name, ui2, mul_space, out2}), column_layout(widgets));

    // The three columns sit side by side in one row, and the whole row takes the "fix-img" class.
    py::object scout_all = box(widgets, "HBox", rt::list({uni_scout, bi_scout, mul_scout}), row_layout(widgets));
    scout_all.attr("add_class")("fix-img");
    return scout_all;
  });

  // Each chart is drawn once, into a plain Output, while the panel is built; no control redraws
  // it. The call also replaces `scout_api`, so any live tree built earlier draws through this new
  // ScoutAPI from then on.
  c.def("scout_static_panel", {"self", "uni_feature", "bi_feature_0", "bi_feature_1", "mul_type"},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::setattr(self, "scout_api", M.g("ScoutAPI")(py::arg("DataSet") = self.attr("DataSet")));
          py::object widgets = M.g("widgets");

          py::object uni_name = widgets.attr("HTML")("<h4>Univariate:</h4>");
          py::object out0 = widgets.attr("Output")();
          // Drawing inside the Output's context sends the chart to `out0` instead of the cell's
          // own output.
          rt::with(out0, [&](py::object) { self.attr("scout_api").attr("univariate_plot")(a["uni_feature"]); });
          py::object uni_scout = box(widgets, "VBox", rt::list({uni_name, out0}), column_layout(widgets));

          py::object bi_name = widgets.attr("HTML")("<h4>Bivariate:</h4>");
          py::object out = widgets.attr("Output")();
          rt::with(out, [&](py::object) {
            self.attr("scout_api").attr("bivariate_plot")(a["bi_feature_0"], a["bi_feature_1"]);
          });
          py::object bi_scout = box(widgets, "VBox", rt::list({bi_name, out}), column_layout(widgets));

          py::object out2 = widgets.attr("Output")();
          rt::with(out2, [&](py::object) { self.attr("scout_api").attr("multivariate_plot")(a["mul_type"]); });
          py::object mul_name = widgets.attr("HTML")("<h4>Multivariate:</h4>");
          py::object mul_scout = box(widgets, "VBox", rt::list({mul_name, out2}), column_layout(widgets));

          py::object scout_all = box(widgets, "HBox", rt::list({uni_scout, bi_scout, mul_scout}), row_layout(widgets));
          scout_all.attr("add_class")("fix-img");
          return scout_all;
        });

  // The class is completed only after every method has been defined on it.
  c.finish();
}
