// ModelTuningPanel (see tuning.hpp): the class, its card and the card's rows.
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "tuning.hpp"

namespace fitbench {
namespace {

using rt::PNone;
using tuning::Form;
using tuning::refuse;
using tuning::text_of;
using ui::layout;
using ui::notification;
using ui::show_in;
using ui::W;

// Runs a handler's work. A refusal replaces the caption by its message and ends the click quietly.
// An error of the work clears the caption (so no "..." stays) and is raised inside the caption
// area: a notebook's Output area shows its traceback there, plain Python gets the error.
void guarded(const rt::Module& M, py::object cap_out, const std::function<void()>& work) {
  std::exception_ptr err;
  try {
    work();
    return;
  } catch (const tuning::Refusal& r) {
    show_in(M, cap_out, notification(M, py::str(r.text)));
    return;
  } catch (py::error_already_set&) {
    err = std::current_exception();
  } catch (py::builtin_exception&) {
    err = std::current_exception();
  }
  rt::with(cap_out, [&](py::object) {
    M.g("clear_output")();
    std::rethrow_exception(err);
  });
}

// A flex box of the given children: `flow` "row", "row wrap" or "column", with extra layout keywords after.
py::object flex_box(const rt::Module& M, py::list kids, const char* flow, const char* width,
                    const char* justify = nullptr) {
  py::object lay =
      justify ? layout(M, {{"display", "flex"}, {"flex_flow", flow}, {"justify_content", justify}, {"width", width}})
              : layout(M, {{"display", "flex"}, {"flex_flow", flow}, {"width", width}});
  return W(M, "Box")(kids, py::arg("layout") = lay);
}

// ---------------------------------------------------------------------------------------------
// The register row

// The Register button's work: refit the chosen trial's parameters and register the result under the
// typed name.
void register_tuned(const rt::Module& M, py::object self, py::object cap_out, py::object tuned_params_all,
                    py::object model, py::object index, py::object name) {
  guarded(M, cap_out, [&] {
    if (index.is_none())
      refuse("Nothing to register yet: press RUN to search, then choose a trial of its leaderboard.");
    if (py::len(name.attr("strip")()) == 0) refuse("Type a name for the tuned model before pressing Register.");
    show_in(M, cap_out, notification(M, rt::format("Registering '{}' ...", name)));
    py::object experiment = py::getattr(self, "experiment");
    py::object refit_model = experiment.attr("refit_tuned")(model, tuned_params_all[index]);
    experiment.attr("register_model")(refit_model, py::arg("name") = name, py::arg("mlflow_flag") = false);
    show_in(M, cap_out, notification(M, rt::format("Register '{}' Done", name)));
  });
}

// A choice among the leaderboard's row labels, the name field and the Register button. `labels` is
// empty before the first search of a rendering.
py::object register_row(const rt::Module& M, py::object self, py::object cap_out, py::object tuned_params_all,
                        py::list labels, py::object initial_index, py::object model, py::object name) {
  py::dict index_kw = rt::kw({{"options", labels},
                              {"description", "Select Index:"},
                              {"disabled", false},
                              {"style", ui::initial_style()},
                              {"layout", layout(M, {{"width", "28%"}, {"min_width", "140px"}})}});
  if (labels.contains(initial_index))
    index_kw["value"] = initial_index;
  else if (py::len(labels) > 0)
    index_kw["value"] = labels[0];
  py::object reg_feature = W(M, "Dropdown")(**index_kw);
  py::object tuning_name = W(M, "Text")(**rt::kw({{"description", "Tuned model name:"},
                                                  {"value", name},
                                                  {"placeholder", "Tuned model name"},
                                                  {"disabled", false},
                                                  {"style", ui::initial_style()},
                                                  {"layout", layout(M, {{"width", "40%"}, {"min_width", "270px"}})}}));
  py::object register_m = rt::closure(
      M, "ModelTuningPanel.register_panel", "register_m", {"b"},
      [M, self, cap_out, tuned_params_all, model, reg_feature, tuning_name](py::object /*b*/) {
        register_tuned(M, self, cap_out, tuned_params_all, model, reg_feature.attr("value"), tuning_name.attr("value"));
      });
  py::object reg_butt = ui::action_button(
      M, {{"description", "Register"}, {"button_style", "danger"}, {"layout", layout(M, {{"width", "20%"}})}},
      register_m);
  // In a narrow window the index and the name keep the width their values need, and the button goes
  // to the next line.
  return W(M, "HBox")(rt::list({reg_feature, tuning_name, reg_butt}),
                      py::arg("layout") = layout(M, {{"display", "flex"},
                                                     {"flex_flow", "row wrap"},
                                                     {"align_items", "center"},
                                                     {"justify_content", "space-between"},
                                                     {"width", "98%"}}));
}

// The row labels a parameter table offers: its keys, or the positions of a sequence.
py::list labels_of(py::handle table) {
  py::object t = py::reinterpret_borrow<py::object>(table);
  if (py::hasattr(t, "keys")) return py::list(t.attr("keys")());
  py::list out;
  for (size_t i = 0; i < py::len(t); ++i) out.append(py::int_(i));
  return out;
}

// ---------------------------------------------------------------------------------------------
// The HPO Schema card

// The search method, metric and number of trials, under their labels. Returns what
// tuning_basic_panel gives.
py::object hpo_card(const rt::Module& M, py::object self) {
  py::object method_label = ui::html(M, "Select Method:");
  py::object metrics_label = ui::html(M, "Select Metric:");
  py::object iter_label = ui::html(M, "No. of Trails:");
  auto wide = [&] { return layout(M, {{"width", "98%"}}); };

  py::object tuning_method =
      ui::dropdown(M, rt::list({"Select Method", "TPE", "Random_Search"}), py::str("Random_Search"),
                   {{"style", ui::initial_style()}, {"layout", wide()}});
  py::object scoring = py::getattr(py::getattr(self, "DataSet"), "scoring");
  py::list metrics = rt::list({"Select Metrics"});
  for (auto k : scoring.attr("keys")()) metrics.append(k);
  py::object first = py::list(scoring.attr("keys")()).attr("__getitem__")(0);
  py::object tuning_metrics = ui::dropdown(M, metrics, first, {{"style", ui::initial_style()}, {"layout", wide()}});
  py::object tuning_iter = W(M, "BoundedIntText")(**rt::kw({{"value", 10},
                                                            {"min", 1},
                                                            {"max", 50},
                                                            {"step", 1},
                                                            {"style", ui::initial_style()},
                                                            {"disabled", false},
                                                            {"layout", wide()}}));

  // One row per setting, its label (30%, never narrower than its text) on the line of its input (70%).
  auto row = [&](py::object label, py::object input) {
    py::object label_box =
        W(M, "Box")(rt::list({label}), py::arg("layout") = layout(M, {{"width", "30%"}, {"min_width", "fit-content"}}));
    py::object input_box = W(M, "Box")(rt::list({input}), py::arg("layout") = layout(M, {{"width", "70%"}}));
    return W(M, "HBox")(rt::list({label_box, input_box}), py::arg("layout") = layout(M, {{"align_items", "center"}}));
  };
  py::object hpo_form = W(M, "VBox")(
      rt::list({row(method_label, tuning_method), row(metrics_label, tuning_metrics), row(iter_label, tuning_iter)}));
  hpo_form.attr("add_class")("inner-card");
  // Beside the search ranges, 2% apart, while both fit at 300px; above them, as wide as the card, when
  // not.
  py::object hpo_widget =
      W(M, "VBox")(rt::list({ui::html(M, "<h4>HPO Schema:</h4>"), hpo_form}),
                   py::arg("layout") = layout(
                       M, {{"width", "48%"}, {"min_width", "300px"}, {"flex", "1 1 auto"}, {"margin", "0 2% 0 0"}}));
  return py::make_tuple(method_label, metrics_label, iter_label, tuning_method, tuning_metrics, tuning_iter,
                        hpo_widget);
}

// ---------------------------------------------------------------------------------------------
// The run area

// What one rendering's RUN button works with, captured when its run area is built.
struct SearchCard {
  py::object self, model, tuning_method, tuning_metrics, tuning_iter;
  Form form;
  py::object tune_out, cap_out, register_widget_out, register_result_out;
  std::shared_ptr<bool> searched = std::make_shared<bool>(false);  // a leaderboard of this rendering is shown
};

// The end of the caption of a search that gave nothing: what stays on screen.
std::string kept(const SearchCard& s) {
  return *s.searched ? " The leaderboard and register row of the previous search are kept." : "";
}

// RUN's work: check the settings and build the search space from the form, search, show the
// leaderboard, rebuild the register row over the trials of the search.
void run_search(const rt::Module& M, const SearchCard& s) {
  if (rt::eq(s.tuning_method.attr("value"), py::str("Select Method")))
    refuse("Choose a search method (TPE or Random_Search) before pressing RUN.");
  if (rt::eq(s.tuning_metrics.attr("value"), py::str("Select Metrics"))) refuse("Choose a metric before pressing RUN.");
  py::dict space = tuning::search_space(M, s.self, s.model, s.form);

  show_in(M, s.cap_out, notification(M, "Model Tuning ..."));
  py::setattr(s.self, "config_space", space);
  py::object result;
  try {
    result = py::getattr(s.self, "experiment")
                 .attr("tune_all")(**rt::kw({{"model_name", s.model},
                                             {"tune_iteration", s.tuning_iter.attr("value")},
                                             {"search_algorithm", s.tuning_method.attr("value")},
                                             {"config_space", space},
                                             {"scoring_metric", s.tuning_metrics.attr("value")}}));
  } catch (py::error_already_set& e) {
    // the experiment refuses a search it cannot do, among them one whose every trial failed
    if (!e.matches(PyExc_ValueError)) throw;
    std::string why = text_of(e.value());
    while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
    refuse("Model tuning failed: " + why + "." + kept(s));
  }
  std::vector<py::object> pair = rt::unpack(result, 2);
  py::object df = pair[0], tuned_params_all = pair[1];
  py::list labels = df.attr("index").attr("tolist")();
  if (py::len(labels) == 0) refuse("The search returned no trial, so there is nothing to register." + kept(s));
  // A trial without a tuned parameter set failed; it stays on the leaderboard, but is never offered
  // for registration.
  py::set tuned(labels_of(tuned_params_all));
  py::list offered;
  for (py::handle label : labels) {
    if (tuned.contains(label)) offered.append(label);
  }
  if (py::len(offered) == 0) {
    refuse("All " + std::to_string(py::len(labels)) +
           " trials of the search failed, so there is no tuned model to register." + kept(s));
  }

  // everything is built before anything is stored or shown
  py::object heading = W(M, "VBox")(
      rt::list({ui::divider(M), ui::html(M, "<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>")}));
  py::object table = M.g("TxWidget").attr("table")(df, py::arg("hightlight_row") = 1);
  py::object reg_box =
      register_row(M, s.self, s.register_result_out, tuned_params_all, offered, offered[0], s.model, s.form.name);

  py::setattr(s.self, "tuned_params_all", tuned_params_all);
  rt::with(s.tune_out, [&](py::object) {
    M.g("clear_output")();
    M.g("display")(heading);
    M.g("display")(table);
  });
  *s.searched = true;
  show_in(M, s.cap_out, notification(M, "Model Tuning Done"));
  show_in(M, s.register_widget_out, reg_box);
}

// The output areas of a rendering, the first register row and the RUN button. Built right after the
// rendering's range form (tune_setting_panel), whose widgets and tuned-model name it keeps. Returns
// what tune_register_panel gives.
py::object run_area(const rt::Module& M, py::object self, py::object model, py::object tuning_method,
                    py::object tuning_metrics, py::object tuning_iter) {
  SearchCard s{self, model, tuning_method, tuning_metrics, tuning_iter, tuning::form_of(self)};
  s.tune_out = ui::output(M);
  s.cap_out = ui::output(M);
  s.register_widget_out = ui::output(M);
  s.register_result_out = ui::output(M);

  py::object reg_box = self.attr("register_panel")(s.register_result_out, py::dict(), py::int_(0), model);
  show_in(M, s.register_widget_out, reg_box);

  py::object tune_data_f = rt::closure(M, "ModelTuningPanel.tune_register_panel", "tune_data_f", {"b"},
                                       [M, s](py::object /*b*/) { guarded(M, s.cap_out, [&] { run_search(M, s); }); });
  py::object tune_button = ui::action_button(
      M, {{"description", "RUN"}, {"button_style", "danger"}, {"layout", layout(M, {{"width", "48%"}})}}, tune_data_f);
  py::object run_button =
      flex_box(M, rt::list({ui::margin_top(M, "20px"), tune_button}), "column", "40%", "space-between");
  py::object train_out = ui::output(M);
  show_in(M, train_out, run_button, false);
  return py::make_tuple(s.tune_out, train_out, s.register_widget_out, s.register_result_out, s.cap_out);
}

// ---------------------------------------------------------------------------------------------
// The range form

// [kind, [value, lower, upper]]
py::list spec(const char* kind, py::object value, py::object lower, py::object upper) {
  return rt::list({kind, rt::list({value, lower, upper})});
}

// The Min and Max rows of the family's one ranged parameter: {name: [min spec, max spec]}.
py::dict range_table(tuning::Family family) {
  if (family == tuning::Family::ReluDNN) {
    return rt::kw(
        {{"L1_regularization", rt::list({spec("BoundedFloatText", py::float_(1e-05), py::int_(0), py::float_(1.0)),
                                         spec("BoundedFloatText", py::float_(0.01), py::int_(0), py::float_(1.0))})}});
  }
  return rt::kw({{"n_interactions", rt::list({spec("BoundedIntText", py::int_(5), py::int_(0), py::int_(100)),
                                              spec("BoundedIntText", py::int_(20), py::int_(0), py::int_(100))})}});
}

// The family's range form, whose widgets the panel keeps for the rendering's run area. Returns the
// form's box.
py::object family_form(const rt::Module& M, py::object self, py::object model, tuning::Family family) {
  py::object param_panel = M.g("ModelParameterPanel")(model, range_table(family));
  if (family == tuning::Family::GAMINet) {
    auto r = rt::unpack(param_panel.attr("tune_panel")(py::arg("model_sig") = 1), 5);
    py::setattr(self, "model_up_config", r[1]);
    py::setattr(self, "model_down_config", r[2]);
    py::setattr(self, "subnet_main_config", r[3]);
    py::setattr(self, "subnet_interaction_config", r[4]);
    return r[0];
  }
  if (family == tuning::Family::EBM) {
    auto r = rt::unpack(param_panel.attr("tune_panel")(), 3);
    py::setattr(self, "model_up_config", r[1]);
    py::setattr(self, "model_down_config", r[2]);
    return r[0];
  }
  auto r = rt::unpack(param_panel.attr("tune_panel")(py::arg("model_sig") = 2), 4);
  py::setattr(self, "model_up_config", r[1]);
  py::setattr(self, "model_down_config", r[2]);
  py::setattr(self, "layer_size_config", r[3]);
  return r[0];
}

// The search range form of the chosen model's family, beside the HPO Schema card, in an area of its
// own; None for the "Select Model" entry.
py::object setting_area(const rt::Module& M, py::object self, py::object model, py::object hpo_widget) {
  py::object tune_setting_panel_output = ui::output(M);
  py::setattr(self, "tuning_name", rt::add(model, py::str("_tuned")));
  if (rt::eq(model, py::str(ui::kSelectModel))) return py::none();

  std::string cls = tuning::estimator_class(self, model);
  tuning::Family family = tuning::family_of(cls);
  if (family == tuning::Family::None)
    rt::raise_value_error("Model '" + text_of(model) + "' cannot be tuned here: its estimator " + cls +
                          " is not a GAMINet, ExplainableBoosting or ReluDNN model");

  py::object config_box = family_form(M, self, model, family);
  py::object box = flex_box(M, rt::list({hpo_widget, config_box}), "row wrap", "100%", "space-between");
  show_in(M, tune_setting_panel_output, box);
  return tune_setting_panel_output;
}

// ---------------------------------------------------------------------------------------------
// The tuning area

// A fresh rendering for `model`: the HPO Schema card and the range form, the run area and the
// register section, shown in the tuning area.
void show_rendering(const rt::Module& M, py::object self, py::object model, py::object tuning_panel_output) {
  auto basic = rt::unpack(self.attr("tuning_basic_panel")(), 7);
  py::object tuning_method = basic[3], tuning_metrics = basic[4], tuning_iter = basic[5], hpo_widget = basic[6];
  py::object setting_out = self.attr("tune_setting_panel")(model, hpo_widget);
  auto areas = rt::unpack(self.attr("tune_register_panel")(model, tuning_method, tuning_metrics, tuning_iter), 5);
  py::object tune_out = areas[0], train_out = areas[1], register_widget_out = areas[2];
  py::object register_result_out = areas[3], cap_out = areas[4];

  // The leaderboard has the card's width: nothing stands beside it.
  py::object results_box = flex_box(M, rt::list({tune_out, cap_out}), "column", "100%");
  py::list kids = rt::list({ui::divider(M), setting_out, train_out, results_box, ui::divider(M),
                            ui::html(M, "<h4>Register Tuned model:</h4>"), register_widget_out, register_result_out});
  show_in(M, tuning_panel_output, flex_box(M, kids, "column", "100%"));
}

// Binds the model dropdown to the tuning area: each chosen model gets a fresh rendering. A model that
// cannot be rendered empties the area and shows the error there.
py::object tuning_area(const rt::Module& M, py::object self, py::object model_drop) {
  py::object tuning_panel_output = ui::output(M);
  py::object display_content =
      rt::closure(M, "ModelTuningPanel.tune_all_panel", "display_content", {"model"},
                  [M, self, tuning_panel_output](py::object model) {
                    if (rt::eq(model, py::str(ui::kSelectModel))) return;
                    guarded(M, tuning_panel_output, [&] { show_rendering(M, self, model, tuning_panel_output); });
                  });
  W(M, "interactive")(display_content, py::arg("model") = model_drop);
  return tuning_panel_output;
}

// The card: the model dropdown above the tuning area, displayed.
void show_card(const rt::Module& M, py::object self) {
  py::object models = py::getattr(py::getattr(self, "experiment"), "custom_model_dict");
  py::object model_drop = ui::model_chooser(
      M, models.attr("keys")(),
      {{"description", "Select Model:"}, {"style", ui::initial_style()}, {"layout", layout(M, {{"width", "45%"}})}});
  py::object tune_panel_output = self.attr("tune_all_panel")(model_drop);
  const char* content_width = rt::eq(py::getattr(self, "platform"), py::str("colab")) ? "50%" : "100%";
  py::object wid = flex_box(M, rt::list({model_drop, tune_panel_output}), "column", content_width);
  wid.attr("add_class")("card");
  M.g("display")(wid);
}

}  // namespace

void define_tuning_panel(const rt::Module& M) {
  rt::Class c(M, "ModelTuningPanel");

  c.def("__init__", {"self", PNone("platform"), PNone("experiment"), PNone("DataSet")},
        [](py::object self, py::object platform, py::object experiment, py::object DataSet) {
          py::setattr(self, "experiment", experiment);
          py::setattr(self, "DataSet", DataSet);
          py::setattr(self, "platform", platform);
        });

  // The register row over a table of tuned parameter sets, named after the panel's tuning_name.
  c.def("register_panel", {"self", "cap_out", "tuned_params_all", "initial_index", "model"},
        [M](py::object self, py::object cap_out, py::object tuned_params_all, py::object initial_index,
            py::object model) {
          return register_row(M, self, cap_out, tuned_params_all, labels_of(tuned_params_all), initial_index, model,
                              py::getattr(self, "tuning_name"));
        });
  c.def("tuning_basic_panel", {"self"}, [M](py::object self) { return hpo_card(M, self); });
  c.def("tune_register_panel", {"self", "model", "tuning_method", "tuning_metrics", "tuning_iter"},
        [M](py::object self, py::object model, py::object tuning_method, py::object tuning_metrics,
            py::object tuning_iter) { return run_area(M, self, model, tuning_method, tuning_metrics, tuning_iter); });
  c.def("tune_setting_panel", {"self", "model", "hpo_widget"},
        [M](py::object self, py::object model, py::object hpo_widget) {
          return setting_area(M, self, model, hpo_widget);
        });
  c.def("tune_all_panel", {"self", "model_drop"},
        [M](py::object self, py::object model_drop) { return tuning_area(M, self, model_drop); });
  c.def("show", {"self"}, [M](py::object self) { show_card(M, self); });

  c.finish();
}

}  // namespace fitbench
