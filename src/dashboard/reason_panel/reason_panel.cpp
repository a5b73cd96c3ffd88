// Module body of tarvex.dashboard.reason_panel: the explanation dashboard.
//
// ReasonPanel shows the global view (variable importance, partial dependence and accumulated local
// effects of one feature and of a pair) and the local view (SHAP and LIME of one sample) of one
// registered model. Every chart is drawn by an ExplainAPI. A view takes the panel's `explain_api` once,
// when it is built, and its callbacks keep that front end: a later rendering or one-shot panel for
// another model replaces the panel's attribute, never what an earlier view draws.
//
// Errors raised while a control is handled go to the Output area the control's function is bound to
// (a notebook shows the traceback there). A failed model choice or build leaves the panel's `model`,
// `feature_lis` and `explain_api` as they were and clears the progress display.
#include <exception>
#include <functional>
#include <utility>

#include "rt.hpp"

namespace py = pybind11;
using rt::P;
using rt::PNone;

namespace {

py::object layout(py::object widgets, std::initializer_list<rt::KwItem> items) {
  return widgets.attr("Layout")(**rt::kw(items));
}

py::dict initial_width() {
  py::dict style;
  style["description_width"] = py::str("initial");
  return style;
}

py::object box(py::object widgets, const char* kind, py::list kids, py::object lay) {
  return widgets.attr(kind)(kids, py::arg("layout") = lay);
}

// A box without children: only its layout is given.
py::object empty_box(py::object widgets, py::object lay) { return widgets.attr("Box")(py::arg("layout") = lay); }

py::object margin_top(const rt::Module& M, const char* size) { return M.g("TxWidget").attr("margin_top")(size); }
py::object margin_right(const rt::Module& M, const char* size) {
  return M.g("TxWidget").attr("margin_right")(size);
}

py::object reversed(py::handle seq) {
  py::int_ step(-1);
  PyObject* s = PySlice_New(Py_None, Py_None, step.ptr());
  if (!s) throw py::error_already_set();
  py::object sl = py::reinterpret_steal<py::object>(s);
  return py::reinterpret_borrow<py::object>(seq)[sl];
}

py::object feature_dropdown(py::object widgets, py::object options, py::object value, const char* description) {
  return widgets.attr("Dropdown")(**rt::kw({{"options", options},
                                            {"value", value},
                                            {"description", py::str(description)},
                                            {"disabled", py::bool_(false)},
                                            {"style", initial_width()}}));
}

// An attribute of the panel as it was before a step that replaces it, so that a failed step can put it
// back (or remove it again when the panel did not have it).
class SavedAttr {
 public:
  SavedAttr(py::object owner, const char* name)
      : owner_(std::move(owner)), name_(name), had_(py::hasattr(owner_, name)) {
    if (had_) value_ = py::getattr(owner_, name);
  }
  void restore() const {
    if (had_) {
      py::setattr(owner_, name_, value_);
    } else if (py::hasattr(owner_, name_)) {
      py::delattr(owner_, name_);
    }
  }

 private:
  py::object owner_;
  const char* name_;
  bool had_;
  py::object value_;
};

// Runs `undo` while an error is on its way out; an error of `undo` itself is dropped so that the
// caller sees the error that stopped the work.
void undo_quietly(const std::function<void()>& undo) {
  try {
    undo();
  } catch (py::error_already_set&) {
  }
}

const char* const SHAP_TITLE = "<h4 style=\"margin-bottom: 0px\">SHAP:</h4>";
const char* const LIME_TITLE = "<h4 style=\"margin-bottom: 0px\">LIME:</h4>";
const char* const GLOBAL_TAB = "Global-Explainability";
const char* const LOCAL_TAB = "Local-Explainability";

}  // namespace

