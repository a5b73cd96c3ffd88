// Module body of tarvex.automl.tune: imports, the default search spaces, pareto_plot, Tuner and
// CustomHPO.
#include <string>

#include "tune.hpp"

namespace tune {
using rt::P;
using rt::PNone;

static const char* SUMMARY_DOC = "Summarize the evaluation results and make records.";

// ---------------------------------------------------------------------------------------------
// Search spaces

// lambda x: 10 ** x
static py::object ten_to_the(const rt::Module& M) {
  // Each call builds a new one-argument function named "<lambda>", so every continuous entry gets
  // a Wrapper of its own.
  return rt::function(M, "<lambda>", {"x"}, [](rt::Args& a) -> py::object {
    py::int_ ten(10);
    // A Py_None modulus makes this Python's plain 10 ** x. For example, x = 2 gives the int 100, x
    // = -2 gives 0.01, and x = 0.5 gives about 3.162.
    PyObject* r = PyNumber_Power(ten.ptr(), a["x"].ptr(), Py_None);
    // A null result means Python has set an error, for example when x is not a number. Rethrowing
    // passes that exception to the caller.
    if (!r) throw py::error_already_set();
    // Takes over the new reference that PyNumber_Power returned, so it is released exactly once.
    return py::reinterpret_steal<py::object>(r);
  });
}

static py::dict depth_entry() {
  py::dict e;
  e["Type"] = "integer";
  py::list mapping;
  mapping.append(1);
  mapping.append(2);
  e["Mapping"] = mapping;
  return e;
}

// np.linspace returns num evenly spaced floats from start to stop inclusive. With (100, 2000,
// 1901) the step is 1900 / 1900 = 1, giving 100.0, 101.0, ..., 2000.0. They are floats, not ints.
static py::dict linspace_entry(const rt::Module& M, int start, int stop, int num) {
  py::dict e;
  e["Type"] = "integer";
  e["Mapping"] = M.g("np").attr("linspace")(start, stop, num);
  return e;
}

// A continuous entry holds the exponent range [low, high] and maps it through the Wrapper. For
// example, log_entry(M, -5, 0) covers 10 ** -5 up to 10 ** 0 = 1.
static py::dict log_entry(const rt::Module& M, int low, int high) {
  py::dict e;
  e["Type"] = "continuous";
  py::list range;
  range.append(low);
  range.append(high);
  e["Range"] = range;
  e["Wrapper"] = ten_to_the(M);
  return e;
}

// Each table maps parameter names to entries. The boosting and forest tables share max_depth over
// [1, 2] and 1901 tree counts. The other tables have one parameter.
static void define_tables(const rt::Module& M) {
  py::dict xgb;
  xgb["max_depth"] = depth_entry();
  xgb["n_estimators"] = linspace_entry(M, 100, 2000, 1901);
  xgb["eta"] = log_entry(M, -2, 0);
  M.set("XGBOOST_DEFAULT_CONFIG", xgb);

  py::dict cat;
  cat["max_depth"] = depth_entry();
  cat["iterations"] = linspace_entry(M, 100, 2000, 1901);
  cat["learning_rate"] = log_entry(M, -2, 0);
  M.set("CATBOOST_DEFAULT_CONFIG", cat);

  py::dict lgb;
  lgb["max_depth"] = depth_entry();
  lgb["n_estimators"] = linspace_entry(M, 100, 2000, 1901);
  lgb["learning_rate"] = log_entry(M, -2, 0);
  M.set("LIGHTGBM_DEFAULT_CONFIG", lgb);

  // A random forest has no learning rate: its continuous parameter is the share of features
  // tried at each split, 10 ** x for x in [-2, 0] (1% to all of them).
  py::dict rf;
  rf["max_depth"] = depth_entry();
  rf["n_estimators"] = linspace_entry(M, 100, 2000, 1901);
  rf["max_features"] = log_entry(M, -2, 0);
  M.set("RANDOMFOREST_DEFAULT_CONFIG", rf);

  py::dict lasso;
  // alpha spans 1e-5 to 1.
  lasso["alpha"] = log_entry(M, -5, 0);
  M.set("LASSO_DEFAULT_CONFIG", lasso);

  py::dict logistic;
  // C spans 0.01 to 100.
  logistic["C"] = log_entry(M, -2, 2);
  M.set("LOGISTIC_DEFAULT_CONFIG", logistic);

  py::dict reludnn;
  // l1_reg spans 1e-6 to 1e-3.
  reludnn["l1_reg"] = log_entry(M, -6, -3);
  M.set("RELUDNN_DEFAULT_CONFIG", reludnn);

  py::dict ebm;
  // The 100 values 1.0, 2.0, ..., 100.0.
  ebm["interactions"] = linspace_entry(M, 1, 100, 100);
  M.set("EBM_DEFAULT_CONFIG", ebm);

  py::dict gaminet;
  gaminet["interact_num"] = linspace_entry(M, 1, 100, 100);
  M.set("GAMINET_DEFAULT_CONFIG", gaminet);
}

// ---------------------------------------------------------------------------------------------
// Summaries (the same behaviour in Tuner and CustomHPO)

// {name: value} of the trial at row position r, keys in para_names order.
static py::dict param_record(py::handle sel, py::handle r) {
  // The row r and each column j are read through iloc, so both act as positions. The dict keeps
  // the column order of the selection.
  py::dict rec;
  py::ssize_t p = py::len(sel.attr("columns"));
  for (py::ssize_t j = 0; j < p; ++j) {
    py::object key = sel.attr("columns")[py::int_(j)];
    py::object value = sel.attr("iloc")[py::make_tuple(r, j)];
    rec[key] = value;
  }
  return rec;
}

// Needs both logs and search_alg, which run_search sets. Otherwise getattr raises AttributeError.
static py::object param_selection(py::handle self) {
  py::object logs = py::getattr(self, "logs");
  py::object names = py::getattr(py::getattr(self, "search_alg"), "para_names");
  return logs.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), names)];
}

