// The application with the simulated platform, for the desktop journeys; never installed.
// It also carries commands that exist only here, for journeys to drive the host.
#include <cstdio>
#include <exception>

#include "app/run.hpp"
#include "sim/sim_platform.hpp"
#include "sim/temp_folders.hpp"
#include "sim/test_commands.hpp"

int main(int argc, char** argv) {
    // The units' port folder goes with the process, also when a journey or Ctrl+C stops it.
    quorvel::sim::remove_temp_folders_at_exit();
    quorvel::app::Platform platform;
    try {
        platform = quorvel::sim::sim_platform();
    } catch (const std::exception&
                 e) {  // a bad QUORVEL_SIM_UNITS or QUORVEL_SIM_ORIGIN_MAP, or no pseudo-terminals
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return quorvel::app::run(argc, argv, platform, quorvel::sim::register_test_commands);
}
