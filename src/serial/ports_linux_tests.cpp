// The Linux backend on real pseudo-terminals. A pty has no DTR line, so tests that need a
// connected port assert DTR in a thin wrapper and run everything else through the real code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "serial/ports_linux.hpp"

namespace quorvel::serial {
namespace {

using namespace std::chrono_literals;

std::string error_of(const Result<void>& result) {
    return result ? "ok" : result.error();
}

// The far end of a pseudo-terminal, as a unit would hold it.
class Pty {
  public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(master_, 0);
        EXPECT_EQ(::grantpt(master_), 0);
        EXPECT_EQ(::unlockpt(master_), 0);
        path_ = ::ptsname(master_);
    }
    ~Pty() { close_master(); }
    const std::string& path() const { return path_; }
    int master() const { return master_; }

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }
    // Bytes the far end receives within the wait.
    std::string receive(std::chrono::milliseconds wait) {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return got;
            pollfd entry{master_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) return got;
            char buffer[512];
            ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) return got;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    std::string receive_line() {
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
            got += receive(50ms);
        return got;
    }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

  private:
    int master_ = -1;
    std::string path_;
};

class DtrStep : public Port {
  public:
    explicit DtrStep(std::unique_ptr<Port> inner) : inner_(std::move(inner)) {}
    Result<void> assert_dtr() override { return {}; }
    std::expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override {
        return inner_->read(buffer);
    }
    Result<void> write_all(std::span<const std::uint8_t> bytes) override { return inner_->write_all(bytes); }
    Result<void> flush() override { return inner_->flush(); }

  private:
    std::unique_ptr<Port> inner_;
};

// Real termios ports whose DTR step is simulated.
class PtyPorts : public Ports {
  public:
    Result<std::vector<PortRecord>> enumerate() override { return std::vector<PortRecord>{}; }
    Result<std::unique_ptr<Port>> open(const std::string& name) override {
        auto port = open_tty(name);
        if (!port) return command::fail(port.error());
        return std::unique_ptr<Port>(std::make_unique<DtrStep>(std::move(*port)));
    }
};

class PtyTransport : public ::testing::Test {
  protected:
    Pty pty;
    PtyPorts ports;
    SerialState state;

    void SetUp() override { ASSERT_EQ(error_of(connect_serial(ports, state, pty.path())), "ok"); }

    // Reads until `count` lines have come or a generous deadline passes.
    std::vector<std::string> read_lines(std::size_t count) {
        std::vector<std::string> lines;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
            auto more = read_serial_lines(state, pty.path());
            if (!more) {
                ADD_FAILURE() << more.error();
                break;
            }
            lines.insert(lines.end(), more->begin(), more->end());
        }
        return lines;
    }
};

TEST_F(PtyTransport, FarEndBytesComeBackAsLines) {
    EXPECT_EQ(read_serial_lines(state, pty.path()).value(), std::vector<std::string>{});  // silence
    pty.write("V Quorvel 0.6\r\nL 3F");
    EXPECT_EQ(read_lines(1), std::vector<std::string>{"V Quorvel 0.6"});
    pty.write("F\n  \r\nOK\n");
    EXPECT_EQ(read_lines(2), (std::vector<std::string>{"L 3FF", "OK"}));
}

TEST_F(PtyTransport, SentCommandArrivesWithOneLineFeed) {
    ASSERT_EQ(error_of(send_serial_command(state, pty.path(), "S 0 11 1 32")), "ok");
    EXPECT_EQ(pty.receive_line(), "S 0 11 1 32\n");
    EXPECT_EQ(pty.receive(50ms), "");  // no carriage return or second line feed
}

