#include "fitbench.hpp"

namespace fitbench {

void define_parameter_panel(const rt::Module& M) {}

}  // namespace fitbench
