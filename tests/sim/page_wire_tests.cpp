// The lines the page's shifter controller sends for a connect, a save of an edit, a restore and a
// mode switch, as its front-end test records them, replayed against the simulated shifter.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_units.hpp"

namespace quorvel::sim {
namespace {

std::vector<std::string> recorded_lines() {
    const auto path =
        std::filesystem::path(__FILE__).parent_path() / "../../ui/src/testing/shifter-session.lines";
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(PageWire, SimulatedShifterAcceptsEveryLineOfTheControllersSession) {
    const auto lines = recorded_lines();
    ASSERT_GT(lines.size(), 60u) << "the recorded lines are missing";
    ShifterUnit unit({"shifter-dorva", "3c9e41d07a52b86f0e1d4a97", "", false});
    for (const auto& line : lines) {
        const auto response = unit.handle(line);
        ASSERT_FALSE(response.lines.empty()) << line;
        for (const auto& reply : response.lines)
            EXPECT_FALSE(reply.starts_with("ERR")) << line << " -> " << reply;
    }
    // The save reached flash, the restore only the working copy, the mode switch the base layer.
    EXPECT_EQ(unit.flash().table[2][5], (MappingEntry{1, 20}));
    EXPECT_EQ(unit.flash().settings.led_modes, (std::array<int, 2>{2, 0}));
    EXPECT_TRUE(unit.flash().settings.gear_lock);
    EXPECT_EQ(unit.working(), shifter_factory_memory());
    EXPECT_EQ(unit.active_layer(), 1);
}

}  // namespace
}  // namespace quorvel::sim
