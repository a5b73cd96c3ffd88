// ModelTrainingPanel: the training dashboard. The user ticks model families in the chooser, opens
// each family's parameter form with its gear button, trains the ticked models through the
// experiment with RUN, sees them ranked on a leaderboard by the chosen metric, and registers one.
//
// Every computation belongs to the experiment: model_config_setting, model_prepare, singlerun,
// get_leaderboard, register_model and get_Regboard.
#include <exception>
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
using rt::P;
using rt::PNone;

const char* const kSelectModel = "Select Model";

py::object attr(py::handle o, const char* name) { return py::getattr(o, name); }

// Runs `body` with `out` as the current output area so that what it prints lands there, while an
// error of the body still stops the caller: a notebook's Output area would otherwise take the error
// over and show it where nobody looks (the hidden training area).
void run_captured(py::object out, const std::function<void()>& body) {
  std::exception_ptr err;
  rt::with(out, [&](py::object) {
    try {
      body();
    } catch (...) {
      err = std::current_exception();
    }
  });
  if (err) std::rethrow_exception(err);
}

// -- parameter text parsing -----------------------------------------------------------------------

py::list split(py::object text, const char* sep) { return text.attr("split")(sep); }

py::str strip(py::handle s) { return py::reinterpret_borrow<py::object>(s).attr("strip")(); }

bool starts(py::handle s, const char* p) { return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("startswith")(p)); }
bool ends(py::handle s, const char* p) { return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("endswith")(p)); }

// Feature names of a monotonicity list: "" (or blanks) is no feature; otherwise comma-separated
// entries, all quoted names ("age", "bmi") when the first one starts with a double quote, else all
// feature positions (0, 2, -1) looked up in the feature-name list.
py::object mono_list(const rt::Module& M, py::object flis, py::object text) {
  py::list out;
  if (rt::eq(text, py::str("")) || rt::eq(strip(text), py::str(""))) return out;
  py::list pieces;
  for (py::handle p : split(text, ",")) pieces.append(strip(p));
  if (starts(pieces[0], "\"")) {
    for (py::handle p : pieces) {
      py::object s = py::reinterpret_borrow<py::object>(p);
      if (py::len(s) >= 2 && starts(s, "\"") && ends(s, "\"")) s = s[py::slice(1, -1, 1)];
      out.append(s);
    }
    return out;
  }
  py::object to_int = M.g("int");
  for (py::handle p : pieces) out.append(flis[to_int(p)]);
  return out;
}

// Layer widths written as a list: "[40, 40]", "[20,]", "[20]" or without brackets "20, 40". One
// trailing comma is allowed; every entry must be an integer.
py::object size_list(const rt::Module& M, py::object text) {
  py::str t = strip(text);
  auto refuse = [&](const std::string& why) {
    rt::raise_value_error(py::str("Cannot read the layer sizes {!r}: {}; write the widths separated by commas, "
                                  "for example [40, 40] or [20,]")
                              .attr("format")(text, why)
                              .cast<std::string>());
  };
  bool open = starts(t, "["), close = ends(t, "]");
  if (open != close) refuse("the brackets do not match");
  py::object inner = open ? py::object(t[py::slice(1, -1, 1)]) : py::object(t);
  py::list pieces;
  for (py::handle p : split(inner, ",")) pieces.append(strip(p));
  if (py::len(pieces) > 1 && rt::eq(pieces[py::len(pieces) - 1], py::str(""))) {
    pieces.attr("pop")();
  }
  py::list out;
  py::object to_int = M.g("int");
  for (py::handle p : pieces) {
    if (rt::eq(p, py::str(""))) refuse(py::len(pieces) == 1 ? "no width is given" : "an entry is empty");
    out.append(to_int(p));
  }
  return out;
}

// Comma list of numbers; empty pieces are left out.
py::object number_list(py::object conv, py::object text) {
  py::list out;
  for (py::handle p : split(text, ",")) {
    if (rt::eq(p, py::str(""))) continue;
    out.append(conv(p));
  }
  return out;
}

