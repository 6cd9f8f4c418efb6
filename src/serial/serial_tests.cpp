/*
 * Runs the serial commands against ports that answer from a script, so time-outs, failures and odd
 * chunk sizes can be produced without hardware. A test prepares a port, connects it through
 * connect_serial, queues what its reads shall answer, then checks the command's result and the
 * port's log. The connection owns the port from then on, while the test keeps a raw handle for
 * scripting and a shared log. The handle is valid only until the port is closed; the log outlives
 * it. Ports are handed out in the order they were prepared, whatever name is opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>
#include <variant>

#include "command/command.hpp"
#include "serial/serial.hpp"

namespace quorvel::serial {
namespace {

// What a scripted port has done, shared with the test after the port is gone.
struct PortLog {
    bool dtr = false;
    // Set by the port's destructor, which is how a test sees that a connection was really given
    // up.
    bool closed = false;
    // Collects the bytes of every successful write, line feeds included, and is not cleared
    // between commands.
    std::string written;
    int flushes = 0;
};

// A port that answers reads from a script: byte chunks, zero-byte reads and errors. An empty
// script reads as the port's silence (a time-out).
class ScriptedPort : public Port {
  public:
    // A read that succeeds but brings no bytes, as opposed to a time-out, which is an error value.
    struct Zero {};
    using Step = std::variant<std::string, Zero, ReadError>;

    explicit ScriptedPort(std::shared_ptr<PortLog> log) : log_(std::move(log)) {}
    ~ScriptedPort() override { log_->closed = true; }

    // Each read takes one step from the front. A test may add steps between commands.
    std::deque<Step> script;
    // While one of these is set, every call of its kind fails with that text; a test resets it to
    // let the port recover.
    std::optional<std::string> dtr_error, write_error, flush_error;
    // Counts every call, also those that time out or fail, so tests can tell where the reading
    // loop stopped.
    int reads = 0;
    // When set, a read past the script waits a moment and answers these bytes: a unit that never pauses.
    std::optional<std::string> trickle;

    Result<void> assert_dtr() override {
        // Returns before the log is touched, so dtr is true only after a successful step.
        if (dtr_error) return command::fail(*dtr_error);
        log_->dtr = true;
        return {};
    }
    std::expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override {
        ++reads;
        // The script goes first; the trickle starts once it is used up.
        if (script.empty() && trickle) {
            // At 2 ms or more per read, the 250 ms limit of one call leaves room for about 125
            // reads.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::copy(trickle->begin(), trickle->end(), buffer.begin());
            return trickle->size();
        }
        if (script.empty()) return std::unexpected(ReadError{true, "timed out"});
        // Moved out before the pop, because popping destroys the element that front() refers to.
        Step step = std::move(script.front());
        script.pop_front();
        if (auto* error = std::get_if<ReadError>(&step)) return std::unexpected(*error);
        if (std::holds_alternative<Zero>(step)) return 0;
        auto& bytes = std::get<std::string>(step);
        // A scripted chunk must fit in one read, which is at most kReadChunkBytes (1024) long;
        // longer input has to be split into several steps.
        EXPECT_LE(bytes.size(), buffer.size());
        std::copy(bytes.begin(), bytes.end(), buffer.begin());
        return bytes.size();
    }
    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        // A failing write records nothing, while a failing flush comes after its bytes are already
        // in the log.
        if (write_error) return command::fail(*write_error);
        log_->written.append(bytes.begin(), bytes.end());
        return {};
    }
    Result<void> flush() override {
        if (flush_error) return command::fail(*flush_error);
        ++log_->flushes;
        return {};
    }

  private:
    std::shared_ptr<PortLog> log_;
};

// Ports that hand out the next prepared ScriptedPort for any name.
class ScriptedPorts : public Ports {
  public:
    // Returned as a copy by each enumeration, so one setting serves repeated listings. It can also
    // hold an error.
    Result<std::vector<PortRecord>> records = std::vector<PortRecord>{};
    std::optional<std::string> open_error;
    // Every open that does not fail through open_error takes one port from here, so a test must
    // prepare one beforehand.
    std::deque<std::unique_ptr<ScriptedPort>> next;
    std::vector<std::string> opened;

    // Prepares the port the next open hands out and returns its log and a handle to script it.
    std::pair<std::shared_ptr<PortLog>, ScriptedPort*> prepare() {
        auto log = std::make_shared<PortLog>();
        next.push_back(std::make_unique<ScriptedPort>(log));
        // Moving the unique_ptr into the connection does not move the port itself, so this pointer
        // stays good until the port is destroyed.
        return {log, next.back().get()};
    }

    Result<std::vector<PortRecord>> enumerate() override { return records; }
    Result<std::unique_ptr<Port>> open(const std::string& name) override {
        // Noted before the error check: failed attempts count as opened too.
        opened.push_back(name);
        if (open_error) return command::fail(*open_error);
        auto port = std::move(next.front());
        next.pop_front();
        return std::unique_ptr<Port>(std::move(port));
    }
};

// Turns a result into text, so that a failed comparison prints the actual error message.
std::string error_of(const Result<void>& result) {
    return result ? "ok" : result.error();
}

// Compares the dumped text, which pins the key order and the nulls as well as the values. Ids
// appear in decimal: 0x0483 is 1155 and 0x5740 is 22336.
TEST(SerialDeviceMapping, RecordsBecomePageObjects) {
    struct Case {
        const char* label;
        PortRecord record;
        std::string json;
    } cases[] = {
        {"usb with every text",
         {"/dev/ttyACM0", PortType::usb,
          UsbInfo{0x0483, 0x5740, "3c9e41d07a52b86f0e1d4a97", "Quorvel", "Quorvel Dorva"}},
         R"({"portName":"/dev/ttyACM0","portType":"usb","vid":1155,"pid":22336,)"
         R"("serialNumber":"3c9e41d07a52b86f0e1d4a97","manufacturer":"Quorvel","product":"Quorvel Dorva"})"},
        {"usb without texts, largest ids",
         {"/dev/ttyUSB0", PortType::usb, UsbInfo{0xFFFF, 0, std::nullopt, std::nullopt, std::nullopt}},
         R"({"portName":"/dev/ttyUSB0","portType":"usb","vid":65535,"pid":0,)"
         R"("serialNumber":null,"manufacturer":null,"product":null})"},
        {"usb with empty texts kept as empty",
         {"COM4", PortType::usb, UsbInfo{1, 2, "", "", ""}},
         R"({"portName":"COM4","portType":"usb","vid":1,"pid":2,"serialNumber":"","manufacturer":"","product":""})"},
        {"pci",
         {"/dev/ttyS4", PortType::pci, std::nullopt},
         R"({"portName":"/dev/ttyS4","portType":"pci","vid":null,"pid":null,)"
         R"("serialNumber":null,"manufacturer":null,"product":null})"},
        {"bluetooth drops any usb details",
         {"/dev/rfcomm0", PortType::bluetooth, UsbInfo{1, 2, "s", "m", "p"}},
         R"({"portName":"/dev/rfcomm0","portType":"bluetooth","vid":null,"pid":null,)"
         R"("serialNumber":null,"manufacturer":null,"product":null})"},
        {"unknown",
         {"/dev/ttyS0", PortType::unknown, std::nullopt},
         R"({"portName":"/dev/ttyS0","portType":"unknown","vid":null,"pid":null,)"
         R"("serialNumber":null,"manufacturer":null,"product":null})"},
    };
    for (const auto& c : cases) {
        // The conversion goes through to_json, so mapping and serialization are tested together.
        Json json = serial_device_from_port(c.record);
        EXPECT_EQ(json.dump(), c.json) << c.label;
    }
}

TEST(ListSerialDevices, OneRecordPerPortInPlatformOrder) {
    ScriptedPorts ports;
    // No ports must give an empty array, not null.
    EXPECT_EQ(Json(list_serial_devices(ports).value()), Json::array());

    // Unsorted names with a duplicate: sorting or merging anywhere on the way would change b, a,
    // b.
    ports.records = std::vector<PortRecord>{
        {"b", PortType::unknown, {}}, {"a", PortType::pci, {}}, {"b", PortType::unknown, {}}};
    auto devices = list_serial_devices(ports);
    ASSERT_TRUE(devices);
    std::vector<std::string> names;
    for (const auto& d : *devices) names.push_back(d.port_name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "b"}));

    // A device's texts may be any bytes: they are decoded as the line framing decodes lines, and
    // the other ports are still listed.
    ports.records = std::vector<PortRecord>{
        {"/dev/ttyACM0", PortType::usb, UsbInfo{1, 2, "A\xff", std::string("Quor\xc3", 5), "ok\xe2\x82"}},
        {"/dev/ttyACM1", PortType::usb, UsbInfo{1, 2, "B", "Quorvel", "Quorvel Dorva"}}};
    auto answer = command::to_answer(list_serial_devices(ports));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->dump(-1, ' ', true),
              R"([{"portName":"/dev/ttyACM0","portType":"usb","vid":1,"pid":2,)"
              R"("serialNumber":"A\ufffd","manufacturer":"Quor\ufffd","product":"ok\ufffd"},)"
              R"({"portName":"/dev/ttyACM1","portType":"usb","vid":1,"pid":2,)"
              R"("serialNumber":"B","manufacturer":"Quorvel","product":"Quorvel Dorva"}])");

    ports.records = command::fail("udev is not available");
    EXPECT_EQ(list_serial_devices(ports).error(), "Could not scan serial ports: udev is not available");
}

// Each test gets its own ports and state, so no connection or pending byte carries over from
// another test.
class SerialCommands : public ::testing::Test {
  protected:
    ScriptedPorts ports;
    SerialState state;

    // Connects name to a fresh scripted port.
    std::pair<std::shared_ptr<PortLog>, ScriptedPort*> connect(const std::string& name) {
        // Must come before connect_serial, which takes the prepared port. The handle returned is
        // the port now registered under the name.
        auto prepared = ports.prepare();
        EXPECT_EQ(error_of(connect_serial(ports, state, name)), "ok");
        return prepared;
    }

    Result<std::vector<std::string>> read(const std::string& name) { return read_serial_lines(state, name); }
};

TEST_F(SerialCommands, ConnectAssertsDtrAndRegistersByExactName) {
    auto [log, port] = connect("COM4");
    EXPECT_TRUE(log->dtr);
    EXPECT_FALSE(log->closed);
    EXPECT_EQ(error_of(send_serial_command(state, "COM4", "V")), "ok");
    EXPECT_EQ(log->written, "V\n");
    EXPECT_EQ(log->flushes, 1);
    // Names are compared byte by byte, so a different case is a different port, even for names in
    // the Windows style.
    EXPECT_EQ(error_of(send_serial_command(state, "com4", "V")), "com4 is not connected");
    EXPECT_EQ(read("com4").error(), "com4 is not connected");
}

TEST_F(SerialCommands, ConnectFailures) {
    auto [old_log, old_port] = connect("COM4");
    old_port->script.push_back(std::string("partial"));
    // Leaves "partial" pending in the old connection; the last block depends on it.
    ASSERT_TRUE(read("COM4"));

    {
        SCOPED_TRACE("open fails: the held connection is untouched");
        ports.open_error = "Access is denied.";
        EXPECT_EQ(error_of(connect_serial(ports, state, "COM4")), "Could not open COM4: Access is denied.");
        ports.open_error.reset();
        EXPECT_FALSE(old_log->closed);
    }
    {
        SCOPED_TRACE("a NUL in the name: nothing is opened, the held connection is untouched");
        // The explicit length of 6 keeps the NUL and the x behind it; built from the literal
        // alone, the name would end at COM4.
        const std::string name("COM4\0x", 6);
        // Compared as a difference, since the successful and the refused open above are both in
        // the list already.
        const auto opened = ports.opened.size();
        EXPECT_EQ(error_of(connect_serial(ports, state, name)),
                  "Could not open " + name + ": the port name holds a NUL byte");
        EXPECT_EQ(ports.opened.size(), opened);
        EXPECT_EQ(read(name).error(), name + " is not connected");
        EXPECT_FALSE(old_log->closed);
    }
    {
        SCOPED_TRACE("DTR fails: the new port is closed and nothing is registered");
        auto [log, port] = ports.prepare();
        port->dtr_error = "Inappropriate ioctl for device";
        EXPECT_EQ(error_of(connect_serial(ports, state, "COM9")),
                  "Could not assert DTR on COM9: Inappropriate ioctl for device");
        // The port behind the handle no longer exists here, so only the log may be used.
        EXPECT_TRUE(log->closed);
        EXPECT_EQ(error_of(send_serial_command(state, "COM9", "V")), "COM9 is not connected");
    }
    {
        SCOPED_TRACE("reconnect replaces the entry: old port closed, its unread bytes gone");
        auto [log, port] = connect("COM4");
        EXPECT_TRUE(old_log->closed);
        // A lone line feed would complete a leftover "partial" and return it as a line. The empty
        // answer proves the new connection started without it.
        port->script.push_back(std::string("\n"));
        EXPECT_EQ(read("COM4").value(), std::vector<std::string>{});
        EXPECT_FALSE(log->closed);
    }
}

TEST_F(SerialCommands, DisconnectClosesAndUnknownNamesAnswerNull) {
    EXPECT_EQ(error_of(disconnect_serial(state, "never")), "ok");
    auto [log, port] = connect("COM4");
    // Succeeds because an unknown name is no error, yet the port registered as COM4 must stay
    // open.
    EXPECT_EQ(error_of(disconnect_serial(state, "Com4")), "ok");
    EXPECT_FALSE(log->closed);
    EXPECT_EQ(error_of(disconnect_serial(state, "COM4")), "ok");
    EXPECT_TRUE(log->closed);
    EXPECT_EQ(read("COM4").error(), "COM4 is not connected");
}

TEST_F(SerialCommands, DisconnectAllClosesEveryPortAndTheNamesConnectAgain) {
    EXPECT_EQ(error_of(disconnect_all_serial(state)), "ok");  // nothing registered
    auto [shifter_log, shifter] = connect("COM4");
    auto [handbrake_log, handbrake] = connect("COM7");
    shifter->script.push_back(std::string("V Quorvel"));  // an incomplete line, pending
    ASSERT_TRUE(read("COM4"));
    EXPECT_EQ(error_of(disconnect_all_serial(state)), "ok");
    EXPECT_TRUE(shifter_log->closed);
    EXPECT_TRUE(handbrake_log->closed);
    for (const char* name : {"COM4", "COM7"})
        EXPECT_EQ(read(name).error(), std::string(name) + " is not connected");
    // A new connection starts clean: the old pending bytes went with the old port.
    auto [log, port] = connect("COM4");
    EXPECT_FALSE(log->closed);
    // Had the old bytes survived, this would complete "V Quorvel 0.6". Only the new text comes
    // back, without its leading space.
    port->script.push_back(std::string(" 0.6\n"));
    EXPECT_EQ(read("COM4").value(), std::vector<std::string>{"0.6"});
}

TEST_F(SerialCommands, SendChecksTheCommandBeforeTheName) {
    // No port of this name exists, so getting the command message shows which check runs first.
    // The tab makes the command invalid.
    EXPECT_EQ(error_of(send_serial_command(state, "nowhere", "V\t")),
              "A serial command must be one nonempty ASCII line of at most 256 bytes");
    EXPECT_EQ(error_of(send_serial_command(state, "nowhere", "")),
              "A serial command must be one nonempty ASCII line of at most 256 bytes");
    EXPECT_EQ(error_of(send_serial_command(state, "nowhere", "V")), "nowhere is not connected");

    auto [log, port] = connect("p");
    // Exactly the permitted 256 bytes. The line feed added for sending is the 257th and does not
    // count against the limit.
    const std::string longest(256, '#');
    EXPECT_EQ(error_of(send_serial_command(state, "p", longest)), "ok");
    EXPECT_EQ(log->written, longest + "\n");

    port->write_error = "Operation timed out";
    EXPECT_EQ(error_of(send_serial_command(state, "p", "W")), "Could not send command: Operation timed out");
    port->write_error.reset();
    // The write succeeds this time and only the flush fails, so this W does reach the log.
    port->flush_error = "Input/output error";
    EXPECT_EQ(error_of(send_serial_command(state, "p", "W")), "Could not send command: Input/output error");
    port->flush_error.reset();
    // Still registered after failures.
    EXPECT_EQ(error_of(send_serial_command(state, "p", "M 1")), "ok");
    // One W, not two: the first attempt failed in the write, the second only in the flush.
    EXPECT_EQ(log->written, longest + "\nW\nM 1\n");  // the failed write sent nothing
}

TEST_F(SerialCommands, ReadEndsOnSilenceOrAZeroRead) {
    auto [log, port] = connect("p");
    // The first call takes three steps: two chunks that join into one full line plus "L 1", then
    // the zero read that ends it. The line feed is left for the second call, which completes "L
    // 1".
    port->script = {std::string("V Quorvel"), std::string(" 0.6\r\nL 1"), ScriptedPort::Zero{},
                    std::string("\n")};
    EXPECT_EQ(read("p").value(), std::vector<std::string>{"V Quorvel 0.6"});
    // The fourth step was not touched, so the zero read itself ended the call.
    EXPECT_EQ(port->reads, 3);
    EXPECT_EQ(read("p").value(), std::vector<std::string>{"L 1"});
    EXPECT_EQ(read("p").value(), std::vector<std::string>{});
}

TEST_F(SerialCommands, ReadErrorKeepsBytesAndReturnsNoLines) {
    auto [log, port] = connect("p");
    // The error arrives when one full line and the start of another are already pending.
    port->script = {std::string("OK\nQ 1 "), ReadError{false, "Input/output error"}, std::string("1 0\n")};
    EXPECT_EQ(read("p").error(), "Could not read device response: Input/output error");
    // The OK withheld by the failed call comes first, and the split line is joined across the
    // error: "Q 1 " and "1 0" give "Q 1 1 0".
    EXPECT_EQ(read("p").value(), (std::vector<std::string>{"OK", "Q 1 1 0"}));
    EXPECT_FALSE(log->closed);
}

TEST_F(SerialCommands, ReadBoundWithAndWithoutLineFeed) {
    auto [log, port] = connect("p");
    // 16 chunks of 1024 bytes are exactly the 16,384 byte bound, reached without a line feed.
    for (int i = 0; i < 16; ++i) port->script.push_back(std::string(1024, 'x'));
    port->script.push_back(std::string("OK\n"));
    EXPECT_EQ(read("p").error(), "Device response exceeded the serial line limit");
    // The 16th chunk triggers the error at once, so the OK behind it is still unread.
    EXPECT_EQ(port->reads, 16);
    EXPECT_EQ(read("p").value(), std::vector<std::string>{"OK"});  // starts from new bytes

    port->script.push_back(std::string("first\n"));
    // With the 6 bytes of "first\n", 15 of these chunks make 15,366 bytes, still below the bound;
    // the 16th makes 16,390. That is 17 reads, and one chunk and the line feed remain in the
    // script.
    for (int i = 0; i < 17; ++i) port->script.push_back(std::string(1024, 'y'));
    port->script.push_back(std::string("\n"));
    port->reads = 0;
    EXPECT_EQ(read("p").value(), std::vector<std::string>{"first"});
    EXPECT_EQ(port->reads, 17);          // stopped once 16,384 bytes held a line feed
    EXPECT_EQ(port->script.size(), 2u);  // the rest waits in the port
    // 16,384 bytes of an unfinished line stay pending; one more chunk without a line feed overflows.
    EXPECT_EQ(read("p").error(), "Device response exceeded the serial line limit");
    // Only the line feed was left. It ends an empty line, which is not returned; had the overflow
    // kept its bytes, a long line of y would appear here.
    EXPECT_EQ(read("p").value(), std::vector<std::string>{});
}

// Neither silence nor the byte bound can end these calls, so only the time limit does.
TEST_F(SerialCommands, UnitThatNeverPausesIsReadForALimitedTime) {
    auto [log, port] = connect("p");
    // Two bytes and a whole line per read, so the number of lines must equal the number of reads.
    // Reaching 16,384 bytes would take 8192 reads.
    port->trickle = "7\n";
    // The second call shows that running out of time leaves the connection usable.
    for (int call = 0; call < 2; ++call) {
        port->reads = 0;
        auto lines = read("p");
        ASSERT_TRUE(lines) << lines.error();
        // Time ended the call, long before 16,384 bytes had come.
        EXPECT_LT(port->reads, 2000) << "call " << call;
        EXPECT_EQ(lines->size(), static_cast<std::size_t>(port->reads)) << "every line read is answered";
    }
    // The port is silent again, and the empty answer shows that the timed calls left nothing
    // pending.
    port->trickle.reset();
    EXPECT_EQ(read("p").value(), std::vector<std::string>{});
}

TEST_F(SerialCommands, UnusableStateIsReportedForTheRestOfTheRun) {
    auto [log, port] = connect("p");
    // An exception that leaves the callback still reaches the caller, and from then on the state
    // refuses every use.
    EXPECT_THROW(state.with([](Connections&) -> int { throw std::runtime_error("internal fault"); }),
                 std::runtime_error);
    const std::string unusable = "Serial connection state is unavailable";
    // The second round shows that answering with the error does not make the state usable again.
    for (int round = 0; round < 2; ++round) {
        // Needed in each round: connect_serial opens the port before it asks for the state, so it
        // takes a prepared port even though it must fail.
        auto [fresh_log, fresh] = ports.prepare();
        EXPECT_EQ(error_of(connect_serial(ports, state, "q")), unusable);
        EXPECT_TRUE(fresh_log->closed);  // the newly opened port is not kept
        EXPECT_EQ(error_of(disconnect_serial(state, "p")), unusable);
        EXPECT_EQ(error_of(disconnect_all_serial(state)), unusable);
        EXPECT_EQ(error_of(send_serial_command(state, "p", "V")), unusable);
        EXPECT_EQ(read("p").error(), unusable);
    }
    // The command check still comes first.
    EXPECT_EQ(error_of(send_serial_command(state, "p", "")),
              "A serial command must be one nonempty ASCII line of at most 256 bytes");
    ports.records = std::vector<PortRecord>{};
    EXPECT_TRUE(list_serial_devices(ports));  // takes no lock
}

}  // namespace
}  // namespace quorvel::serial
