// ModelTuningPanel: the tuning dashboard. The user picks one of the models of the experiment's
// custom_model_dict, sets the search method, metric, number of trials and the search ranges of the
// model's family, runs the search through experiment.tune_all and registers refitted variants.
//
// One panel object may be shown in several cards (show() called twice), and each card keeps its own
// rendering: the RUN and Register buttons of a rendering use that rendering's range widgets and
// tuned-model name, captured when its action row is built. The panel attributes of the range form
// (model_up_config, tuning_name, ...) follow the latest rendering of any card.
//
// Handlers report in their own caption area: a setting the search cannot use is refused there with
// a message and nothing runs; an error of the experiment replaces the "..." caption by its traceback
// in a notebook (and propagates in plain Python).
#include <Python.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "fitbench.hpp"
#include "panel_util.hpp"

namespace fitbench {
namespace {

using pu::initial_style;
using pu::layout;
using pu::notification;
using pu::W;
using rt::add;
using rt::PNone;
using rt::unpack;

const char* const kSelectModel = "Select Model";

// The three model families the dashboard knows, by the exact class name of the estimator.
enum class Family { None, GAMINet, EBM, ReluDNN };

Family family_of(const std::string& cls) {
  if (cls == "GAMINetRegressor" || cls == "GAMINetClassifier") return Family::GAMINet;
  if (cls == "ExplainableBoostingRegressor" || cls == "ExplainableBoostingClassifier") return Family::EBM;
  if (cls == "ReluDNNRegressor" || cls == "ReluDNNClassifier") return Family::ReluDNN;
  return Family::None;
}

// type(experiment.custom_model_dict[model]["pipeline"].estimator).__name__
std::string estimator_class(py::handle self, py::handle model) {
  py::object record = py::getattr(py::getattr(self, "experiment"), "custom_model_dict")[model];
  py::object est = py::getattr(record["pipeline"], "estimator");
  return py::str(rt::type_of(est).attr("__name__"));
}

std::string text_of(py::handle o) { return py::str(o); }

void show_in(const rt::Module& M, py::object out, py::object obj, bool clear = true) {
  pu::show_in(M, out, obj, clear);
}

// A setting that the user has to change before the work can start; its text is shown in the
// handler's caption area. Thrown and caught only outside every `with out:` block.
struct Refusal {
  std::string text;
};

[[noreturn]] void refuse(const std::string& text) { throw Refusal{text}; }

// Runs a handler's work. A refusal replaces the caption by its message and ends the click quietly.
// An error of the work clears the caption (so no "..." stays) and is raised inside the caption
// area: a notebook's Output area shows its traceback there, plain Python gets the error.
void guarded(const rt::Module& M, py::object cap_out, const std::function<void()>& work) {
  std::exception_ptr err;
  try {
    work();
    return;
  } catch (const Refusal& r) {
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

// A candidate text of the range form: candidates separated by ";", each a literal such as
// "[40, 40]". Pieces are read as literals only (never executed as code); leading blanks and tabs
// are skipped. An empty text, an empty piece or a piece that is not a literal is refused, naming
// the form's row (`field`).
py::list parse_candidates(py::handle text, const char* field) {
  const std::string how = "; write the candidates separated by ';', for example [20, ]; [40, 40]";
  py::object literal_eval = py::module_::import("ast").attr("literal_eval");
  py::list pieces = py::reinterpret_borrow<py::object>(text).attr("split")(";");
  py::list out;
  for (py::handle piece : pieces) {
    py::object s = py::reinterpret_borrow<py::object>(piece).attr("strip")();
    if (py::len(s) == 0) {
      if (py::len(pieces) == 1) refuse(std::string(field) + ": no candidate is given" + how + ".");
      refuse(std::string(field) + ": one candidate is empty (a ';' too many?)" + how + ".");
    }
    try {
      out.append(literal_eval(py::reinterpret_borrow<py::object>(piece).attr("lstrip")(" \t")));
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_SyntaxError) && !e.matches(PyExc_TypeError)) throw;
      refuse(std::string(field) + ": cannot read the candidate " + text_of(py::repr(s)) + how + ".");
    }
  }
  return out;
}

// The Min and Max values of one parameter row; Min above Max is refused, equal bounds are one value.
std::pair<py::object, py::object> bounds_of(py::handle down, py::handle up, const char* param) {
  py::object low = py::reinterpret_borrow<py::object>(down)[param].attr("value");
  py::object high = py::reinterpret_borrow<py::object>(up)[param].attr("value");
  if (low > high)
    refuse(std::string(param) + ": Min " + text_of(low) + " is above Max " + text_of(high) +
           "; set Min at or below Max.");
  return {low, high};
}

// list(range(low, high + 1))
py::list integer_candidates(const rt::Module& M, py::object low, py::object high) {
  return py::list(M.g("range")(low, add(high, py::int_(1))));
}

py::dict entry(std::initializer_list<std::pair<const char*, py::object>> items) {
  py::dict d;
  for (auto& kv : items) d[kv.first] = kv.second;
  return d;
}

// [kind, [value, lower, upper]]
py::list spec(const char* kind, py::object value, py::object lower, py::object upper) {
  return rt::list({py::str(kind), rt::list({value, lower, upper})});
}

py::dict range_table(const char* name, py::list minimum, py::list maximum) {
  py::dict d;
  d[name] = rt::list({minimum, maximum});
  return d;
}

// What one rendering's RUN and Register read: the range widgets of its form and its default
// tuned-model name. Text widgets of other families are whatever the panel held then; RUN reads only
// those of the model's family.
struct Form {
  py::object up, down, main, inter, layers, name;
};

Form form_of(py::handle self) {
  auto get = [&](const char* n) { return py::getattr(self, n, py::none()); };
  return {get("model_up_config"),  get("model_down_config"), get("subnet_main_config"),
          get("subnet_interaction_config"), get("layer_size_config"), get("tuning_name")};
}

// The search space of `model` from the rendering's form, in the format of the tune module's
// tables. Refuses a model outside the three families, an inverted range and a bad candidate text.
py::dict search_space(const rt::Module& M, py::handle self, py::handle model, const Form& f) {
  py::dict space;
  switch (family_of(estimator_class(self, model))) {
    case Family::GAMINet: {
      py::list main_sub = parse_candidates(f.main.attr("value"), "Subnet1_size");
      py::list inter_sub = parse_candidates(f.inter.attr("value"), "Subnet2_size");
      auto b = bounds_of(f.down, f.up, "n_interactions");
      space["interact_num"] = entry({{"Type", py::str("integer")}, {"Mapping", integer_candidates(M, b.first, b.second)}});
      space["subnet_size_main_effect"] = entry({{"Type", py::str("categorical")}, {"Mapping", main_sub}});
      space["subnet_size_interaction"] = entry({{"Type", py::str("categorical")}, {"Mapping", inter_sub}});
      break;
    }
    case Family::EBM: {
      auto b = bounds_of(f.down, f.up, "n_interactions");
      space["interactions"] = entry({{"Type", py::str("integer")}, {"Mapping", integer_candidates(M, b.first, b.second)}});
      break;
    }
    case Family::ReluDNN: {
      py::list layer_size = parse_candidates(f.layers.attr("value"), "Layer_sizes");
      auto b = bounds_of(f.down, f.up, "L1_regularization");
      py::object identity =
          rt::closure(M, "ModelTuningPanel.tune_register_panel.<locals>.tune_data_f", "<lambda>", {"x"},
                      [](rt::Args& x) -> py::object { return x["x"]; });
      space["l1_reg"] = entry({{"Type", py::str("continuous")},
                               {"Range", rt::list({b.first, b.second})},
                               {"Wrapper", identity}});
      space["hidden_layer_sizes"] = entry({{"Type", py::str("categorical")}, {"Mapping", layer_size}});
      break;
    }
    case Family::None:
      refuse("Model '" + text_of(model) +
             "' cannot be tuned here: only GAMINet, ExplainableBoosting and ReluDNN models have search ranges.");
  }
  return space;
}

// The register row: a choice among the leaderboard's row labels, the name field and the Register
// button. `labels` is empty before the first search of a rendering.
py::object register_row(const rt::Module& M, py::object self, py::object cap_out, py::object tuned_params_all,
                        py::list labels, py::object initial_index, py::object model, py::object name) {
  py::dict index_kw = rt::kw({{"options", labels},
                              {"description", py::str("Select Index:")},
                              {"disabled", py::bool_(false)},
                              {"style", initial_style()},
                              {"layout", layout(M, {{"width", py::str("28%")}})}});
  if (labels.contains(initial_index))
    index_kw["value"] = initial_index;
  else if (py::len(labels) > 0)
    index_kw["value"] = labels[0];
  py::object reg_feature = W(M, "Dropdown")(**index_kw);
  py::object tuning_name = W(M, "Text")(**rt::kw({{"description", py::str("Tuned model name:")},
                                                  {"value", name},
                                                  {"placeholder", py::str("Tuned model name")},
                                                  {"disabled", py::bool_(false)},
                                                  {"style", initial_style()},
                                                  {"layout", layout(M, {{"width", py::str("40%")}})}}));

  py::object register_m = rt::closure(
      M, "ModelTuningPanel.register_panel", "register_m", {"b"},
      [M, self, cap_out, tuned_params_all, model, reg_feature, tuning_name](rt::Args&) -> py::object {
        guarded(M, cap_out, [&] {
          py::object index = reg_feature.attr("value");
          if (index.is_none())
            refuse("Nothing to register yet: press RUN to search, then choose a trial of its leaderboard.");
          py::object name = tuning_name.attr("value");
          if (py::len(name.attr("strip")()) == 0) refuse("Type a name for the tuned model before pressing Register.");
          show_in(M, cap_out, notification(M, rt::format("Registering '{}' ...", name)));
          py::object experiment = py::getattr(self, "experiment");
          py::object refit_model = experiment.attr("refit_tuned")(model, tuned_params_all[index]);
          experiment.attr("register_model")(refit_model, py::arg("name") = name, py::arg("mlflow_flag") = false);
          show_in(M, cap_out, notification(M, rt::format("Register '{}' Done", name)));
        });
        return py::none();
      });

  py::object reg_butt = W(M, "Button")(**rt::kw({{"description", py::str("Register")},
                                                 {"button_style", py::str("danger")},
                                                 {"layout", layout(M, {{"width", py::str("20%")}})}}));
  reg_butt.attr("add_class")("pbtn");
  reg_butt.attr("on_click")(register_m);

  return W(M, "HBox")(rt::list({reg_feature, tuning_name, reg_butt}),
                      py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                     {"flex_flow", py::str("row")},
                                                     {"align_items", py::str("center")},
                                                     {"justify_content", py::str("space-between")},
                                                     {"width", py::str("98%")}}));
}

