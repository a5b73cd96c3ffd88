// The class CustomHPO: a search with the caller's splitter and scorer.
#include "tune.hpp"

namespace tune {

using rt::P;
using rt::PNone;

void define_custom_hpo(const rt::Module& M) {
  rt::Class c(M, "CustomHPO");
  c.def("__init__",
        {"self", "config", "estimator", "max_runs", P("search_algorithm", py::str("TPE")), PNone("experiment_name"),
         PNone("cv"), PNone("scoring"), P("n_jobs", py::int_(1)), P("experiment_id", py::int_(0)),
         P("model_name", py::str("catboost")), P("random_state", py::int_(0))},
        [M](py::object self, py::object config, py::object estimator, py::object max_runs, py::object search_algorithm,
            py::object experiment_name, py::object cv, py::object scoring, py::object n_jobs, py::object experiment_id,
            py::object model_name, py::object random_state) {
          py::setattr(self, "config", config);
          // The caller's estimator is stored as a clone, so the search never fits or changes the
          // object passed in. Each trial clones this stored copy again before setting its
          // parameters.
          py::setattr(self, "estimator", M.g("clone")(estimator));
          py::setattr(self, "max_runs", max_runs);
          py::setattr(self, "search_algorithm", search_algorithm);
          py::setattr(self, "experiment_name", experiment_name);
          py::setattr(self, "cv", cv);
          py::setattr(self, "scoring", scoring);
          py::setattr(self, "n_jobs", n_jobs);
          py::setattr(self, "experiment_id", experiment_id);
          py::setattr(self, "model_name", model_name);
          py::setattr(self, "random_state", random_state);
        });
  // Adds summary and summary_all. run_search calls both through self once the search ends.
  define_summaries(M, c);
  c.def("tune", {"self", "x", "y"}, [M](py::object self, py::object x, py::object y) {
    check_algorithm(self);
    // check_algorithm runs before any trial, so a bad search_algorithm raises ValueError at once.
    // With false, each tracking run is tagged with model_name instead of "tuning_model".
    run_search(M, self, make_train_func(M, "CustomHPO.tune", self, x, y, false));
  });
  c.finish();
}

}  // namespace tune