py::object param_render_impl(const rt::Module& M, py::object self, py::object name, py::object value) {
  auto is = [&](const char* n) { return rt::eq(name, py::str(n)); };
  if (is("gaminet_mono_decreasing_list") || is("gaminet_mono_increasing_list")) {
    py::object flis = attr(attr(self, "experiment"), "model_dict")[py::str("gaminet")][py::str("pipeline")]
                          .attr("get_feature_names")();
    return mono_list(M, flis, value);
  }
  if (is("gaminet_subnet_size_main_effect") || is("gaminet_subnet_size_interaction")) return size_list(M, value);
  if (is("gaminet_max_epochs")) return number_list(M.g("int"), value);
  if (is("gaminet_learning_rates")) return number_list(M.g("float"), value);
  if (is("reludnn_hidden_layer_sizes")) return M.g("json").attr("loads")(value);
  return py::none();
}

// -- the training run ------------------------------------------------------------------------------

struct RunScope {
  py::object self, model_to_train, model_config_dict, model_tuning_name_dict;
  py::object train_leaderboard_out, reg_leaderboard_out, train_cap_out, prog_out, reg_out, reg_cap_out,
      train_out_mute, train_metrics;
};

const char* const kRunQual = "ModelTrainingPanel.train_register_panel.<locals>.train_data_f";

