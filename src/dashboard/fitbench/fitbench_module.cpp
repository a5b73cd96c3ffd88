// Module body of tarvex.dashboard.fitbench: imports and module constants, then the classes in
// source order.
#include "fitbench.hpp"

TX_MODULE(fitbench, m) {
  rt::Module M(m);
  m.attr("__doc__") = pybind11::none();
  M.import_("ipywidgets", "widgets");
  M.from_import("IPython.display", {{"display", nullptr}, {"clear_output", nullptr}});
  M.from_import("widgets", {{"TxWidget", nullptr}}, 1);
  M.from_import("util", {{"expand_colab_cell_height", nullptr}}, 1);
  M.import_("json");
  fitbench::define_parameter_panel(M);
  fitbench::define_tuning_panel(M);
  fitbench::define_training_panel(M);
}