// A Series carrying the row labels of logs, which summary_all iterates.
static py::object score_column(py::handle self) {
  py::object logs = py::getattr(self, "logs");
  return logs.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), "Score")];
}

static py::object summary(const rt::Module& M, py::handle self) {
  py::object np = M.g("np");
  py::object scores = score_column(self);
  // A trial whose score is not finite failed; it is never the best one.
  py::object finite = np.attr("isfinite")(scores.attr("to_numpy")(py::arg("dtype") = M.g("float")));
  // The error is raised only when there are trials and none of them is finite. With an empty table
  // the check is skipped, and the result is left to idxmax.
  if (py::len(scores) > 0 && !rt::truthy(finite.attr("any")())) {
    rt::raise_value_error(std::string(py::str(rt::format(
        "All {} trials failed: no trial has a finite score (their runs are tagged trial_status=failed)",
        py::len(scores)))));
  }
  // idxmax over the finite scores only picks the highest one. For example, scores [0.7, NaN, 0.9]
  // pick the third row. Scikit-learn scorers are greater-is-better, so this is the best trial for
  // error metrics too.
  py::setattr(self, "best_index_", scores[finite].attr("idxmax")());
  py::object best = py::getattr(self, "best_index_");
  py::setattr(self, "best_params_", param_record(param_selection(self), best));
  py::setattr(self, "best_score_", score_column(self).attr("iloc")[best]);
  return py::none();
}

// The two dicts are replaced on every call, so entries from an earlier search do not remain.
// Failed trials are included with their non-finite scores.
static py::object summary_all(py::handle self) {
  py::list labels(score_column(self).attr("index"));
  py::setattr(self, "best_params_all", py::dict());
  py::setattr(self, "best_score_all", py::dict());
  for (py::handle i : labels) {
    py::dict rec = param_record(param_selection(self), i);
    py::getattr(self, "best_params_all")[i] = rec;
    // The attribute dicts are fetched and filled in place.
    py::getattr(self, "best_score_all")[i] = score_column(self).attr("iloc")[i];
  }
  return py::none();
}

// ---------------------------------------------------------------------------------------------
// Search

static bool known_algorithm(py::handle name) {
  // Only these exact, case-sensitive strings are accepted.
  return rt::eq(name, py::str("TPE")) || rt::eq(name, py::str("Random_Search"));
}

