// The simulated firmware against the line grammar the page speaks.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_units.hpp"

namespace quorvel::sim {
namespace {

using ::testing::ElementsAre;

// Feeds single text lines to simulated shifter and handbrake units and compares the reply lines,
// the working memory and the flash memory with expected values. Setting commands change working
// memory alone; W copies it to flash, D puts the factory values back into working memory, and a
// new unit built from another's flash plays a restart. Each test builds its own units, so no state
// passes between tests, but inside a test the order of the lines matters. The last test skips the
// line grammar for most of its cases and calls handbrake_output directly with a reading and a
// memory.
const std::string kUid = "3c9e41d07a52b86f0e1d4a97";

// Drops the live_changed and enter_updater flags of the result; a test that needs them calls
// handle() itself.
std::vector<std::string> lines_of(ShifterUnit& unit, std::string_view line) {
    return unit.handle(line).lines;
}
std::vector<std::string> lines_of(HandbrakeUnit& unit, std::string_view line) {
    return unit.handle(line).lines;
}

TEST(SimShifter, IdentityLines) {
    // An empty version yields 0.6, or 0.4 with old_firmware. The old line leaves out uid= and
    // updater= even though its identity holds a uid. The fitted field is a hex mask: 3FF has ten
    // bits set and FF eight, both fewer than inputs=12.
    struct Case {
        Identity identity;
        std::string line;
    } cases[] = {
        {{"shifter-dorva", kUid, "", false},
         "V QuorvelShifterDorva 0.6 proto=1 model=shifter-dorva hw=v1 uid=" + kUid +
             " inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0"},
        {{"shifter-kessa", kUid, "0.7", false},
         "V QuorvelShifterKessa 0.7 proto=1 model=shifter-kessa hw=v0 uid=" + kUid +
             " inputs=12 layers=4 buttons=32 leds=0 fitted=FF ledsfitted=0 updater=hid1 eeprom=0"},
        {{"shifter-zenta", kUid, "", false},
         "V QuorvelShifterZenta 0.6 proto=1 model=shifter-zenta hw=v2 uid=" + kUid +
             " inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0"},
        {{"shifter-dorva", kUid, "", true},
         "V QuorvelShifterDorva 0.4 proto=1 model=shifter-dorva hw=v1"
         " inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 eeprom=0"},
    };
    for (const auto& c : cases) {
        ShifterUnit unit(c.identity);
        EXPECT_THAT(lines_of(unit, "V"), ElementsAre(c.line));
        EXPECT_EQ(unit.has_updater(), !c.identity.old_firmware);
    }
}

TEST(SimShifter, ReadsAll48MappingsAndTheSettings) {
    ShifterUnit unit({"shifter-dorva", kUid, "", false});
    // 4 layers of 12 inputs give 48 lines, and OK closes the list. Input i of layer n is at index
    // 12 * n + i, so lines[12 + 5] is layer 1, input 5.
    auto lines = lines_of(unit, "G");
    // Stops the test on a short reply, since the checks below index up to 47.
    ASSERT_EQ(lines.size(), 49u);
    EXPECT_EQ(lines.back(), "OK");
    // Layer by layer, input by input; the factory table of the page's defaults.
    EXPECT_EQ(lines[0], "G 0 0 1 8");
    EXPECT_EQ(lines[4], "G 0 4 1 1");
    EXPECT_EQ(lines[8], "G 0 8 3 1");
    EXPECT_EQ(lines[9], "G 0 9 1 10");
    EXPECT_EQ(lines[11], "G 0 11 0 0");
    EXPECT_EQ(lines[12 + 5], "G 1 5 1 13");
    EXPECT_EQ(lines[12 + 2], "G 1 2 1 14");
    EXPECT_EQ(lines[47], "G 3 11 0 0");
    // i runs on across the layers up to 47, which leaves out the closing OK. A reply ordered by
    // input first would fail at index 1, where "G 0 1 " is expected.
    for (int layer = 0, i = 0; layer < 4; ++layer)
        for (int input = 0; input < 12; ++input, ++i)
            EXPECT_TRUE(lines[i].starts_with(fmt::format("G {} {} ", layer, input))) << lines[i];

    EXPECT_THAT(lines_of(unit, "Q"), ElementsAre("Q 1 1 0 0 0"));
    ShifterUnit old({"shifter-dorva", "", "", true});
    EXPECT_THAT(lines_of(old, "Q"), ElementsAre("Q 1 1 0 0"));  // no gear lock
}

TEST(SimShifter, SaveWithReadbackThenFlashAndDefaults) {
    ShifterUnit unit({"shifter-dorva", kUid, "", false});
    // The five settings all differ from the factory reply "Q 1 1 0 0 0", so a command that answers
    // OK without storing shows up in the Q below.
    const std::vector<std::string> save = {"S 0 9 4 12", "S 2 10 2 3", "Y 0 2", "Y 1 0", "P 1", "Z 1", "K 1"};
    for (const auto& line : save) EXPECT_THAT(lines_of(unit, line), ElementsAre("OK")) << line;
    auto readback = lines_of(unit, "G");
    EXPECT_EQ(readback[9], "G 0 9 4 12");
    // Layer 2 starts at 2 * 12 = 24.
    EXPECT_EQ(readback[24 + 10], "G 2 10 2 3");
    EXPECT_THAT(lines_of(unit, "Q"), ElementsAre("Q 2 0 1 1 1"));
    EXPECT_NE(unit.working(), unit.flash());  // nothing kept until W

    EXPECT_THAT(lines_of(unit, "W"), ElementsAre("OK"));
    EXPECT_EQ(unit.working(), unit.flash());
    // After D the two memories differ again: working memory holds the factory values, flash still
    // what W wrote. The restart below relies on that.
    EXPECT_THAT(lines_of(unit, "D"), ElementsAre("OK"));
    EXPECT_EQ(unit.working(), shifter_factory_memory());
    EXPECT_NE(unit.flash(), shifter_factory_memory());  // defaults are not flashed by D

    // A restart runs from flash, in the startup layer.
    ShifterUnit restarted({"shifter-dorva", kUid, "", false}, unit.flash());
    EXPECT_THAT(lines_of(restarted, "Q"), ElementsAre("Q 2 0 1 1 1"));
    // Base layer 1 comes from the saved settings, not from a B command; a unit with factory memory
    // answers layer=0 base=0.
    EXPECT_THAT(lines_of(restarted, "?"), ElementsAre("? layer=1 base=1 forced=-1"));

    // A failed write has to reach the page as an ERR line, since OK would claim that the settings
    // were kept.
    unit.set_flash_fails(true);
    EXPECT_THAT(lines_of(unit, "W"), ElementsAre("ERR flash"));
}

TEST(SimShifter, ErrorLines) {
    // The reply depends on the kind of mistake: ERR cmd for a command that is unknown, in the
    // wrong case or absent from this firmware, ERR format for missing, surplus or non-numeric
    // arguments, ERR range for numbers outside their limits. "G 1" counts as an unknown command,
    // not as a format error. The limits of the last number in S depend on the type before it: type
    // 1 refuses 33, type 4 refuses 0, and type 2 refuses 4 while the save test stores 3.
    struct Case {
        const char* line;
        const char* reply;
        // False by default, so rows set it just for the commands the old firmware lacks: K, B and
        // U.
        bool old_firmware = false;
    } cases[] = {
        {"X", "ERR cmd"},
        {"v", "ERR cmd"},
        {"G 1", "ERR cmd"},
        {"S 4 0 1 1", "ERR range"},
        {"S 0 12 1 1", "ERR range"},
        {"S 0 0 5 1", "ERR range"},
        {"S 0 0 1 33", "ERR range"},
        {"S 0 0 4 0", "ERR range"},
        {"S 0 8 2 4", "ERR range"},
        {"S 0 0 1", "ERR format"},
        {"S 0 0 x 1", "ERR format"},
        {"S 0 0 1 1 1", "ERR format"},
        {"Y 2 1", "ERR range"},
        {"Y 0 3", "ERR range"},
        {"P 2", "ERR range"},
        {"Z 4", "ERR range"},
        {"M 2", "ERR range"},
        {"M", "ERR format"},
        {"A 4", "ERR range"},
        {"K 1", "ERR cmd", true},
        {"B 1", "ERR cmd", true},
        {"U", "ERR cmd", true},
    };
    for (const auto& c : cases) {
        // A new unit for each row starts from factory memory, so the comparison below shows a
        // change made by this line and no other.
        ShifterUnit unit({"shifter-dorva", kUid, "", c.old_firmware});
        EXPECT_THAT(lines_of(unit, c.line), ElementsAre(c.reply)) << c.line;
        EXPECT_EQ(unit.working(), shifter_factory_memory()) << c.line;  // nothing changed
    }
}

TEST(SimShifter, LayersLiveReportsAndUpdater) {
    ShifterUnit unit({"shifter-dorva", kUid, "", false});
    EXPECT_THAT(lines_of(unit, "?"), ElementsAre("? layer=0 base=0 forced=-1"));
    EXPECT_THAT(lines_of(unit, "B 1"), ElementsAre("OK"));
    EXPECT_THAT(lines_of(unit, "?"), ElementsAre("? layer=1 base=1 forced=-1"));
    EXPECT_THAT(lines_of(unit, "B 0"), ElementsAre("OK"));
    // A forces a layer over the base that B sets: here layer 1 is active while base stays 0. "A
    // -1" lifts the force, which the presses below depend on, as a forced layer 1 would hide the
    // toggle back to 0.
    EXPECT_THAT(lines_of(unit, "A 1"), ElementsAre("OK"));
    EXPECT_THAT(lines_of(unit, "?"), ElementsAre("? layer=1 base=0 forced=1"));
    EXPECT_THAT(lines_of(unit, "A -1"), ElementsAre("OK"));
    // Button 1 toggles Sequential on its press, not on its release.
    unit.set_inputs(1u << 8);
    EXPECT_EQ(unit.active_layer(), 1);
    unit.set_inputs(0);
    EXPECT_EQ(unit.active_layer(), 1);
    // The bit had to return to 0 first for this to count as a new press, which takes the unit back
    // to layer 0.
    unit.set_inputs(1u << 8);
    EXPECT_EQ(unit.active_layer(), 0);

    auto on = unit.handle("M 1");
    EXPECT_THAT(on.lines, ElementsAre("OK"));
    EXPECT_TRUE(on.live_changed);
    EXPECT_TRUE(unit.live());
    unit.set_inputs(0x3FF);
    EXPECT_EQ(unit.live_line(), "L 3FF");
    EXPECT_THAT(lines_of(unit, "M 0"), ElementsAre("OK"));
    EXPECT_FALSE(unit.live());

    // The reply line is for the page; the separate flag tells the code that holds the unit to move
    // it into its updater.
    auto update = unit.handle("U");
    EXPECT_THAT(update.lines, ElementsAre("OK updater"));
    EXPECT_TRUE(update.enter_updater);
}

TEST(SimHandbrake, IdentityReadAndSave) {
    HandbrakeUnit dorva({"handbrake-dorva", kUid, "", false});
    EXPECT_THAT(lines_of(dorva, "V"),
                ElementsAre("V QuorvelHandbrakeDorva 0.6 proto=1 model=handbrake-dorva hw=v1 uid=" + kUid +
                            " eeprom=0"));
    HandbrakeUnit kessa({"handbrake-kessa", "", "", true});
    EXPECT_THAT(lines_of(kessa, "V"),
                ElementsAre("V QuorvelHandbrakePelka 0.4 proto=1 model=handbrake-kessa hw=v0 eeprom=0"));

    // The fields are calib_min, calib_max, invert, filter, dead_start, dead_end, button_enabled
    // and engage_at.
    EXPECT_THAT(lines_of(dorva, "Q"), ElementsAre("Q 1800 2170 0 2 8 3 1 50"));
    // The 11 curve points come back in the form of the U lines that set them, point number and
    // then percent. The factory curve is a straight line.
    EXPECT_THAT(lines_of(dorva, "G"), ElementsAre("U 0 0", "U 1 10", "U 2 20", "U 3 30", "U 4 40", "U 5 50",
                                                  "U 6 60", "U 7 70", "U 8 80", "U 9 90", "U 10 100", "OK"));

    // 7 for the filter and 45 for each deadzone are the highest values accepted; the error test
    // refuses 8 and 46. Points 0 and 10 repeat their factory values, so points 1 and 5 carry the
    // change to the curve.
    const std::vector<std::string> save = {"A 1500 3000", "I 1",   "N 7",    "Z 45 45", "B 0 100",
                                           "U 0 0",       "U 1 4", "U 5 36", "U 10 100"};
    for (const auto& line : save) EXPECT_THAT(lines_of(dorva, line), ElementsAre("OK")) << line;
    EXPECT_THAT(lines_of(dorva, "Q"), ElementsAre("Q 1500 3000 1 7 45 45 0 100"));
    EXPECT_EQ(lines_of(dorva, "G")[1], "U 1 4");
    EXPECT_NE(dorva.working(), dorva.flash());
    EXPECT_THAT(lines_of(dorva, "W"), ElementsAre("OK"));
    EXPECT_EQ(dorva.working(), dorva.flash());
    EXPECT_THAT(lines_of(dorva, "D"), ElementsAre("OK"));
    // A default-constructed HandbrakeMemory is the factory state, as shifter_factory_memory() is
    // for the shifter.
    EXPECT_EQ(dorva.working(), HandbrakeMemory{});
    dorva.set_flash_fails(true);
    EXPECT_THAT(lines_of(dorva, "W"), ElementsAre("ERR flash"));
}

TEST(SimHandbrake, ErrorLines) {
    // A refuses a minimum above the maximum, and 4096 lies past the sensor's top reading of 4095.
    // "U -1 5" is a range error because -1 is a well-formed number. "C 0" is refused as a command
    // since no calibration is running, and K and S belong to the shifter.
    struct Case {
        const char* line;
        const char* reply;
    } cases[] = {
        {"A 2000 1000", "ERR range"}, {"A 0 4096", "ERR range"}, {"A 100", "ERR format"},
        {"I 2", "ERR range"},         {"I", "ERR format"},       {"N 8", "ERR range"},
        {"Z 46 0", "ERR range"},      {"Z 50 50", "ERR range"},  {"B 1 101", "ERR range"},
        {"U 11 5", "ERR range"},      {"U 0 101", "ERR range"},  {"U -1 5", "ERR range"},
        {"C 2", "ERR range"},         {"C 0", "ERR cmd"},        {"K 1", "ERR cmd"},
        {"S 0 0 1 1", "ERR cmd"},
    };
    for (const auto& c : cases) {
        HandbrakeUnit unit({"handbrake-dorva", kUid, "", false});
        EXPECT_THAT(lines_of(unit, c.line), ElementsAre(c.reply)) << c.line;
        EXPECT_EQ(unit.working(), HandbrakeMemory{}) << c.line;
    }
}

TEST(SimHandbrake, CalibrationStartFinishAndCancel) {
    HandbrakeUnit unit({"handbrake-dorva", kUid, "", false});
    unit.set_sensor(1700);
    EXPECT_THAT(lines_of(unit, "C 1"), ElementsAre("OK"));
    // The extremes lie between the first and the last reading, so the reply has to come from a
    // tracked minimum and maximum, not from 1700 at the start or 2400 at the end.
    for (int raw : {1650, 3100, 2400}) unit.set_sensor(raw);
    EXPECT_THAT(lines_of(unit, "C 0"), ElementsAre("A 1650 3100"));  // the widest travel seen
    EXPECT_FALSE(unit.calibrating());
    // Finishing stores the two limits in working memory and leaves the other settings as they
    // were.
    EXPECT_THAT(lines_of(unit, "Q"), ElementsAre("Q 1650 3100 0 2 8 3 1 50"));

    EXPECT_THAT(lines_of(unit, "C 1"), ElementsAre("OK"));
    // 100 would lower the minimum, so the unchanged Q after the cancel shows that this run was
    // dropped.
    unit.set_sensor(100);
    EXPECT_THAT(lines_of(unit, "C -1"), ElementsAre("OK"));
    EXPECT_THAT(lines_of(unit, "Q"), ElementsAre("Q 1650 3100 0 2 8 3 1 50"));
    // The cancel ended the run, so there is nothing left to finish.
    EXPECT_THAT(lines_of(unit, "C 0"), ElementsAre("ERR cmd"));
}

TEST(SimHandbrake, OutputFromRawSensor) {
    const std::array<int, 11> progressive{0, 4, 9, 16, 25, 36, 49, 64, 78, 90, 100};
    const std::array<int, 11> aggressive{0, 18, 34, 48, 60, 70, 79, 86, 92, 97, 100};
    HandbrakeMemory defaults;
    HandbrakeMemory inverted;
    // Inversion comes before the deadzones. Reading 2000 is 540 thousandths of the travel,
    // inverted 460; (460 - 80) * 1000 / 890 = 426, which ends as 420.
    inverted.settings.invert = true;
    HandbrakeMemory flat;
    // Equal limits leave no travel to divide by. Point 0 is raised to 30 so that the expected 0
    // differs from the 300 the curve would give at rest.
    flat.settings.calib_max = flat.settings.calib_min;
    flat.curve[0] = 30;
    HandbrakeMemory falling;  // no deadzones, travel 0..1000, curve falling from 50 to 40
    // Reading 505 lies 5 hundredths into the segment from 50 to 40, which makes 49.5. Rounding
    // down gives 490; cutting the small negative step to zero would give 500.
    falling.settings = {0, 1000, false, 0, 0, 0, true, 50};
    falling.curve[5] = 50;
    falling.curve[6] = 40;
    auto with_curve = [](std::array<int, 11> curve) {
        HandbrakeMemory memory;
        memory.curve = curve;
        return memory;
    };
    // The expected values fit integer steps in thousandths. Reading 1985 is 185 of 370 counts, so
    // 500; less the start deadzone of 80, scaled over the remaining 890, it becomes 420 * 1000 /
    // 890 = 471. The straight curve turns that into 47 percent, rounded down, hence 470; the
    // progressive one gives 25 + 11 * 71 / 100 = 32, hence 320. Near the end, 2158 is 967 and
    // stays below the deadzone at 970, while 2159 is 970 and counts as a full pull.
    struct Case {
        const char* label;
        int raw;
        HandbrakeMemory memory;
        int out;
    } cases[] = {
        {"linear", 1985, defaults, 470},
        {"progressive", 1985, with_curve(progressive), 320},
        {"aggressive", 1985, with_curve(aggressive), 670},
        {"at rest", 1800, defaults, 0},
        {"below rest", 0, defaults, 0},
        {"inverted at rest", 1800, inverted, 1000},
        {"inside the end deadzone", 2158, defaults, 990},
        {"end deadzone reached", 2159, defaults, 1000},
        {"full pull", 4095, defaults, 1000},
        {"inverted full pull", 2170, inverted, 0},
        {"inverted midway", 2000, inverted, 420},
        {"no travel", 1800, flat, 0},
        {"falling segment rounds down", 505, falling, 490},
    };
    for (const auto& c : cases) EXPECT_EQ(handbrake_output(c.raw, c.memory), c.out) << c.label;

    HandbrakeUnit unit({"handbrake-dorva", kUid, "", false});
    // The same reading as in the "linear" row, so the live line must carry its 470 after the raw
    // value.
    unit.set_sensor(1985);
    EXPECT_EQ(unit.live_line(), "L 1985 470");
}

}  // namespace
}  // namespace quorvel::sim
