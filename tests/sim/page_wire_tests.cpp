// The lines the page's device controllers send, as their front-end tests record them, replayed against
// the simulated units: the shifter's connect, save of an edit, restore and mode switch; the handbrake's
// connect, calibration, save of an edit, curve overrides, restore and disconnect.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sim/sim_units.hpp"

namespace quorvel::sim {
namespace {

std::vector<std::string> recorded_lines(const std::string& file) {
    const auto path = std::filesystem::path(__FILE__).parent_path() / "../../ui/src/testing" / file;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Every line gets an answer, and none of them is an error.
template <typename Unit>
void replay(Unit& unit, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        const auto response = unit.handle(line);
        ASSERT_FALSE(response.lines.empty()) << line;
        for (const auto& reply : response.lines)
            EXPECT_FALSE(reply.starts_with("ERR")) << line << " -> " << reply;
    }
}

TEST(PageWire, SimulatedShifterAcceptsEveryLineOfTheControllersSession) {
    const auto lines = recorded_lines("shifter-session.lines");
    ASSERT_GT(lines.size(), 60u) << "the recorded lines are missing";
    ShifterUnit unit({"shifter-dorva", "3c9e41d07a52b86f0e1d4a97", "", false});
    replay(unit, lines);
    // The save reached flash, the restore only the working copy, the mode switch the base layer.
    EXPECT_EQ(unit.flash().table[2][5], (MappingEntry{1, 20}));
    EXPECT_EQ(unit.flash().settings.led_modes, (std::array<int, 2>{2, 0}));
    EXPECT_TRUE(unit.flash().settings.gear_lock);
    EXPECT_EQ(unit.working(), shifter_factory_memory());
    EXPECT_EQ(unit.active_layer(), 1);
}

TEST(PageWire, SimulatedHandbrakeAcceptsEveryLineOfTheControllersSession) {
    const auto lines = recorded_lines("handbrake-session.lines");
    ASSERT_GT(lines.size(), 50u) << "the recorded lines are missing";
    HandbrakeUnit unit({"handbrake-dorva", "0a1b2c3d4e5f60718293a4b5", "", false});
    replay(unit, lines);
    // The save kept the edited settings and the progressive curve; the overrides never reached flash,
    // the restore only the working copy, and the disconnect turned live reports off.
    const HandbrakeSettings saved{1800, 2170, true, 4, 5, 6, true, 70};
    EXPECT_EQ(unit.flash().settings, saved);
    EXPECT_EQ(unit.flash().curve, (std::array<int, 11>{0, 4, 9, 16, 25, 36, 49, 64, 78, 90, 100}));
    EXPECT_EQ(unit.working(), HandbrakeMemory{});
    EXPECT_FALSE(unit.calibrating());
    EXPECT_FALSE(unit.live());
}

}  // namespace
}  // namespace quorvel::sim