// One trial: a fresh clone of `estimator` with the trial's parameters, cross-validated, then one
// tracking run. The clone keeps concurrent trials (RandomSearch with n_jobs > 1) and later
// searches apart.
static py::object make_train_func(const rt::Module& M, const std::string& outer, py::object self, py::object x,
                                  py::object y, bool tuner) {
  // The tracking client keeps its active run in one process-wide stack: runs of trials that
  // finish on different threads are opened one at a time.
  py::object lock = M.g("__import__")("threading").attr("Lock")();
  // The closure takes one argument, parameters, and captures self, x, y and one lock per tune
  // call. It returns the pair (score, seconds).
  return rt::closure(M, outer, "train_func", {"parameters"}, [M, self, x, y, tuner, lock](rt::Args& a) -> py::object {
    py::object np = M.g("np");
    py::object time = M.g("time");
    py::object estimator = M.g("clone")(py::getattr(self, "estimator"));
    // parameters must be a mapping of estimator parameter names; it is expanded as keyword
    // arguments.
    estimator.attr("set_params")(**py::dict(a["parameters"]));
    py::object start_time = time.attr("time")();
    py::object score;
    try {
      py::object out = M.g("cross_val_score")(estimator, x, y, py::arg("cv") = py::getattr(self, "cv"),
                                              py::arg("scoring") = py::getattr(self, "scoring"));
      // The mean of the fold scores. For example, 0.8, 0.9 and 0.7 give 0.8. If some folds failed
      // and scored NaN, the mean is NaN and the trial counts as failed below.
      score = np.attr("mean")(out);
    } catch (py::error_already_set& e) {
      // Every fold failing to fit is a failed trial, not a failed search; any other error
      // (bad data, bad splitter) still stops the search.
      if (!e.matches(PyExc_ValueError) || std::string(py::str(e.value())).find("fits failed") == std::string::npos)
        throw;
      // Only the ValueError whose message contains "fits failed" reaches this line.
      score = np.attr("float64")(np.attr("nan"));
    }
    // Wall-clock seconds of the fit and scoring only; the tracking run below is not counted.
    py::object time_cost = time.attr("time")() - start_time;
    bool failed = !rt::truthy(np.attr("isfinite")(score));
    py::object mlflow = M.g("mlflow");
    // Tuner tags every run "tuning_model"; CustomHPO uses its model_name.
    py::object tag = tuner ? py::object(py::str("tuning_model")) : py::getattr(self, "model_name");
    // The run is opened and closed inside the lock, so it has ended before another thread can
    // start one.
    rt::with(lock, [&](py::object) {
      py::object run = mlflow.attr("start_run")(py::arg("experiment_id") = py::getattr(self, "experiment_id"),
                                                py::arg("run_name") = "tune");
      rt::with(run, [&](py::object) {
        py::dict metrics;
        metrics["score"] = score;
        mlflow.attr("log_metrics")(metrics);
        mlflow.attr("set_tag")("trial_name", tag);
        if (failed) mlflow.attr("set_tag")("trial_status", "failed");
      });
    });
    return py::make_tuple(score, time_cost);
  });
}

// The search shared by Tuner.tune and CustomHPO.tune: build the search object, run it, keep its
// trial table and summarise it.
static void run_search(const rt::Module& M, py::handle self, py::object train_func) {
  // Any value other than "TPE" goes to RandomSearch, so check_algorithm must run first to reject
  // unknown names.
  py::object alg = py::getattr(self, "search_algorithm");
  if (rt::eq(alg, py::str("TPE"))) {
    py::setattr(self, "search_alg",
                M.g("TPE")(**rt::kw({{"config", py::getattr(self, "config")},
                                     {"max_runs", py::getattr(self, "max_runs")},
                                     {"random_state", py::getattr(self, "random_state")},
                                     {"verbose", py::bool_(false)}})));
  } else {
    // Only RandomSearch receives n_jobs; TPE is built without it.
    py::setattr(self, "search_alg",
                M.g("RandomSearch")(**rt::kw({{"config", py::getattr(self, "config")},
                                              {"max_runs", py::getattr(self, "max_runs")},
                                              {"n_jobs", py::getattr(self, "n_jobs")},
                                              {"random_state", py::getattr(self, "random_state")},
                                              {"verbose", py::bool_(false)}})));
  }
  // search_alg.logs is read after this returns; the summaries need that table.
  py::getattr(self, "search_alg").attr("fmax")(train_func);
  py::setattr(self, "logs", py::getattr(py::getattr(self, "search_alg"), "logs"));
  // summary raises when every trial failed, and then summary_all does not run.
  self.attr("summary")();
  self.attr("summary_all")();
}

static void check_algorithm(py::handle self) {
  py::object alg = py::getattr(self, "search_algorithm");
  // The error message shows the value with repr, so "tpe" appears quoted.
  if (!known_algorithm(alg))
    rt::raise_value_error(std::string(
        py::str(rt::format("search_algorithm must be \"TPE\" or \"Random_Search\", got {!r}", alg))));
}

// ---------------------------------------------------------------------------------------------
// Tuner

static py::dict metric_table(const rt::Module& M, std::initializer_list<std::pair<const char*, const char*>> rows) {
  py::object get_scorer = M.g("get_scorer");
  py::dict table;
  // get_scorer turns each scikit-learn scorer name into a scorer object. An unknown name raises
  // there.
  for (auto& r : rows) table[r.first] = get_scorer(r.second);
  return table;
}