void train_run(const rt::Module& M, const RunScope& s) {
  py::object self = s.self;
  py::object experiment = attr(self, "experiment");

  // 1-3: the ticked models, in model_lis order
  pu::clear_in(M, s.train_cap_out);
  py::list model_list_;
  for (py::handle key : attr(self, "model_lis")) {
    if (rt::truthy(attr(s.model_to_train[key]["check"], "value"))) model_list_.append(key);
  }
  py::setattr(attr(self, "experiment"), "model_list", model_list_);

  // 4-6: the progress bar, shown below whatever the area still holds
  py::object pro4 = W(M, "IntProgress")(**rt::kw({{"min", py::int_(0)},
                                                  {"max", py::int_(py::len(model_list_))},
                                                  {"description", py::str("")},
                                                  {"style", initial_style()}}));
  pro4.attr("add_class")("progress-train");
  pu::show_in(M, s.prog_out, pro4, false);
  long c = 0;
  py::setattr(pro4, "value", py::int_(0));

  // 7: param_render, made anew by every run
  py::object param_render = rt::closure(M, kRunQual, "param_render", {"model_param_name", "param_value"},
                                        [M, self](rt::Args& b) -> py::object {
                                          return param_render_impl(M, self, b["model_param_name"], b["param_value"]);
                                        });

  // 8: the parameters whose text goes through param_render
  py::dict other_params;
  other_params["reludnn"] = rt::list({py::str("hidden_layer_sizes")});
  other_params["ebm"] = py::list();
  other_params["gaminet"] = rt::list({py::str("mono_increasing_list"), py::str("mono_decreasing_list"),
                                     py::str("subnet_size_main_effect"), py::str("subnet_size_interaction"),
                                     py::str("max_epochs"), py::str("learning_rates")});

  // 9: the configuration of every model of the forms, ticked or not
  py::dict set_config;
  for (py::handle pair : attr(self, "config_compare").attr("items")()) {
    std::vector<py::object> kv = pu::unpack(pair, 2);
    py::object p_model_name = kv[0];
    py::dict params;
    set_config[p_model_name] = params;
    for (py::handle entry : kv[1].attr("items")()) {
      std::vector<py::object> pw = pu::unpack(entry, 2);
      py::object param = pw[0], wid = pw[1];
      py::object value = attr(s.model_config_dict[p_model_name][wid], "value");
      if (other_params[p_model_name].contains(param)) {
        value = param_render(p_model_name + py::str("_") + param, value);
      }
      params[param] = value;
    }
  }

  // 10-12: configure and prepare the models
  py::object config = experiment.attr("model_config_setting")(set_config);
  py::setattr(attr(self, "experiment"), "model_config", config);
  py::dict model_name_config;
  py::setattr(self, "model_name_config", model_name_config);
  for (py::handle pair : s.model_tuning_name_dict.attr("items")()) {
    std::vector<py::object> kv = pu::unpack(pair, 2);
    model_name_config[kv[0]] = attr(kv[1], "value");
  }
  py::object model_dict = attr(self, "experiment").attr("model_prepare")();

  // 13: the name test, made anew by every run
  py::object if_exist = rt::closure(M, kRunQual, "if_exist", {"name"}, [self](rt::Args& b) -> py::object {
    py::object keys = attr(attr(self, "experiment"), "custom_model_dict").attr("keys")();
    return py::bool_(keys.contains(b["name"]));
  });

  // 14-15: file every prepared model under a free name: the typed one, else typed_v2 .. typed_v19.
  // The typed name is the one of the model's own form.
  py::dict single_model_dict;
  py::list unnamed;
  py::object model_keys = model_dict.attr("keys")();
  for (py::handle key : attr(self, "model_lis")) {
    if (!model_keys.contains(key)) continue;
    py::object typed = model_name_config[key];
    py::object chosen;
    for (int n = 1; n < 20; ++n) {
      py::object candidate = n == 1 ? typed : py::object(typed + py::str("_v" + std::to_string(n)));
      if (!rt::truthy(if_exist(candidate))) {
        chosen = candidate;
        break;
      }
    }
    if (!chosen) {
      unnamed.append(typed);
      continue;
    }
    py::object record = model_dict[key];
    attr(attr(self, "experiment"), "custom_model_dict")[chosen] = record;
    single_model_dict[chosen] = record;
  }

  // 16: train one after another, redrawing the leaderboard after each
  py::object df = py::none();
  for (auto item : single_model_dict) {
    py::object model_name = py::reinterpret_borrow<py::object>(item.first);
    c += 1;
    py::setattr(pro4, "description", rt::format("Training {}:", model_name));
    run_captured(s.train_out_mute, [&]() { attr(self, "experiment").attr("singlerun")(model_name); });
    run_captured(s.train_out_mute, [&]() {
      df = attr(self, "experiment").attr("get_leaderboard")(attr(s.train_metrics, "value"));
    });
    rt::with(s.train_leaderboard_out, [&](py::object) {
      M.g("clear_output")();
      py::object heading = W(M, "HTML")("<h4 style='margin-top: 0px;margin-bottom: 0px;'>Leaderboard</h4>");
      py::object leaderboard_panel = W(M, "VBox")(rt::list({M.g("TxWidget").attr("divider")(), heading}));
      M.g("display")(leaderboard_panel);
      if (c == static_cast<long>(py::len(model_list_))) {
        M.g("display")(M.g("TxWidget").attr("table")(df, py::arg("hightlight_row") = 1));
      } else {
        M.g("display")(M.g("TxWidget").attr("table")(df));
      }
    });
    py::setattr(pro4, "value", py::int_(c));
  }

  // 17-19: report, remove the bar, rebuild the register row with the models just trained
  py::object text = py::str("Model Training Done");
  if (py::len(unnamed) > 0) {
    py::list parts;
    for (py::handle typed : unnamed) {
      parts.append(rt::format("{0} (the names {0} to {0}_v19 are all taken)", typed));
    }
    text = text + py::str(". Not trained: ") + py::str("; ").attr("join")(parts);
  }
  pu::show_in(M, s.train_cap_out, notification(M, text), true);
  pu::clear_in(M, s.prog_out);
  py::object reg_box = self.attr("register_panel")(s.reg_cap_out, s.reg_leaderboard_out, attr(s.train_metrics, "value"));
  pu::show_in(M, s.reg_out, reg_box, true);
}

}  // namespace

