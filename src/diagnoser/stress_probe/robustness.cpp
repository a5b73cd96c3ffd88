// Robustness: how the score of one fitted model degrades when chosen numeric columns of its input
// receive Gaussian noise of five growing sizes, and its score on its worst-performing samples.
#include "stress_probe.hpp"

#include <limits>
#include <memory>
#include <vector>

#include "pyglue.hpp"

namespace stress_probe {
using rt::P;
using rt::PNone;

namespace {

const char* ROBUSTNESS_DOC =
    "Robustness test of one fitted model\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    estimator : fitted estimator\n"
    "        A regressor (predict) or a classifier (predict_proba)\n"
    "    feature_names : sequence of str, default=None\n"
    "        The column names of the data; None names them x0, x1, ...\n"
    "    round_size : int, default=10\n"
    "        The number of perturbed copies of the data per noise level\n"
    "    std_step : float, default=0.01\n"
    "        Noise level i (0 to 4) adds Gaussian noise of standard deviation std_step * i\n"
    "    alpha_step : float, default=0.1\n"
    "        The worst-sample ratios are alpha_step * k, k = 1 to 10\n"
    "    change_col : list, default=[]\n"
    "        The columns that receive noise; empty means all features\n"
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
const char* DIAGNOSE_WORST_DOC =
    "Return the record of the worst-sample scores\n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        std_ : float, default=0.1\n"
    "            The noise level shown when xaxis is \"worst_ratio\"\n"
    "        worst_ratio : float, default=0.1\n"
    "            The worst-sample ratio shown when xaxis is \"noise_level\"\n"
    "        xaxis : str, default=\"noise_level\"\n"
    "            \"noise_level\" or \"worst_ratio\"\n"
    "        ";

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

// The perturbed copy j of x at the noise standard deviation `scale`: a float copy of x (integer
// data would truncate the noise) whose columns at `pos` hold x's values plus a draw from a
// generator of the copy's own, seeded with j. The draw is the one numpy's global generator gives
// after seed(j), so every copy is the same whichever thread makes it and whenever.
// All copies are made here.
py::object make_noisy_copy(const rt::Module& M, py::handle x, py::handle pos, size_t ncol, py::handle scale,
                           py::handle j) {
  py::object np = M.g("np");
  py::object xo = py::reinterpret_borrow<py::object>(x);
  py::object rng = np.attr("random").attr("RandomState")(j);
  py::tuple shape = xo.attr("shape");
  py::object noise = rng.attr("normal")(**rt::kw({{"loc", py::int_(0)},
                                                  {"scale", py::reinterpret_borrow<py::object>(scale)},
                                                  {"size", py::make_tuple(shape[0], ncol)}}));
  py::object dtype = py::getattr(xo, "dtype", py::none());
  py::object copy;
  if (!dtype.is_none() && !rt::truthy(np.attr("issubdtype")(dtype, np.attr("floating"))))
    copy = xo.attr("astype")(np.attr("float64"));
  else
    copy = M.g("deepcopy")(xo);
  py::object cols = py::make_tuple(py::slice(py::none(), py::none(), py::none()), pos);
  py::object shifted = add(xo[cols], noise.attr("reshape")(-1, ncol));
  copy[cols] = shifted;
  return copy;
}

// The copies of all five levels written straight into their rows of one preallocated stack (level
// by level, copy by copy, as the concatenation of the copies would lay them out), with the noise
// drawn natively: the same values as make_noisy_copy, without a second full set of copies in
// memory. Copy j of every level draws the same standard normal values, so they are drawn once.
struct CopyStack {
  py::object stack;   // (5 * round_size * n, k) array of the copies' type
  py::object source;  // x in that type, C-ordered
  std::vector<int64_t> pos;
  long n = 0;
  long round_size = 0;
  std::shared_ptr<tx_native::SharedDraws> draws;
  py::object std_step;        // the step the copies of the filler were made with
  std::shared_ptr<tx_native::NoisyStackFiller> filler;  // writes the copies in the background

