// A simulated shifter through its whole update: "U" on its serial port, the image over USB HID, and
// its return on a serial port with the new firmware.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "sim/sim_bus.hpp"
#include "sim/updater_sim.hpp"

namespace quorvel::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Plays whole updates across the simulated bus and updater. A "U" line on the serial port makes a
// unit leave the bus, attached_updater() hands it to the SimUpdater, firmware::flash writes the
// image there, and the finish puts the unit back on the bus with the version the image announces.
// Leaving the bus may take a moment, so tests wait for on_bus to turn false before they flash. The
// later tests cover a lost updater, a transfer that breaks off and two units in their updaters at
// once.
constexpr const char* kUid = "0123456789abcdef01234567";
constexpr const char* kSecondUid = "fedcba9876543210fedcba98";

// Other fields keep their UnitSpec defaults; tests set version or updater_lost on the returned
// copy.
UnitSpec shifter(const char* model, const char* uid) {
    UnitSpec wanted;
    wanted.model = model;
    wanted.uid = uid;
    return wanted;
}

// Returns an empty image when the file cannot be read.
Bytes shipped_image(const char* model) {
    // Three parent steps lead from this source file through tests/sim and tests to the project
    // root.
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream file(root / "ui" / "firmware" / (std::string(model) + ".bin"), std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(file), {}};
}

// The shipped image with its announced version changed, as a newer release would carry.
Bytes image_announcing(const char* model, std::string_view version) {
    Bytes image = shipped_image(model);
    // The spaces on both sides keep the search from matching inside a longer number such as 10.6.
    const std::string_view old = " 0.6 ";
    std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    const auto at = text.find(old);
    // The new version must have the three characters of the old one, or it would shift or
    // overwrite what follows. The empty result tells the caller that no image was made.
    if (at == std::string_view::npos || version.size() != 3) return {};
    std::copy(version.begin(), version.end(), image.begin() + at + 1);
    return image;
}

// Polls every 10 ms for up to 10 seconds, for changes that need not have happened when the call
// that causes them returns.
template <class Predicate>
bool eventually(Predicate done) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One more try after the deadline, in case the change came during the last sleep.
    return done();
}

// Sends one line to a unit the way the page does, over its serial port with DTR asserted.
std::unique_ptr<serial::Port> send_line(SimBus& bus, const std::string& port_name, const std::string& line) {
    // The open port goes back to the caller, who decides how long it stays open; a null pointer
    // means that opening, DTR or the write failed.
    auto port = bus.open(port_name);
    if (!port) return nullptr;
    const std::string bytes = line + "\n";
    if (!(*port)->assert_dtr() ||
        !(*port)->write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
        return nullptr;
    return std::move(*port);
}

// The identity line a unit answers to "V".
std::string identity_of(SimBus& bus, const std::string& port_name) {
    auto port = send_line(bus, port_name, "V");
    if (!port) return "";
    std::string received;
    // A read may bring part of a line, so pieces are gathered until a newline follows "V ". While
    // "V " is missing, the inner find gives npos, the outer one then finds nothing either, and the
    // wait goes on.
    eventually([&] {
        std::uint8_t buffer[256];
        if (auto n = port->read(buffer); n && *n > 0) received.append(reinterpret_cast<char*>(buffer), *n);
        return received.find('\n', received.find("V ")) != std::string::npos;
    });
    const auto start = received.find("V ");
    if (start == std::string::npos) return "";
    // Cuts before the line ending, be it "\r\n" or "\n". If the wait ran out before one came, the
    // count is too large and substr returns the rest of the text.
    return received.substr(start, received.find_first_of("\r\n", start) - start);
}

// Ignores progress; the tests judge by the result and by the state of the updater and the bus.
firmware::Result<void> flash(SimUpdater& updater, const Bytes& image) {
    return firmware::flash(
        image, updater, [](const firmware::FirmwareProgress&) {}, firmware::system_timing());
}

TEST(UpdaterOnTheBus, ShifterSentIntoItsUpdaterComesBackWithTheNewVersion) {
    auto bus = std::make_shared<SimBus>(std::vector{shifter("shifter-dorva", kUid)}, false);
    auto updater = attached_updater(bus);
    const UnitInfo before = bus->unit(0);
    ASSERT_TRUE(before.on_bus);

    auto old_port = send_line(*bus, before.port_name, "U");
    ASSERT_TRUE(old_port);
    ASSERT_TRUE(eventually([&] { return !bus->unit(0).on_bus; })) << "the unit left its serial port";

    const Bytes image = image_announcing("shifter-dorva", "0.7");
    ASSERT_FALSE(image.empty());
    auto result = flash(*updater, image);
    ASSERT_TRUE(result) << result.error();
    // The updater's image fills 34 KiB. The comparison below covers the length of the file and
    // leaves out what may follow it.
    EXPECT_EQ(updater->image().size(), 34u * 1024);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), updater->image().begin()));

    // Read without waiting: the unit has to be back by the time flash() returns.
    const UnitInfo after = bus->unit(0);
    EXPECT_TRUE(after.on_bus);
    EXPECT_EQ(after.uid, kUid);
    EXPECT_EQ(after.usb_serial, before.usb_serial);
    EXPECT_EQ(after.version, "0.7");
    ASSERT_FALSE(after.port_name.empty());
    // Asks on the port name read after the update, as the unit may return under another one.
    const std::string identity = identity_of(*bus, after.port_name);
    EXPECT_TRUE(identity.starts_with("V QuorvelShifterDorva 0.7 ")) << identity;
    EXPECT_NE(identity.find(std::string("uid=") + kUid), std::string::npos) << identity;
}