TEST_F(PtyTransport, PortSettings) {
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.master(), &tio), 0);  // a pty master reads its slave's settings
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(::cfgetispeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(PtyTransport, HeldPortCannotBeOpenedAgain) {
    auto link =
        std::filesystem::temp_directory_path() / ("quorvel-serial-link-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(pty.path(), link);
    for (const std::string& name : {pty.path(), link.string()}) {
        EXPECT_EQ(error_of(connect_serial(ports, state, name)),
                  "Could not open " + name + ": the port is already in use");
    }
    std::filesystem::remove(link);
    // The held connection keeps working.
    ASSERT_EQ(error_of(send_serial_command(state, pty.path(), "V")), "ok");
    EXPECT_EQ(pty.receive_line(), "V\n");
    // Once disconnected, the port opens again.
    ASSERT_EQ(error_of(disconnect_serial(state, pty.path())), "ok");
    EXPECT_EQ(error_of(connect_serial(ports, state, pty.path())), "ok");
}

TEST_F(PtyTransport, StreamWithoutLineFeedHitsTheBound) {
    std::thread writer([&] { pty.write(std::string(16384, 'x')); });
    std::string error;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (error.empty() && std::chrono::steady_clock::now() < deadline) {
        auto lines = read_serial_lines(state, pty.path());
        if (!lines)
            error = lines.error();
        else
            EXPECT_EQ(lines->size(), 0u);
    }
    writer.join();
    EXPECT_EQ(error, "Device response exceeded the serial line limit");
    pty.write("OK\n");
    EXPECT_EQ(read_lines(1), std::vector<std::string>{"OK"});
}

TEST_F(PtyTransport, UnitThatNeverPausesDoesNotHoldOneReadAndLosesNothing) {
    // Two bytes every 5 ms: never the 15 ms of silence that ends a read, and 16,384 bytes take 41 s.
    std::atomic<bool> stop = false;
    std::size_t lines_sent = 0;
    std::thread writer([&] {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        std::string line;
        for (std::size_t at = 0;; at += 2) {
            if (at >= line.size()) {
                if (stop || std::chrono::steady_clock::now() > give_up) break;
                line = std::to_string(lines_sent++) + "\n";
                at = 0;
            }
            pty.write(line.substr(at, 2));
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<std::string> lines;
    for (int call = 0; call < 3; ++call) {
        const auto started = std::chrono::steady_clock::now();
        auto more = read_serial_lines(state, pty.path());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s)
            << "call " << call << " held the serial thread";
        if (!more) {
            ADD_FAILURE() << more.error();
            break;
        }
        lines.insert(lines.end(), more->begin(), more->end());
    }
    stop = true;
    writer.join();
    // What came after a call's time was up arrives with the next calls, in order.
    auto rest = read_lines(lines_sent - lines.size());
    lines.insert(lines.end(), rest.begin(), rest.end());
    ASSERT_EQ(lines.size(), lines_sent);
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], std::to_string(i));
}

TEST_F(PtyTransport, VanishedFarEndFailsReadsButStaysRegistered) {
    pty.close_master();
    for (int i = 0; i < 2; ++i) {
        auto lines = read_serial_lines(state, pty.path());
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error(), "Could not read device response: the device has been disconnected");
    }
    EXPECT_EQ(error_of(send_serial_command(state, pty.path(), "V")).rfind("Could not send command: ", 0), 0u);
    EXPECT_EQ(error_of(disconnect_serial(state, pty.path())), "ok");
}

// The output queue as a tty reports it, one answer per look; the last answer repeats.
TEST(LinuxPorts, FlushWaitsForTheQueueToEmptyButNotForever) {
    struct Case {
        const char* label;
        std::vector<Result<int>> answers;
        std::string result;
        std::size_t looks;  // 0: more than one, however many fit in the limit
    } cases[] = {
        {"nothing queued", {0}, "ok", 1},
        {"the unit takes the bytes", {257, 120, 0}, "ok", 3},
        {"the query fails", {40, command::fail("Input/output error")}, "Input/output error", 2},
        {"a unit that never takes them", {257}, "Operation timed out", 0},
    };
    for (const auto& c : cases) {
        std::size_t looks = 0;
        auto drained =
            drain_output([&]() -> Result<int> { return c.answers[std::min(looks++, c.answers.size() - 1)]; });
        EXPECT_EQ(error_of(drained), c.result) << c.label;
        if (c.looks)
            EXPECT_EQ(looks, c.looks) << c.label;
        else
            EXPECT_GT(looks, 1u) << c.label;
    }
}

TEST(LinuxPorts, PtyHasNoDtrLine) {
    Pty pty;
    auto ports = linux_ports();
    SerialState state;
    EXPECT_EQ(error_of(connect_serial(*ports, state, pty.path())),
              "Could not assert DTR on " + pty.path() + ": Inappropriate ioctl for device");
    EXPECT_EQ(error_of(send_serial_command(state, pty.path(), "V")), pty.path() + " is not connected");
    // The port was closed again: nothing holds its lock.
    EXPECT_TRUE(open_tty(pty.path()));
    EXPECT_EQ(error_of(disconnect_serial(state, "/dev/never-connected")), "ok");
}

TEST(LinuxPorts, OpenFailuresCarryThePlatformText) {
    auto ports = linux_ports();
    SerialState state;
    EXPECT_EQ(error_of(connect_serial(*ports, state, "/dev/quorvel-no-such-port")),
              "Could not open /dev/quorvel-no-such-port: No such file or directory");
    EXPECT_EQ(error_of(connect_serial(*ports, state, "/dev/null")),
              "Could not open /dev/null: Inappropriate ioctl for device");
}

TEST(LinuxPorts, EnumerationListsDevicesNotPseudoTerminals) {
    Pty pty;
    auto records = linux_ports()->enumerate();
    ASSERT_TRUE(records) << records.error();
    for (const auto& record : *records) {
        EXPECT_NE(record.name, pty.path());
        EXPECT_EQ(record.name.rfind("/dev/", 0), 0u) << record.name;
        EXPECT_EQ(record.usb.has_value(), record.type == PortType::usb) << record.name;
    }
}

// ---- The kept list on this machine ------------------------------------------------------------

std::vector<SerialDevice> listing(Ports& ports) {
    auto devices = list_serial_devices(ports);
    EXPECT_TRUE(devices) << devices.error();
    return devices.value_or(std::vector<SerialDevice>{});
}

TEST(WatchedLinuxPorts, AnswerEqualsAFreshEnumeration) {
    ASSERT_TRUE(udev_tty_source(Watch::events)->watching()) << "no kernel event monitor on this machine";
    auto watched = linux_ports();
    WatchedPorts fresh(udev_tty_source(Watch::none), open_tty);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(listing(*watched), listing(fresh)) << "listing " << i;

    // The kept list orders by sysfs path, as udev's enumeration does: here with every tty device.
    auto devices = udev_tty_source(Watch::none)->scan();
    ASSERT_TRUE(devices) << devices.error();
    EXPECT_FALSE(devices->empty());
    EXPECT_TRUE(std::is_sorted(devices->begin(), devices->end(),
                               [](const TtyDevice& a, const TtyDevice& b) { return a.syspath < b.syspath; }));
}

// A serial port whose events this user may trigger, if the machine has one.
std::optional<TtyDevice> triggerable_port(TtySource& source) {
    auto devices = source.scan();
    EXPECT_TRUE(devices) << devices.error();
    if (!devices) return std::nullopt;
    for (auto& device : *devices)
        if (device.port && ::access((device.syspath + "/uevent").c_str(), W_OK) == 0) return device;
    return std::nullopt;
}

// Writing "change" to a device's uevent file makes the kernel announce it again, unchanged.
void send_change(const std::string& syspath, int times = 1) {
    std::ofstream uevent(syspath + "/uevent");
    for (int i = 0; i < times; ++i) uevent.seekp(0) << "change" << std::flush;
}

// Announces the device and gives the first event of it that the source hears within a generous wait.
// Other programs on this machine may send bursts of their own meanwhile: the source then drops what
// waited, ours perhaps with it, and the device is announced again.
std::optional<TtyEvent> announce_and_hear(TtySource& source, const std::string& syspath) {
    send_change(syspath);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto events = source.events(kEventsPerListing);
        if (!events) {
            send_change(syspath);
            continue;
        }
        for (auto& event : *events)
            if (event.device.syspath == syspath) return std::move(event);
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

TEST(WatchedLinuxPorts, KernelEventOfAPortReachesTheList) {
    auto source = udev_tty_source(Watch::events);
    auto port = triggerable_port(*source);
    if (!port) GTEST_SKIP() << "no serial port whose event this user may trigger";

    auto heard = announce_and_hear(*source, port->syspath);
    ASSERT_TRUE(heard) << "no event for " << port->syspath;
    EXPECT_EQ(heard->action, "change");
    EXPECT_EQ(heard->subsystem, "tty");
    ASSERT_TRUE(heard->device.port);
    EXPECT_EQ(serial_device_from_port(*heard->device.port), serial_device_from_port(*port->port));
}

TEST(WatchedLinuxPorts, BurstBeyondOneListingIsDroppedUnread) {
    auto source = udev_tty_source(Watch::events);
    auto port = triggerable_port(*source);
    if (!port) GTEST_SKIP() << "no serial port whose event this user may trigger";
    constexpr int kBurst = 1000;
    send_change(port->syspath, kBurst);

    EXPECT_FALSE(source->events(kEventsPerListing)) << "more waited than a listing reads";
    auto after = source->events(kBurst);
    ASSERT_TRUE(after) << after.error();
    // Other programs on this machine may announce the port meanwhile, but none of the burst is left.
    EXPECT_LE(std::count_if(after->begin(), after->end(),
                            [&](const TtyEvent& e) { return e.device.syspath == port->syspath; }),
              kEventsPerListing);
    // The source goes on hearing what comes after.
    EXPECT_TRUE(announce_and_hear(*source, port->syspath))
        << "no event for " << port->syspath << " after the drop";
}

TEST(WatchedLinuxPorts, WithoutAMonitorEachListingEnumerates) {
    // With no descriptor left, the monitor's socket cannot be made.
    int lowest_free = ::dup(0);
    ASSERT_GE(lowest_free, 0);
    ::close(lowest_free);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none_left = saved;
    none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
    auto source = udev_tty_source(Watch::events);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_FALSE(source->watching());

    WatchedPorts unwatched(std::move(source), open_tty);
    auto watched = linux_ports();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(listing(unwatched), listing(*watched)) << "listing " << i;
}

}  // namespace
}  // namespace quorvel::serial
