// The simulated updater wired to the simulated units.
#include "sim/sim_bus.hpp"
#include "sim/updater_sim.hpp"

namespace quorvel::sim {

void attach(SimUpdater& updater, SimBus& bus) {
    bus.set_updater_listener([&updater](const UnitInfo& unit) { updater.unit_entered(unit.index); });
    updater.set_finish_listener([&bus](std::size_t unit, std::vector<std::uint8_t> image) {
        bus.return_from_updater(unit, announced_version(image).value_or(bus.unit(unit).version));
    });
}

std::shared_ptr<SimUpdater> shared_sim_updater() {
    static const auto updater = [] {
        static const auto bus = shared_sim_bus();
        auto made = std::make_shared<SimUpdater>(firmware::system_timing());
        attach(*made, *bus);
        return made;
    }();
    return updater;
}

}  // namespace quorvel::sim