TEST(UpdaterOnTheBus, OlderUnitReportsItsVersionUntilTheShippedImageReplacesIt) {
    auto wanted = shifter("shifter-dorva", kUid);
    wanted.version = "0.5";
    auto bus = std::make_shared<SimBus>(std::vector{wanted}, false);
    auto updater = attached_updater(bus);
    EXPECT_TRUE(identity_of(*bus, bus->unit(0).port_name).starts_with("V QuorvelShifterDorva 0.5 "));

    auto old_port = send_line(*bus, bus->unit(0).port_name, "U");
    ASSERT_TRUE(eventually([&] { return !bus->unit(0).on_bus; }));
    // The version goes from 0.5 to 0.6 through the text in the image, which attached_updater()
    // reads at the finish.
    auto result = flash(*updater, shipped_image("shifter-dorva"));
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(bus->unit(0).on_bus);
    const std::string identity = identity_of(*bus, bus->unit(0).port_name);
    EXPECT_TRUE(identity.starts_with("V QuorvelShifterDorva 0.6 ")) << identity;
    EXPECT_NE(identity.find(std::string("uid=") + kUid), std::string::npos) << identity;
}

TEST(UpdaterOnTheBus, UnitWhoseUpdaterIsLostLeavesItsPortButNeverReachesUsb) {
    auto lost = shifter("shifter-dorva", kUid);
    lost.updater_lost = true;
    auto bus = std::make_shared<SimBus>(std::vector{lost, shifter("shifter-kessa", kSecondUid)}, false);
    std::vector<std::size_t> entered;
    std::mutex mutex;
    // Stands in for attached_updater(), so the test sees which units arrive. The lock is there
    // because the listener may run on another thread than the test.
    bus->set_updater_listener([&](const UnitInfo& unit) {
        std::lock_guard lock(mutex);
        entered.push_back(unit.index);
    });
    auto first = send_line(*bus, bus->unit(0).port_name, "U");
    auto second = send_line(*bus, bus->unit(1).port_name, "U");
    // The lost unit leaves its port like the other one; the difference shows in the list, which
    // holds index 1 alone.
    ASSERT_TRUE(eventually([&] { return !bus->unit(0).on_bus && !bus->unit(1).on_bus; }));
    EXPECT_FALSE(bus->enter_updater(0)) << "already gone";
    std::lock_guard lock(mutex);
    EXPECT_EQ(entered, std::vector<std::size_t>{1});
}

TEST(UpdaterOnTheBus, UnitStaysInItsUpdaterUntilFinish) {
    auto bus = std::make_shared<SimBus>(std::vector{shifter("shifter-kessa", kUid)}, false);
    auto updater = attached_updater(bus);
    // The updater falls silent after block 2, so the transfer fails midway and the finish
    // listener, which would return the unit to the bus, does not run.
    updater->set_faults({.silent_after_block = 2});
    auto port = send_line(*bus, bus->unit(0).port_name, "U");
    ASSERT_TRUE(eventually([&] { return !bus->unit(0).on_bus; }));

    auto result = flash(*updater, shipped_image("shifter-kessa"));
    ASSERT_FALSE(result);
    EXPECT_FALSE(bus->unit(0).on_bus) << "no FINISH after a failed transfer";
    EXPECT_EQ(bus->unit(0).version, "0.6");
}

TEST(UpdaterOnTheBus, TwoShiftersInTheirUpdatersAreRefused) {
    auto bus = std::make_shared<SimBus>(
        std::vector{shifter("shifter-dorva", kUid), shifter("shifter-kessa", kSecondUid)}, false);
    auto updater = attached_updater(bus);
    auto first = send_line(*bus, bus->unit(0).port_name, "U");
    auto second = send_line(*bus, bus->unit(1).port_name, "U");
    ASSERT_TRUE(eventually([&] { return !bus->unit(0).on_bus && !bus->unit(1).on_bus; }));

    auto result = flash(*updater, shipped_image("shifter-dorva"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "More than one unit is in update mode. Unplug the others and try again.");
    // The number of units is checked before the first block goes out, so neither unit is left with
    // part of an image.
    EXPECT_EQ(updater->write_attempts(), 0u);
}

}  // namespace
}  // namespace quorvel::sim