void define_training_panel(const rt::Module& M) {
  rt::Class c(M, "ModelTrainingPanel");

  py::list shared_model_lis;
  py::list shared_model_name_list;
  py::dict shared_model_item;
  c.def("__init__",
        {"self", PNone("platform"), PNone("experiment"), PNone("DataSet"), P("model_lis", shared_model_lis),
         P("model_name_list", shared_model_name_list), P("model_item", shared_model_item)},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::setattr(self, "experiment", a["experiment"]);
          py::setattr(self, "DataSet", a["DataSet"]);
          py::setattr(self, "model_lis", a["model_lis"]);
          py::setattr(self, "model_name_list", a["model_name_list"]);
          py::setattr(self, "platform", a["platform"]);
          py::setattr(self, "model_item", a["model_item"]);
          for (const char* n : {"_ModelTrainingPanel__training_msg", "_ModelTrainingPanel__leaderboard",
                                "_ModelTrainingPanel__register_msg", "_ModelTrainingPanel__progress"}) {
            py::setattr(self, n, W(M, "Output")());
          }
          M.g("expand_colab_cell_height")(a["platform"]);
          return py::none();
        });

  // The register row: a dropdown of the experiment's trained models and a Register button.
  c.def("register_panel", {"self", "cap_out", "d_out", "metric"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object cap_out = a["cap_out"], d_out = a["d_out"], metric = a["metric"];
    py::list options = rt::list({py::str(kSelectModel)});
    for (py::handle k : attr(attr(self, "experiment"), "custom_model_dict").attr("keys")()) options.append(k);
    py::object reg_feature = W(M, "Dropdown")(**rt::kw({{"description", py::str("Model Name:")},
                                                        {"options", options},
                                                        {"value", py::str(kSelectModel)},
                                                        {"disabled", py::bool_(false)},
                                                        {"style", initial_style()},
                                                        {"layout", layout(M, {{"width", py::str("55%")}})}}));
    py::object register_m = rt::closure(
        M, "ModelTrainingPanel.register_panel", "register_m", {"b"},
        [M, self, cap_out, d_out, metric, reg_feature](rt::Args&) -> py::object {
          py::object model_name = attr(reg_feature, "value");
          if (rt::eq(model_name, py::str(kSelectModel))) {
            pu::show_in(M, cap_out, notification(M, py::str("Please select a model to register")), true);
            return py::none();
          }
          py::object experiment = attr(self, "experiment");
          py::object pipeline = attr(experiment, "custom_model_dict")[model_name][py::str("pipeline")];
          experiment.attr("register_model")(pipeline, py::arg("name") = model_name, py::arg("mlflow_flag") = false);
          pu::show_in(M, cap_out, notification(M, rt::format("Register {} Done", model_name)), true);
          rt::with(d_out, [&](py::object) {
            py::object df = attr(self, "experiment").attr("get_Regboard")(metric);
            M.g("clear_output")();
            py::object heading = W(M, "HTML")("<h4 style='margin-top: 5px;margin-bottom: 0px;'>Registered Model</h4>");
            M.g("display")(W(M, "VBox")(rt::list({M.g("TxWidget").attr("divider")(), heading})));
            M.g("display")(M.g("TxWidget").attr("table")(df));
          });
          return py::none();
        });
    py::object reg_butt = W(M, "Button")(**rt::kw({{"description", py::str("Register")},
                                                   {"disabled", py::bool_(false)},
                                                   {"button_style", py::str("danger")},
                                                   {"layout", layout(M, {{"width", py::str("40%")}})}}));
    reg_butt.attr("add_class")("pbtn");
    reg_butt.attr("on_click")(register_m);
    return W(M, "HBox")(rt::list({reg_feature, reg_butt}),
                        py::arg("layout") = layout(M, {{"align_items", py::str("center")},
                                                       {"justify_content", py::str("space-between")},
                                                       {"width", py::str("100%")}}));
  });

  // The run row (metric and RUN), the output areas of a run and the first register row.
  c.def("train_register_panel", {"self", "model_to_train", "model_config_dict", "model_tuning_name_dict"},
        [M](rt::Args& a) -> py::object {
          RunScope s;
          s.self = a.self();
          s.model_to_train = a["model_to_train"];
          s.model_config_dict = a["model_config_dict"];
          s.model_tuning_name_dict = a["model_tuning_name_dict"];
          s.train_leaderboard_out = W(M, "Output")();
          s.reg_leaderboard_out = W(M, "Output")();
          s.train_cap_out = W(M, "Output")();
          s.prog_out = W(M, "Output")();
          s.reg_out = W(M, "Output")();
          s.reg_cap_out = W(M, "Output")();
          s.train_out_mute = W(M, "Output")();

          py::list experiment_score_list = py::list(attr(s.self, "DataSet").attr("scoring").attr("keys")());
          py::object first = experiment_score_list[py::int_(0)];
          s.train_metrics = W(M, "Dropdown")(**rt::kw({{"options", experiment_score_list},
                                                       {"value", first},
                                                       {"description", py::str("Rank Metric:")},
                                                       {"disabled", py::bool_(false)},
                                                       {"style", initial_style()},
                                                       {"layout", layout(M, {{"width", py::str("55%")}})}}));
          py::object reg_box = s.self.attr("register_panel")(s.reg_cap_out, s.reg_leaderboard_out,
                                                              attr(s.train_metrics, "value"));
          pu::show_in(M, s.reg_out, reg_box, true);

          py::object train_data_f = rt::closure(M, "ModelTrainingPanel.train_register_panel", "train_data_f", {"b"},
                                                [M, s](rt::Args&) -> py::object {
                                                  train_run(M, s);
                                                  return py::none();
                                                });
          py::object train_button = W(M, "Button")(**rt::kw({{"description", py::str("RUN")},
                                                             {"button_style", py::str("danger")},
                                                             {"layout", layout(M, {{"width", py::str("40%")}})}}));
          train_button.attr("add_class")("pbtn");
          train_button.attr("on_click")(train_data_f);
          py::object run_button = W(M, "HBox")(rt::list({s.train_metrics, train_button}),
                                               py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                              {"flex_flow", py::str("row")},
                                                                              {"align_items", py::str("center")},
                                                                              {"justify_content", py::str("space-between")},
                                                                              {"width", py::str("100%")}}));
          py::object train_but = W(M, "Output")();
          pu::show_in(M, train_but, run_button, false);
          return py::make_tuple(train_but, s.reg_out, s.reg_cap_out, s.train_cap_out, s.train_leaderboard_out,
                                s.reg_leaderboard_out, s.prog_out);
        });

  // The model chooser (a ticked check box and a gear button per model) and every model's form.
  c.def("train_box_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::setattr(self, "last_but", py::int_(0));
    py::object config_output = W(M, "Output")();
    py::dict model_tuning_name_dict, model_config_dict, model_content_dict, parameter_model;

    py::dict config_compare;
    py::setattr(self, "config_compare", config_compare);
    py::object model_item = attr(self, "model_item");
    for (py::handle pair : model_item.attr("items")()) {
      std::vector<py::object> kv = pu::unpack(pair, 2);
      py::dict labels;
      config_compare[kv[0]] = labels;
      for (py::handle entry : kv[1].attr("items")()) {
        std::vector<py::object> ps = pu::unpack(entry, 2);
        py::object label = ps[1][py::int_(2)];
        if (!rt::eq(label, py::str(""))) labels[ps[0]] = label;
      }
    }
    for (py::handle pair : model_item.attr("items")()) {
      std::vector<py::object> kv = pu::unpack(pair, 2);
      py::object key = kv[0];
      parameter_model[key] = M.g("ModelParameterPanel")(attr(self, "model_name_list")[key], model_item[key]);
      std::vector<py::object> form = pu::unpack(parameter_model[key].attr("train_panel")(), 3);
      model_content_dict[key] = form[0];
      model_tuning_name_dict[key] = form[1];
      model_config_dict[key] = form[2];
    }

    const std::string box_qual = "ModelTrainingPanel.train_box_panel";
    const std::string add_qual = box_qual + ".<locals>.add_model";
    const std::string click_qual = add_qual + ".<locals>.define_click";
    py::object add_model = rt::closure(M, box_qual, "add_model", {"model_dict"}, [M, self, config_output, click_qual,
                                                                                 add_qual](rt::Args& b) -> py::object {
      py::object model_dict = b["model_dict"];
      py::object define_click = rt::closure(M, add_qual, "define_click", {"model_name"},
                                            [M, self, config_output, model_dict, click_qual](rt::Args& d) -> py::object {
        py::object model_name = d["model_name"];
        return rt::closure(M, click_qual, "f", {"b"}, [M, self, config_output, model_dict, model_name](rt::Args&) -> py::object {
          if (rt::eq(attr(self, "last_but"), model_name)) {
            rt::with(config_output, [&](py::object) {
              py::setattr(self, "last_but", py::int_(0));
              M.g("clear_output")();
            });
          } else {
            py::setattr(self, "last_but", model_name);
            pu::show_in(M, config_output, model_dict[model_name], true);
          }
          return py::none();
        });
      });
      py::dict click_dict;
      py::setattr(self, "click_dict", click_dict);
      for (py::handle key : model_dict) click_dict[key] = define_click(key);

      py::dict model_to_train;
      py::list model_box_lis;
      for (py::handle key : model_dict) {
        py::dict entry;
        model_to_train[key] = entry;
        py::object check = W(M, "Checkbox")(**rt::kw({{"value", py::bool_(true)},
                                                      {"description", attr(self, "model_name_list")[key]},
                                                      {"indent", py::bool_(false)},
                                                      {"layout", layout(M, {{"width", py::str("100%")}})}}));
        entry["check"] = check;
        py::object gear = W(M, "Button")(**rt::kw({{"layout", layout(M, {{"width", py::str("35px")},
                                                                          {"height", py::str("25px")}})},
                                                   {"button_style", py::str("danger")},
                                                   {"icon", py::str("cog")}}));
        gear.attr("add_class")("pbtn");
        gear.attr("on_click")(attr(self, "click_dict")[key]);
        entry["button"] = gear;
        py::object row = W(M, "HBox")(rt::list({check, gear}),
                                      py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                     {"flex_flow", py::str("row")},
                                                                     {"align_items", py::str("center")},
                                                                     {"width", py::str("100%")}}));
        row.attr("add_class")("list-item");
        entry["box"] = row;
        model_box_lis.append(row);
      }
      return py::make_tuple(model_to_train, model_box_lis, config_output);
    });

    std::vector<py::object> added = pu::unpack(add_model(model_content_dict), 3);
    py::object model_to_train = added[0];
    config_output = added[2];
    py::object model_box_0 = W(M, "Box")(added[1], py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                {"flex_flow", py::str("column")},
                                                                                {"align_items", py::str("center")},
                                                                                {"width", py::str("99%")}}));
    model_box_0.attr("add_class")("list");
    return py::make_tuple(model_box_0, config_output, model_to_train, model_config_dict, model_tuning_name_dict);
  });

  // The dashboard card: chooser and forms, run row, leaderboard and register section.
  c.def("train_all_panel", {"self"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    std::vector<py::object> box = pu::unpack(self.attr("train_box_panel")(), 5);
    std::vector<py::object> act = pu::unpack(self.attr("train_register_panel")(box[2], box[3], box[4]), 7);
    py::object model_box_0 = box[0], config_output = box[1];
    py::object train_but = act[0], reg_but = act[1], reg_cap_out = act[2], train_cap_out = act[3];
    py::object train_leaderboard_out = act[4], reg_leaderboard_out = act[5], prog_out = act[6];

    py::object title = W(M, "HTML")("<h4 style='margin: 10px 0px;'>Choose Model</h4>");
    py::object register_title = W(M, "HTML")("<h4 style='margin-top: 0px;'>Register Trained Model</h4>");
    py::object left = W(M, "Box")(rt::list({title, model_box_0, train_but}),
                                  py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                 {"flex_flow", py::str("column")},
                                                                 {"width", py::str("50%")}}));
    py::object right = W(M, "Box")(rt::list({config_output}), py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                                          {"flex_flow", py::str("column")},
                                                                                          {"width", py::str("48%")}}));
    right.attr("add_class")("fix-config-from-overflow");
    bool colab = rt::eq(attr(self, "platform"), py::str("colab"));
    py::object model_config = W(M, "Box")(rt::list({left, right}),
                                          py::arg("layout") = layout(M, {{"display", py::str("flex")},
                                                                         {"flex_flow", py::str("row")},
                                                                         {"justify_content", py::str("space-between")},
                                                                         {"width", py::str(colab ? "80%" : "99%")}}));
    reg_but.attr("add_class")(colab ? "register-btn-colab" : "register-btn");
    py::object tx = M.g("TxWidget");
    py::object m20 = tx.attr("margin_top")("20px");
    py::object m15 = tx.attr("margin_top")("15px");
    py::object divider = tx.attr("divider")();
    py::object m10 = tx.attr("margin_top")("10px");
    py::object model_up = W(M, "VBox")(rt::list({model_config, m20, train_leaderboard_out, prog_out, train_cap_out, m15,
                                                divider, register_title, reg_but, m10, reg_cap_out,
                                                reg_leaderboard_out}));
    model_up.attr("add_class")("card");
    return model_up;
  });

  c.finish();
}

}  // namespace fitbench
