// The training run behind a card's RUN button, and how a failed run is taken back.
#include <utility>

#include "training.hpp"

namespace fitbench {
namespace training {
namespace {

py::object attr(py::handle o, const char* name) { return py::getattr(o, name); }
std::string text_of(py::handle o) { return py::str(o).cast<std::string>(); }

const char* const kRunQual = "ModelTrainingPanel.train_register_panel.<locals>.train_data_f";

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

// One run: what it has changed and what its report says.
struct Run {
  explicit Run(py::object experiment) : undo(std::move(experiment)) {}
  py::object experiment() const { return undo.experiment; }
  Undo undo;
  bool board_drawn = false;
  py::object training;  // the name of the model in training, null between models
  py::dict filed;       // name -> record of each model the run filed, in filing order
  py::list unnamed;     // the typed names for which every free name was taken
};

// The heading and the leaderboard table in the leaderboard area.
void draw_board(const rt::Module& M, const RunCard& s, py::object df, bool highlight) {
  ui::run_captured(s.train_leaderboard_out, [&]() {
    M.g("clear_output")();
    py::object heading = ui::html(M, "<h4 style='margin-top: 0px;margin-bottom: 0px;'>Leaderboard</h4>");
    M.g("display")(ui::W(M, "VBox")(rt::list({ui::divider(M), heading})));
    if (highlight) {
      M.g("display")(M.g("TxWidget").attr("table")(df, py::arg("hightlight_row") = 1));
    } else {
      M.g("display")(M.g("TxWidget").attr("table")(df));
    }
  });
}

// After a failed run has been taken back, the leaderboard shows the experiment's models again
// without those of the run; an empty board (or one that cannot be fetched) leaves the area empty.
void redraw_board(const rt::Module& M, const RunCard& s) {
  py::object df;
  try {
    ui::run_captured(s.train_out_mute, [&]() {
      df = attr(s.self, "experiment").attr("get_leaderboard")(attr(s.train_metrics, "value"));
    });
    if (py::len(df) == 0) df = py::object();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception)) throw;
    df = py::object();
  }
  if (df) {
    draw_board(M, s, df, true);
  } else {
    ui::clear_in(M, s.train_leaderboard_out);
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

// The keys of the ticked models, in model_lis order.
py::list ticked_models(const RunCard& s) {
  py::list ticked;
  for (py::handle key : attr(s.self, "model_lis")) {
    if (rt::truthy(attr(s.model_to_train[key]["check"], "value"))) ticked.append(key);
  }
  return ticked;
}

// The name typed in the form of every ticked model must be one that the register row can offer: not
// blank, and not its "Select Model" entry, which stands for no model. Refuses the first that is not,
// naming the model's form.
void check_names(const RunCard& s, py::list ticked) {
  for (py::handle key : ticked) {
    py::object name = attr(s.model_tuning_name_dict[key], "value");
    std::string field = text_of(attr(s.self, "model_name_list")[key]) + ", Model name: ";
    if (py::len(name.attr("strip")()) == 0) {
      throw FieldRefusal{field + "the name is empty; type a name for the model before pressing RUN"};
    }
    if (rt::eq(name, py::str(ui::kSelectModel))) {
      throw FieldRefusal{field + "'Select Model' is the register row's entry for no model; type another name"};
    }
  }
}

// The run's progress bar, shown below whatever the progress area still holds.
py::object show_progress_bar(const rt::Module& M, const RunCard& s, size_t n_models) {
  py::object bar = ui::W(
      M, "IntProgress")(**rt::kw({{"min", 0}, {"max", n_models}, {"description", ""}, {"style", ui::initial_style()}}));
  bar.attr("add_class")("progress-train");
  ui::show_in(M, s.prog_out, bar, false);
  py::setattr(bar, "value", py::int_(0));
  return bar;
}

// Configures the experiment with the forms' settings and prepares the models. Returns the prepared
// models (key -> record) and the name typed in each model's form (key -> name), which the panel
// keeps as model_name_config.
std::pair<py::object, py::dict> prepare_models(const RunCard& s, py::object experiment, py::dict set_config) {
  py::object config = experiment.attr("model_config_setting")(set_config);
  py::setattr(experiment, "model_config", config);
  py::dict model_name_config;
  py::setattr(s.self, "model_name_config", model_name_config);
  for (py::handle pair : s.model_tuning_name_dict.attr("items")()) {
    std::vector<py::object> kv = rt::unpack(pair, 2);
    model_name_config[kv[0]] = attr(kv[1], "value");
  }
  return {experiment.attr("model_prepare")(), model_name_config};
}

// Files every prepared model in the experiment under a free name: the one typed in its own form, else
// typed_v2 .. typed_v19. A model for which all of them are taken is left out and named in the report.
void file_models(const rt::Module& M, const RunCard& s, py::object model_dict, py::dict typed_names, Run& run) {
  py::object self = s.self;
  // The name test, made anew by every run.
  py::object if_exist = rt::closure(M, kRunQual, "if_exist", {"name"}, [self](py::object name) {
    py::object keys = attr(attr(self, "experiment"), "custom_model_dict").attr("keys")();
    return py::bool_(keys.contains(name));
  });
  py::object model_keys = model_dict.attr("keys")();
  for (py::handle key : attr(self, "model_lis")) {
    if (!model_keys.contains(key)) continue;
    py::object typed = typed_names[key];
    py::object chosen;
    for (int n = 1; n < 20; ++n) {
      py::object candidate = n == 1 ? typed : py::object(typed + py::str("_v" + std::to_string(n)));
      if (!rt::truthy(if_exist(candidate))) {
        chosen = candidate;
        break;
      }
    }
    if (!chosen) {
      run.unnamed.append(typed);
      continue;
    }
    py::object record = model_dict[key];
    attr(run.experiment(), "custom_model_dict")[chosen] = record;
    run.undo.filed.append(chosen);
    run.filed[chosen] = record;
  }
}

// Trains the filed models one after another, redrawing the leaderboard after each; the last board of
// a run with every ticked model trained highlights the best row.
void train_models(const rt::Module& M, const RunCard& s, py::object bar, size_t n_ticked, Run& run) {
  size_t done = 0;
  for (auto item : run.filed) {
    py::object model_name = py::reinterpret_borrow<py::object>(item.first);
    done += 1;
    py::setattr(bar, "description", rt::format("Training {}:", model_name));
    run.training = model_name;
    ui::run_captured(s.train_out_mute, [&]() { attr(s.self, "experiment").attr("singlerun")(model_name); });
    run.training = py::object();
    py::object df;
    ui::run_captured(s.train_out_mute, [&]() {
      df = attr(s.self, "experiment").attr("get_leaderboard")(attr(s.train_metrics, "value"));
    });
    run.board_drawn = true;
    draw_board(M, s, df, done == n_ticked);
    py::setattr(bar, "value", py::int_(done));
  }
}

// A failed run keeps nothing: its bar goes and every model it filed is taken out again (trained or
// not), with the experiment's model_list and model_config as they were.
void take_back(const rt::Module& M, const RunCard& s, Run& run) {
  ui::clear_in(M, s.prog_out);
  run.undo.run();
}

// The caption of a failed run says what went wrong.
void report_failure(const rt::Module& M, const RunCard& s, const Run& run, const py::error_already_set& e) {
  std::string head =
      run.training ? "Training " + text_of(run.training) + " failed" : std::string("Model training failed");
  if (py::len(run.undo.filed) > 0) head += ", so no model of this run was kept";
  ui::show_in(M, s.train_cap_out, ui::notification(M, py::str(head + ": " + error_text(e))));
}

// After a run: the register row offers the models just trained, and the caption reports the run.
void report_done(const rt::Module& M, const RunCard& s, const Run& run) {
  py::object reg_box =
      s.self.attr("register_panel")(s.reg_cap_out, s.reg_leaderboard_out, attr(s.train_metrics, "value"));
  ui::show_in(M, s.reg_out, reg_box);
  py::object text = py::str("Model Training Done");
  if (py::len(run.unnamed) > 0) {
    py::list parts;
    for (py::handle typed : run.unnamed) {
      parts.append(rt::format("{0} (the names {0} to {0}_v19 are all taken)", typed));
    }
    text = text + py::str(". Not trained: ") + py::str("; ").attr("join")(parts);
  }
  ui::show_in(M, s.train_cap_out, ui::notification(M, text));
}

}  // namespace

void train_run(const rt::Module& M, const RunCard& s) {
  Run run(attr(s.self, "experiment"));
  ui::clear_in(M, s.train_cap_out);
  try {
    py::list ticked = ticked_models(s);
    // The names and texts of the ticked forms are read before the experiment is touched: one that
    // cannot be used stops the run with nothing changed.
    check_names(s, ticked);
    py::dict set_config = read_forms(M, s, ticked);
    run.undo.save();
    py::setattr(run.experiment(), "model_list", ticked);
    py::object bar = show_progress_bar(M, s, py::len(ticked));
    auto [model_dict, typed_names] = prepare_models(s, run.experiment(), set_config);
    file_models(M, s, model_dict, typed_names, run);
    train_models(M, s, bar, py::len(ticked), run);
  } catch (FieldRefusal& r) {
    ui::show_in(M, s.train_cap_out, ui::notification(M, py::str(r.message)));
    return;
  } catch (py::error_already_set& e) {
    take_back(M, s, run);
    if (run.board_drawn) redraw_board(M, s);
    if (!e.matches(PyExc_Exception)) throw;
    report_failure(M, s, run, e);
    return;
  } catch (...) {
    take_back(M, s, run);
    throw;
  }
  ui::clear_in(M, s.prog_out);
  report_done(M, s, run);
}

}  // namespace training
}  // namespace fitbench
