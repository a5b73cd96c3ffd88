// Module body of tarvex.automl.tune: the imports, then the default search spaces, pareto_plot,
// Tuner and CustomHPO (see tune.hpp for the file of each).
#include "tune.hpp"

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
    if (!e.matches(PyExc_ImportError)) throw;
  }
  M.from_import("sklearn.model_selection", {{"KFold", nullptr}, {"StratifiedKFold", nullptr}});
  M.from_import("collections", {{"OrderedDict", nullptr}});
  M.from_import("IPython.display", {{"display", nullptr}});
  M.from_import("tpe", {{"TPE", nullptr}}, 1);
  M.from_import("random_search", {{"RandomSearch", nullptr}}, 1);

  tune::define_search_spaces(M);
  tune::define_pareto(M);
  tune::define_tuner(M);
  tune::define_custom_hpo(M);
}
