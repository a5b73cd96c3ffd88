// ModelTrainingPanel: the training dashboard. The user ticks model families in the chooser, opens
// each family's parameter form with its gear button, trains the ticked models through the
// experiment with RUN, sees them ranked on a leaderboard by the chosen metric, and registers one.
//
// Every computation belongs to the experiment: model_config_setting, model_prepare, singlerun,
// get_leaderboard, register_model and get_Regboard.
#include <exception>
#include <functional>
#include <string>
#include <utility>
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

// A field text that cannot be read; `why` says what is wrong and how to write it.
struct TextRefusal {
  std::string why;
};

std::string text_of(py::handle o) { return py::str(o).cast<std::string>(); }
std::string quoted(py::handle o) { return rt::repr(o).cast<std::string>(); }

py::list split(py::object text, const char* sep) { return text.attr("split")(sep); }

py::str strip(py::handle s) { return py::reinterpret_borrow<py::object>(s).attr("strip")(); }

bool starts(py::handle s, const char* p) { return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("startswith")(p)); }
bool ends(py::handle s, const char* p) { return rt::truthy(py::reinterpret_borrow<py::object>(s).attr("endswith")(p)); }

bool less(py::handle a, py::handle b) {
  int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  if (r < 0) throw py::error_already_set();
  return r == 1;
}

// conv(piece) into `out`; false when conv refuses the piece with a ValueError.
bool convert(py::object conv, py::handle piece, py::object& out) {
  try {
    out = conv(piece);
    return true;
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError)) throw;
    return false;
  }
}

const char* const kMonoHint = "write feature positions such as 0, 2 or quoted feature names such as \"age\", \"bmi\"";
const char* const kSizeHint = "write the widths as whole numbers above 0 separated by commas, for example [40, 40] or [20,]";

// Feature names of a monotonicity list: "" (or blanks) is no feature; otherwise comma-separated
// entries, all quoted names ("age", "bmi") when the first one starts with a double quote, else all
// feature positions (0, 2, -1) looked up in the feature-name list.
py::object mono_list(const rt::Module& M, py::object flis, py::object text) {
  py::list out;
  if (rt::eq(strip(text), py::str(""))) return out;
  py::list pieces;
  for (py::handle p : split(text, ",")) {
    py::str piece = strip(p);
    if (py::len(piece) == 0) throw TextRefusal{std::string("an entry is empty; ") + kMonoHint};
    pieces.append(piece);
  }
  if (starts(pieces[0], "\"")) {
    for (py::handle p : pieces) {
      py::object s = py::reinterpret_borrow<py::object>(p);
      if (py::len(s) >= 2 && starts(s, "\"") && ends(s, "\"")) s = s[py::slice(1, -1, 1)];
      if (!flis.contains(s)) throw TextRefusal{"there is no feature named " + quoted(s)};
      out.append(s);
    }
    return out;
  }
  size_t n = py::len(flis);
  py::int_ hi(n), lo(-static_cast<long long>(n));
  for (py::handle p : pieces) {
    py::object pos;
    if (!convert(M.g("int"), p, pos)) {
      throw TextRefusal{quoted(p) + " is neither a feature position nor a quoted feature name; " + kMonoHint};
    }
    if (less(pos, lo) || !less(pos, hi)) {
      throw TextRefusal{"there is no feature at position " + text_of(pos) + "; the " + std::to_string(n) +
                        " features are at positions 0 to " + std::to_string(static_cast<long long>(n) - 1) +
                        " (or " + text_of(lo) + " to -1 counting from the end)"};
    }
    out.append(flis[pos]);
  }
  return out;
}

// Layer widths written as a list: "[40, 40]", "[20,]", "[20]" or without brackets "20, 40". One
// trailing comma is allowed; every entry must be a whole number above 0.
py::object size_list(const rt::Module& M, py::object text) {
  py::str t = strip(text);
  bool open = starts(t, "["), close = ends(t, "]");
  if (open != close) throw TextRefusal{std::string("the brackets do not match; ") + kSizeHint};
  py::object inner = open ? py::object(t[py::slice(1, -1, 1)]) : py::object(t);
  py::list pieces;
  for (py::handle p : split(inner, ",")) pieces.append(strip(p));
  if (py::len(pieces) > 1 && rt::eq(pieces[py::len(pieces) - 1], py::str(""))) pieces.attr("pop")();
  py::list out;
  for (py::handle p : pieces) {
    if (py::len(p) == 0) {
      throw TextRefusal{std::string(py::len(pieces) == 1 ? "no width is given; " : "an entry is empty; ") + kSizeHint};
    }
    py::object width;
    if (!convert(M.g("int"), p, width)) throw TextRefusal{quoted(p) + " is not a whole number; " + kSizeHint};
    if (less(width, py::int_(1))) throw TextRefusal{quoted(p) + " is not a width above 0; " + kSizeHint};
    out.append(width);
  }
  return out;
}

