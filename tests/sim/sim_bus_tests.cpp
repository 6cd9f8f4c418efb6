// The simulated units on their pseudo-terminals, driven through the real serial transport.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "sim/sim_bus.hpp"
#include "sim/sim_platform.hpp"

namespace quorvel::sim {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// The tests put simulated units on a bus and talk to them through the application's own serial
// layer, so a line travels from send_serial_command over a pseudo-terminal to the unit, and its
// reply comes back through read_serial_lines. The fixture holds the bus, the platform built on it
// and the connection state; a test calls start first, then connects, sends and reads. The later
// bus tests go through the command dispatcher instead and bring their own serial state. Replies
// arrive asynchronously, so helpers poll with deadlines, and silence is shown by reading for a
// fixed window. The last test covers the parser for unit lists.
std::string error_of(const command::Result<void>& result) {
    return result ? "ok" : result.error();
}

// The uid and version stay empty, so the bus picks them: a fixed id per model and position, and
// 0.6, or 0.4 for old firmware. Tests that need the id ask the bus for it.
UnitSpec unit_spec(std::string model, Faults faults = {}, bool old_firmware = false) {
    UnitSpec unit;
    unit.model = std::move(model);
    unit.faults = faults;
    unit.old_firmware = old_firmware;
    return unit;
}

// GoogleTest builds a new fixture for each test. Until start has run, bus is null and platform is
// empty, so the other helpers must not be used before it.
class SimBusTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimBus> bus;
    app::Platform platform;
    // Declared last and therefore destroyed first: the open connections go before the platform and
    // the bus whose ports they use.
    serial::SerialState state;

    // Can be called again within one test, as FaultKnobs does. The platform is rebuilt together
    // with the bus, otherwise connects would still go to the previous one.
    void start(std::vector<UnitSpec> units) {
        bus = std::make_shared<SimBus>(std::move(units));
        platform = sim_platform(bus);
    }
    // Asks the bus each time instead of keeping the name, because a unit that returns from its
    // updater gets a fresh port. The result is empty while the unit is off the bus.
    std::string port(std::size_t unit) const { return bus->unit(unit).port_name; }
    std::string connect(std::size_t unit) {
        auto name = port(unit);
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros only work in functions that
        // return void. A failed connect is recorded and the name is still returned.
        EXPECT_EQ(error_of(serial::connect_serial(*platform.ports, state, name)), "ok");
        return name;
    }
    void send(const std::string& name, const std::string& line) {
        EXPECT_EQ(error_of(serial::send_serial_command(state, name, line)), "ok") << line;
    }
    // Reads until done(lines) holds or a generous deadline passes; a failed read ends it too.
    Lines read_until(const std::string& name, const std::function<bool(const Lines&)>& done,
                     std::string* error = nullptr, std::chrono::milliseconds deadline = 5s) {
        Lines lines;
        auto end = std::chrono::steady_clock::now() + deadline;
        // The condition is tested before each read, so one that already holds for no lines reads
        // nothing. The time is checked only between reads, so a read under way can run past the
        // deadline.
        while (!done(lines) && std::chrono::steady_clock::now() < end) {
            auto more = serial::read_serial_lines(state, name);
            if (!more) {
                // Lines collected before the failure are still returned. Callers that expect the
                // failure pass a string to receive its text.
                if (error) *error = more.error();
                break;
            }
            lines.insert(lines.end(), more->begin(), more->end());
        }
        return lines;
    }
    // The result can be longer than count, because one read may deliver several lines and all of
    // them are kept, or shorter after a timeout or error. Tests therefore check the size before
    // they index into it.
    Lines read_count(const std::string& name, std::size_t count) {
        return read_until(name, [count](const Lines& l) { return l.size() >= count; });
    }
    // Everything that arrives within the window.
    Lines read_for(const std::string& name, std::chrono::milliseconds window) {
        // The condition never holds, so only the end of the window or a failed read stops the
        // loop. A test for silence always costs the whole window.
        return read_until(
            name, [](const Lines&) { return false; }, nullptr, window);
    }
    // Queues a command of the table without waiting for it: calls queued one after another keep their order.
    static std::future<command::Answer> queue(command::Dispatcher& dispatcher, std::string name,
                                              command::Json args) {
        // The callback shares ownership of the promise, so an answer that comes after this
        // function has returned, or after the caller has given up, still has somewhere to go. A
        // promise takes one value; a second answer would throw.
        auto answer = std::make_shared<std::promise<command::Answer>>();
        auto answered = answer->get_future();
        command::Invocation call{std::move(name), std::move(args),
                                 [answer](command::Answer a) { answer->set_value(std::move(a)); }};
        EXPECT_TRUE(dispatcher.invoke_handler(call)) << call.name;
        return answered;
    }
    static command::Answer call(command::Dispatcher& dispatcher, std::string name, command::Json args) {
        auto answered = queue(dispatcher, std::move(name), std::move(args));
        // Bounds the wait so that a lost answer fails the test instead of hanging it. Dropping the
        // unfinished future does not block, because it comes from a promise and not from
        // std::async.
        if (answered.wait_for(10s) != std::future_status::ready) return command::fail("no answer");
        return answered.get();
    }
};

