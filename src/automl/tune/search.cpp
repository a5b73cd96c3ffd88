// What Tuner and CustomHPO share: one trial, the search over the trials, and the summaries of its
// trial table.
#include "tune.hpp"

namespace tune {

namespace {

const char* SUMMARY_DOC = "Summarize the evaluation results and make records.";

// ---------------------------------------------------------------------------------------------
// Summaries

// {name: value} of the trial at row position r, keys in para_names order.
py::dict param_record(py::handle sel, py::handle r) {
  py::dict rec;
  py::ssize_t p = py::len(sel.attr("columns"));
  for (py::ssize_t j = 0; j < p; ++j) {
    py::object key = sel.attr("columns")[py::int_(j)];
    py::object value = sel.attr("iloc")[py::make_tuple(r, j)];
    rec[key] = value;
  }
  return rec;
}

py::object param_selection(py::handle self) {
  py::object logs = py::getattr(self, "logs");
  py::object names = py::getattr(py::getattr(self, "search_alg"), "para_names");
  return logs.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), names)];
}

py::object score_column(py::handle self) {
  py::object logs = py::getattr(self, "logs");
  return logs.attr("loc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), "Score")];
}

// summary: the best finite-scored trial's index, parameters and score (best_index_, best_params_,
// best_score_); a ValueError when every trial failed.
void summary(const rt::Module& M, py::handle self) {
  py::object np = M.g("np");
  py::object scores = score_column(self);
  // A trial whose score is not finite failed; it is never the best one.
  py::object finite = np.attr("isfinite")(scores.attr("to_numpy")(py::arg("dtype") = M.g("float")));
  if (py::len(scores) > 0 && !rt::truthy(finite.attr("any")())) {
    rt::raise_value_error(std::string(py::str(
        rt::format("All {} trials failed: no trial has a finite score (their runs are tagged trial_status=failed)",
                   py::len(scores)))));
  }
  py::setattr(self, "best_index_", scores[finite].attr("idxmax")());
  py::object best = py::getattr(self, "best_index_");
  py::setattr(self, "best_params_", param_record(param_selection(self), best));
  py::setattr(self, "best_score_", score_column(self).attr("iloc")[best]);
}

// summary_all: every trial's parameters and score, by trial label (best_params_all, best_score_all).
void summary_all(py::handle self) {
  py::list labels(score_column(self).attr("index"));
  py::setattr(self, "best_params_all", py::dict());
  py::setattr(self, "best_score_all", py::dict());
  for (py::handle i : labels) {
    py::dict rec = param_record(param_selection(self), i);
    py::getattr(self, "best_params_all")[i] = rec;
    py::getattr(self, "best_score_all")[i] = score_column(self).attr("iloc")[i];
  }
}

// ---------------------------------------------------------------------------------------------
// One trial

// The score of `estimator` cross-validated on x, y; NaN when every fold failed to fit. Any other
// error (bad data, bad splitter) still stops the search.
py::object cross_validated_score(const rt::Module& M, py::handle self, py::handle estimator, py::handle x,
                                 py::handle y) {
  py::object np = M.g("np");
  try {
    py::object out = M.g("cross_val_score")(estimator, x, y, py::arg("cv") = py::getattr(self, "cv"),
                                            py::arg("scoring") = py::getattr(self, "scoring"));
    return np.attr("mean")(out);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_ValueError) || std::string(py::str(e.value())).find("fits failed") == std::string::npos) throw;
    return np.attr("float64")(np.attr("nan"));
  }
}

// One tracking run of the trial: its score and its tag, and trial_status=failed for a failed
// trial. The tracking client keeps its active run in one process-wide stack: runs of trials that
// finish on different threads are opened one at a time, under `lock`.
void record_trial(py::handle mlflow, py::handle self, py::handle lock, py::handle score, py::handle tag, bool failed) {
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
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Summaries

void define_summaries(const rt::Module& M, rt::Class& c) {
  c.def("summary", {"self"}, [M](py::object self) { summary(M, self); }, SUMMARY_DOC);
  c.def("summary_all", {"self"}, [](py::object self) { summary_all(self); }, SUMMARY_DOC);
}

// ---------------------------------------------------------------------------------------------
// Search

void check_algorithm(py::handle self) {
  py::object alg = py::getattr(self, "search_algorithm");
  if (!rt::eq(alg, py::str("TPE")) && !rt::eq(alg, py::str("Random_Search")))
    rt::raise_value_error(
        std::string(py::str(rt::format("search_algorithm must be \"TPE\" or \"Random_Search\", got {!r}", alg))));
}

// One trial: a fresh clone of `estimator` with the trial's parameters, cross-validated, then one
// tracking run. The clone keeps concurrent trials (RandomSearch with n_jobs > 1) and later
// searches apart.
py::object make_train_func(const rt::Module& M, const std::string& outer, py::object self, py::object x, py::object y,
                           bool tuner) {
  py::object lock = M.g("__import__")("threading").attr("Lock")();
  return rt::closure(M, outer, "train_func", {"parameters"}, [M, self, x, y, tuner, lock](py::object parameters) {
    py::object np = M.g("np");
    py::object time = M.g("time");
    py::object estimator = M.g("clone")(py::getattr(self, "estimator"));
    estimator.attr("set_params")(**py::dict(parameters));
    py::object start_time = time.attr("time")();
    py::object score = cross_validated_score(M, self, estimator, x, y);
    py::object time_cost = time.attr("time")() - start_time;
    bool failed = !rt::truthy(np.attr("isfinite")(score));
    py::object mlflow = M.g("mlflow");
    py::object tag = tuner ? py::object(py::str("tuning_model")) : py::getattr(self, "model_name");
    record_trial(mlflow, self, lock, score, tag, failed);
    return py::make_tuple(score, time_cost);
  });
}

void run_search(const rt::Module& M, py::handle self, py::object train_func) {
  py::object alg = py::getattr(self, "search_algorithm");
  if (rt::eq(alg, py::str("TPE"))) {
    py::setattr(self, "search_alg",
                M.g("TPE")(**rt::kw({{"config", py::getattr(self, "config")},
                                     {"max_runs", py::getattr(self, "max_runs")},
                                     {"random_state", py::getattr(self, "random_state")},
                                     {"verbose", false}})));
  } else {
    py::setattr(self, "search_alg",
                M.g("RandomSearch")(**rt::kw({{"config", py::getattr(self, "config")},
                                              {"max_runs", py::getattr(self, "max_runs")},
                                              {"n_jobs", py::getattr(self, "n_jobs")},
                                              {"random_state", py::getattr(self, "random_state")},
                                              {"verbose", false}})));
  }
  py::getattr(self, "search_alg").attr("fmax")(train_func);
  py::setattr(self, "logs", py::getattr(py::getattr(self, "search_alg"), "logs"));
  self.attr("summary")();
  self.attr("summary_all")();
}

}  // namespace tune