static void define_tuner(const rt::Module& M) {
  rt::Class c(M, "Tuner");
  c.def("__init__",
        {"self", "config", "estimator", "max_runs", P("search_algorithm", py::str("TPE")),
         P("task_type", py::str("Regression")), PNone("scoring_metric"), P("cv_fold", py::int_(5)),
         P("n_jobs", py::int_(1)), P("experiment_id", py::int_(0)), P("random_state", py::int_(0))},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::setattr(self, "config", a["config"]);
          // initial_estimator stays untouched for get_best_model and refit_tuned. The clone in
          // estimator is the template each trial clones again.
          py::setattr(self, "initial_estimator", a["estimator"]);
          py::setattr(self, "estimator", M.g("clone")(a["estimator"]));
          py::setattr(self, "max_runs", a["max_runs"]);
          py::setattr(self, "search_algorithm", a["search_algorithm"]);
          py::setattr(self, "task_type", a["task_type"]);
          // This is a process-wide setting, applied on every construction. Runs go to the SQLite
          // file mlruns.db relative to the current working directory.
          M.g("mlflow").attr("set_tracking_uri")("sqlite:///mlruns.db");
          py::object task = py::getattr(self, "task_type");
          // Builds a shuffled splitter with cv_fold splits, seeded by random_state.
          auto splitter = [&](const char* cls) {
            return M.g(cls)(py::arg("n_splits") = a["cv_fold"], py::arg("random_state") = a["random_state"],
                            py::arg("shuffle") = true);
          };
          // If task_type is neither "Regression" nor "Classification", this code sets neither
          // scoring nor cv.
          if (rt::eq(task, py::str("Regression"))) {
            py::setattr(self, "scoring",
                        metric_table(M, {{"MSE", "neg_mean_squared_error"},
                                         {"MAE", "neg_mean_absolute_error"},
                                         {"RMSE", "neg_root_mean_squared_error"},
                                         {"R2", "r2"}}));
            py::setattr(self, "cv", splitter("KFold"));
          } else if (rt::eq(task, py::str("Classification"))) {
            py::setattr(self, "scoring",
                        metric_table(M, {{"ACC", "accuracy"},
                                         {"AUC", "roc_auc"},
                                         {"Precision", "precision"},
                                         {"LogLoss", "neg_log_loss"},
                                         {"Recall", "recall"},
                                         {"F1", "f1"}}));
            py::setattr(self, "cv", splitter("StratifiedKFold"));
          }
          py::object metric = a["scoring_metric"];
          py::object table = py::getattr(self, "scoring");
          // With no metric given, the first key in insertion order is used: "MSE" for regression,
          // "ACC" for classification. scoring then holds that single scorer. An unknown metric
          // name raises KeyError.
          if (rt::is_none(metric)) {
            py::object first = py::reinterpret_borrow<py::object>(*py::iter(table));
            py::setattr(self, "scoring_metric", first);
            py::setattr(self, "scoring", table[first]);
          } else {
            py::setattr(self, "scoring", table[metric]);
            py::setattr(self, "scoring_metric", metric);
          }
          py::setattr(self, "n_jobs", a["n_jobs"]);
          py::setattr(self, "experiment_id", a["experiment_id"]);
          py::setattr(self, "random_state", a["random_state"]);
          return py::none();
        });
  c.def("summary", {"self"}, [M](rt::Args& a) { return summary(M, a.self()); }, SUMMARY_DOC);
  c.def("summary_all", {"self"}, [](rt::Args& a) { return summary_all(a.self()); }, SUMMARY_DOC);
  c.def("tune", {"self", "x", "y"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    check_algorithm(self);
    // Kept so that refit_tuned can fit on the data of the last tune call.
    py::setattr(self, "x", a["x"]);
    py::setattr(self, "y", a["y"]);
    run_search(M, self, make_train_func(M, "Tuner.tune", self, a["x"], a["y"], true));
    py::object metric = py::getattr(self, "scoring_metric");
    py::dict rename;
    rename["Score"] = metric;
    // sort_values and rename return new frames, so self.logs keeps its raw Score column. Sorting
    // descending puts the greater-is-better score first.
    py::object shown = py::getattr(self, "logs")
                           .attr("sort_values")("Score", py::arg("ascending") = false)
                           .attr("rename")(py::arg("columns") = rename);
    py::object all = py::slice(py::none(), py::none(), py::none());
    py::object loc = shown.attr("loc");
    // The scorer's _sign is -1 for the neg_ metrics. For example, a stored -0.25 is shown as an
    // MSE of 0.25. Sorting happened before this flip, so for those metrics the smallest error
    // stays first.
    loc[py::make_tuple(all, metric)] =
        py::object(loc[py::make_tuple(all, metric)]) * py::getattr(py::getattr(self, "scoring"), "_sign");
    M.g("display")(shown);
    return py::none();
  });
  c.def("get_best_model", {"self", P("refit", py::bool_(false))}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    // Requires a completed tune call, which sets best_params_, x and y. With refit, the model is
    // fitted on that data.
    if (rt::truthy(a["refit"])) return self.attr("refit_tuned")(py::getattr(self, "best_params_"));
    py::object est = M.g("clone")(py::getattr(self, "initial_estimator"));
    // set_params returns the estimator itself, so this is an unfitted clone with the best
    // parameters.
    return est.attr("set_params")(**py::dict(py::getattr(self, "best_params_")));
  });
  c.def("refit_tuned", {"self", "best_params"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    py::object est = M.g("clone")(py::getattr(self, "initial_estimator"));
    py::object best_estimator = est.attr("set_params")(**py::dict(a["best_params"]));
    best_estimator.attr("fit")(py::getattr(self, "x"), py::getattr(self, "y"));
    return best_estimator;
  });
  c.finish();
}