TEST_F(SimBusTest, EnumeratesUnitsAsUsbPortsPlusAPlainPort) {
    Faults none;
    start({unit_spec("shifter-dorva"), unit_spec("handbrake-kessa"), unit_spec("shifter-kessa", none, true)});
    auto devices = serial::list_serial_devices(*platform.ports);
    ASSERT_TRUE(devices);
    // Three units plus the plain port, which the bus adds by default and lists last.
    ASSERT_EQ(devices->size(), 4u);
    struct Expected {
        const char* product;
        std::string serial;
    } expected[] = {
        {"Quorvel Dorva", bus->unit(0).uid},
        {"Quorvel Handbrake Pelka", bus->unit(1).uid},
        {"Quorvel Kessa", "12342"},  // firmware from before unit ids: the serial is no unit id
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& d = (*devices)[i];
        EXPECT_EQ(d.port_name, port(i));
        EXPECT_EQ(d.port_type, "usb");
        EXPECT_EQ(d.vid, 0x0483);
        EXPECT_EQ(d.pid, 0x5740);
        EXPECT_EQ(d.manufacturer, "Quorvel");
        EXPECT_EQ(d.product, expected[i].product);
        EXPECT_EQ(d.serial_number, expected[i].serial);
    }
    EXPECT_THAT(bus->unit(0).uid, ::testing::MatchesRegex("[0-9a-f]{24}"));
    EXPECT_NE(bus->unit(0).uid, bus->unit(1).uid);
    EXPECT_TRUE(port(0).ends_with("/ttyACM0"));
    EXPECT_TRUE(port(2).ends_with("/ttyACM2"));
    const auto& plain = (*devices)[3];
    EXPECT_EQ(plain.port_name, bus->plain_port_name());
    // Comparing the whole text also fixes the key order and shows that missing USB details are
    // written as null, not left out.
    EXPECT_EQ(
        command::Json(plain).dump(),
        R"({"portName":")" + bus->plain_port_name() +
            R"(","portType":"unknown","vid":null,"pid":null,"serialNumber":null,"manufacturer":null,"product":null})");
}

TEST_F(SimBusTest, ConnectRaisesDtrAndTheIdentityComesBack) {
    start({unit_spec("shifter-dorva")});
    EXPECT_FALSE(bus->dtr(0));
    auto name = connect(0);
    EXPECT_TRUE(bus->dtr(0));
    send(name, "V");
    EXPECT_THAT(
        read_count(name, 1),
        ElementsAre("V QuorvelShifterDorva 0.6 proto=1 model=shifter-dorva hw=v1 uid=" + bus->unit(0).uid +
                    " inputs=12 layers=4 buttons=32 leds=2 fitted=3FF ledsfitted=2 updater=hid1 eeprom=0"));
    // Exactly one line has reached the unit, so connecting sends nothing of its own, and the line
    // end is not part of what is recorded.
    EXPECT_THAT(bus->received(0), ElementsAre("V"));
    ASSERT_EQ(error_of(serial::disconnect_serial(state, name)), "ok");
    EXPECT_FALSE(bus->dtr(0));
    // A second program cannot take a held port; after disconnecting it can.
    connect(0);
    EXPECT_EQ(error_of(serial::connect_serial(*platform.ports, state, name)),
              "Could not open " + name + ": the port is already in use");
}

