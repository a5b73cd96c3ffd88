// Module body of tarvex.diagnoser.stress_probe: the imports, then Robustness, RobustnessComp and
// RobustnessGraph.
#include "stress_probe.hpp"

// Sets the module docstring to None, binds numpy, pylab, seaborn, pandas, deepcopy, the
// scikit-learn metrics and model-kind checks, ResilienceSingle and joblib's Parallel and delayed
// as module names that the methods look up through M, then defines Robustness, RobustnessComp and
// RobustnessGraph.
TX_MODULE(stress_probe, m) {
  rt::Module M(m);
  m.attr("__doc__") = pybind11::none();

  M.import_("numpy", "np");
  M.import_("matplotlib.pylab", "plt");
  M.from_import("copy", {{"deepcopy", nullptr}});
  M.import_("seaborn", "sns");
  M.from_import("sklearn.metrics", {{"mean_squared_error", nullptr}, {"roc_auc_score", nullptr}});
  M.import_("pandas", "pd");
  M.from_import("sklearn.base", {{"is_classifier", nullptr}, {"is_regressor", nullptr}});
  M.from_import("resilience", {{"ResilienceSingle", nullptr}}, 1);
  M.from_import("joblib", {{"Parallel", nullptr}, {"delayed", nullptr}});

  stress_probe::define_robustness(M);
  stress_probe::define_comparison(M);
  stress_probe::define_graph(M);
}
