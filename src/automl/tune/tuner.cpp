// The class Tuner: a search over one of the task's standard metrics, with shuffled K-fold splits.
#include "tune.hpp"

namespace tune {
namespace {

using rt::P;
using rt::PNone;

// Builds a dict from label to scikit-learn scorer in the given order, so the first label becomes
// the default metric in set_scoring.
py::dict metric_table(const rt::Module& M, std::initializer_list<std::pair<const char*, const char*>> rows) {
  py::object get_scorer = M.g("get_scorer");
  py::dict table;
  for (auto& r : rows) table[r.first] = get_scorer(r.second);
  return table;
}

// The task's metrics and shuffled splitter; then `scoring` becomes the chosen metric's scorer and
// `scoring_metric` its name (the first of the table when none is given).
void set_scoring(const rt::Module& M, py::handle self, py::handle scoring_metric, py::handle cv_fold,
                 py::handle random_state) {
  py::object task = py::getattr(self, "task_type");
  auto splitter = [&](const char* cls) {
    // Shuffling is switched on because random_state only seeds the shuffle; the same seed gives
    // the same folds on every run.
    return M.g(cls)(py::arg("n_splits") = cv_fold, py::arg("random_state") = random_state, py::arg("shuffle") = true);
  };
  // Only "Regression" and "Classification" set scoring and cv; with any other task_type the read
  // of scoring below raises AttributeError.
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
  py::object table = py::getattr(self, "scoring");
  if (rt::is_none(scoring_metric)) {
    // The dict's first key is the default: Regression gives "MSE", whose scorer is
    // neg_mean_squared_error; Classification gives "ACC".
    py::object first = py::reinterpret_borrow<py::object>(*py::iter(table));
    py::setattr(self, "scoring_metric", first);
    py::setattr(self, "scoring", table[first]);
  } else {
    // A name missing from the table raises KeyError here, before scoring_metric is set.
    py::setattr(self, "scoring", table[scoring_metric]);
    py::setattr(self, "scoring_metric", scoring_metric);
  }
}

void define_tuner_init(const rt::Module& M, rt::Class& c) {
  c.def("__init__",
        {"self", "config", "estimator", "max_runs", P("search_algorithm", py::str("TPE")),
         P("task_type", py::str("Regression")), PNone("scoring_metric"), P("cv_fold", py::int_(5)),
         P("n_jobs", py::int_(1)), P("experiment_id", py::int_(0)), P("random_state", py::int_(0))},
        [M](py::object self, py::object config, py::object estimator, py::object max_runs, py::object search_algorithm,
            py::object task_type, py::object scoring_metric, py::object cv_fold, py::object n_jobs,
            py::object experiment_id, py::object random_state) {
          py::setattr(self, "config", config);
          py::setattr(self, "initial_estimator", estimator);
          // initial_estimator keeps the caller's object; estimator is an unfitted copy of it.
          // get_best_model and refit_tuned clone the original again.
          py::setattr(self, "estimator", M.g("clone")(estimator));
          py::setattr(self, "max_runs", max_runs);
          py::setattr(self, "search_algorithm", search_algorithm);
          py::setattr(self, "task_type", task_type);
          // Sets the tracking store for the whole process, and does so again on each construction.
          M.g("mlflow").attr("set_tracking_uri")("sqlite:///mlruns.db");
          // Must come after task_type is set, since set_scoring reads it to pick the metric table
          // and splitter.
          set_scoring(M, self, scoring_metric, cv_fold, random_state);
          py::setattr(self, "n_jobs", n_jobs);
          py::setattr(self, "experiment_id", experiment_id);
          py::setattr(self, "random_state", random_state);
        });
}

// The trial table, best first, with the score column named after the metric and given back its
// sign (the scorer makes every metric greater-is-better).
void display_trials(const rt::Module& M, py::handle self) {
  py::object metric = py::getattr(self, "scoring_metric");
  py::dict rename;
  rename["Score"] = metric;
  // Sorting descending puts the best trial first, because every scorer is greater-is-better.
  py::object shown = py::getattr(self, "logs")
                         .attr("sort_values")("Score", py::arg("ascending") = false)
                         .attr("rename")(py::arg("columns") = rename);
  py::object all = py::slice(py::none(), py::none(), py::none());
  py::object loc = shown.attr("loc");
  // Multiplying by the scorer's _sign undoes the negation: an MSE trial logged as -4.0 is shown as
  // 4.0.
  loc[py::make_tuple(all, metric)] =
      py::object(loc[py::make_tuple(all, metric)]) * py::getattr(py::getattr(self, "scoring"), "_sign");
  M.g("display")(shown);
}

}  // namespace

void define_tuner(const rt::Module& M) {
  rt::Class c(M, "Tuner");
  define_tuner_init(M, c);
  define_summaries(M, c);
  c.def("tune", {"self", "x", "y"}, [M](py::object self, py::object x, py::object y) {
    // Rejects an unknown search algorithm before x and y are stored or any trial runs.
    check_algorithm(self);
    py::setattr(self, "x", x);
    // refit_tuned reads x and y back later, so a refit always uses the data of the last tune call.
    py::setattr(self, "y", y);
    run_search(M, self, make_train_func(M, "Tuner.tune", self, x, y, true));
    // Comes after run_search, which stores the logs table that this display reads.
    display_trials(M, self);
  });
  c.def("get_best_model", {"self", P("refit", py::bool_(false))}, [M](py::object self, py::object refit) {
    // best_params_ exists only after tune has run, so calling this earlier raises AttributeError.
    if (rt::truthy(refit)) return self.attr("refit_tuned")(py::getattr(self, "best_params_"));
    py::object est = M.g("clone")(py::getattr(self, "initial_estimator"));
    // Without refit, the model returned is an unfitted clone that has the best parameters set.
    return est.attr("set_params")(**py::dict(py::getattr(self, "best_params_")));
  });
  c.def("refit_tuned", {"self", "best_params"}, [M](py::object self, py::object best_params) {
    py::object est = M.g("clone")(py::getattr(self, "initial_estimator"));
    py::object best_estimator = est.attr("set_params")(**py::dict(best_params));
    // Fits a fresh clone, so the estimator stored on the instance is left unfitted.
    best_estimator.attr("fit")(py::getattr(self, "x"), py::getattr(self, "y"));
    return best_estimator;
  });
  c.finish();
}

}  // namespace tune
