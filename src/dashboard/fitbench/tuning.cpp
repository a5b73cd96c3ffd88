#include "fitbench.hpp"

namespace fitbench {

void define_tuning_panel(const rt::Module& M) {}

}  // namespace fitbench
