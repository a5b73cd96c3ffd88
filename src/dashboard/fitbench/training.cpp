#include "fitbench.hpp"

namespace fitbench {

void define_training_panel(const rt::Module& M) {}

}  // namespace fitbench
