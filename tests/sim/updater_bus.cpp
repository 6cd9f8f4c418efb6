// The simulated updater wired to the simulated units.
#include "sim/sim_bus.hpp"
#include "sim/updater_sim.hpp"

namespace quorvel::sim {

std::shared_ptr<SimUpdater> attached_updater(const std::shared_ptr<SimBus>& bus) {
    auto updater = std::make_shared<SimUpdater>(firmware::system_timing(), std::chrono::milliseconds(1));
    // Weak both ways: neither keeps the other alive, whichever the platform drops first.
    bus->set_updater_listener([weak = std::weak_ptr(updater)](const UnitInfo& unit) {
        if (auto updater = weak.lock()) updater->unit_entered(unit.index);
    });
    updater->set_finish_listener(
        [weak = std::weak_ptr(bus)](std::size_t unit, std::vector<std::uint8_t> image) {
            if (auto bus = weak.lock())
                bus->return_from_updater(unit, announced_version(image).value_or(bus->unit(unit).version));
        });
    return updater;
}

}  // namespace quorvel::sim