TEST_F(SimBusTest, ReadsAll48MappingsAndTheSettings) {
    start({unit_spec("shifter-zenta")});
    auto name = connect(0);
    for (auto line : {"V", "G", "Q"}) send(name, line);
    auto lines = read_count(name, 51);
    // One identity line, 48 mappings, the OK that closes the G listing, and the Q line, which has
    // no OK after it: 1 + 48 + 1 + 1 = 51.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_THAT(lines[0], HasSubstr("model=shifter-zenta"));
    for (int i = 0; i < 48; ++i) EXPECT_THAT(lines[1 + i], ::testing::StartsWith("G ")) << i;
    EXPECT_EQ(lines[49], "OK");
    EXPECT_EQ(lines[50], "Q 1 1 0 0 0");
}

TEST_F(SimBusTest, SaveWithReadbackAndRestart) {
    start({unit_spec("shifter-dorva")});
    auto name = connect(0);
    Lines save;
    for (int layer = 0; layer < 4; ++layer)
        for (int input = 0; input < 12; ++input)
            save.push_back(fmt::format("S {} {} 1 {}", layer, input, input + 1));
    for (auto line : {"Y 0 2", "Y 1 0", "P 1", "Z 1", "K 1"}) save.push_back(line);
    // All 53 commands (48 mappings and 5 settings) go out before any reply is read, so this also
    // shows that the unit works through a backlog and answers each line.
    for (const auto& line : save) send(name, line);
    EXPECT_EQ(read_count(name, save.size()), Lines(save.size(), "OK"));
    send(name, "G");
    send(name, "Q");
    auto readback = read_count(name, 50);
    ASSERT_EQ(readback.size(), 50u);
    EXPECT_EQ(readback[0], "G 0 0 1 1");
    // Mappings come back layer by layer: index 47 is 3 * 12 + 11, so layer 3, input 11, and the
    // saved value is input + 1 = 12.
    EXPECT_EQ(readback[47], "G 3 11 1 12");
    // The five values follow the commands above: Y 0 2 sets the first to 2, Y 1 0 the second to 0,
    // and P 1, Z 1 and K 1 set the third, fourth and fifth to 1.
    EXPECT_EQ(readback[49], "Q 2 0 1 1 1");
    send(name, "W");
    EXPECT_THAT(read_count(name, 1), ElementsAre("OK"));
    send(name, "D");
    send(name, "Q");
    EXPECT_THAT(read_count(name, 2), ElementsAre("OK", "Q 1 1 0 0 0"));  // defaults in the working copy only
}

TEST_F(SimBusTest, HandbrakeCalibrationStartAndFinish) {
    start({unit_spec("handbrake-dorva")});
    auto name = connect(0);
    bus->set_sensor(0, 1750);
    send(name, "C 1");
    // Wait for the OK before moving the sensor. set_sensor acts on the unit directly and not
    // through the line queue, so an earlier change could come before the calibration has begun.
    EXPECT_THAT(read_count(name, 1), ElementsAre("OK"));
    bus->set_sensor(0, 3300);
    // The extremes are set back to back with no read between them, and both must count. The
    // starting value 1750 lies between 1700 and 3300, so it appears in neither result.
    bus->set_sensor(0, 1700);
    send(name, "C 0");
    send(name, "Q");
    // The range found replaces the first two settings, which are 1800 and 2170 on a new unit; the
    // other six keep their values.
    EXPECT_THAT(read_count(name, 2), ElementsAre("A 1700 3300", "Q 1700 3300 0 2 8 3 1 50"));
}