// ---------------------------------------------------------------------------------------------
// CustomHPO

static void define_custom(const rt::Module& M) {
  rt::Class c(M, "CustomHPO");
  c.def("__init__",
        {"self", "config", "estimator", "max_runs", P("search_algorithm", py::str("TPE")), PNone("experiment_name"),
         PNone("cv"), PNone("scoring"), P("n_jobs", py::int_(1)), P("experiment_id", py::int_(0)),
         P("model_name", py::str("catboost")), P("random_state", py::int_(0))},
        [M](rt::Args& a) -> py::object {
          py::object self = a.self();
          py::setattr(self, "config", a["config"]);
          // cv and scoring are passed unchanged to cross_val_score, where None means
          // scikit-learn's default splitter and the estimator's own score method.
          py::setattr(self, "estimator", M.g("clone")(a["estimator"]));
          for (const char* name : {"max_runs", "search_algorithm", "experiment_name", "cv", "scoring", "n_jobs",
                                   "experiment_id", "model_name", "random_state"})
            py::setattr(self, name, a[name]);
          return py::none();
        });
  c.def("summary", {"self"}, [M](rt::Args& a) { return summary(M, a.self()); }, SUMMARY_DOC);
  c.def("summary_all", {"self"}, [](rt::Args& a) { return summary_all(a.self()); }, SUMMARY_DOC);
  c.def("tune", {"self", "x", "y"}, [M](rt::Args& a) -> py::object {
    py::object self = a.self();
    check_algorithm(self);
    // The train function tags runs with model_name and does not store x or y.
    run_search(M, self, make_train_func(M, "CustomHPO.tune", self, a["x"], a["y"], false));
    return py::none();
  });
  c.finish();
}

}  // namespace tune

TX_MODULE(tune, m) {
  namespace py = pybind11;
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  // Every warning of the process is dropped from here on, including those of the imports below.
  M.import_("warnings");
  M.g("warnings").attr("filterwarnings")("ignore");

  M.import_("time");
  M.import_("mlflow");
  M.import_("numpy", "np");
  M.from_import("sklearn.base", {{"clone", nullptr}});
  M.from_import("sklearn.model_selection", {{"cross_val_score", nullptr}});
  M.from_import("sklearn.metrics", {{"get_scorer", nullptr}});
  // The library's table of named scorers is kept for callers where the installed scikit-learn
  // still has it (recent releases dropped it); nothing here reads it.
  try {
    M.from_import("sklearn.metrics", {{"SCORERS", nullptr}});
  } catch (py::error_already_set& e) {
    // Only a missing name is tolerated; any other error stops the module import.
    if (!e.matches(PyExc_ImportError)) throw;
  }
  M.from_import("sklearn.model_selection", {{"KFold", nullptr}, {"StratifiedKFold", nullptr}});
  M.from_import("collections", {{"OrderedDict", nullptr}});
  M.from_import("IPython.display", {{"display", nullptr}});
  M.from_import("tpe", {{"TPE", nullptr}}, 1);
  M.from_import("random_search", {{"RandomSearch", nullptr}}, 1);

  // define_tables calls np.linspace at this point, so numpy must be imported above first. The
  // classes read the other imports only when their methods run.
  tune::define_tables(M);
  tune::define_pareto(M);
  tune::define_tuner(M);
  tune::define_custom(M);
}