// Comma list of numbers; empty pieces are left out.
py::object number_list(py::object conv, const char* what, const char* hint, py::object text) {
  py::list out;
  for (py::handle p : split(text, ",")) {
    if (py::len(p) == 0) continue;
    py::str piece = strip(p);
    if (py::len(piece) == 0) throw TextRefusal{std::string("an entry is empty; ") + hint};
    py::object value;
    if (!convert(conv, p, value)) throw TextRefusal{quoted(piece) + " is not " + what + "; " + hint};
    out.append(value);
  }
  return out;
}

// The value of a list-valued field of the training forms, `name` being the model key, "_" and the
// parameter name; None for a name that is not read this way.
py::object render_text(const rt::Module& M, py::object self, py::object name, py::object value) {
  auto is = [&](const char* n) { return rt::eq(name, py::str(n)); };
  if (is("gaminet_mono_decreasing_list") || is("gaminet_mono_increasing_list")) {
    py::object flis = attr(attr(self, "experiment"), "model_dict")[py::str("gaminet")][py::str("pipeline")]
                          .attr("get_feature_names")();
    return mono_list(M, flis, value);
  }
  if (is("gaminet_subnet_size_main_effect") || is("gaminet_subnet_size_interaction")) return size_list(M, value);
  if (is("gaminet_max_epochs")) {
    return number_list(M.g("int"), "a whole number",
                       "write whole numbers separated by commas, for example 100, 100, 50", value);
  }
  if (is("gaminet_learning_rates")) {
    return number_list(M.g("float"), "a number", "write numbers separated by commas, for example 1e-2, 1e-2, 1e-3",
                       value);
  }
  if (is("reludnn_hidden_layer_sizes")) {
    // JSON first, so that every JSON text keeps its value (a bare 40 stays a number); then the
    // size-list forms such as [20,] or 20, 40.
    try {
      return M.g("json").attr("loads")(value);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError)) throw;
    }
    return size_list(M, value);
  }
  return py::none();
}

// -- the training run ------------------------------------------------------------------------------

struct RunScope {
  py::object self, model_to_train, model_config_dict, model_tuning_name_dict, config_compare;
  py::object train_leaderboard_out, reg_leaderboard_out, train_cap_out, prog_out, reg_out, reg_cap_out,
      train_out_mute, train_metrics;
};

const char* const kRunQual = "ModelTrainingPanel.train_register_panel.<locals>.train_data_f";

// A form text that cannot be read: the caption message names the model, the field and the text.
struct FieldRefusal {
  std::string message;
};

// The configuration of the ticked models, model key -> {parameter name: value}, in form order. The
// list-valued texts are read by render_text; the forms of unticked models are not read at all.
py::dict read_forms(const rt::Module& M, const RunScope& s, py::list ticked) {
  py::dict other_params;
  other_params["reludnn"] = rt::list({py::str("hidden_layer_sizes")});
  other_params["ebm"] = py::list();
  other_params["gaminet"] = rt::list({py::str("mono_increasing_list"), py::str("mono_decreasing_list"),
                                     py::str("subnet_size_main_effect"), py::str("subnet_size_interaction"),
                                     py::str("max_epochs"), py::str("learning_rates")});
  py::dict set_config;
  for (py::handle pair : s.config_compare.attr("items")()) {
    std::vector<py::object> kv = pu::unpack(pair, 2);
    py::object key = kv[0];
    if (!ticked.contains(key)) continue;
    py::dict params;
    set_config[key] = params;
    py::object special = other_params.attr("get")(key, py::list());
    for (py::handle entry : kv[1].attr("items")()) {
      std::vector<py::object> pw = pu::unpack(entry, 2);
      py::object param = pw[0], label = pw[1];
      py::object value = attr(s.model_config_dict[key][label], "value");
      if (special.contains(param)) {
        try {
          value = render_text(M, s.self, key + py::str("_") + param, value);
        } catch (TextRefusal& r) {
          throw FieldRefusal{text_of(attr(s.self, "model_name_list")[key]) + ", " + text_of(label) + ": cannot read " +
                             quoted(value) + ": " + r.why};
        }
      }
      params[param] = value;
    }
  }
  return set_config;
}