TX_MODULE(reason_panel, m) {
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.import_("ipywidgets", "widgets");
  M.from_import("tarvex.dashboard.widgets", {{"TxWidget", nullptr}});
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.from_import("workflow.explain_api", {{"ExplainAPI", nullptr}}, 2);

  rt::Class c(M, "ReasonPanel");

  c.def("__init__", {"self", PNone("experiment"), P("model", py::str("")), P("platform", py::str("jupyter"))},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::object platform = a["platform"];
          py::setattr(self, "experiment", a["experiment"]);
          py::setattr(self, "model", a["model"]);
          py::setattr(self, "platform", platform);
          py::setattr(self, "space_style", py::str("space-between"));
          bool colab = rt::eq(platform, py::str("colab"));
          py::setattr(self, "widget_size", py::str(colab ? "38%" : "45%"));
          py::setattr(self, "space_size", py::str(colab ? "18%" : "1%"));
          py::setattr(self, "mute_out", M.g("widgets").attr("Output")());
          M.g("expand_colab_cell_height")(platform);
          return py::none();
        });

  // The local view: a sample-index box over the LIME and SHAP columns of that sample.
  c.def("local_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");

    // The box offers the rows of the data, counted from 0: its highest value is the last row.
    py::object n_samples = self.attr("experiment").attr("data").attr("x").attr("shape")[py::int_(0)];
    py::object last = n_samples - py::int_(1);
    py::object ex_index = widgets.attr("BoundedIntText")(**rt::kw({{"value", py::int_(0)},
                                                                   {"min", py::int_(0)},
                                                                   {"max", last},
                                                                   {"disabled", py::bool_(false)},
                                                                   {"style", initial_width()},
                                                                   {"layout", layout(widgets, {{"width", py::str("50%")}})}}));

    // The view keeps the front end the panel holds now, whatever the panel holds later.
    py::object api = self.attr("explain_api");
    const std::string outer = "ReasonPanel.local_panel";
    py::object shap_explain = rt::closure(M, outer, "shap_explain", {"idx"}, [api](rt::Args& b) -> py::object {
      api.attr("local_shap")(b["idx"]);
      return py::none();
    });
    py::object lime_explain = rt::closure(M, outer, "lime_explain", {"idx"}, [api](rt::Args& b) -> py::object {
      api.attr("lime")(b["idx"]);
      return py::none();
    });

    py::object index_label = widgets.attr("HTML")("<p>Sample Index:</p>");
    py::object ui0 = box(widgets, "HBox", rt::list({index_label, margin_right(M, "5px"), ex_index}),
                         layout(widgets, {{"width", py::str("50%")}, {"align_items", py::str("center")}}));

    py::object shap_name = widgets.attr("HTML")(SHAP_TITLE);
    py::dict shap_controls;
    shap_controls["idx"] = ex_index;
    py::object shap_out0 = widgets.attr("interactive_output")(shap_explain, shap_controls);
    py::object shap_explain_all = box(widgets, "VBox", rt::list({shap_name, margin_top(M, "10px"), shap_out0}),
                                      layout(widgets, {{"width", self.attr("widget_size")}}));

    py::object lime_name = widgets.attr("HTML")(LIME_TITLE);
    py::dict lime_controls;
    lime_controls["idx"] = ex_index;
    py::object lime_out0 = widgets.attr("interactive_output")(lime_explain, lime_controls);
    py::object lime_explain_all = box(widgets, "VBox", rt::list({lime_name, margin_top(M, "10px"), lime_out0}),
                                      layout(widgets, {{"width", py::str("100%")}}));

    py::object space_layout = empty_box(widgets, layout(widgets, {{"width", self.attr("space_size")}}));
    py::object lime_holder = box(widgets, "Box", rt::list({lime_explain_all}),
                                 layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object gap = margin_right(M, "30px");
    py::object graphs = box(widgets, "HBox", rt::list({lime_holder, gap, shap_explain_all, space_layout}),
                            layout(widgets, {{"justify_content", py::str("space-between")}}));
    py::object local_all = box(widgets, "VBox", rt::list({ui0, margin_top(M, "10px"), graphs}),
                               layout(widgets, {{"justify_content", py::str("space-between")}}));
    return local_all;
  });

  // The SHAP and LIME explanations of one given sample, drawn once.
  c.def("local_static_panel", {"self", "idx"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object idx = a["idx"];
    py::object widgets = M.g("widgets");
    py::object api = M.g("ExplainAPI")(py::arg("experiment") = self.attr("experiment"), py::arg("model") = self.attr("model"));
    py::setattr(self, "explain_api", api);

    py::object shap_name = widgets.attr("HTML")(SHAP_TITLE);
    py::object shap_out0 = widgets.attr("Output")();
    rt::with(shap_out0, [&](py::object) { api.attr("local_shap")(idx); });
    py::object shap_explain_all = box(widgets, "VBox", rt::list({shap_name, margin_top(M, "10px"), shap_out0}),
                                      layout(widgets, {{"width", self.attr("widget_size")}}));

    py::object lime_name = widgets.attr("HTML")(LIME_TITLE);
    py::object lime_out0 = widgets.attr("Output")();
    rt::with(lime_out0, [&](py::object) { api.attr("lime")(idx); });
    py::object lime_explain_all = box(widgets, "VBox", rt::list({lime_name, margin_top(M, "10px"), lime_out0}),
                                      layout(widgets, {{"width", py::str("100%")}}));

    py::object space_layout = empty_box(widgets, layout(widgets, {{"width", self.attr("space_size")}}));
    py::object lime_holder = box(widgets, "Box", rt::list({lime_explain_all}),
                                 layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object gap = margin_right(M, "30px");
    py::object graphs = box(widgets, "HBox", rt::list({lime_holder, gap, shap_explain_all, space_layout}),
                            layout(widgets, {{"justify_content", py::str("space-between")}}));
    py::object local_all = box(widgets, "VBox", rt::list({graphs}),
                               layout(widgets, {{"justify_content", py::str("space-between")}}));
    return local_all;
  });

  // The global view: the importance chart, then the partial dependence and ALE charts of one feature
  // and of a pair, redrawn from the feature dropdowns. A model with a single feature has no pair: its
  // view ends with the one-feature block.
  c.def("global_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");
    // The view keeps the front end the panel holds now, whatever the panel holds later.
    py::object api = self.attr("explain_api");

    py::object space_layout = empty_box(widgets, layout(widgets, {{"width", self.attr("space_size")}}));
    py::object ex_vi_output = widgets.attr("Output")();
    rt::with(ex_vi_output, [&](py::object) { api.attr("fi")(); });
    py::object vi_box = box(widgets, "Box", rt::list({ex_vi_output}), layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object space_vi = empty_box(widgets, layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object vi_row = box(widgets, "HBox", rt::list({vi_box, space_vi, space_layout}),
                            layout(widgets, {{"justify_content", self.attr("space_style")}}));
    py::object vi_all = box(widgets, "VBox", rt::list({vi_row}), layout(widgets, {{"height", py::str("30%")}}));

    // The choosers offer the ranking from the most important feature down.
    py::object feature_lis = reversed(api.attr("pfi_rank"));
    if (py::len(feature_lis) == 0) {
      rt::raise_value_error("The global view needs at least one ranked feature, but the ranking is empty");
    }
    const bool has_pair = py::len(feature_lis) >= 2;

    py::object uni_feature_0 = feature_dropdown(widgets, feature_lis, feature_lis[py::int_(0)], "Feature 1:");
    py::object bi_feature_0, bi_feature_1;
    if (has_pair) {
      bi_feature_0 = feature_dropdown(widgets, feature_lis, feature_lis[py::int_(0)], "Feature 1:");
      bi_feature_1 = feature_dropdown(widgets, feature_lis, feature_lis[py::int_(1)], "Feature 2:");
    }

    const std::string outer = "ReasonPanel.global_panel";
    py::object explain_depplot =
        rt::closure(M, outer, "explain_depplot", {"feature0", PNone("feature1")}, [api](rt::Args& b) -> py::object {
          api.attr("depplot")(b["feature0"], b["feature1"]);
          return py::none();
        });
    py::object explain_ale =
        rt::closure(M, outer, "explain_ale", {"feature0", PNone("feature1")}, [api](rt::Args& b) -> py::object {
          api.attr("ale")(b["feature0"], b["feature1"]);
          return py::none();
        });

    py::object interactive_output = widgets.attr("interactive_output");
    auto column = [&](py::object up, py::object fn, py::dict controls) {
      py::object down = interactive_output(fn, controls);
      py::object spacer = margin_top(M, "10px");
      return box(widgets, "VBox", rt::list({up, spacer, down}), layout(widgets, {{"width", self.attr("widget_size")}}));
    };
    auto ale_up = [&]() { return box(widgets, "HBox", py::list(), layout(widgets, {{"height", py::str("30px")}})); };
    py::dict uni_controls;
    uni_controls["feature0"] = uni_feature_0;
    py::object ale_uni_controls = uni_controls.attr("copy")();

    py::object depplot_uni_up = widgets.attr("HBox")(rt::list({uni_feature_0}));
    py::object depplot_explain_01 = column(depplot_uni_up, explain_depplot, uni_controls);
    py::object ale_explain_01 = column(ale_up(), explain_ale, ale_uni_controls);

    py::object depplot_explain_02, ale_explain_02;
    if (has_pair) {
      py::dict bi_controls;
      bi_controls["feature0"] = bi_feature_0;
      bi_controls["feature1"] = bi_feature_1;
      py::object ale_bi_controls = bi_controls.attr("copy")();
      py::object depplot_bi_up = widgets.attr("HBox")(rt::list({bi_feature_0, margin_top(M, "5px"), bi_feature_1}));
      depplot_explain_02 = column(depplot_bi_up, explain_depplot, bi_controls);
      ale_explain_02 = column(ale_up(), explain_ale, ale_bi_controls);
    }

    auto block = [&](const char* title, py::object left, py::object right) {
      py::object heading = widgets.attr("HTML")(title);
      py::object name_space = empty_box(widgets, layout(widgets, {{"height", py::str("15px")}}));
      py::object name_box = widgets.attr("VBox")(rt::list({heading, name_space}));
      py::object gap = margin_right(M, "30px");
      py::object row = box(widgets, "HBox", rt::list({left, gap, right, space_layout}),
                           layout(widgets, {{"justify_content", self.attr("space_style")}}));
      return box(widgets, "VBox", rt::list({name_box, row}), layout(widgets, {{"height", py::str("30%")}}));
    };
    py::object uni_explain_all = block("<h4>Univariate:</h4>", depplot_explain_01, ale_explain_01);
    py::object bi_explain_all;
    if (has_pair) bi_explain_all = block("<h4>Bivariate:</h4>", depplot_explain_02, ale_explain_02);

    py::list children = rt::list({vi_all, M.g("TxWidget").attr("divider")(), uni_explain_all});
    if (has_pair) {
      children.append(M.g("TxWidget").attr("divider")());
      children.append(bi_explain_all);
    }
    py::object global_all = box(widgets, "VBox", children, layout(widgets, {{"justify_content", py::str("space-between")}}));
    global_all.attr("add_class")("fix-img");
    return global_all;
  });

  // The importance chart and the effect charts of a given feature and a given pair, drawn once.
  c.def("global_static_panel", {"self", "uni_feature", "bi_features"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object uni_feature = a["uni_feature"];
    py::object bi_features = a["bi_features"];
    py::object widgets = M.g("widgets");
    py::object api = M.g("ExplainAPI")(py::arg("experiment") = self.attr("experiment"), py::arg("model") = self.attr("model"));
    py::setattr(self, "explain_api", api);

    py::object space_layout = empty_box(widgets, layout(widgets, {{"width", self.attr("space_size")}}));
    py::object ex_vi_output = widgets.attr("Output")();
    rt::with(ex_vi_output, [&](py::object) { api.attr("fi")(); });
    py::object vi_box = box(widgets, "Box", rt::list({ex_vi_output}), layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object space_vi = empty_box(widgets, layout(widgets, {{"width", self.attr("widget_size")}}));
    py::object vi_all = box(widgets, "HBox", rt::list({vi_box, space_vi, space_layout}),
                            layout(widgets, {{"justify_content", self.attr("space_style")}}));

    // One kind of effect chart: the one-feature and the pair areas, each wrapped in a column box.
    auto charts = [&](const char* method, py::object& one_box, py::object& pair_box) {
      py::object uni_down = widgets.attr("Output")();
      py::object bi_down = widgets.attr("Output")();
      rt::with(uni_down, [&](py::object) { api.attr(method)(uni_feature, py::none()); });
      rt::with(bi_down, [&](py::object) {
        py::object first = bi_features[py::int_(0)];
        py::object second = bi_features[py::int_(1)];
        api.attr(method)(first, second);
      });
      one_box = box(widgets, "Box", rt::list({uni_down}), layout(widgets, {{"width", self.attr("widget_size")}}));
      pair_box = box(widgets, "Box", rt::list({bi_down}), layout(widgets, {{"width", self.attr("widget_size")}}));
    };
    py::object depplot_explain_01, depplot_explain_02, ale_explain_01, ale_explain_02;
    charts("depplot", depplot_explain_01, depplot_explain_02);
    charts("ale", ale_explain_01, ale_explain_02);

    auto block = [&](const char* title, py::object left, py::object right) {
      py::object heading = widgets.attr("HTML")(title);
      py::object name_space = empty_box(widgets, layout(widgets, {{"height", py::str("15px")}}));
      py::object name_box = widgets.attr("VBox")(rt::list({heading, name_space}));
      py::object gap = margin_right(M, "30px");
      py::object row = box(widgets, "HBox", rt::list({left, gap, right, space_layout}),
                           layout(widgets, {{"justify_content", self.attr("space_style")},
                                            {"height", self.attr("widget_size")}}));
      return box(widgets, "VBox", rt::list({name_box, row}), layout(widgets, {{"height", py::str("30%")}}));
    };
    py::object uni_explain_all = block("<h4>Univariate:</h4>", depplot_explain_01, ale_explain_01);
    py::object bi_explain_all = block("<h4>Bivariate:</h4>", depplot_explain_02, ale_explain_02);

    py::object divider_1 = M.g("TxWidget").attr("divider")();
    py::object divider_2 = M.g("TxWidget").attr("divider")();
    py::object global_all = box(widgets, "VBox", rt::list({vi_all, divider_1, uni_explain_all, divider_2, bi_explain_all}),
                                layout(widgets, {{"justify_content", py::str("space-between")}}));
    global_all.attr("add_class")("fix-img");
    return global_all;
  });

  // Both views of the panel's model behind a progress display, and a switch between them.
  c.def("explain_all_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object widgets = M.g("widgets");

    py::object pro = widgets.attr("IntProgress")(**rt::kw({{"min", py::int_(0)},
                                                           {"max", py::int_(3)},
                                                           {"description", py::str("Calculating post-hoc statistics:")},
                                                           {"style", initial_width()}}));
    pro.attr("value") = py::int_(0);
    py::object progress_out = widgets.attr("Output")();
    py::object captain_out = widgets.attr("Output")();
    py::object progress_bar = box(widgets, "HBox", rt::list({progress_out, margin_right(M, "5px"), captain_out}),
                                  layout(widgets, {{"align_items", py::str("center")}}));
    py::object progress = widgets.attr("VBox")(rt::list({margin_top(M, "10px"), progress_bar}));
    M.g("display")(progress);

    rt::with(progress_out, [&](py::object) { M.g("display")(pro); });
    rt::with(captain_out, [&](py::object) {
      M.g("clear_output")();
      M.g("display")(widgets.attr("HTML")("<p>Calculating global explainability...</p>"));
    });

    // The bar and its caption go away when the views are built, and also when building fails.
    auto clear_progress = [&]() {
      rt::with(progress_out, [&](py::object) { M.g("clear_output")(); });
      rt::with(captain_out, [&](py::object) { M.g("clear_output")(); });
    };

    // Both views read the new front end from the panel while they are built. If either fails, the
    // panel gets its earlier front end back: nothing of a failed build stays behind.
    SavedAttr earlier_api(self, "explain_api");
    py::object global_all, local_all;
    try {
      py::setattr(self, "explain_api",
                  M.g("ExplainAPI")(py::arg("experiment") = self.attr("experiment"), py::arg("model") = self.attr("model")));

      global_all = self.attr("global_panel")();
      global_all.attr("add_class")("fix-img");
      pro.attr("value") = py::int_(1);

      rt::with(captain_out, [&](py::object) {
        M.g("clear_output")();
        M.g("display")(widgets.attr("HTML")("<p>Calculating local explainability...</p>"));
      });
      local_all = self.attr("local_panel")();
      pro.attr("value") = py::int_(2);
      local_all.attr("add_class")("fix-img");
    } catch (...) {
      undo_quietly([&] { earlier_api.restore(); });
      undo_quietly(clear_progress);
      throw;
    }
    clear_progress();

    py::list tabs;
    tabs.append(py::str(GLOBAL_TAB));
    tabs.append(py::str(LOCAL_TAB));
    py::object toggle_buttons = widgets.attr("ToggleButtons")(**rt::kw({{"options", tabs},
                                                                        {"description", py::str("")},
                                                                        {"disabled", py::bool_(false)},
                                                                        {"button_style", py::str("")}}));

    // The switch only chooses which of the two prebuilt views is shown; any other value shows none.
    py::object show_tab = rt::closure(M, "ReasonPanel.explain_all_panel", "show_tab", {"toggle"},
                                      [M, global_all, local_all](rt::Args& b) -> py::object {
                                        py::object toggle = b["toggle"];
                                        if (rt::eq(toggle, py::str(GLOBAL_TAB))) {
                                          M.g("display")(global_all);
                                        } else if (rt::eq(toggle, py::str(LOCAL_TAB))) {
                                          M.g("display")(local_all);
                                        }
                                        return py::none();
                                      });
    py::dict controls;
    controls["toggle"] = toggle_buttons;
    py::object inter_out = widgets.attr("interactive_output")(show_tab, controls);

    py::object explain_all = widgets.attr("VBox")(rt::list({toggle_buttons, margin_top(M, "10px"), inter_out}));
    return explain_all;
  });

  // The user's entry: a model chooser over the area where the chosen model's explanations show.
  c.def("reason_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();

    py::object model_explain_all =
        rt::closure(M, "ReasonPanel.reason_panel", "model_explain_all", {"model"}, [M, self](rt::Args& b) -> py::object {
          py::object model = b["model"];
          if (rt::eq(model, py::str("Select Model"))) return py::none();
          py::object pipeline = self.attr("experiment").attr("registered_pipeline")[model];
          py::object feature_lis = pipeline.attr("get_feature_names")();

          // What the preparation prints or shows stays in the muted area; an error of it must not:
          // it leaves the function, which runs inside the chooser's area, so it shows there.
          std::exception_ptr failed;
          rt::with(self.attr("mute_out"), [&](py::object) {
            try {
              self.attr("experiment").attr("get_local_explain")(model);
            } catch (...) {
              failed = std::current_exception();
            }
          });
          if (failed) std::rethrow_exception(failed);

          // The views are built for the panel's model; a failed build puts the earlier choice back.
          SavedAttr earlier_model(self, "model"), earlier_features(self, "feature_lis");
          py::setattr(self, "model", model);
          py::setattr(self, "feature_lis", feature_lis);
          py::object explain_all;
          try {
            explain_all = self.attr("explain_all_panel")();
          } catch (...) {
            undo_quietly([&] {
              earlier_model.restore();
              earlier_features.restore();
            });
            throw;
          }
          M.g("display")(explain_all);
          return py::none();
        });

    py::object widgets = M.g("widgets");
    py::list options;
    options.append(py::str("Select Model"));
    py::object names = py::module_::import("builtins").attr("list")(
        self.attr("experiment").attr("registered_pipeline").attr("keys")());
    py::object all_options = options + names;
    py::object model_select = widgets.attr("Dropdown")(**rt::kw({{"options", all_options},
                                                                 {"value", py::str("Select Model")},
                                                                 {"disabled", py::bool_(false)},
                                                                 {"style", initial_width()},
                                                                 {"layout", layout(widgets, {{"width", py::str("20%")}})}}));
    py::dict controls;
    controls["model"] = model_select;
    py::object model_explain_show = widgets.attr("interactive_output")(model_explain_all, controls);
    py::object container = widgets.attr("VBox")(rt::list({model_select, model_explain_show}));
    container.attr("add_class")("card-with-tab");
    return container;
  });

  c.finish();
}