// The row labels a parameter table offers: its keys, or the positions of a sequence.
py::list labels_of(py::handle table) {
  py::object t = py::reinterpret_borrow<py::object>(table);
  if (py::hasattr(t, "keys")) return py::list(t.attr("keys")());
  py::list out;
  for (size_t i = 0; i < py::len(t); ++i) out.append(py::int_(i));
  return out;
}

}  // namespace

void define_tuning_panel(const rt::Module& M) {
  rt::Class c(M, "ModelTuningPanel");

  c.def("__init__", {"self", PNone("platform"), PNone("experiment"), PNone("DataSet")},
        [](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::setattr(self, "experiment", a["experiment"]);
          py::setattr(self, "DataSet", a["DataSet"]);
          py::setattr(self, "platform", a["platform"]);
          return py::none();
        });

  // The register row over a table of tuned parameter sets, named after the panel's tuning_name.
  c.def("register_panel", {"self", "cap_out", "tuned_params_all", "initial_index", "model"},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          return register_row(M, self, a["cap_out"], a["tuned_params_all"], labels_of(a["tuned_params_all"]),
                              a["initial_index"], a["model"], py::getattr(self, "tuning_name"));
        });

  // The HPO Schema card: search method, metric and number of trials.
  c.def("tuning_basic_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object HTML = W(M, "HTML");
    py::object method_label = HTML(py::arg("value") = "Select Method:");
    py::object metrics_label = HTML(py::arg("value") = "Select Metric:");
    py::object iter_label = HTML(py::arg("value") = "No. of Trails:");

    py::list methods = rt::list({py::str("Select Method"), py::str("TPE"), py::str("Random_Search")});
    py::object tuning_method = W(M, "Dropdown")(**rt::kw({{"options", methods},
                                                          {"value", py::str("Random_Search")},
                                                          {"disabled", py::bool_(false)},
                                                          {"style", initial_style()},
                                                          {"layout", layout(M, {{"width", py::str("98%")}})}}));

    py::object scoring = py::getattr(py::getattr(self, "DataSet"), "scoring");
    py::list metrics;
    metrics.append("Select Metrics");
    for (auto k : scoring.attr("keys")()) metrics.append(k);
    py::object first = py::list(scoring.attr("keys")()).attr("__getitem__")(0);
    py::object tuning_metrics = W(M, "Dropdown")(**rt::kw({{"options", metrics},
                                                           {"value", first},
                                                           {"disabled", py::bool_(false)},
                                                           {"style", initial_style()},
                                                           {"layout", layout(M, {{"width", py::str("98%")}})}}));
    py::object tuning_iter = W(M, "BoundedIntText")(**rt::kw({{"value", py::int_(10)},
                                                              {"min", py::int_(1)},
                                                              {"max", py::int_(50)},
                                                              {"step", py::int_(1)},
                                                              {"style", initial_style()},
                                                              {"disabled", py::bool_(false)},
                                                              {"layout", layout(M, {{"width", py::str("98%")}})}}));

    auto column = [&](py::object a0, py::object a1, py::object a2, const char* width) {
      return W(M, "Box")(rt::list({a0, a1, a2}), py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                               {"flex_flow", py::str("column")},
                                                                               {"width", py::str(width)}}));
    };
    py::object hpo_labels = column(method_label, metrics_label, iter_label, "30%");
    py::object hpo_inputs = column(tuning_method, tuning_metrics, tuning_iter, "70%");
    py::object hpo_form = W(M, "HBox")(rt::list({hpo_labels, hpo_inputs}));
    hpo_form.attr("add_class")("inner-card");
    py::object hpo_widget = W(M, "VBox")(rt::list({HTML(py::arg("value") = "<h4>HPO Schema:</h4>"), hpo_form}),
                                         py::arg("layout") = layout(M, {{"width", py::str("48%")}}));
    return py::make_tuple(method_label, metrics_label, iter_label, tuning_method, tuning_metrics, tuning_iter,
                          hpo_widget);
  });

  // The output areas of a rendering, the first register row and the RUN button. Built right after
  // the rendering's range form (tune_setting_panel), whose widgets and tuned-model name it keeps.
  c.def("tune_register_panel", {"self", "model", "tuning_method", "tuning_metrics", "tuning_iter"},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::object model = a["model"];
          py::object tuning_method = a["tuning_method"];
          py::object tuning_metrics = a["tuning_metrics"];
          py::object tuning_iter = a["tuning_iter"];
          const Form form = form_of(self);
          py::object Output = W(M, "Output");
          py::object tune_out = Output();
          py::object cap_out = Output();
          py::object register_widget_out = Output();
          py::object register_result_out = Output();

          py::object reg_box = self.attr("register_panel")(register_result_out, py::dict(), py::int_(0), model);
          show_in(M, register_widget_out, reg_box);

          // RUN: check the settings and build the search space from the form, search, show the
          // leaderboard, rebuild the register row over the trials of the search.
          py::object tune_data_f = rt::closure(
              M, "ModelTuningPanel.tune_register_panel", "tune_data_f", {"b"},
              [M, form, cap_out, model, register_result_out, register_widget_out, self, tune_out, tuning_iter,
               tuning_method, tuning_metrics](rt::Args&) -> py::object {
                guarded(M, cap_out, [&] {
                  if (rt::eq(tuning_method.attr("value"), py::str("Select Method")))
                    refuse("Choose a search method (TPE or Random_Search) before pressing RUN.");
                  if (rt::eq(tuning_metrics.attr("value"), py::str("Select Metrics")))
                    refuse("Choose a metric before pressing RUN.");
                  py::dict space = search_space(M, self, model, form);

                  show_in(M, cap_out, notification(M, py::str("Model Tuning ...")));
                  py::setattr(self, "config_space", space);
                  py::object result = py::getattr(self, "experiment")
                                          .attr("tune_all")(**rt::kw({{"model_name", model},
                                                                      {"tune_iteration", tuning_iter.attr("value")},
                                                                      {"search_algorithm", tuning_method.attr("value")},
                                                                      {"config_space", space},
                                                                      {"scoring_metric", tuning_metrics.attr("value")}}));
                  std::vector<py::object> pair = unpack(result, 2);
                  py::object df = pair[0], tuned_params_all = pair[1];
                  py::list labels = df.attr("index").attr("tolist")();
                  if (py::len(labels) == 0)
                    refuse("The search returned no trial: there is no leaderboard and nothing to register.");

                  // everything is built before anything is stored or shown
                  py::object TxWidget = M.g("TxWidget");
                  py::object heading = W(M, "VBox")(rt::list(
                      {TxWidget.attr("divider")(),
                       W(M, "HTML")("<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>")}));
                  py::object table = TxWidget.attr("table")(df, py::arg("hightlight_row") = 1);
                  py::object reg_box = register_row(M, self, register_result_out, tuned_params_all, labels,
                                                    labels[0], model, form.name);

                  py::setattr(self, "tuned_params_all", tuned_params_all);
                  rt::with(tune_out, [&](py::object) {
                    M.g("clear_output")();
                    M.g("display")(heading);
                    M.g("display")(table);
                  });
                  show_in(M, cap_out, notification(M, py::str("Model Tuning Done")));
                  show_in(M, register_widget_out, reg_box);
                });
                return py::none();
              });

          py::object tune_button = W(M, "Button")(**rt::kw({{"description", py::str("RUN")},
                                                            {"button_style", py::str("danger")},
                                                            {"layout", layout(M, {{"width", py::str("48%")}})}}));
          tune_button.attr("add_class")("pbtn");
          tune_button.attr("on_click")(tune_data_f);

          py::object run_button =
              W(M, "Box")(rt::list({M.g("TxWidget").attr("margin_top")("20px"), tune_button}),
                          py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                         {"flex_flow", py::str("column")},
                                                         {"justify_content", py::str("space-between")},
                                                         {"width", py::str("40%")}}));
          py::object train_out = Output();
          show_in(M, train_out, run_button, false);
          return py::make_tuple(tune_out, train_out, register_widget_out, register_result_out, cap_out);
        });

  // The search range form of the chosen model's family, beside the HPO Schema card.
  c.def("tune_setting_panel", {"self", "model", "hpo_widget"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object model = a["model"];
    py::object tune_setting_panel_output = W(M, "Output")();
    py::setattr(self, "tuning_name", add(model, py::str("_tuned")));
    if (rt::eq(model, py::str(kSelectModel))) return py::none();

    std::string cls = estimator_class(self, model);
    Family fam = family_of(cls);
    if (fam == Family::None)
      rt::raise_value_error("Model '" + text_of(model) + "' cannot be tuned here: its estimator " + cls +
                            " is not a GAMINet, ExplainableBoosting or ReluDNN model");

    py::dict table;
    if (fam == Family::ReluDNN) {
      table = range_table("L1_regularization", spec("BoundedFloatText", py::float_(1e-05), py::int_(0), py::float_(1.0)),
                          spec("BoundedFloatText", py::float_(0.01), py::int_(0), py::float_(1.0)));
    } else {
      table = range_table("n_interactions", spec("BoundedIntText", py::int_(5), py::int_(0), py::int_(100)),
                          spec("BoundedIntText", py::int_(20), py::int_(0), py::int_(100)));
    }
    py::object param_panel = M.g("ModelParameterPanel")(model, table);

    py::object config_box;
    if (fam == Family::GAMINet) {
      auto r = unpack(param_panel.attr("tune_panel")(py::arg("model_sig") = 1), 5);
      config_box = r[0];
      py::setattr(self, "model_up_config", r[1]);
      py::setattr(self, "model_down_config", r[2]);
      py::setattr(self, "subnet_main_config", r[3]);
      py::setattr(self, "subnet_interaction_config", r[4]);
    } else if (fam == Family::EBM) {
      auto r = unpack(param_panel.attr("tune_panel")(), 3);
      config_box = r[0];
      py::setattr(self, "model_up_config", r[1]);
      py::setattr(self, "model_down_config", r[2]);
    } else {
      auto r = unpack(param_panel.attr("tune_panel")(py::arg("model_sig") = 2), 4);
      config_box = r[0];
      py::setattr(self, "model_up_config", r[1]);
      py::setattr(self, "model_down_config", r[2]);
      py::setattr(self, "layer_size_config", r[3]);
    }

    py::object box = W(M, "Box")(rt::list({a["hpo_widget"], config_box}),
                                 py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                {"flex_flow", py::str("row")},
                                                                {"justify_content", py::str("space-between")},
                                                                {"width", py::str("100%")}}));
    show_in(M, tune_setting_panel_output, box);
    return tune_setting_panel_output;
  });

  // Binds the model dropdown to the tuning area: each chosen model gets a fresh rendering. A model
  // that cannot be rendered empties the area and shows the error there.
  c.def("tune_all_panel", {"self", "model_drop"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object tuning_panel_output = W(M, "Output")();
    py::object display_content = rt::closure(
        M, "ModelTuningPanel.tune_all_panel", "display_content", {"model"},
        [M, self, tuning_panel_output](rt::Args& b) -> py::object {
          py::object model = b["model"];
          if (rt::eq(model, py::str(kSelectModel))) return py::none();
          guarded(M, tuning_panel_output, [&] {
            auto basic = unpack(self.attr("tuning_basic_panel")(), 7);
            py::object tuning_method = basic[3], tuning_metrics = basic[4], tuning_iter = basic[5];
            py::object hpo_widget = basic[6];
            py::object setting_out = self.attr("tune_setting_panel")(model, hpo_widget);
            auto areas =
                unpack(self.attr("tune_register_panel")(model, tuning_method, tuning_metrics, tuning_iter), 5);
            py::object tune_out = areas[0], train_out = areas[1], register_widget_out = areas[2];
            py::object register_result_out = areas[3], cap_out = areas[4];

            py::object TxWidget = M.g("TxWidget");
            py::object results_box = W(M, "Box")(rt::list({tune_out, cap_out}),
                                                 py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                {"flex_flow", py::str("column")},
                                                                                {"width", py::str("50%")}}));
            py::list kids = rt::list({TxWidget.attr("divider")(), setting_out, train_out, results_box,
                                      TxWidget.attr("divider")(),
                                      W(M, "HTML")(py::arg("value") = "<h4>Register Tuned model:</h4>"),
                                      register_widget_out, register_result_out});
            py::object tuning_all = W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                    {"flex_flow", py::str("column")},
                                                                                    {"width", py::str("100%")}}));
            show_in(M, tuning_panel_output, tuning_all);
          });
          return py::none();
        });
    W(M, "interactive")(display_content, py::arg("model") = a["model_drop"]);
    return tuning_panel_output;
  });

  // Entry point: the model dropdown above the tuning area, displayed.
  c.def("show", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::list options;
    options.append(kSelectModel);
    py::object models = py::getattr(py::getattr(self, "experiment"), "custom_model_dict");
    for (auto k : models.attr("keys")()) options.append(k);
    py::object model_drop = W(M, "Dropdown")(**rt::kw({{"options", options},
                                                       {"value", py::str(kSelectModel)},
                                                       {"description", py::str("Select Model:")},
                                                       {"disabled", py::bool_(false)},
                                                       {"style", initial_style()},
                                                       {"layout", layout(M, {{"width", py::str("45%")}})}}));
    py::object tune_panel_output = self.attr("tune_all_panel")(model_drop);
    const char* content_width = rt::eq(py::getattr(self, "platform"), py::str("colab")) ? "50%" : "100%";
    py::object wid = W(M, "Box")(rt::list({model_drop, tune_panel_output}),
                                 py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                {"flex_flow", py::str("column")},
                                                                {"width", py::str(content_width)}}));
    wid.attr("add_class")("card");
    M.g("display")(wid);
    return py::none();
  });

  c.finish();
}

}  // namespace fitbench
