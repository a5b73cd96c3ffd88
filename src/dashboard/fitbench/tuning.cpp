// ModelTuningPanel: the tuning dashboard. The user picks one of the models of the experiment's
// custom_model_dict, sets the search method, metric, number of trials and the search ranges of the
// model's family, runs the search through experiment.tune_all and registers refitted variants.
#include <Python.h>

#include <string>
#include <vector>

#include "fitbench.hpp"

namespace fitbench {
namespace {

using rt::add;
using rt::unpack;

using rt::PNone;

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

py::object W(const rt::Module& M, const char* cls) { return M.g("widgets").attr(cls); }

py::object layout(const rt::Module& M, std::initializer_list<std::pair<const char*, py::object>> items) {
  return W(M, "Layout")(**rt::kw(items));
}

py::dict initial_style() {
  py::dict d;
  d["description_width"] = "initial";
  return d;
}

py::object notification(const rt::Module& M, py::object text) {
  return M.g("TxWidget").attr("notification")(py::arg("text") = text, py::arg("signal_type") = "info");
}

// with out: clear_output(); display(obj)
void show_in(const rt::Module& M, py::object out, py::object obj, bool clear = true) {
  rt::with(out, [&](py::object) {
    if (clear) M.g("clear_output")();
    M.g("display")(obj);
  });
}

// A candidate text of the range form: candidates separated by ";", each a literal such as
// "[40, 40]". Pieces are read as literals only (never executed as code); leading blanks and tabs
// are skipped. An empty piece, a syntax error or anything that is not a literal raises.
py::list parse_candidates(py::handle text) {
  py::object literal_eval = py::module_::import("ast").attr("literal_eval");
  py::list out;
  for (auto piece : text.attr("split")(";")) out.append(literal_eval(piece.attr("lstrip")(" \t")));
  return out;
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
  py::list args;
  args.append(value);
  args.append(lower);
  args.append(upper);
  py::list s;
  s.append(kind);
  s.append(args);
  return s;
}

py::dict range_table(const char* name, py::list minimum, py::list maximum) {
  py::list pair;
  pair.append(minimum);
  pair.append(maximum);
  py::dict d;
  d[name] = pair;
  return d;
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

  // The register row: index box, name field, Register button.
  c.def("register_panel", {"self", "cap_out", "tuned_params_all", "initial_index", "model"},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::object cap_out = a["cap_out"];
          py::object tuned_params_all = a["tuned_params_all"];
          py::object model = a["model"];

          py::object reg_feature = W(M, "BoundedIntText")(
              **rt::kw({{"description", py::str("Select Index:")},
                        {"value", a["initial_index"]},
                        {"min", py::int_(0)},
                        {"max", py::int_(1000)},
                        {"disabled", py::bool_(false)},
                        {"style", initial_style()},
                        {"layout", layout(M, {{"width", py::str("28%")}})}}));
          py::object tuning_name = W(M, "Text")(
              **rt::kw({{"description", py::str("Tuned model name:")},
                        {"value", py::getattr(self, "tuning_name")},
                        {"placeholder", py::str("Tuned model name")},
                        {"disabled", py::bool_(false)},
                        {"style", initial_style()},
                        {"layout", layout(M, {{"width", py::str("40%")}})}}));

          py::object register_m = rt::closure(
              M, "ModelTuningPanel.register_panel", "register_m", {"b"},
              [M, self, cap_out, tuned_params_all, model, reg_feature, tuning_name](rt::Args&) -> py::object {
                show_in(M, cap_out,
                        notification(M, rt::format("Registering '{}' ...", tuning_name.attr("value"))));
                py::object experiment = py::getattr(self, "experiment");
                py::object params = tuned_params_all[reg_feature.attr("value")];
                py::object refit_model = experiment.attr("refit_tuned")(model, params);
                experiment.attr("register_model")(refit_model, py::arg("name") = tuning_name.attr("value"),
                                                  py::arg("mlflow_flag") = false);
                show_in(M, cap_out, notification(M, rt::format("Register '{}' Done", tuning_name.attr("value"))));
                return py::none();
              });

          py::object reg_butt = W(M, "Button")(
              **rt::kw({{"description", py::str("Register")},
                        {"button_style", py::str("danger")},
                        {"layout", layout(M, {{"width", py::str("20%")}})}}));
          reg_butt.attr("add_class")("pbtn");
          reg_butt.attr("on_click")(register_m);

          py::list children;
          children.append(reg_feature);
          children.append(tuning_name);
          children.append(reg_butt);
          return W(M, "HBox")(children, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                       {"flex_flow", py::str("row")},
                                                                       {"align_items", py::str("center")},
                                                                       {"justify_content", py::str("space-between")},
                                                                       {"width", py::str("98%")}}));
        });

  // The HPO Schema card: search method, metric and number of trials.
  c.def("tuning_basic_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object HTML = W(M, "HTML");
    py::object method_label = HTML(py::arg("value") = "Select Method:");
    py::object metrics_label = HTML(py::arg("value") = "Select Metric:");
    py::object iter_label = HTML(py::arg("value") = "No. of Trails:");

    py::list methods;
    methods.append("Select Method");
    methods.append("TPE");
    methods.append("Random_Search");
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
      py::list kids;
      kids.append(a0);
      kids.append(a1);
      kids.append(a2);
      return W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                             {"flex_flow", py::str("column")},
                                                             {"width", py::str(width)}}));
    };
    py::object hpo_labels = column(method_label, metrics_label, iter_label, "30%");
    py::object hpo_inputs = column(tuning_method, tuning_metrics, tuning_iter, "70%");
    py::list form_kids;
    form_kids.append(hpo_labels);
    form_kids.append(hpo_inputs);
    py::object hpo_form = W(M, "HBox")(form_kids);
    hpo_form.attr("add_class")("inner-card");
    py::list card_kids;
    card_kids.append(HTML(py::arg("value") = "<h4>HPO Schema:</h4>"));
    card_kids.append(hpo_form);
    py::object hpo_widget = W(M, "VBox")(card_kids, py::arg("layout") = layout(M, {{"width", py::str("48%")}}));
    return py::make_tuple(method_label, metrics_label, iter_label, tuning_method, tuning_metrics, tuning_iter,
                          hpo_widget);
  });

  // The output areas of a rendering, the first register row and the RUN button.
  c.def("tune_register_panel", {"self", "model", "tuning_method", "tuning_metrics", "tuning_iter"},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::object model = a["model"];
          py::object tuning_method = a["tuning_method"];
          py::object tuning_metrics = a["tuning_metrics"];
          py::object tuning_iter = a["tuning_iter"];
          py::object Output = W(M, "Output");
          py::object tune_out = Output();
          py::object cap_out = Output();
          py::object register_widget_out = Output();
          py::object register_result_out = Output();

          py::object reg_box = self.attr("register_panel")(register_result_out, py::dict(), py::int_(0), model);
          show_in(M, register_widget_out, reg_box);

          // RUN: build the search space from the range form, search, show the leaderboard, rebuild
          // the register row over the tuned parameter sets.
          py::object tune_data_f = rt::closure(
              M, "ModelTuningPanel.tune_register_panel", "tune_data_f", {"b"},
              [M, cap_out, model, register_result_out, register_widget_out, self, tune_out, tuning_iter,
               tuning_method, tuning_metrics](rt::Args&) -> py::object {
                show_in(M, cap_out, notification(M, py::str("Model Tuning ...")));

                if (family_of(estimator_class(self, model)) == Family::GAMINet) {
                  py::list main_sub = parse_candidates(py::getattr(self, "subnet_main_config").attr("value"));
                  py::list inter_sub =
                      parse_candidates(py::getattr(self, "subnet_interaction_config").attr("value"));
                  py::object low = py::getattr(self, "model_down_config")["n_interactions"].attr("value");
                  py::object high = py::getattr(self, "model_up_config")["n_interactions"].attr("value");
                  py::dict space;
                  space["interact_num"] = entry({{"Type", py::str("integer")},
                                                 {"Mapping", integer_candidates(M, low, high)}});
                  space["subnet_size_main_effect"] = entry({{"Type", py::str("categorical")}, {"Mapping", main_sub}});
                  space["subnet_size_interaction"] =
                      entry({{"Type", py::str("categorical")}, {"Mapping", inter_sub}});
                  py::setattr(self, "config_space", space);
                } else if (family_of(estimator_class(self, model)) == Family::EBM) {
                  py::object low = py::getattr(self, "model_down_config")["n_interactions"].attr("value");
                  py::object high = py::getattr(self, "model_up_config")["n_interactions"].attr("value");
                  py::dict space;
                  space["interactions"] = entry({{"Type", py::str("integer")},
                                                 {"Mapping", integer_candidates(M, low, high)}});
                  py::setattr(self, "config_space", space);
                } else if (family_of(estimator_class(self, model)) == Family::ReluDNN) {
                  py::list layer_size = parse_candidates(py::getattr(self, "layer_size_config").attr("value"));
                  py::object low = py::getattr(self, "model_down_config")["L1_regularization"].attr("value");
                  py::object high = py::getattr(self, "model_up_config")["L1_regularization"].attr("value");
                  py::object identity = rt::closure(
                      M, "ModelTuningPanel.tune_register_panel.<locals>.tune_data_f", "<lambda>", {"x"},
                      [](rt::Args& x) -> py::object { return x["x"]; });
                  py::list bounds;
                  bounds.append(low);
                  bounds.append(high);
                  py::dict space;
                  space["l1_reg"] = entry({{"Type", py::str("continuous")}, {"Range", bounds}, {"Wrapper", identity}});
                  space["hidden_layer_sizes"] = entry({{"Type", py::str("categorical")}, {"Mapping", layer_size}});
                  py::setattr(self, "config_space", space);
                }

                py::object result = py::getattr(self, "experiment")
                                        .attr("tune_all")(**rt::kw({{"model_name", model},
                                                                    {"tune_iteration", tuning_iter.attr("value")},
                                                                    {"search_algorithm", tuning_method.attr("value")},
                                                                    {"config_space", py::getattr(self, "config_space")},
                                                                    {"scoring_metric", tuning_metrics.attr("value")}}));
                std::vector<py::object> pair = unpack(result, 2);
                py::object df = pair[0];
                py::setattr(self, "tuned_params_all", pair[1]);

                py::object TxWidget = M.g("TxWidget");
                rt::with(tune_out, [&](py::object) {
                  M.g("clear_output")();
                  py::list kids;
                  kids.append(TxWidget.attr("divider")());
                  kids.append(W(M, "HTML")("<h4 style='margin-top: 5px;margin-bottom: 0px;'>Leaderboard</h4>"));
                  M.g("display")(W(M, "VBox")(kids));
                  M.g("display")(TxWidget.attr("table")(df, py::arg("hightlight_row") = 1));
                });
                show_in(M, cap_out, notification(M, py::str("Model Tuning Done")));

                py::object first_label = df.attr("index").attr("__getitem__")(0);
                py::object reg_box = self.attr("register_panel")(register_result_out,
                                                                 py::getattr(self, "tuned_params_all"), first_label,
                                                                 model);
                show_in(M, register_widget_out, reg_box);
                return py::none();
              });

          py::object tune_button = W(M, "Button")(**rt::kw({{"description", py::str("RUN")},
                                                            {"button_style", py::str("danger")},
                                                            {"layout", layout(M, {{"width", py::str("48%")}})}}));
          tune_button.attr("add_class")("pbtn");
          tune_button.attr("on_click")(tune_data_f);

          py::list kids;
          kids.append(M.g("TxWidget").attr("margin_top")("20px"));
          kids.append(tune_button);
          py::object run_button = W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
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
      rt::raise_value_error("Model '" + std::string(py::str(model)) + "' cannot be tuned here: its estimator " + cls +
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

    py::list kids;
    kids.append(a["hpo_widget"]);
    kids.append(config_box);
    py::object box = W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                     {"flex_flow", py::str("row")},
                                                                     {"justify_content", py::str("space-between")},
                                                                     {"width", py::str("100%")}}));
    show_in(M, tune_setting_panel_output, box);
    return tune_setting_panel_output;
  });

  // Binds the model dropdown to the tuning area: each chosen model gets a fresh rendering.
  c.def("tune_all_panel", {"self", "model_drop"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object tuning_panel_output = W(M, "Output")();
    py::object display_content = rt::closure(
        M, "ModelTuningPanel.tune_all_panel", "display_content", {"model"},
        [M, self, tuning_panel_output](rt::Args& b) -> py::object {
          py::object model = b["model"];
          if (rt::eq(model, py::str(kSelectModel))) return py::none();
          auto basic = unpack(self.attr("tuning_basic_panel")(), 7);
          py::object tuning_method = basic[3], tuning_metrics = basic[4], tuning_iter = basic[5];
          py::object hpo_widget = basic[6];
          py::object setting_out = self.attr("tune_setting_panel")(model, hpo_widget);
          auto areas = unpack(self.attr("tune_register_panel")(model, tuning_method, tuning_metrics, tuning_iter), 5);
          py::object tune_out = areas[0], train_out = areas[1], register_widget_out = areas[2];
          py::object register_result_out = areas[3], cap_out = areas[4];

          py::object TxWidget = M.g("TxWidget");
          py::list results;
          results.append(tune_out);
          results.append(cap_out);
          py::object results_box = W(M, "Box")(results, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                      {"flex_flow", py::str("column")},
                                                                                      {"width", py::str("50%")}}));
          py::list kids;
          kids.append(TxWidget.attr("divider")());
          kids.append(setting_out);
          kids.append(train_out);
          kids.append(results_box);
          kids.append(TxWidget.attr("divider")());
          kids.append(W(M, "HTML")(py::arg("value") = "<h4>Register Tuned model:</h4>"));
          kids.append(register_widget_out);
          kids.append(register_result_out);
          py::object tuning_all = W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                  {"flex_flow", py::str("column")},
                                                                                  {"width", py::str("100%")}}));
          show_in(M, tuning_panel_output, tuning_all);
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
    py::list kids;
    kids.append(model_drop);
    kids.append(tune_panel_output);
    py::object wid = W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                     {"flex_flow", py::str("column")},
                                                                     {"width", py::str(content_width)}}));
    wid.attr("add_class")("card");
    M.g("display")(wid);
    return py::none();
  });

  c.finish();
}

}  // namespace fitbench
