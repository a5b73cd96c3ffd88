// ModelTrainingPanel (see training.hpp): the class, its card and the card's rows.
#include "training.hpp"

namespace fitbench {
namespace {

using rt::P;
using rt::PNone;
using training::RunCard;
using ui::layout;
using ui::W;

// Reads the attribute through py::getattr, which raises when the attribute is missing instead of
// returning a default.
py::object attr(py::handle o, const char* name) { return py::getattr(o, name); }

// ---------------------------------------------------------------------------------------------
// The register row

// The Register button's work: register the chosen model, then show the registered models' board.
// Registering runs in the caption area, so that in a notebook its error shows there.
void register_model(const rt::Module& M, py::object self, py::object cap_out, py::object d_out, py::object metric,
                    py::object model_name) {
  // When the dropdown still shows the select-model placeholder, a notification goes to the caption
  // area and the experiment is never called.
  if (rt::eq(model_name, py::str(ui::kSelectModel))) {
    ui::show_in(M, cap_out, ui::notification(M, "Please select a model to register"));
    return;
  }
  // Set only as the block's last step, so the board in d_out is redrawn only after a registration
  // that got as far as its notification.
  bool registered = false;
  rt::with(cap_out, [&](py::object) {
    // Clears earlier captions first, so only this registration's message or error is left showing.
    M.g("clear_output")();
    py::object experiment = attr(self, "experiment");
    // The pipeline is looked up as custom_model_dict[model_name]["pipeline"]; a name that is not a
    // key raises inside the caption area.
    py::object pipeline = attr(experiment, "custom_model_dict")[model_name][py::str("pipeline")];
    experiment.attr("register_model")(pipeline, py::arg("name") = model_name, py::arg("mlflow_flag") = false);
    M.g("display")(ui::notification(M, rt::format("Register {} Done", model_name)));
    registered = true;
  });
  if (!registered) return;
  rt::with(d_out, [&](py::object) {
    // The board is fetched before clear_output, so a failing get_Regboard leaves the previous
    // board in place.
    py::object df = attr(self, "experiment").attr("get_Regboard")(metric);
    M.g("clear_output")();
    py::object heading = ui::html(M, "<h4 style='margin-top: 5px;margin-bottom: 0px;'>Registered Model</h4>");
    // The divider and heading are shown above the table, then the table itself, all inside d_out.
    M.g("display")(W(M, "VBox")(rt::list({ui::divider(M), heading})));
    M.g("display")(M.g("TxWidget").attr("table")(df));
  });
}

// A dropdown of the experiment's trained models and a Register button.
py::object register_row(const rt::Module& M, py::object self, py::object cap_out, py::object d_out, py::object metric) {
  // The model names are read once, when the row is built.
  py::object names = attr(attr(self, "experiment"), "custom_model_dict").attr("keys")();
  py::object reg_feature = ui::model_chooser(
      M, names,
      {{"description", "Model Name:"}, {"style", ui::initial_style()}, {"layout", layout(M, {{"width", "55%"}})}});
  // The handler reads reg_feature's value at click time, so the model chosen when Register is
  // pressed is registered. The metric, however, is the one captured when the row was built.
  py::object register_m = rt::closure(M, "ModelTrainingPanel.register_panel", "register_m", {"b"},
                                      [M, self, cap_out, d_out, metric, reg_feature](py::object /*b*/) {
                                        register_model(M, self, cap_out, d_out, metric, attr(reg_feature, "value"));
                                      });
  py::object reg_butt = ui::action_button(M,
                                          {{"description", "Register"},
                                           {"disabled", false},
                                           {"button_style", "danger"},
                                           {"layout", layout(M, {{"width", "40%"}})}},
                                          register_m);
  // The dropdown takes 55% and the button 40%; space-between puts the remaining 5% between them.
  return W(M, "HBox")(rt::list({reg_feature, reg_butt}),
                      py::arg("layout") = layout(
                          M, {{"align_items", "center"}, {"justify_content", "space-between"}, {"width", "100%"}}));
}

// ---------------------------------------------------------------------------------------------
// The run row

// The metric dropdown and RUN, the output areas of a run and the first register row. Returns the
// areas in the order train_register_panel gives them.
py::object run_row(const rt::Module& M, py::object self, py::object model_to_train, py::object model_config_dict,
                   py::object model_tuning_name_dict) {
  RunCard s;
  s.self = self;
  s.model_to_train = model_to_train;
  s.model_config_dict = model_config_dict;
  s.model_tuning_name_dict = model_tuning_name_dict;
  // config_compare must already exist on the panel; chooser_box sets it. For that reason
  // train_box_panel has to run before train_register_panel, as training_card does.
  s.config_compare = attr(self, "config_compare");
  // Seven fresh output areas, one per RunCard output field. Not all of them are returned.
  for (py::object* area : {&s.train_leaderboard_out, &s.reg_leaderboard_out, &s.train_cap_out, &s.prog_out, &s.reg_out,
                           &s.reg_cap_out, &s.train_out_mute}) {
    *area = ui::output(M);
  }
  // The metric choices are the keys of DataSet.scoring, and the first key is preselected. An empty
  // scoring raises at the index 0.
  py::list experiment_score_list = py::list(attr(self, "DataSet").attr("scoring").attr("keys")());
  s.train_metrics = ui::dropdown(
      M, experiment_score_list, experiment_score_list[py::int_(0)],
      {{"description", "Rank Metric:"}, {"style", ui::initial_style()}, {"layout", layout(M, {{"width", "55%"}})}});
  // The register row is built through the panel's own register_panel method. It gets the metric
  // selected at this moment, so picking another metric later does not change the ranking of that
  // row's board.
  py::object reg_box =
      self.attr("register_panel")(s.reg_cap_out, s.reg_leaderboard_out, attr(s.train_metrics, "value"));
  ui::show_in(M, s.reg_out, reg_box);

  // A failure of the run is reported in the caption; any other error shows there too in a notebook.
  py::object train_data_f = rt::closure(
      M, "ModelTrainingPanel.train_register_panel", "train_data_f", {"b"},
      [M, s](py::object /*b*/) { rt::with(s.train_cap_out, [&](py::object) { training::train_run(M, s); }); });
  py::object train_button = ui::action_button(
      M, {{"description", "RUN"}, {"button_style", "danger"}, {"layout", layout(M, {{"width", "40%"}})}}, train_data_f);
  py::object run_button = W(M, "HBox")(rt::list({s.train_metrics, train_button}),
                                       py::arg("layout") = layout(M, {{"display", "flex"},
                                                                      {"flex_flow", "row"},
                                                                      {"align_items", "center"},
                                                                      {"justify_content", "space-between"},
                                                                      {"width", "100%"}}));
  // The RUN row is wrapped in its own output area; that wrapper is what the card places under the
  // chooser.
  py::object train_but = ui::output(M);
  ui::show_in(M, train_but, run_button, false);
  return py::make_tuple(train_but, s.reg_out, s.reg_cap_out, s.train_cap_out, s.train_leaderboard_out,
                        s.reg_leaderboard_out, s.prog_out);
}

// ---------------------------------------------------------------------------------------------
// The model chooser

// Fills config_compare with model key -> {parameter name: label} of the parameters each model's
// form offers (those with a label).
void offered_labels(py::dict config_compare, py::object model_item) {
  // Each value of model_item maps a parameter name to a sequence whose index 2 is the form label.
  for (py::handle pair : model_item.attr("items")()) {
    std::vector<py::object> kv = rt::unpack(pair, 2);
    py::dict labels;
    // The empty dict is stored before it is filled; it is the same object, so the entries added
    // below appear in config_compare. For example, {"m": {"a": (x, y, "A"), "b": (x, y, "")}}
    // yields {"m": {"a": "A"}}.
    config_compare[kv[0]] = labels;
    for (py::handle entry : kv[1].attr("items")()) {
      std::vector<py::object> ps = rt::unpack(entry, 2);
      py::object label = ps[1][py::int_(2)];
      // Parameters with an empty label are left out, so later form reading covers only labelled
      // parameters.
      if (!rt::eq(label, py::str(""))) labels[ps[0]] = label;
    }
  }
}

// The gear button's handler of one model: shows the model's form, or hides it when it is shown.
py::object define_click(const rt::Module& M, const std::string& add_qual, py::object self, py::object config_output,
                        py::object model_dict) {
  // Qualified names mirror nested Python functions: define_click lives in add_model's locals, and
  // f lives in define_click's.
  const std::string click_qual = add_qual + ".<locals>.define_click";
  // define_click(model_name) returns a click handler f bound to that one model.
  return rt::closure(M, add_qual, "define_click", {"model_name"},
                     [M, self, config_output, model_dict, click_qual](py::object model_name) {
                       return rt::closure(M, click_qual, "f", {"b"},
                                          [M, self, config_output, model_dict, model_name](py::object /*b*/) {
                                            // last_but holds the model whose form is showing, and
                                            // 0 means none. Clicking the same gear twice shows the
                                            // form and then clears it, resetting last_but to 0.
                                            // Clicking another gear replaces the form.
                                            if (rt::eq(attr(self, "last_but"), model_name)) {
                                              rt::with(config_output, [&](py::object) {
                                                py::setattr(self, "last_but", py::int_(0));
                                                M.g("clear_output")();
                                              });
                                            } else {
                                              py::setattr(self, "last_but", model_name);
                                              // model_dict is the per-model form widgets
                                              // (model_content_dict from chooser_box), shown in
                                              // the shared config_output.
                                              ui::show_in(M, config_output, model_dict[model_name]);
                                            }
                                          });
                     });
}

// One row of the chooser: the model's check box, ticked, and its gear button.
py::dict model_row(const rt::Module& M, py::object self, py::handle key) {
  // Every model starts ticked, labelled with its entry in model_name_list.
  py::object check = W(M, "Checkbox")(**rt::kw({{"value", true},
                                                {"description", attr(self, "model_name_list")[key]},
                                                {"indent", false},
                                                {"layout", layout(M, {{"width", "100%"}})}}));
  // The gear's handler is taken from self.click_dict, so that dict must be filled before any row
  // is built; add_model fills it first.
  py::object gear = ui::action_button(
      M, {{"layout", layout(M, {{"width", "35px"}, {"height", "25px"}})}, {"button_style", "danger"}, {"icon", "cog"}},
      attr(self, "click_dict")[key]);
  py::object row =
      W(M, "HBox")(rt::list({check, gear}),
                   py::arg("layout") = layout(
                       M, {{"display", "flex"}, {"flex_flow", "row"}, {"align_items", "center"}, {"width", "100%"}}));
  row.attr("add_class")("list-item");
  return rt::kw({{"check", check}, {"button", gear}, {"box", row}});
}

// add_model(model_dict): the gear handlers, then the chooser's rows. Returns (model_to_train,
// the rows, config_output).
py::object add_model_function(const rt::Module& M, py::object self, py::object config_output) {
  const std::string box_qual = "ModelTrainingPanel.train_box_panel";
  const std::string add_qual = box_qual + ".<locals>.add_model";
  return rt::closure(M, box_qual, "add_model", {"model_dict"},
                     [M, self, config_output, add_qual](py::object model_dict) {
                       py::object click = define_click(M, add_qual, self, config_output, model_dict);
                       py::dict click_dict;
                       py::setattr(self, "click_dict", click_dict);
                       // One handler per model key, each closing over its own key.
                       for (py::handle key : model_dict) click_dict[key] = click(key);

                       py::dict model_to_train;
                       py::list model_box_lis;
                       // Rows follow model_dict's iteration order, and model_to_train maps each
                       // key to its check box, gear button and row.
                       for (py::handle key : model_dict) {
                         py::dict entry = model_row(M, self, key);
                         model_to_train[key] = entry;
                         model_box_lis.append(entry["box"]);
                       }
                       return py::make_tuple(model_to_train, model_box_lis, config_output);
                     });
}

// The model chooser (a ticked check box and a gear button per model) and every model's form.
// Returns what train_box_panel gives.
py::object chooser_box(const rt::Module& M, py::object self) {
  // Building the chooser resets last_but, so no form counts as shown and the first gear click
  // shows its form.
  py::setattr(self, "last_but", py::int_(0));
  py::object config_output = ui::output(M);
  py::dict model_tuning_name_dict, model_config_dict, model_content_dict, parameter_model;
  py::object model_item = attr(self, "model_item");
  py::dict config_compare;
  // config_compare is attached to the panel first and filled in place by offered_labels; run_row
  // reads it from there.
  py::setattr(self, "config_compare", config_compare);
  offered_labels(config_compare, model_item);
  for (py::handle pair : model_item.attr("items")()) {
    py::object key = rt::unpack(pair, 2)[0];
    // Each model gets a ModelParameterPanel. Its train_panel gives the form widget, the tuning
    // names, and the config widgets keyed by label; read_forms looks up values by label.
    parameter_model[key] = M.g("ModelParameterPanel")(attr(self, "model_name_list")[key], model_item[key]);
    std::vector<py::object> form = rt::unpack(parameter_model[key].attr("train_panel")(), 3);
    model_content_dict[key] = form[0];
    model_tuning_name_dict[key] = form[1];
    model_config_dict[key] = form[2];
  }

  // add_model_function returns the add_model closure, which is called at once with the form
  // widgets.
  std::vector<py::object> added = rt::unpack(add_model_function(M, self, config_output)(model_content_dict), 3);
  py::object model_to_train = added[0];
  // add_model hands back the same config_output it closed over, so this reassignment keeps the
  // same widget.
  config_output = added[2];
  py::object model_box_0 = W(M, "Box")(
      added[1], py::arg("layout") = layout(
                    M, {{"display", "flex"}, {"flex_flow", "column"}, {"align_items", "center"}, {"width", "99%"}}));
  model_box_0.attr("add_class")("list");
  return py::make_tuple(model_box_0, config_output, model_to_train, model_config_dict, model_tuning_name_dict);
}

// ---------------------------------------------------------------------------------------------
// The card

// The dashboard card: chooser and forms, run row, leaderboard and register section.
py::object training_card(const rt::Module& M, py::object self) {
  // train_box_panel runs first because it sets config_compare, which train_register_panel reads.
  std::vector<py::object> box = rt::unpack(self.attr("train_box_panel")(), 5);
  std::vector<py::object> act = rt::unpack(self.attr("train_register_panel")(box[2], box[3], box[4]), 7);
  py::object model_box_0 = box[0], config_output = box[1];
  py::object train_but = act[0], reg_but = act[1], reg_cap_out = act[2], train_cap_out = act[3];
  py::object train_leaderboard_out = act[4], reg_leaderboard_out = act[5], prog_out = act[6];

  // The chooser and the form side by side, 2% apart; in a window too narrow for both at 300px, the form
  // goes under the chooser, each then as wide as the card.
  auto column = [&](py::list kids, const char* width) {
    // Each column grows from its share but never shrinks below 300px. The min_width is what makes
    // the row wrap the form under the chooser in a narrow window.
    return W(M, "Box")(kids, py::arg("layout") = layout(M, {{"display", "flex"},
                                                            {"flex_flow", "column"},
                                                            {"width", width},
                                                            {"min_width", "300px"},
                                                            {"flex", "1 1 auto"}}));
  };
  py::object title = ui::html(M, "<h4 style='margin: 10px 0px;'>Choose Model</h4>");
  py::object register_title = ui::html(M, "<h4 style='margin-top: 0px;'>Register Trained Model</h4>");
  py::object left = column(rt::list({title, model_box_0, train_but}), "50%");
  // 50% plus the 2% right margin plus 48% fills the row exactly.
  left.attr("layout").attr("margin") = "0 2% 0 0";
  py::object right = column(rt::list({config_output}), "48%");
  right.attr("add_class")("fix-config-from-overflow");
  bool colab = rt::eq(attr(self, "platform"), py::str("colab"));
  py::object model_config =
      W(M, "Box")(rt::list({left, right}), py::arg("layout") = layout(M, {{"display", "flex"},
                                                                          {"flex_flow", "row wrap"},
                                                                          {"justify_content", "space-between"},
                                                                          {"width", colab ? "80%" : "99%"}}));
  reg_but.attr("add_class")(colab ? "register-btn-colab" : "register-btn");
  // The card's top-to-bottom order: chooser and form, leaderboard, progress, training caption,
  // divider, register title, register row, register caption, registered board.
  py::object model_up = W(M, "VBox")(rt::list({model_config, ui::margin_top(M, "20px"), train_leaderboard_out, prog_out,
                                               train_cap_out, ui::margin_top(M, "15px"), ui::divider(M), register_title,
                                               reg_but, ui::margin_top(M, "10px"), reg_cap_out, reg_leaderboard_out}));
  model_up.attr("add_class")("card");
  return model_up;
}

}  // namespace

// Builds the Python class ModelTrainingPanel from the helpers above, defining __init__ and four
// panel methods before finishing it.
void define_training_panel(const rt::Module& M) {
  rt::Class c(M, "ModelTrainingPanel");

  // These list and dict objects are created once, when the class is defined, and passed to P as
  // the defaults of __init__.
  py::list shared_model_lis;
  py::list shared_model_name_list;
  py::dict shared_model_item;
  c.def("__init__",
        {"self", PNone("platform"), PNone("experiment"), PNone("DataSet"), P("model_lis", shared_model_lis),
         P("model_name_list", shared_model_name_list), P("model_item", shared_model_item)},
        [M](py::object self, py::object platform, py::object experiment, py::object DataSet, py::object model_lis,
            py::object model_name_list, py::object model_item) {
          py::setattr(self, "experiment", experiment);
          py::setattr(self, "DataSet", DataSet);
          py::setattr(self, "model_lis", model_lis);
          py::setattr(self, "model_name_list", model_name_list);
          py::setattr(self, "platform", platform);
          py::setattr(self, "model_item", model_item);
          // These four names are how Python mangles private attributes written __training_msg and
          // so on inside ModelTrainingPanel. Each is given a fresh output area.
          for (const char* n : {"_ModelTrainingPanel__training_msg", "_ModelTrainingPanel__leaderboard",
                                "_ModelTrainingPanel__register_msg", "_ModelTrainingPanel__progress"}) {
            py::setattr(self, n, ui::output(M));
          }
          // Called with the platform as given, including when it is left unset.
          M.g("expand_colab_cell_height")(platform);
        });

  // The Python methods take self first and pass the panel on to the helpers above.
  c.def("register_panel", {"self", "cap_out", "d_out", "metric"},
        [M](py::object self, py::object cap_out, py::object d_out, py::object metric) {
          return register_row(M, self, cap_out, d_out, metric);
        });
  c.def(
      "train_register_panel", {"self", "model_to_train", "model_config_dict", "model_tuning_name_dict"},
      [M](py::object self, py::object model_to_train, py::object model_config_dict, py::object model_tuning_name_dict) {
        return run_row(M, self, model_to_train, model_config_dict, model_tuning_name_dict);
      });
  c.def("train_box_panel", {"self"}, [M](py::object self) { return chooser_box(M, self); });
  // train_all_panel builds the whole card, running train_box_panel and train_register_panel in the
  // required order.
  c.def("train_all_panel", {"self"}, [M](py::object self) { return training_card(M, self); });

  // Called after every def, so the class is finished with all its methods.
  c.finish();
}

}  // namespace fitbench