  // The view of copy j of level i.
  py::object rows(long i, long j) const {
    long start = (i * round_size + j) * n;
    return stack[py::slice(start, start + n, 1)];
  }
};

// A stack for x when the native copies reproduce make_noisy_copy for it: a two-dimensional numpy
// array of floats (float64 or float32) or of integers or booleans (copied as float64), a round_size
// that is a positive int and at least one perturbed column. Null otherwise (each copy is then made
// and the copies concatenated).
std::shared_ptr<CopyStack> plan_copy_stack(const rt::Module& M, const py::object& x, const py::list& pos,
                                           const py::object& round_size) {
  py::object np = M.g("np");
  if (!py::isinstance(x, np.attr("ndarray")) || !PyLong_CheckExact(round_size.ptr())) return nullptr;
  py::array xa = py::reinterpret_borrow<py::array>(x);
  if (xa.ndim() != 2 || xa.shape(0) < 1 || py::len(pos) == 0) return nullptr;
  const char kind = xa.dtype().kind();
  const auto size = xa.dtype().itemsize();
  py::object dtype;
  if (kind == 'f' && (size == 8 || size == 4))
    dtype = xa.dtype();
  else if (kind == 'i' || kind == 'u' || kind == 'b')
    dtype = np.attr("float64");
  else
    return nullptr;
  const long long r = py::cast<long long>(round_size);
  if (r < 1) return nullptr;
  auto plan = std::make_shared<CopyStack>();
  for (py::handle p : pos) plan->pos.push_back(py::cast<int64_t>(py::int_(py::reinterpret_borrow<py::object>(p))));
  plan->n = static_cast<long>(xa.shape(0));
  plan->round_size = static_cast<long>(r);
  plan->source = np.attr("ascontiguousarray")(x, dtype);
  plan->stack = np.attr("empty")(py::make_tuple(N_LEVELS * plan->round_size * plan->n, xa.shape(1)), dtype);
  plan->draws = std::make_shared<tx_native::SharedDraws>(static_cast<size_t>(plan->n) * plan->pos.size(), N_LEVELS);
  return plan;
}

// Every copy of every level into the stack, in the background on all cores, copy number by copy
// number, for the levels whose noise scale std_step * i is a plain number that the native copies
// take (the others are made in their tasks, which also raise the errors of a scale numpy rejects).
// The level tasks start at once and wait for each copy they need.
void fill_stack(CopyStack& plan, const py::object& std_step) {
  std::vector<double> scales(N_LEVELS, std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < N_LEVELS; ++i) {
    py::object scale = mul(std_step, py::int_(i));
    if (PyFloat_CheckExact(scale.ptr()) || PyLong_CheckExact(scale.ptr())) scales[i] = py::cast<double>(scale);
  }
  plan.std_step = std_step;
  plan.filler = tx_native::glue::start_noisy_stack(plan.source, plan.pos, scales,
                                                   static_cast<size_t>(plan.round_size), plan.stack);
}

// The copy j of level i when the filler writes it (waiting without the interpreter lock), else null.
py::object filled_copy(const CopyStack& plan, long i, long j) {
  if (!plan.filler) return py::object();
  bool ok;
  {
    py::gil_scoped_release nogil;
    ok = plan.filler->wait(static_cast<size_t>(i), static_cast<size_t>(j));
  }
  return ok ? plan.rows(i, j) : py::object();
}

// Copy j of level i into its rows of the stack (natively when the scale is a plain non-negative
// number, else through make_noisy_copy). Returns the rows.
py::object fill_copy(const rt::Module& M, const CopyStack& plan, py::handle x, py::handle pos, size_t ncol,
                     py::handle scale, long i, long j) {
  py::object rows = plan.rows(i, j);
  bool done = false;
  if (PyFloat_CheckExact(scale.ptr()) || PyLong_CheckExact(scale.ptr())) {
    double s = py::cast<double>(scale);
    done = tx_native::glue::write_noisy_copy_into(plan.source, plan.pos, s, j, rows, plan.draws.get());
  }
  if (!done) M.g("np").attr("copyto")(rows, make_noisy_copy(M, x, pos, ncol, scale, py::int_(j)));
  return rows;
}

}  // namespace

void define_robustness(const rt::Module& M) {
  rt::Class c(M, "Robustness", ROBUSTNESS_DOC);
  py::list change_col_default;  // one list, shared by every object built without change_col

  c.def("__init__", constructor_params(change_col_default), [M](rt::Args& a) { return construct(M, a); });

  c.def(
      "fit", {"self", "x", "y"},
      [M](rt::Args& a) -> py::object {
        py::object self = a.self();
        py::object x = a["x"];
        py::object y = a["y"];
        py::object np = M.g("np");
        py::object pd = M.g("pd");

        // 1. Names for unnamed columns.
        if (rt::is_none(self.attr("feature_names"))) {
          py::tuple shape = x.attr("shape");
          py::list names;
          for (py::handle i : M.g("range")(shape[1])) names.append(rt::format("x{}", i));
          py::setattr(self, "feature_names", np.attr("array")(names));
        }

        // 2-3. Metric and baseline.
        py::object est = self.attr("estimator");
        py::object pred = predict_scores(M, est, x);
        if (pred) {
          if (rt::truthy(M.g("is_regressor")(est))) {
            py::setattr(self, "score", M.g("mean_squared_error"));
          } else if (py::tuple(pred.attr("shape")).size() == 2) {
            // More than two classes: one-vs-rest AUC on the full probability matrix.
            py::object labels = py::getattr(est, "classes_", py::none());
            py::setattr(self, "score",
                        py::module_::import("functools")
                            .attr("partial")(M.g("roc_auc_score"), **rt::kw({{"multi_class", py::str("ovr")},
                                                                            {"labels", labels}})));
          } else {
            py::setattr(self, "score", M.g("roc_auc_score"));
          }
        } else {
          py::object metric = self.attr("score");  // never fitted: the attribute error for the missing metric
          (void)metric;
          raise_unbound("pred");
        }
        py::setattr(self, "base", self.attr("score")(y, pred));

        // An empty change_col perturbs every feature.
        if (py::len(self.attr("change_col")) == 0)
          py::setattr(self, "change_col", np.attr("asarray")(self.attr("feature_names")).attr("tolist")());

        // 4. Column positions of the perturbed names (any sequence of names is accepted).
        py::object names = np.attr("asarray")(self.attr("feature_names"));
        py::list pos;
        for (py::handle name : self.attr("change_col")) {
          py::object found = np.attr("where")(rt::op_eq(names, name))[py::int_(0)];
          if (py::len(found) == 0)
            rt::raise(M.g("IndexError"),
                      rt::format("{!r} is not among the feature names", name).cast<std::string>());
          pos.append(found[py::int_(0)]);
        }

        // 5. Fresh result dictionaries.
        py::setattr(self, "test_new_dict", py::dict());
        py::setattr(self, "std_resi_dict", py::dict());
        py::setattr(self, "std_resi_p", py::dict());

        // The copies go straight into one stack when they can (see CopyStack).
        std::shared_ptr<CopyStack> plan = plan_copy_stack(M, x, pos, self.attr("round_size"));
        if (plan) fill_stack(*plan, self.attr("std_step"));

        // One noise level: round_size perturbed copies, each scored on its worst samples. Runs on a
        // worker thread; it is called by the interpreter, so it holds the GIL (the native copies
        // release it while they draw and write).
        py::object cal_robust = rt::closure(
            M, "Robustness.fit", "cal_robust",
            {"i", "round_size", "std_step", "change_col", "x", "y", "estimator", "feature_names", "alpha_step"},
            [M, pos, plan, x](rt::Args& t) -> py::object {
              py::list scores, labels, copies;
              py::object scale = mul(t["std_step"], t["i"]);
              const size_t ncol = py::len(t["change_col"]);
              py::list ratios = ratio_labels(M, t["alpha_step"]);
              py::object resi;
              // the stack holds the copies of the arguments fit passed in
              const bool stacked = plan && t["x"].is(x) && rt::eq(t["round_size"], py::int_(plan->round_size)) &&
                                   PyLong_CheckExact(t["i"].ptr()) && py::cast<long>(t["i"]) >= 0 &&
                                   py::cast<long>(t["i"]) < N_LEVELS;
              // written by the filler, with the same step
              const bool filler = stacked && t["std_step"].is(plan->std_step);
              for (py::handle j : M.g("range")(t["round_size"])) {
                py::object copy;
                if (filler) copy = filled_copy(*plan, py::cast<long>(t["i"]), py::cast<long>(py::reinterpret_borrow<py::object>(j)));
                if (!copy) copy = stacked ? fill_copy(M, *plan, t["x"], pos, ncol, scale, py::cast<long>(t["i"]),
                                                      py::cast<long>(py::reinterpret_borrow<py::object>(j)))
                                          : make_noisy_copy(M, t["x"], pos, ncol, scale, j);
                copies.append(copy);
                resi = M.g("ResilienceSingle")(**rt::kw({{"estimator", t["estimator"]},
                                                         {"feature_names", t["feature_names"]},
                                                         {"ratios", ratios}}));
                for (py::handle s : resi.attr("fit_for_robust")(copy, t["y"])) scores.append(s);
                for (py::handle r : ratios) labels.append(r);
              }
              if (!resi) raise_unbound("resi");
              return py::make_tuple(copies, scores, resi.attr("p"), labels);
            });

        // 6. The five levels on a thread pool; results come back in level order.
        py::object delayed = M.g("delayed");
        py::list tasks;
        for (int i = 0; i < N_LEVELS; ++i)
          tasks.append(delayed(cal_robust)(i, self.attr("round_size"), self.attr("std_step"),
                                           self.attr("change_col"), x, y, self.attr("estimator"),
                                           self.attr("feature_names"), self.attr("alpha_step")));
        py::object parallel =
            M.g("Parallel")(**rt::kw({{"n_jobs", py::int_(-1)}, {"backend", py::str("threading")}}));
        py::list results(parallel(py::iter(tasks)));

        // 7-8. Gather per level.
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

        // 9-11. One prediction of all copies, then one score per copy.
        py::object stack = plan ? plan->stack : np.attr("concatenate")(all_copies, 0);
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
        // 12.
        py::setattr(self, "res",
                    pd.attr("DataFrame")(np.attr("array")(pairs),
                                         py::arg("columns") = rt::list({py::str("mse"), py::str("std")})));
        return py::none();
      },
      FIT_DOC);

  c.def(
      "diagnose", {"self"},
      [](rt::Args& a) -> py::object {
        py::object res = a.self().attr("res");
        py::object all = py::slice(py::none(), py::none(), py::none());
        py::dict out;
        out["std"] = res.attr("loc")[py::make_tuple(all, "std")].attr("values");
        out["mse"] = res.attr("loc")[py::make_tuple(all, "mse")].attr("values");
        return out;
      },
      DIAGNOSE_DOC);

  c.def(
      "diagnose_perf", {"self"},
      [M](rt::Args& a) -> py::object {
        py::object self = a.self();
        py::str title = perf_title(M, self.attr("change_col"), self.attr("numer_feature_lis"),
                                   self.attr("feature_names"));
        std::string label = score_label_of(M, self.attr("estimator"));
        if (label.empty()) raise_unbound("ylabel");
        py::dict out;
        out["key"] = "robustness_perf";
        out["purpose"] = "diagnose";
        out["title"] = title;
        out["y_label"] = label;
        out["data"] = self.attr("res");
        return out;
      },
      DIAGNOSE_PERF_DOC);

  py::object tenth = py::float_(0.1);
  c.def(
      "diagnose_perf_worst",
      {"self", P("std_", tenth), P("worst_ratio", tenth), P("xaxis", py::str("noise_level"))},
      [M](rt::Args& a) -> py::object {
        py::object self = a.self();
        py::object std_ = a["std_"];
        py::object worst_ratio = a["worst_ratio"];
        py::object xaxis = a["xaxis"];
        std::string label = score_label_of(M, self.attr("estimator"));

        py::object res_index = self.attr("res_index");
        py::list rows;
        for (int i = 0; i < N_LEVELS; ++i) {
          py::object level = level_label(M, self.attr("std_step"), i);
          py::object scores = self.attr("std_resi_dict")[level];
          const size_t n = py::len(res_index);
          for (size_t j = 0; j < n; ++j)
            rows.append(rt::list({res_index[py::int_(j)], scores[py::int_(j)], level}));
        }
        if (label.empty()) raise_unbound("y_label");
        py::object table = M.g("pd").attr("DataFrame")(
            rows, py::arg("columns") = rt::list({py::str("Alpha"), py::str(label), py::str("noise_level")}));

        py::object title, data;
        if (rt::eq(xaxis, py::str("worst_ratio"))) {
          data = select_equal(M, table, "noise_level", std_, "std_", "noise level");
          title = py::str("Worst Sample Performance");
        } else if (rt::eq(xaxis, py::str("noise_level"))) {
          data = select_equal(M, table, "Alpha", worst_ratio, "worst_ratio", "worst-sample ratio");
          title = worst_percent_title(worst_ratio);
        } else {
          raise_unbound("title");
        }

        py::dict params;
        params["plot_type"] = xaxis;
        params["std_"] = std_;
        params["worst_ratio"] = worst_ratio;
        py::dict out;
        out["key"] = "robustness_perf_worst";
        out["purpose"] = "diagnose";
        out["params"] = params;
        out["y_label"] = label;
        out["title"] = title;
        out["data"] = data;
        return out;
      },
      DIAGNOSE_WORST_DOC);

  c.finish();
}

}  // namespace stress_probe