TEST_F(SimBusTest, LiveReportsFollowTheInputsWhileOn) {
    start({unit_spec("shifter-dorva"), unit_spec("handbrake-dorva")});
    auto shifter = connect(0);
    send(shifter, "M 1");
    // Turning reports on yields the current state at once, without waiting for an input to change.
    EXPECT_THAT(read_count(shifter, 2), ElementsAre("OK", "L 0"));
    bus->set_inputs(0, 1u << 4);
    // Reports carry the inputs as a hexadecimal bit mask: bit 4 is 16, written as 10. Reading goes
    // on until that value is the latest, so earlier reports do no harm.
    auto reports = read_until(shifter, [](const Lines& l) { return !l.empty() && l.back() == "L 10"; });
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "L 10");
    send(shifter, "M 0");
    // Reports already on their way may come before the OK. They are read off here so that the
    // silence check below sees only what is sent after reports were turned off.
    read_until(shifter, [](const Lines& l) { return !l.empty() && l.back() == "OK"; });
    bus->set_inputs(0, 0);
    EXPECT_EQ(read_for(shifter, 400ms), Lines{});

    auto handbrake = connect(1);
    // Set before reports are turned on, so the first report already carries this value.
    bus->set_sensor(1, 1985);
    send(handbrake, "M 1");
    EXPECT_THAT(read_count(handbrake, 2), ElementsAre("OK", "L 1985 470"));
}