// What a run has changed in the experiment, so that a run that fails can take it back: the
// experiment's model_list and model_config as they were, and the names the run filed.
struct Undo {
  explicit Undo(py::object exp) : experiment(std::move(exp)) {}
  py::object experiment;
  bool saved = false;
  py::object old_list, old_config;  // null: the attribute did not exist
  py::list filed;

  void save() {
    if (py::hasattr(experiment, "model_list")) old_list = attr(experiment, "model_list");
    if (py::hasattr(experiment, "model_config")) old_config = attr(experiment, "model_config");
    saved = true;
  }
  static void put_back(py::handle o, const char* name, py::object old) {
    if (old) {
      py::setattr(o, name, old);
    } else if (py::hasattr(o, name)) {
      py::delattr(o, name);
    }
  }
  void run() {
    if (py::len(filed) > 0) {
      py::object models = attr(experiment, "custom_model_dict");
      for (py::handle name : filed) models.attr("pop")(name, py::none());
    }
    if (saved) {
      put_back(experiment, "model_list", old_list);
      put_back(experiment, "model_config", old_config);
    }
  }
};

// The heading and the leaderboard table in the leaderboard area.
void draw_board(const rt::Module& M, const RunScope& s, py::object df, bool highlight) {
  run_captured(s.train_leaderboard_out, [&]() {
    M.g("clear_output")();
    py::object heading = W(M, "HTML")("<h4 style='margin-top: 0px;margin-bottom: 0px;'>Leaderboard</h4>");
    M.g("display")(W(M, "VBox")(rt::list({M.g("TxWidget").attr("divider")(), heading})));
    if (highlight) {
      M.g("display")(M.g("TxWidget").attr("table")(df, py::arg("hightlight_row") = 1));
    } else {
      M.g("display")(M.g("TxWidget").attr("table")(df));
    }
  });
}

// After a failed run has been taken back, the leaderboard shows the experiment's models again
// without those of the run; an empty board (or one that cannot be fetched) leaves the area empty.
void redraw_board(const rt::Module& M, const RunScope& s) {
  py::object df;
  try {
    run_captured(s.train_out_mute, [&]() { df = attr(s.self, "experiment").attr("get_leaderboard")(attr(s.train_metrics, "value")); });
    if (py::len(df) == 0) df = py::object();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    df = py::object();
  }
  if (df) {
    draw_board(M, s, df, true);
  } else {
    pu::clear_in(M, s.train_leaderboard_out);
  }
}

// The text of an error for a caption: the message alone for a ValueError or TypeError, else with
// the kind of error before it.
std::string error_text(const py::error_already_set& e) {
  py::object v = e.value();
  std::string msg = text_of(v);
  std::string kind = text_of(rt::type_of(v).attr("__name__"));
  if (msg.empty()) return kind;
  if (e.matches(PyExc_ValueError) || e.matches(PyExc_TypeError)) return msg;
  return kind + ": " + msg;
}

