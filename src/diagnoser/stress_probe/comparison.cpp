// RobustnessComp: the robustness test of several fitted models side by side.
#include "stress_probe.hpp"

namespace stress_probe {

namespace {

const char* COMP_DOC =
    "Robustness test of several fitted models\n"
    "\n"
    "    Parameters\n"
    "    ----------\n"
    "    estimator : dict\n"
    "        Model name to fitted estimator; all regressors or all classifiers\n" STRESS_PROBE_SETTINGS_DOC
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
    "Return the comparison record of the worst-sample scores\n" STRESS_PROBE_WORST_PARAMS_DOC;

// The score label shared by the models under `names`: "MSE" for regressors, "AUC" for classifiers.
// A mix of the two cannot share one score axis and is refused. The label follows the last model;
// when that one is neither kind there is no label (`unbound` names the missing value).
std::string shared_score_label(const rt::Module& M, py::handle estimator, py::handle names, const char* unbound) {
  py::list regressors, classifiers;
  std::string label;
  py::object est = py::reinterpret_borrow<py::object>(estimator);
  for (py::handle name : names) {
    label = score_label_of(M, est[name]);
    if (label == "MSE") regressors.append(name);
    if (label == "AUC") classifiers.append(name);
  }
  if (py::len(regressors) && py::len(classifiers))
    rt::raise_value_error(
        "Cannot compare regressors with classifiers (their scores, MSE and AUC, differ): "
        "regressors " +
        py::repr(regressors).cast<std::string>() + ", classifiers " + py::repr(classifiers).cast<std::string>());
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
    table["Model Name"] =
        pd.attr("Series")(names, **rt::kw({{"index", table.attr("index")}, {"dtype", py::str("object")}}));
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
  name_unnamed_features(M, self, x);
  perturb_all_when_none_chosen(M, self);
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
// level), by model, noise level and ratio. A comparison without models has no model name to give.
py::list worst_sample_rows(const rt::Module& M, py::handle self, py::handle estimator) {
  py::list rows;
  bool any_model = false;
  for (py::handle name : estimator) {
    any_model = true;
    add_worst_rows(M, rows, self, name);
  }
  if (!any_model) raise_unbound("model_name");
  return rows;
}

// The models in the order of their first row in a comparison table.
py::object model_order(const py::object& table) {
  py::object all = py::slice(py::none(), py::none(), py::none());
  return table.attr("loc")[py::make_tuple(all, "Model Name")].attr("unique")();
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
  c.def("diagnose", {"self"}, [M](py::object self) { return copy_scores(joined_results(M, self)); }, DIAGNOSE_DOC);

  c.def(
      "diagnose_perf", {"self"},
      [M](py::object self) {
        py::object data = joined_results(M, self);
        py::object order = model_order(data);
        py::object grouped = data.attr("groupby")(rt::list({"std", "Model Name"}))[py::str("mse")].attr("median")();
        py::object line = median_table(M, grouped, order);
        py::str title =
            perf_title(M, self.attr("change_col"), self.attr("numer_feature_lis"), self.attr("feature_names"));
        std::string label = shared_score_label(M, self.attr("estimator"), self.attr("res_dict"), "ylabel");
        return record("robustness_perf", "compare",
                      {{"title", title}, {"y_label", label}, {"order", order}, {"line", line}, {"data", data}});
      },
      DIAGNOSE_PERF_DOC);
}

// The scores at one noise level over the ratios, or at one ratio over the noise levels, with the
// medians of each model at each point of the axis.
void define_diagnose_perf_worst(const rt::Module& M, rt::Class& c) {
  define_perf_worst(
      c,
      [M](py::object self, py::object std_, py::object worst_ratio, py::object xaxis) {
        py::object estimator = self.attr("estimator");
        py::list rows = worst_sample_rows(M, self, estimator);
        std::string label = shared_score_label(M, estimator, estimator, "y_label");
        py::object model_res = M.g("pd").attr("DataFrame")(
            rows, py::arg("columns") = rt::list({"Model Name", "Alpha", label, "noise_level"}));
        py::object order = model_order(model_res);
        const WorstAxis axis = worst_axis(xaxis);
        WorstRows shown = worst_rows_shown(M, model_res, axis, std_, worst_ratio);
        py::object grouped =
            shown.data.attr("groupby")(rt::list({shown.along, "Model Name"}))[py::str(label)].attr("median")();
        py::object line = median_table(M, grouped, order);
        return worst_record("compare", xaxis, std_, worst_ratio, label, axis,
                            {{"order", order}, {"line", line}, {"data", shown.data}});
      },
      DIAGNOSE_WORST_DOC);
}

}  // namespace

void define_comparison(const rt::Module& M) {
  rt::Class c(M, "RobustnessComp", COMP_DOC);
  define_constructor(M, c);
  define_fit(M, c);
  define_diagnose(M, c);
  define_diagnose_perf_worst(M, c);
  c.finish();
}

}  // namespace stress_probe
