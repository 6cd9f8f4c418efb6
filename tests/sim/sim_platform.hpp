// The simulated platform of quorvel-control-center-sim and of tests.
#pragma once

#include <memory>

#include "app/platform.hpp"
#include "sim/sim_bus.hpp"

namespace quorvel::sim {

// The platform over the given bus: its serial ports, and a HID updater that its units enter on "U".
app::Platform sim_platform(std::shared_ptr<SimBus> bus);

// The platform over shared_sim_bus(): the units QUORVEL_SIM_UNITS names (see README.md).
app::Platform sim_platform();

}  // namespace quorvel::sim