void train_run(const rt::Module& M, const RunScope& s) {
  py::object self = s.self;
  py::object experiment = attr(self, "experiment");
  Undo undo(experiment);
  bool board_drawn = false;
  py::object training;  // the name of the model in training
  py::dict single_model_dict;
  py::list unnamed;

  // 1-2: the ticked models, in model_lis order
  pu::clear_in(M, s.train_cap_out);
  try {
    py::list model_list_;
    for (py::handle key : attr(self, "model_lis")) {
      if (rt::truthy(attr(s.model_to_train[key]["check"], "value"))) model_list_.append(key);
    }
    // The texts of the ticked forms are read before the experiment is touched: one that cannot be
    // read stops the run with nothing changed.
    py::dict set_config = read_forms(M, s, model_list_);

    // 3-6: the chosen models, and the progress bar below whatever the area still holds
    undo.save();
    py::setattr(experiment, "model_list", model_list_);
    py::object pro4 = W(M, "IntProgress")(**rt::kw({{"min", py::int_(0)},
                                                    {"max", py::int_(py::len(model_list_))},
                                                    {"description", py::str("")},
                                                    {"style", initial_style()}}));
    pro4.attr("add_class")("progress-train");
    pu::show_in(M, s.prog_out, pro4, false);
    long c = 0;
    py::setattr(pro4, "value", py::int_(0));

    // 10-12: configure and prepare the models
    py::object config = experiment.attr("model_config_setting")(set_config);
    py::setattr(experiment, "model_config", config);
    py::dict model_name_config;
    py::setattr(self, "model_name_config", model_name_config);
    for (py::handle pair : s.model_tuning_name_dict.attr("items")()) {
      std::vector<py::object> kv = pu::unpack(pair, 2);
      model_name_config[kv[0]] = attr(kv[1], "value");
    }
    py::object model_dict = experiment.attr("model_prepare")();

    // 13: the name test, made anew by every run
    py::object if_exist = rt::closure(M, kRunQual, "if_exist", {"name"}, [self](rt::Args& b) -> py::object {
      py::object keys = attr(attr(self, "experiment"), "custom_model_dict").attr("keys")();
      return py::bool_(keys.contains(b["name"]));
    });

    // 14-15: file every prepared model under a free name: the typed one, else typed_v2 .. typed_v19.
    // The typed name is the one of the model's own form.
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
      attr(experiment, "custom_model_dict")[chosen] = record;
      undo.filed.append(chosen);
      single_model_dict[chosen] = record;
    }

    // 16: train one after another, redrawing the leaderboard after each
    for (auto item : single_model_dict) {
      py::object model_name = py::reinterpret_borrow<py::object>(item.first);
      c += 1;
      py::setattr(pro4, "description", rt::format("Training {}:", model_name));
      training = model_name;
      run_captured(s.train_out_mute, [&]() { attr(self, "experiment").attr("singlerun")(model_name); });
      training = py::object();
      py::object df;
      run_captured(s.train_out_mute, [&]() {
        df = attr(self, "experiment").attr("get_leaderboard")(attr(s.train_metrics, "value"));
      });
      board_drawn = true;
      draw_board(M, s, df, c == static_cast<long>(py::len(model_list_)));
      py::setattr(pro4, "value", py::int_(c));
    }
  } catch (FieldRefusal& r) {
    pu::show_in(M, s.train_cap_out, notification(M, py::str(r.message)), true);
    return;
  } catch (py::error_already_set& e) {
    // A failed run keeps nothing: its bar goes, every model it filed is taken out again (trained or
    // not), and the caption says what went wrong.
    pu::clear_in(M, s.prog_out);
    bool kept_none = py::len(undo.filed) > 0;
    undo.run();
    if (board_drawn) redraw_board(M, s);
    if (!e.matches(PyExc_Exception)) throw;
    std::string head = training ? "Training " + text_of(training) + " failed" : std::string("Model training failed");
    if (kept_none) head += ", so no model of this run was kept";
    pu::show_in(M, s.train_cap_out, notification(M, py::str(head + ": " + error_text(e))), true);
    return;
  } catch (...) {
    pu::clear_in(M, s.prog_out);
    undo.run();
    throw;
  }

  // 17-19: remove the bar, rebuild the register row with the models just trained, report
  pu::clear_in(M, s.prog_out);
  py::object reg_box = self.attr("register_panel")(s.reg_cap_out, s.reg_leaderboard_out, attr(s.train_metrics, "value"));
  pu::show_in(M, s.reg_out, reg_box, true);
  py::object text = py::str("Model Training Done");
  if (py::len(unnamed) > 0) {
    py::list parts;
    for (py::handle typed : unnamed) {
      parts.append(rt::format("{0} (the names {0} to {0}_v19 are all taken)", typed));
    }
    text = text + py::str(". Not trained: ") + py::str("; ").attr("join")(parts);
  }
  pu::show_in(M, s.train_cap_out, notification(M, text), true);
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
          // Registering runs in the caption area, so that in a notebook its error shows there.
          bool registered = false;
          rt::with(cap_out, [&](py::object) {
            M.g("clear_output")();
            py::object experiment = attr(self, "experiment");
            py::object pipeline = attr(experiment, "custom_model_dict")[model_name][py::str("pipeline")];
            experiment.attr("register_model")(pipeline, py::arg("name") = model_name, py::arg("mlflow_flag") = false);
            M.g("display")(notification(M, rt::format("Register {} Done", model_name)));
            registered = true;
          });
          if (!registered) return py::none();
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
          // the parameter labels of the forms this card was built with
          s.config_compare = attr(s.self, "config_compare");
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
                                                  // A failure of the run is reported in the caption;
                                                  // any other error shows there too in a notebook.
                                                  rt::with(s.train_cap_out, [&](py::object) { train_run(M, s); });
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
