// Robustness: how the score of one fitted model degrades when chosen numeric columns of its input
// receive Gaussian noise of five growing sizes, and its score on its worst-performing samples.
#include "stress_probe.hpp"

#include <memory>

#include "noisy_copies.hpp"

namespace stress_probe {

namespace {

const char* ROBUSTNESS_DOC =
    "Robustness test of one fitted model\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    estimator : fitted estimator\n"
    "        A regressor (predict) or a classifier (predict_proba)\n" STRESS_PROBE_SETTINGS_DOC
    "    numer_feature_lis : list, default=None\n"
    "        All numeric features; None means the model's own feature names\n"
    "    ";

const char* FIT_DOC =
    "Score the model on perturbed copies of x at five noise levels\n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        x : numpy.ndarray\n"
    "            The data, one column per feature in the order of feature_names\n"
    "        y : numpy.ndarray\n"
    "            The targets or class labels\n"
    "        ";

const char* DIAGNOSE_DOC = "Return the noise level and the score of every perturbed copy";
const char* DIAGNOSE_PERF_DOC = "Return the record of the score over the noise levels";
const char* DIAGNOSE_WORST_DOC = "Return the record of the worst-sample scores\n" STRESS_PROBE_WORST_PARAMS_DOC;

// The model's scores of `data`: predict for a regressor; for a classifier the probability of the
// last class, or the whole probability matrix when there are more than two classes (scored
// one-vs-rest). Returns null for an estimator that is neither.
py::object predict_scores(const rt::Module& M, py::handle est, py::handle data) {
  py::object e = py::reinterpret_borrow<py::object>(est);
  if (rt::truthy(M.g("is_regressor")(e))) return e.attr("predict")(data);
  if (rt::truthy(M.g("is_classifier")(e))) {
    py::object proba = e.attr("predict_proba")(data);
    py::tuple shape = proba.attr("shape");
    if (shape.size() == 2 && py::cast<long>(shape[1]) > 2) return proba;
    return proba[py::make_tuple(py::slice(py::none(), py::none(), py::none()), -1)];
  }
  return py::object();
}

// The metric of the model's kind (MSE for a regressor, AUC for a classifier) as self.score, and the
// model's score on the unperturbed data as self.base. A model of neither kind has no prediction to
// score: the error is the one for the missing metric when none was ever set, else the unbound
// prediction's.
void score_baseline(const rt::Module& M, py::handle self, py::handle x, py::handle y) {
  py::object est = self.attr("estimator");
  py::object pred = predict_scores(M, est, x);
  if (!pred) {
    py::object metric = self.attr("score");
    (void)metric;
    raise_unbound("pred");
  }
  if (rt::truthy(M.g("is_regressor")(est))) {
    py::setattr(self, "score", M.g("mean_squared_error"));
  } else if (py::tuple(pred.attr("shape")).size() == 2) {
    // More than two classes: one-vs-rest AUC on the full probability matrix.
    py::object labels = py::getattr(est, "classes_", py::none());
    py::setattr(self, "score",
                py::module_::import("functools")
                    .attr("partial")(M.g("roc_auc_score"), **rt::kw({{"multi_class", "ovr"}, {"labels", labels}})));
  } else {
    py::setattr(self, "score", M.g("roc_auc_score"));
  }
  py::setattr(self, "base", self.attr("score")(y, pred));
}

// Column positions of the perturbed features in feature_names (any sequence of names is accepted);
// an IndexError names a column that is not a feature.
py::list perturbed_positions(const rt::Module& M, py::handle self) {
  py::object np = M.g("np");
  py::object names = np.attr("asarray")(self.attr("feature_names"));
  py::list pos;
  for (py::handle name : self.attr("change_col")) {
    py::object found = np.attr("where")(rt::op_eq(names, name))[py::int_(0)];
    if (py::len(found) == 0)
      rt::raise(M.g("IndexError"), rt::format("{!r} is not among the feature names", name).cast<std::string>());
    pos.append(found[py::int_(0)]);
  }
  return pos;
}

// cal_robust, the task of one noise level: round_size perturbed copies, each scored on its worst
// samples. Returns (copies, worst-sample scores, the last scorer's p, ratio labels), one score and
// label per ratio and copy. It runs on a worker thread of joblib's pool, called by the interpreter,
// so it holds the GIL (the native copies let it go while they draw and write).
py::object level_task(const rt::Module& M, const py::list& pos, const std::shared_ptr<CopyStack>& stack,
                      const py::object& fit_x) {
  return rt::closure(
      M, "Robustness.fit", "cal_robust",
      {"i", "round_size", "std_step", "change_col", "x", "y", "estimator", "feature_names", "alpha_step"},
      [M, pos, stack, fit_x](py::object i, py::object round_size, py::object std_step, py::object change_col,
                             py::object x, py::object y, py::object estimator, py::object feature_names,
                             py::object alpha_step) {
        py::list scores, labels, copies;
        py::object scale = mul(std_step, i);
        const size_t ncol = py::len(change_col);
        py::list ratios = ratio_labels(M, alpha_step);
        LevelCopies level(M, stack, fit_x, pos, i, round_size, std_step, x, scale, ncol);
        py::object resi;
        for (py::handle j : M.g("range")(round_size)) {
          py::object copy = level.copy(j);
          copies.append(copy);
          resi = M.g("ResilienceSingle")(
              **rt::kw({{"estimator", estimator}, {"feature_names", feature_names}, {"ratios", ratios}}));
          for (py::handle s : resi.attr("fit_for_robust")(copy, y)) scores.append(s);
          for (py::handle r : ratios) labels.append(r);
        }
        if (!resi) raise_unbound("resi");
        return py::make_tuple(copies, scores, resi.attr("p"), labels);
      });
}

// The five level tasks on joblib's thread pool; the results come back in level order.
py::list run_levels(const rt::Module& M, py::handle self, const py::object& cal_robust, py::handle x, py::handle y) {
  py::object delayed = M.g("delayed");
  py::list tasks;
  for (int i = 0; i < N_LEVELS; ++i)
    tasks.append(delayed(cal_robust)(i, self.attr("round_size"), self.attr("std_step"), self.attr("change_col"), x, y,
                                     self.attr("estimator"), self.attr("feature_names"), self.attr("alpha_step")));
  py::object parallel = M.g("Parallel")(**rt::kw({{"n_jobs", -1}, {"backend", "threading"}}));
  return parallel(py::iter(tasks));
}

// Each level's worst-sample scores (std_resi_dict) and scorer's p (std_resi_p) under the level's
// label, and the ratio labels of one level (res_index). Returns the copies of all levels in order.
py::list keep_level_results(const rt::Module& M, py::handle self, const py::list& results) {
  py::list all_copies;
  py::object std_resi_dict = self.attr("std_resi_dict");
  py::object std_resi_p = self.attr("std_resi_p");
  for (int i = 0; i < N_LEVELS; ++i) {
    py::tuple r = results[size_t(i)];
    for (py::handle cp : r[0]) all_copies.append(cp);
    py::object label = level_label(M, self.attr("std_step"), i);
    std_resi_dict[label] = r[1];
    std_resi_p[label] = r[2];
  }
  py::setattr(self, "res_index", py::tuple(results[0])[3]);
  return all_copies;
}

// One prediction of all copies (`stack`, their concatenation), then one score per copy: self.res,
// the table of (score, noise level) rows, level by level and copy by copy.
void score_copies(const rt::Module& M, py::handle self, const py::object& stack, py::handle y) {
  py::object pred_new = predict_scores(M, self.attr("estimator"), stack);
  const long n = py::cast<long>(py::tuple(y.attr("shape"))[0]);
  const long round_size = py::cast<long>(self.attr("round_size"));
  py::object score = self.attr("score");
  py::list pairs;
  for (int i = 0; i < N_LEVELS; ++i) {
    py::object label = level_label(M, self.attr("std_step"), i);
    for (long j = 0; j < round_size; ++j) {
      long start = (i * round_size + j) * n;
      py::object part = pred_new[py::slice(start, start + n, 1)];
      pairs.append(py::make_tuple(score(y, part), label));
    }
  }
  py::setattr(
      self, "res",
      M.g("pd").attr("DataFrame")(M.g("np").attr("array")(pairs), py::arg("columns") = rt::list({"mse", "std"})));
}

void define_fit(const rt::Module& M, rt::Class& c) {
  c.def(
      "fit", {"self", "x", "y"},
      [M](py::object self, py::object x, py::object y) {
        name_unnamed_features(M, self, x);
        score_baseline(M, self, x, y);
        perturb_all_when_none_chosen(M, self);
        py::list pos = perturbed_positions(M, self);
        py::setattr(self, "test_new_dict", py::dict());
        py::setattr(self, "std_resi_dict", py::dict());
        py::setattr(self, "std_resi_p", py::dict());
        // The copies go straight into one stack, filled in the background, when they can.
        std::shared_ptr<CopyStack> stack = start_copy_stack(M, x, pos, self.attr("round_size"), self.attr("std_step"));
        py::list results = run_levels(M, self, level_task(M, pos, stack, x), x, y);
        py::list copies = keep_level_results(M, self, results);
        score_copies(M, self, stack ? stack_array(*stack) : M.g("np").attr("concatenate")(copies, 0), y);
      },
      FIT_DOC);
}

void define_records(const rt::Module& M, rt::Class& c) {
  c.def("diagnose", {"self"}, [](py::object self) { return copy_scores(self.attr("res")); }, DIAGNOSE_DOC);

  c.def(
      "diagnose_perf", {"self"},
      [M](py::object self) {
        py::str title =
            perf_title(M, self.attr("change_col"), self.attr("numer_feature_lis"), self.attr("feature_names"));
        std::string label = score_label_of(M, self.attr("estimator"));
        if (label.empty()) raise_unbound("ylabel");
        return record("robustness_perf", "diagnose",
                      {{"title", title}, {"y_label", label}, {"data", self.attr("res")}});
      },
      DIAGNOSE_PERF_DOC);

  define_perf_worst(
      c,
      [M](py::object self, py::object std_, py::object worst_ratio, py::object xaxis) {
        std::string label = score_label_of(M, self.attr("estimator"));
        py::list rows;
        add_worst_rows(M, rows, self);
        if (label.empty()) raise_unbound("y_label");
        py::object table =
            M.g("pd").attr("DataFrame")(rows, py::arg("columns") = rt::list({"Alpha", label, "noise_level"}));
        const WorstAxis axis = worst_axis(xaxis);
        if (axis == WorstAxis::other) raise_unbound("title");
        py::object data = worst_rows_shown(M, table, axis, std_, worst_ratio).data;
        return worst_record("diagnose", xaxis, std_, worst_ratio, label, axis, {{"data", data}});
      },
      DIAGNOSE_WORST_DOC);
}

}  // namespace

void define_robustness(const rt::Module& M) {
  rt::Class c(M, "Robustness", ROBUSTNESS_DOC);
  define_constructor(M, c);
  define_fit(M, c);
  define_records(M, c);
  c.finish();
}

}  // namespace stress_probe
