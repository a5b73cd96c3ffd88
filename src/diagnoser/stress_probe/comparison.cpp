// RobustnessComp: the robustness test of several fitted models side by side.
#include "stress_probe.hpp"

namespace stress_probe {
using rt::P;
using rt::PNone;

namespace {

const char* COMP_DOC =
    "Robustness test of several fitted models\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    estimator : dict\n"
    "        Model name to fitted estimator; all regressors or all classifiers\n"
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
    "        All numeric features; None means the feature names\n"
    "    ";

const char* FIT_DOC =
    "Run the robustness test of every model\n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        x : numpy.ndarray or dict\n"
    "            The data of all models, or model name to the data of that model\n"
    "        y : numpy.ndarray or dict\n"
    "            The targets, or model name to the targets of that model\n"
    "        ";

const char* DIAGNOSE_DOC = "Return the noise level and the score of every perturbed copy of every model";
const char* DIAGNOSE_PERF_DOC = "Return the comparison record of the scores over the noise levels";
const char* DIAGNOSE_WORST_DOC =
    "Return the comparison record of the worst-sample scores\n"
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

// The score label shared by the models under `names`: "MSE" for regressors, "AUC" for classifiers.
// A mix of the two cannot share one score axis and is refused. The label follows the last model;
// when that one is neither kind there is no label (`unbound` names the missing value).
std::string shared_score_label(const rt::Module& M, py::handle estimator, py::handle names,
                               const char* unbound) {
  py::list regressors, classifiers;
  std::string label;
  py::object est = py::reinterpret_borrow<py::object>(estimator);
  for (py::handle name : names) {
    label = score_label_of(M, est[name]);
    if (label == "MSE") regressors.append(name);
    if (label == "AUC") classifiers.append(name);
  }
  if (py::len(regressors) && py::len(classifiers))
    rt::raise_value_error("Cannot compare regressors with classifiers (their scores, MSE and AUC, differ): "
                          "regressors " + py::repr(regressors).cast<std::string>() + ", classifiers " +
                          py::repr(classifiers).cast<std::string>());
  if (label.empty()) raise_unbound(unbound);
  return label;
}

// Every model's result table with a "Model Name" column, joined in model order, rows renumbered.
// The tables of res_dict keep their "Model Name" column.
py::object joined_results(const rt::Module& M, py::handle self) {
  py::object pd = M.g("pd");
  py::dict res_dict = py::reinterpret_borrow<py::object>(self).attr("res_dict");
  py::list tables;
  for (auto item : res_dict) {
    py::object table = py::reinterpret_borrow<py::object>(item.second);
    const size_t n = py::len(table);
    py::list names;
    for (size_t r = 0; r < n; ++r) names.append(item.first);
    table["Model Name"] = pd.attr("Series")(names, **rt::kw({{"index", table.attr("index")},
                                                             {"dtype", py::str("object")}}));
    tables.append(table);
  }
  return pd.attr("concat")(tables, py::arg("axis") = 0).attr("reset_index")(py::arg("drop") = true);
}

// The data of one model: the model's own entry when x and y are dicts by model name (exactly
// dict, not a subclass), otherwise the data shared by all models.
bool data_per_model(py::handle x) { return rt::type_of(x).is(py::handle(reinterpret_cast<PyObject*>(&PyDict_Type))); }

// The robustness test of one model, on the comparison's settings. The feature names (x0, x1, ...
// when none were given) and the perturbed columns (all features when none were given) are settled
// by the first model and kept for the others.
void fit_one(const rt::Module& M, py::handle self, py::handle name, const py::object& model, py::handle x,
             py::handle y) {
  py::object np = M.g("np");
  if (rt::is_none(self.attr("feature_names"))) {
    py::tuple shape = x.attr("shape");
    py::list names;
    for (py::handle i : M.g("range")(shape[1])) names.append(rt::format("x{}", i));
    py::setattr(self, "feature_names", np.attr("array")(names));
  }
  if (py::len(self.attr("change_col")) == 0)
    py::setattr(self, "change_col", np.attr("asarray")(self.attr("feature_names")).attr("tolist")());

  py::object robust = M.g("Robustness")(**rt::kw({{"estimator", model},
                                                  {"feature_names", self.attr("feature_names")},
                                                  {"round_size", self.attr("round_size")},
                                                  {"std_step", self.attr("std_step")},
                                                  {"alpha_step", self.attr("alpha_step")},
                                                  {"change_col", self.attr("change_col")},
                                                  {"numer_feature_lis", self.attr("numer_feature_lis")}}));
  robust.attr("fit")(x, y);
  self.attr("res_dict")[name] = robust.attr("res");
  self.attr("std_resi_dict")[name] = robust.attr("std_resi_dict");
  py::setattr(self, "res_index", robust.attr("res_index"));
}

// The worst-sample scores of every model as rows (model name, worst-sample ratio, score, noise
// level), by model, noise level and ratio. Reading res_index first makes the error before fit name
// res_index. A comparison without models has no model name to give.
py::list worst_sample_rows(const rt::Module& M, py::handle self, py::handle estimator) {
  py::list rows;
  bool any_model = false;
  for (py::handle name : estimator) {
    any_model = true;
    for (int i = 0; i < N_LEVELS; ++i) {
      py::object res_index = self.attr("res_index");
      py::object level = level_label(M, self.attr("std_step"), i);
      py::object scores = self.attr("std_resi_dict")[name][level];
      const size_t n = py::len(res_index);
      for (size_t j = 0; j < n; ++j)
        rows.append(rt::list({py::reinterpret_borrow<py::object>(name), res_index[py::int_(j)], scores[py::int_(j)],
                              level_label(M, self.attr("std_step"), i)}));
    }
  }
  if (!any_model) raise_unbound("model_name");
  return rows;
}

void define_fit(const rt::Module& M, rt::Class& c) {
  // Every model's test in the order of the estimator dict; a mix of regressors and classifiers is
  // refused before any test runs.
  c.def(
      "fit", {"self", "x", "y"},
      [M](py::object self, py::object x, py::object y) {
        py::setattr(self, "std_resi_dict", py::dict());
        py::setattr(self, "res_dict", py::dict());
        py::object estimator = self.attr("estimator");
        py::list items(estimator.attr("items")());
        if (py::len(items)) shared_score_label(M, estimator, estimator, "y_label");

        const bool per_model = data_per_model(x);
        for (py::handle item : items) {
          py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
          py::object name = pair[0];
          py::object model = pair[1];
          py::object xd = per_model ? py::object(x[name]) : x;
          py::object yd = per_model ? py::object(y[name]) : y;
          fit_one(M, self, name, model, xd, yd);
        }
      },
      FIT_DOC);
}

// diagnose and diagnose_perf: every model's scores over the noise levels.
void define_diagnose(const rt::Module& M, rt::Class& c) {
  c.def(
      "diagnose", {"self"},
      [M](py::object self) {
        py::object res = joined_results(M, self);
        py::object all = py::slice(py::none(), py::none(), py::none());
        py::dict out;
        out["std"] = res.attr("loc")[py::make_tuple(all, "std")].attr("values");
        out["mse"] = res.attr("loc")[py::make_tuple(all, "mse")].attr("values");
        return out;
      },
      DIAGNOSE_DOC);

  c.def(
      "diagnose_perf", {"self"},
      [M](py::object self) {
        py::object data = joined_results(M, self);
        py::object all = py::slice(py::none(), py::none(), py::none());
        py::object order = data.attr("loc")[py::make_tuple(all, "Model Name")].attr("unique")();
        py::object grouped = data.attr("groupby")(rt::list({py::str("std"), py::str("Model Name")}))[py::str("mse")]
                                 .attr("median")();
        py::object line = median_table(M, grouped, order);
        py::str title = perf_title(M, self.attr("change_col"), self.attr("numer_feature_lis"),
                                   self.attr("feature_names"));
        std::string label = shared_score_label(M, self.attr("estimator"), self.attr("res_dict"), "ylabel");
        py::dict out;
        out["key"] = "robustness_perf";
        out["purpose"] = "compare";
        out["title"] = title;
        out["y_label"] = label;
        out["order"] = order;
        out["line"] = line;
        out["data"] = data;
        return out;
      },
      DIAGNOSE_PERF_DOC);
}

void define_diagnose_perf_worst(const rt::Module& M, rt::Class& c) {
  py::object tenth = py::float_(0.1);
  c.def(
      "diagnose_perf_worst",
      {"self", P("std_", tenth), P("worst_ratio", tenth), P("xaxis", py::str("noise_level"))},
      [M](py::object self, py::object std_, py::object worst_ratio, py::object xaxis) {
        py::object estimator = self.attr("estimator");
        py::list rows = worst_sample_rows(M, self, estimator);
        std::string label = shared_score_label(M, estimator, estimator, "y_label");
        py::object model_res = M.g("pd").attr("DataFrame")(
            rows, py::arg("columns") = rt::list({py::str("Model Name"), py::str("Alpha"), py::str(label),
                                              py::str("noise_level")}));
        py::object all = py::slice(py::none(), py::none(), py::none());
        py::object order = model_res.attr("loc")[py::make_tuple(all, "Model Name")].attr("unique")();

        // The scores at one noise level over the ratios, or at one ratio over the noise levels, and
        // the medians of each model at each point of the axis.
        const bool by_ratio = rt::eq(xaxis, py::str("worst_ratio"));
        py::object data, axis;
        if (by_ratio) {
          data = select_equal(M, model_res, "noise_level", std_, "std_", "noise level");
          axis = py::str("Alpha");
        } else {
          data = select_equal(M, model_res, "Alpha", worst_ratio, "worst_ratio", "worst-sample ratio");
          axis = py::str("noise_level");
        }
        py::object grouped =
            data.attr("groupby")(rt::list({axis, py::str("Model Name")}))[py::str(label)].attr("median")();
        py::object line = median_table(M, grouped, order);

        // An axis other than the two has no title to give.
        py::object title;
        if (by_ratio)
          title = py::str("Worst Sample Performance");
        else if (rt::eq(xaxis, py::str("noise_level")))
          title = worst_percent_title(worst_ratio);
        else
          raise_unbound("title");

        py::dict params;
        params["plot_type"] = xaxis;
        params["std_"] = std_;
        params["worst_ratio"] = worst_ratio;
        py::dict out;
        out["key"] = "robustness_perf_worst";
        out["purpose"] = "compare";
        out["params"] = params;
        out["y_label"] = label;
        out["title"] = title;
        out["order"] = order;
        out["line"] = line;
        out["data"] = data;
        return out;
      },
      DIAGNOSE_WORST_DOC);
}

}  // namespace

void define_comparison(const rt::Module& M) {
  rt::Class c(M, "RobustnessComp", COMP_DOC);
  py::list change_col_default;  // a list of its own, not the one of Robustness
  c.def("__init__", constructor_params(change_col_default), [M](rt::Args& a) { return construct(M, a); });
  define_fit(M, c);
  define_diagnose(M, c);
  define_diagnose_perf_worst(M, c);
  c.finish();
}

}  // namespace stress_probe
