// The simulated platform of quorvel-control-center-sim and of tests.
#pragma once

#include <memory>

#include "app/platform.hpp"
#include "games/machine_sim.hpp"
#include "sim/sim_bus.hpp"

namespace quorvel::sim {

// The platform over the given bus: its serial ports, and a HID updater that its units enter on "U";
// games and their telemetry on the given simulated machine.
app::Platform sim_platform(std::shared_ptr<SimBus> bus, std::shared_ptr<games::SimMachine> machine =
                                                            std::make_shared<games::SimMachine>());

// The simulated executable's machine: no processes and no game mappings until a test sets them.
std::shared_ptr<games::SimMachine> shared_sim_machine();

// The platform over shared_sim_bus() (the units QUORVEL_SIM_UNITS names, see README.md) and
// shared_sim_machine().
app::Platform sim_platform();

}  // namespace quorvel::sim