TEST_F(SimBusTest, FaultKnobs) {
    Faults crlf;
    crlf.crlf = true;
    Faults split;
    // The handbrake's Q reply is 24 characters long, so with this setting it cannot arrive in one
    // write and the reader has to join the pieces.
    split.split_bytes = 7;
    Faults slow;
    slow.reply_delay = 60ms;
    Faults no_settings;
    no_settings.drop_replies = "Q";
    Faults second_line_fails;
    second_line_fails.error_on_line = 2;
    second_line_fails.error_text = "ERR format";
    Faults flash;
    flash.flash_fails = true;
    // One fault with the lines sent and the exact replies expected. The two lists may differ in
    // length: with Q replies dropped, three lines sent bring back a single OK.
    struct Case {
        const char* label;
        UnitSpec unit;
        Lines sent;
        Lines replies;
    } cases[] = {
        {"CR LF endings",
         unit_spec("shifter-kessa", crlf),
         {"Q", "P 1", "Q"},
         {"Q 1 1 0 0 0", "OK", "Q 1 1 1 0 0"}},
        {"lines split across writes",
         unit_spec("handbrake-dorva", split),
         {"Q", "N 3"},
         {"Q 1800 2170 0 2 8 3 1 50", "OK"}},
        {"slow replies", unit_spec("shifter-dorva", slow), {"Z 2", "Q"}, {"OK", "Q 1 1 0 2 0"}},
        {"a missing reply line", unit_spec("shifter-dorva", no_settings), {"Q", "Y 0 0", "Q"}, {"OK"}},
        {"error on the second line",
         unit_spec("shifter-dorva", second_line_fails),
         {"P 1", "P 1", "Q"},
         {"OK", "ERR format", "Q 1 1 1 0 0"}},
        {"flash fails", unit_spec("shifter-dorva", flash), {"W"}, {"ERR flash"}},
        {"old firmware",
         unit_spec("shifter-dorva", {}, true),
         {"K 1", "B 1", "A 1", "U", "Q"},
         {"ERR cmd", "ERR cmd", "OK", "ERR cmd", "Q 1 1 0 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The state outlives each round of the loop, so the previous case's connection has to be
        // closed before start replaces the bus it belongs to.
        state.with([](serial::Connections& connections) { connections.clear(); }).value();
        start({c.unit});
        auto name = connect(0);
        for (const auto& line : c.sent) send(name, line);
        EXPECT_EQ(read_count(name, c.replies.size()), c.replies);
        // Catches surplus replies, including one that should have been dropped. The window is
        // longer than the 60 ms delay of the slow case, so a late extra line would still be seen.
        EXPECT_EQ(read_for(name, 150ms), Lines{});  // and nothing more
    }
}

TEST_F(SimBusTest, FloodWithoutLineFeedHitsTheTransportBound) {
    Faults flood;
    flood.flood_on_identity = true;
    start({unit_spec("shifter-dorva", flood)});
    auto name = connect(0);
    send(name, "V");
    std::string error;
    // Only the read error can end this loop early. No line may come out, because the flood never
    // contains a line feed.
    EXPECT_EQ(read_until(
                  name, [](const Lines&) { return false; }, &error),
              Lines{});
    EXPECT_EQ(error, "Device response exceeded the serial line limit");
    // Whatever tail of the flood is left runs into the next line; after that the unit reads normally.
    send(name, "Q");
    auto lines = read_count(name, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::EndsWith("Q 1 1 0 0 0"));
    send(name, "Q");
    EXPECT_THAT(read_count(name, 1), ElementsAre("Q 1 1 0 0 0"));
}

TEST_F(SimBusTest, FaultsCanChangeWhileConnected) {
    start({unit_spec("shifter-dorva")});
    auto name = connect(0);
    send(name, "P 1");
    EXPECT_THAT(read_count(name, 1), ElementsAre("OK"));
    Faults faults;
    faults.error_on_line = 1;
    faults.error_text = "ERR cmd";
    bus->set_faults(0, faults);
    send(name, "P 0");
    send(name, "Q");
    EXPECT_THAT(read_count(name, 2), ElementsAre("ERR cmd", "Q 1 1 1 0 0"));
    // The first write ends in the middle of a line. The transport must keep "L 3" until the next
    // write completes it to "L 3FF".
    bus->inject(0, "hello\nL 3");
    bus->inject(0, "FF\n");
    EXPECT_THAT(read_count(name, 2), ElementsAre("hello", "L 3FF"));
}

TEST_F(SimBusTest, UpdaterHookTakesTheUnitOffTheBusAndBack) {
    start({unit_spec("shifter-dorva"), unit_spec("handbrake-dorva"), unit_spec("shifter-kessa", {}, true)});
    // Atomic because the listener runs on the bus thread while the test thread reads them. The 99
    // matches no unit, so a 0 later proves that the listener stored it.
    std::atomic<int> entered{0};
    std::atomic<std::size_t> which{99};
    bus->set_updater_listener([&](const UnitInfo& unit) {
        // Stored before the counter goes up, so a thread that sees the new count also sees the
        // right index.
        which = unit.index;
        EXPECT_FALSE(unit.on_bus);
        ++entered;
    });
    EXPECT_FALSE(bus->enter_updater(1));               // handbrakes have no updater
    EXPECT_FALSE(bus->enter_updater(2));               // nor does old firmware
    EXPECT_FALSE(bus->return_from_updater(0, "0.7"));  // not in its updater

    auto name = connect(0);
    const std::string uid = bus->unit(0).uid;
    send(name, "Z 1");
    send(name, "W");
    EXPECT_THAT(read_count(name, 2), ElementsAre("OK", "OK"));
    send(name, "U");
    std::string error;
    // Reads past any remaining reply until the port fails as an unplugged device would. The lines
    // are not needed, only the error.
    read_until(
        name, [](const Lines&) { return false; }, &error);
    EXPECT_EQ(error, "Could not read device response: the device has been disconnected");
    // The read error can reach this thread before the listener has run, so the count is polled for
    // about five seconds at most.
    for (int i = 0; i < 500 && entered.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);  // told just after
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(which.load(), 0u);
    EXPECT_FALSE(bus->unit(0).on_bus);
    for (const auto& record : bus->ports()) EXPECT_NE(record.name, name);
    // This path exists on the system but is no port of the bus, and connecting to it must fail.
    EXPECT_THAT(serial::connect_serial(*platform.ports, state, "/dev/null").error(),
                HasSubstr("Could not open"));
    // Searching from position 0 and expecting 0 means "starts with"; the rest of the message is
    // left open.
    EXPECT_EQ(error_of(serial::send_serial_command(state, name, "V")).rfind("Could not send command: ", 0),
              0u);

    ASSERT_TRUE(bus->return_from_updater(0, "0.7"));
    auto back = bus->unit(0);
    EXPECT_TRUE(back.on_bus);
    EXPECT_EQ(back.uid, uid);
    EXPECT_EQ(back.version, "0.7");
    bool listed = false;
    // The plain port has no USB record, so its presence is tested before the serial number is
    // read.
    for (const auto& record : bus->ports()) listed |= record.usb && record.usb->serial_number == uid;
    EXPECT_TRUE(listed);
    // The stale connection stays dead; the returning unit is reached on its new connection.
    ASSERT_EQ(error_of(serial::disconnect_serial(state, name)), "ok");
    auto again = connect(0);
    send(again, "V");
    send(again, "Q");
    auto lines = read_count(again, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("V QuorvelShifterDorva 0.7 "));
    EXPECT_THAT(lines[0], HasSubstr(" uid=" + uid + " "));
    // The fourth value is the 1 from Z 1, which W had written to flash; the other values are the
    // defaults.
    EXPECT_EQ(lines[1], "Q 1 1 0 1 0");  // what was flashed before the update survived it

    EXPECT_TRUE(bus->enter_updater(0));  // the hook without a "U" line
    // Checked without polling, so the listener must have been called by the time enter_updater
    // returns.
    EXPECT_EQ(entered.load(), 2);
}

TEST_F(SimBusTest, UnitRestartsIntoItsUpdaterAfterTheHostLetsGo) {
    Faults slow;
    // Opens a gap between the unit receiving a line and answering it, wide enough for the
    // disconnect to fall inside.
    slow.reply_delay = 200ms;
    start({unit_spec("shifter-kessa", slow)});
    std::atomic<int> entered{0};
    bus->set_updater_listener([&](const UnitInfo&) { ++entered; });
    auto name = connect(0);
    send(name, "U");
    // Waits for the unit to hold the line. Disconnecting earlier could lose the U before it is
    // read, and the unit would then stay on the bus.
    for (int i = 0; i < 500 && bus->received(0).empty(); ++i) std::this_thread::sleep_for(10ms);
    // The unit has the line but has not answered yet; the page lets go without waiting.
    ASSERT_EQ(error_of(serial::disconnect_serial(state, name)), "ok");
    for (int i = 0; i < 500 && entered.load() == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(entered.load(), 1);
    EXPECT_FALSE(bus->unit(0).on_bus);
}

TEST_F(SimBusTest, PlainPortIsSilent) {
    // No units at all: the plain port does not depend on them.
    start({});
    auto name = bus->plain_port_name();
    ASSERT_EQ(error_of(serial::connect_serial(*platform.ports, state, name)), "ok");
    send(name, "V");
    EXPECT_EQ(read_for(name, 100ms), Lines{});
}

TEST_F(SimBusTest, CommandTableDecodesAndAnswers) {
    start({unit_spec("shifter-dorva")});
    command::StateRegistry states;
    // The commands use the serial state in this registry, not the fixture's member. The dispatcher
    // is declared after the states, app and runtime it refers to, so it is destroyed before them.
    states.manage<serial::SerialState>();
    command::NullApp app;
    command::Runtime runtime(1, 1);
    command::Dispatcher dispatcher(command::Context{states, app, runtime});
    app::register_serial_commands(dispatcher, platform);
    auto invoke = [&](const std::string& name, command::Json args) {
        return call(dispatcher, name, std::move(args));
    };
    const std::string name = port(0);
    auto listed = invoke("list_serial_devices", command::Json::object());
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)[0]["portName"], name);
    EXPECT_EQ((*listed)[0]["product"], "Quorvel Dorva");
    // A command without a result answers JSON null, which compares equal to nullptr.
    EXPECT_EQ(invoke("connect_serial", {{"portName", name}}).value(), nullptr);
    EXPECT_EQ(invoke("send_serial_command", {{"portName", name}, {"command", "V"}}).value(), nullptr);
    command::Json lines = command::Json::array();
    // A read may return no lines while the unit is still answering, so it is repeated up to 200
    // times.
    for (int i = 0; i < 200 && lines.empty(); ++i)
        lines = invoke("read_serial_lines", {{"portName", name}}).value();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].get<std::string>(), ::testing::StartsWith("V QuorvelShifterDorva 0.6"));
    // Disconnecting a port that was never connected counts as success, so a page can do it without
    // checking first.
    EXPECT_EQ(invoke("disconnect_serial", {{"portName", "never"}}).value(), nullptr);
    EXPECT_EQ(invoke("send_serial_command", {{"portName", name}}).error(),
              "invalid args `command` for command `send_serial_command`: command send_serial_command missing "
              "required key command");
    // The port is not connected either, yet the error is about the text: the command is validated
    // before the connection is looked up.
    EXPECT_EQ(invoke("send_serial_command", {{"portName", "never"}, {"command", ""}}).error(),
              "A serial command must be one nonempty ASCII line of at most 256 bytes");
    EXPECT_EQ(invoke("read_serial_lines", {{"portName", 4}}).error(),
              "invalid args `portName` for command `read_serial_lines`: invalid type: integer `4`, expected "
              "a string");
    EXPECT_EQ(invoke("disconnect_serial", {{"portName", name}}).value(), nullptr);
    EXPECT_FALSE(bus->dtr(0));
}

