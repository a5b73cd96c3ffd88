// Module body of tarvex.workflow.scout_api: the imports, then ScoutAPI and ScoutGraph (see
// scout_api.hpp for the file of each).
#include "scout_api.hpp"

TX_MODULE(scout_api, m) {
  namespace py = pybind11;
  rt::Module M(m);
  m.attr("__doc__") = py::none();

  M.from_import("data.scout", {{"UnivariatePlot", nullptr}, {"BivariatePlot", nullptr}, {"MultivariatePlot", nullptr}},
                2);
  M.import_("pandas", "pd");
  M.import_("numpy", "np");

  scout_api::define_scout_api(M);
  scout_api::define_scout_graph(M);
}
