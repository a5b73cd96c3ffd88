// The default search spaces of tarvex.automl.tune: one table per model family, bound in the module
// as <FAMILY>_DEFAULT_CONFIG. An entry is an "integer" parameter over a list of values or a
// "continuous" one over a range, mapped through its Wrapper (10 ** x for every range here).
#include "tune.hpp"

namespace tune {
namespace {

// lambda x: 10 ** x (each entry gets a function of its own)
py::object ten_to_the(const rt::Module& M) {
  return rt::function(M, "<lambda>", {"x"}, [](py::object x) {
    py::int_ ten(10);
    PyObject* r = PyNumber_Power(ten.ptr(), x.ptr(), Py_None);
    if (!r) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(r);
  });
}

py::dict depth_entry() {
  py::dict e;
  e["Type"] = "integer";
  e["Mapping"] = rt::list({1, 2});
  return e;
}

py::dict linspace_entry(const rt::Module& M, int start, int stop, int num) {
  py::dict e;
  e["Type"] = "integer";
  e["Mapping"] = M.g("np").attr("linspace")(start, stop, num);
  return e;
}

py::dict log_entry(const rt::Module& M, int low, int high) {
  py::dict e;
  e["Type"] = "continuous";
  e["Range"] = rt::list({low, high});
  e["Wrapper"] = ten_to_the(M);
  return e;
}

// A tree ensemble: its depth, its number of trees (100 to 2000) under `count`, and the continuous
// parameter `rate` over 10 ** [-2, 0].
py::dict tree_space(const rt::Module& M, const char* count, const char* rate) {
  py::dict space;
  space["max_depth"] = depth_entry();
  space[count] = linspace_entry(M, 100, 2000, 1901);
  space[rate] = log_entry(M, -2, 0);
  return space;
}

// A family with one parameter.
py::dict one_entry(const char* name, py::dict entry) {
  py::dict space;
  space[name] = entry;
  return space;
}

}  // namespace

void define_search_spaces(const rt::Module& M) {
  M.set("XGBOOST_DEFAULT_CONFIG", tree_space(M, "n_estimators", "eta"));
  M.set("CATBOOST_DEFAULT_CONFIG", tree_space(M, "iterations", "learning_rate"));
  M.set("LIGHTGBM_DEFAULT_CONFIG", tree_space(M, "n_estimators", "learning_rate"));
  // A random forest has no learning rate: its continuous parameter is the share of features
  // tried at each split, 10 ** x for x in [-2, 0] (1% to all of them).
  M.set("RANDOMFOREST_DEFAULT_CONFIG", tree_space(M, "n_estimators", "max_features"));
  M.set("LASSO_DEFAULT_CONFIG", one_entry("alpha", log_entry(M, -5, 0)));
  M.set("LOGISTIC_DEFAULT_CONFIG", one_entry("C", log_entry(M, -2, 2)));
  M.set("RELUDNN_DEFAULT_CONFIG", one_entry("l1_reg", log_entry(M, -6, -3)));
  M.set("EBM_DEFAULT_CONFIG", one_entry("interactions", linspace_entry(M, 1, 100, 100)));
  M.set("GAMINET_DEFAULT_CONFIG", one_entry("interact_num", linspace_entry(M, 1, 100, 100)));
}

}  // namespace tune
