// Module body of tarvex.dashboard.fitbench: imports and module constants, then the classes in
// source order.
#include "fitbench.hpp"

TX_MODULE(fitbench, m) {
  rt::Module M(m);
  m.attr("__doc__") = pybind11::none();
  fitbench::define_parameter_panel(M);
  fitbench::define_training_panel(M);
  fitbench::define_tuning_panel(M);
}
