// The simulated platform of quorvel-control-center-sim and of tests.
#pragma once

#include "app/platform.hpp"

namespace quorvel::sim {

// Which units are present is read from the simulated build's own settings.
app::Platform sim_platform();

}  // namespace quorvel::sim