// What a reload does to the page's ports: the release runs on the serial thread in command order (a read
// queued before it still answers, a call queued after it finds nothing), closes both units' ports, and the
// new page's connects of the same ports succeed where, held, they failed.
TEST_F(SimBusTest, ReleasedPortsConnectAgainInCommandOrder) {
    start({unit_spec("shifter-dorva"), unit_spec("handbrake-dorva")});
    command::StateRegistry states;
    states.manage<serial::SerialState>();
    command::NullApp app;
    command::Runtime runtime(1, 1);
    const command::Context context{states, app, runtime};
    command::Dispatcher dispatcher(context);
    app::register_serial_commands(dispatcher, platform);
    auto invoke = [&](const std::string& name, command::Json args) {
        return call(dispatcher, name, std::move(args));
    };
    // The expected answer of a command that succeeds without a result.
    const command::Answer done(command::Json(nullptr));
    const std::string shifter = port(0), handbrake = port(1);
    for (const auto& name : {shifter, handbrake}) {
        ASSERT_EQ(invoke("connect_serial", {{"portName", name}}), done);
        EXPECT_EQ(invoke("connect_serial", {{"portName", name}}).error(),
                  "Could not open " + name + ": the port is already in use");
    }
    ASSERT_EQ(invoke("send_serial_command", {{"portName", shifter}, {"command", "V"}}), done);

    auto before = queue(dispatcher, "read_serial_lines", {{"portName", shifter}});
    app::release_serial_ports(context);
    auto after = queue(dispatcher, "read_serial_lines", {{"portName", shifter}});
    ASSERT_EQ(before.wait_for(10s), std::future_status::ready);
    // Only success is checked, since the reply to V may or may not have arrived when this read
    // runs.
    EXPECT_TRUE(before.get().has_value());
    ASSERT_EQ(after.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(after.get().error(), shifter + " is not connected");
    EXPECT_FALSE(bus->dtr(0));
    EXPECT_FALSE(bus->dtr(1));

    for (const auto& name : {shifter, handbrake})
        EXPECT_EQ(invoke("connect_serial", {{"portName", name}}), done);
    EXPECT_TRUE(bus->dtr(0));
    EXPECT_TRUE(bus->dtr(1));
    ASSERT_EQ(invoke("send_serial_command", {{"portName", handbrake}, {"command", "V"}}), done);
    command::Json lines = command::Json::array();
    for (int i = 0; i < 200 && lines.empty(); ++i)
        lines = invoke("read_serial_lines", {{"portName", handbrake}}).value();
    // Exactly one line: the reopened port delivers the new identity reply and nothing else.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0].get<std::string>(), ::testing::StartsWith("V QuorvelHandbrakeDorva"));
}

TEST(SimUnitSpecs, ParsesTheEnvironmentForm) {
    // Commas separate units and colons separate settings. The literals are joined, so the third
    // unit's setting reads err=3/flash, meaning that its third line is answered with "ERR flash".
    auto specs = parse_unit_specs(
        "shifter-dorva,handbrake-kessa:crlf:delay=40,shifter-kessa:old:split=5:drop=Q:err=3/"
        "flash:flood:flashfail,"
        "shifter-zenta:uid=00112233445566778899aabb,shifter-dorva:version=0.5:nohid");
    ASSERT_TRUE(specs) << specs.error();
    ASSERT_EQ(specs->size(), 5u);
    EXPECT_EQ((*specs)[0].model, "shifter-dorva");
    EXPECT_FALSE((*specs)[0].faults.crlf);
    EXPECT_TRUE((*specs)[1].faults.crlf);
    EXPECT_EQ((*specs)[1].faults.reply_delay, 40ms);
    const auto& kessa = (*specs)[2];
    EXPECT_TRUE(kessa.old_firmware);
    EXPECT_EQ(kessa.faults.split_bytes, 5u);
    EXPECT_EQ(kessa.faults.drop_replies, "Q");
    EXPECT_EQ(kessa.faults.error_on_line, 3);
    EXPECT_EQ(kessa.faults.error_text, "ERR flash");
    EXPECT_TRUE(kessa.faults.flood_on_identity);
    EXPECT_TRUE(kessa.faults.flash_fails);
    EXPECT_EQ((*specs)[3].uid, "00112233445566778899aabb");
    // Settings belong to the unit they follow; the first one, given none, keeps its defaults.
    EXPECT_EQ((*specs)[0].version, "");
    EXPECT_FALSE((*specs)[0].updater_lost);
    EXPECT_EQ((*specs)[4].version, "0.5");
    EXPECT_TRUE((*specs)[4].updater_lost);
    // Empty text means no units, whereas a trailing comma, as in the table below, announces a unit
    // with an empty model and is refused.
    EXPECT_EQ(parse_unit_specs("").value().size(), 0u);

    // Text to refuse and the exact message, which quotes the whole setting with its value. The
    // table fixes these rules: model names are case-sensitive, err counts from 1, delay cannot be
    // negative, drop needs a token, nohid takes no value, and a version is groups of digits with
    // single dots between them.
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {
        {"shifter-omega", "unknown simulated model \"shifter-omega\""},
        {"shifter-dorva,", "unknown simulated model \"\""},
        {"Shifter-Dorva", "unknown simulated model \"Shifter-Dorva\""},
        {"shifter-dorva:fast", "bad simulated unit setting \"fast\""},
        {"shifter-dorva:delay=-1", "bad simulated unit setting \"delay=-1\""},
        {"shifter-dorva:err=0", "bad simulated unit setting \"err=0\""},
        {"shifter-dorva:uid=XYZ", "bad simulated unit setting \"uid=XYZ\""},
        {"shifter-dorva:drop=", "bad simulated unit setting \"drop=\""},
        {"shifter-dorva:version=", "bad simulated unit setting \"version=\""},
        {"shifter-dorva:version=0.", "bad simulated unit setting \"version=0.\""},
        {"shifter-dorva:version=.5", "bad simulated unit setting \"version=.5\""},
        {"shifter-dorva:version=0..5", "bad simulated unit setting \"version=0..5\""},
        {"shifter-dorva:version=0.5b", "bad simulated unit setting \"version=0.5b\""},
        {"shifter-dorva:nohid=1", "bad simulated unit setting \"nohid=1\""},
    };
    for (const auto& b : bad) EXPECT_EQ(parse_unit_specs(b.text).error(), b.message) << b.text;
}

}  // namespace
}  // namespace quorvel::sim
