// The kept port list against a simulated machine whose tty devices come and go with their events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "serial/port_list.hpp"

namespace quorvel::serial {
namespace {

using ::testing::ElementsAreArray;

}  // namespace

// GoogleTest looks for PrintTo in the namespace of the type it prints, and that lookup does not
// see into an unnamed namespace, so this function stands between the two unnamed blocks. A failed
// comparison then shows the devices as JSON.
void PrintTo(const SerialDevice& device, std::ostream* out) {
    Json json = device;
    *out << json.dump();
}

namespace {

// The name and the product are the only fields that differ between units, so a case that changes
// the product alone shows that an event replaces the whole record under an unchanged path.
PortRecord usb_port(std::string name, std::string product) {
    return {.name = std::move(name),
            .type = PortType::usb,
            .usb = UsbInfo{.vid = 0x0483,
                           .pid = 0x5740,
                           .serial_number = "3c9e",
                           .manufacturer = "Quorvel",
                           .product = std::move(product)}};
}

PortRecord pci_port(std::string name) {
    return {.name = std::move(name), .type = PortType::pci, .usb = {}};
}

// A machine's tty devices: what a scan finds, and the events its changes send while watched.
class Machine final : public TtySource {
  public:
    // Held jointly by the machine and the fixture, since the machine itself is handed over to
    // WatchedPorts.
    struct Counts {
        int scans = 0;
        // Counts the events taken from the queue, not the calls; events dropped unread are left
        // out.
        std::size_t event_reads = 0;
    };

    Machine(std::shared_ptr<Counts> counts, bool watching)
        : counts_(std::move(counts)), watching_(watching) {}

    std::vector<TtyDevice> devices;  // in the enumeration's order
    std::vector<TtyEvent> pending;
    // Works once: the next events() call fails and clears it.
    bool lose_events = false;
    // Stays in force for each scan until a test resets it, unlike lose_events.
    std::optional<std::string> scan_error;

    // A device appears where udev's enumeration puts it, by sysfs path, and says nothing yet.
    void place(const std::string& syspath, std::optional<PortRecord> port) {
        // Removing an entry with the same path first keeps the paths unique, as they are in the
        // kept list's map.
        std::erase_if(devices, [&](const TtyDevice& d) { return d.syspath == syspath; });
        devices.push_back({syspath, std::move(port)});
        std::sort(devices.begin(), devices.end(),
                  [](const TtyDevice& a, const TtyDevice& b) { return a.syspath < b.syspath; });
    }
    void plug(const std::string& syspath, std::optional<PortRecord> port) {
        place(syspath, std::move(port));
        send("add", syspath);
    }
    void unplug(const std::string& syspath) {
        std::erase_if(devices, [&](const TtyDevice& d) { return d.syspath == syspath; });
        send("remove", syspath);
    }
    void change(const std::string& syspath, std::optional<PortRecord> port) {
        // A path that is not among the devices changes nothing here, yet the event is still sent
        // and carries no port.
        for (auto& device : devices)
            if (device.syspath == syspath) device.port = port;
        send("change", syspath);
    }
    // An event as the device reads now (a removed one reads as no port).
    void send(const std::string& action, const std::string& syspath, const std::string& subsystem = "tty") {
        // The port is copied when the event is sent, not when it is read. After plug and then
        // unplug the queue holds an "add" with a port followed by a "remove" without one, so
        // applying them in order ends with the path erased.
        TtyEvent event{.action = action, .subsystem = subsystem, .device = {syspath, {}}};
        for (const auto& device : devices)
            if (device.syspath == syspath && action != "remove") event.device.port = device.port;
        if (watching_) pending.push_back(std::move(event));
    }

    Result<std::vector<TtyDevice>> scan() override {
        // Counted before the error check, so failed attempts count as scans too.
        ++counts_->scans;
        if (scan_error) return command::fail(*scan_error);
        return devices;
    }
    bool watching() const override { return watching_; }
    Result<std::vector<TtyEvent>> events(std::size_t most) override {
        if (lose_events) {
            lose_events = false;
            pending.clear();
            return command::fail("No buffer space available");
        }
        // With most = 8 and 9 events pending, 8 are read and counted, `more` is true, and the call
        // fails, so even the 8 that were read never reach the list. With exactly 8 pending, `more`
        // is false and all of them are returned. `more` has to be taken before the resize, which
        // cuts the queue to what was read.
        const std::size_t read = std::min(most, pending.size());
        counts_->event_reads += read;
        const bool more = pending.size() > read;
        pending.resize(read);
        // The exchange empties the queue on both paths, so a failed call leaves nothing for the
        // next listing to read.
        auto events = std::exchange(pending, {});
        if (more) return command::fail("too many events waited");  // the rest is dropped unread
        return events;
    }

  private:
    std::shared_ptr<Counts> counts_;
    bool watching_;
};

// Starts with one serial port and one virtual console, so a listing of the untouched machine has
// exactly one entry.
struct Fixture {
    explicit Fixture(bool watching = true) {
        // `counts` is declared further down but has a default initializer, which runs before this
        // constructor body, so it is already set here.
        auto owned = std::make_unique<Machine>(counts, watching);
        // Taken before ownership moves into `ports`; the pointer stays valid as long as `ports`
        // keeps its source.
        machine = owned.get();
        machine->devices = {{"/sys/devices/pnp0/00:04/tty/ttyS0", pci_port("/dev/ttyS0")},
                            {"/sys/devices/virtual/tty/tty1", std::nullopt}};
        ports = std::make_unique<WatchedPorts>(std::move(owned), [](const std::string&) {
            return Result<std::unique_ptr<Port>>(command::fail("not here"));
        });
    }
    std::shared_ptr<Machine::Counts> counts = std::make_shared<Machine::Counts>();
    Machine* machine;
    std::unique_ptr<WatchedPorts> ports;

    // The expectation does not stop the test: a failed listing is reported and then read as an
    // empty list. The message is built only on failure, so error() is not asked of a good result.
    std::vector<SerialDevice> listed() {
        auto devices = list_serial_devices(*ports);
        EXPECT_TRUE(devices) << devices.error();
        return devices.value_or(std::vector<SerialDevice>{});
    }
    // The answer a fresh enumeration of the machine gives now.
    std::vector<SerialDevice> enumerated() const {
        // Reads the devices directly instead of calling scan(), so computing the expected answer
        // does not raise the scan count.
        std::vector<SerialDevice> devices;
        for (const auto& device : machine->devices)
            if (device.port) devices.push_back(serial_device_from_port(*device.port));
        return devices;
    }
};

// By path this sorts before kUsb1 ("1-2" before "1-3"), and both sort before the built-in port
// ("pci" before "pnp").
const std::string kUsb0 = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0";
const std::string kUsb1 = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM1";

// Each case gets a fresh machine. The first listing makes the initial scan, so the second one has
// to learn of the change through events or a new scan; without it, a plain first scan would
// satisfy every case.
TEST(KeptPortList, FollowsTheMachineThroughItsEvents) {
    struct Case {
        const char* label;
        std::function<void(Machine&)> happen;
    };
    const Case cases[] = {
        {"a unit is plugged in",
         [](Machine& m) { m.plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva")); }},
        {"two units, the later path first",
         [](Machine& m) {
             // Events arrive in the order kUsb1, kUsb0, but the listing must still give kUsb0
             // first, because the list is ordered by path and not by arrival.
             m.plug(kUsb1, usb_port("/dev/ttyACM1", "Quorvel Kessa"));
             m.plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
         }},
        {"the built-in port goes", [](Machine& m) { m.unplug("/sys/devices/pnp0/00:04/tty/ttyS0"); }},
        {"plugged in and out between two listings",
         [](Machine& m) {
             m.plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
             m.unplug(kUsb0);
         }},
        {"a change updates the fields",
         [](Machine& m) {
             m.plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
             m.change(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Kessa"));
         }},
        {"a change that makes a port a placeholder",
         [](Machine& m) { m.change("/sys/devices/pnp0/00:04/tty/ttyS0", std::nullopt); }},
        {"a change that makes a console a port",
         [](Machine& m) { m.change("/sys/devices/virtual/tty/tty1", pci_port("/dev/tty1")); }},
        {"a virtual console comes",
         [](Machine& m) { m.plug("/sys/devices/virtual/tty/tty9", std::nullopt); }},
        {"a removal of a device never listed", [](Machine& m) { m.unplug("/sys/devices/virtual/tty/tty1"); }},
        {"a move scans again",
         [](Machine& m) {
             // place() sends no event, so the new unit can show up only if the "move" forces a
             // scan.
             m.place(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
             m.send("move", kUsb0);
         }},
        {"lost events scan again",
         [](Machine& m) {
             m.plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
             // The "add" queued just before is thrown away with the rest, so only the scan that
             // follows can find the unit.
             m.lose_events = true;
         }},
    };
    for (const auto& c : cases) {
        Fixture f;
        EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated())) << c.label;
        c.happen(*f.machine);
        EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated())) << c.label;
    }
}

TEST(KeptPortList, ScansOnceWhileNothingHappens) {
    Fixture f;
    // The first pass scans; the other four find no events and answer from the list.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.listed().size(), 1u);
    f.machine->plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));
    EXPECT_EQ(f.listed().size(), 2u);
    EXPECT_EQ(f.counts->scans, 1);
    f.machine->lose_events = true;
    f.listed();
    EXPECT_EQ(f.counts->scans, 2);
}

TEST(KeptPortList, BurstOfEventsCostsOneScanAtMost) {
    const std::string ttyS0 = "/sys/devices/pnp0/00:04/tty/ttyS0";
    // The unit's "add" comes on top of the burst. With a limit of 8, a burst of 7 makes 8 waiting
    // events, which are all applied without a scan; a burst of 8 makes 9, which is one too many
    // and costs one scan.
    struct Case {
        const char* label;
        std::size_t burst;  // "change" events of the built-in port, then a unit's "add"
        int rescans;
    } cases[] = {
        {"as many as a listing applies", kEventsPerListing - 1, 0},
        {"one more than that", kEventsPerListing, 1},
        {"a flood", 100'000, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Uses up the initial scan, which is the 1 in the expected counts below.
        f.listed();
        for (std::size_t i = 0; i < c.burst; ++i) f.machine->send("change", ttyS0);
        f.machine->plug(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));  // last, so only a scan sees it
        EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated())) << c.label;
        EXPECT_EQ(f.counts->scans, 1 + c.rescans) << c.label;
        // Comes to 8 in all three cases: the reads stop at the limit however long the queue is.
        EXPECT_EQ(f.counts->event_reads, std::min(c.burst + 1, kEventsPerListing)) << c.label;
        // What waited is gone: the next listing reads and scans nothing.
        EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated())) << c.label;
        EXPECT_EQ(f.counts->scans, 1 + c.rescans) << c.label;
        EXPECT_EQ(f.counts->event_reads, std::min(c.burst + 1, kEventsPerListing)) << c.label;
    }
}

TEST(KeptPortList, EventsOfOtherSubsystemsChangeNothing) {
    Fixture f;
    const auto before = f.listed();
    // Each event would show if its subsystem were ignored: this one would add a port, the removal
    // would erase the built-in one, and the move would force a second scan.
    TtyEvent usb_add{.action = "add", .subsystem = "usb", .device = {kUsb0, usb_port("/dev/ttyACM0", "x")}};
    TtyEvent usb_remove{
        .action = "remove", .subsystem = "usb", .device = {"/sys/devices/pnp0/00:04/tty/ttyS0", {}}};
    TtyEvent usb_move{.action = "move", .subsystem = "usb", .device = {kUsb0, {}}};
    // Queued directly, because send() would fill in the port from the machine's devices, where
    // kUsb0 does not exist.
    f.machine->pending = {usb_add, usb_remove, usb_move};
    EXPECT_EQ(f.listed(), before);
    EXPECT_EQ(f.counts->scans, 1);
}

TEST(KeptPortList, FailedScanIsTheListingsFailureAndIsTriedAgain) {
    Fixture f;
    f.machine->scan_error = "Permission denied";
    EXPECT_EQ(list_serial_devices(*f.ports).error(), "Could not scan serial ports: Permission denied");
    f.machine->scan_error.reset();
    EXPECT_EQ(f.listed().size(), 1u);
    // Lost events and a failing scan: the list is not trusted until a scan succeeds.
    f.machine->lose_events = true;
    f.machine->scan_error = "Permission denied";
    // Reading the events fails first, then the scan that should make up for it fails as well,
    // which leaves the list marked as not scanned.
    EXPECT_FALSE(list_serial_devices(*f.ports));
    f.machine->scan_error.reset();
    // No event tells of this unit. If the failed scan had left the list marked as current, the
    // next listing would find an empty queue and answer without it.
    f.machine->place(kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva"));  // while unheard
    EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated()));
}

TEST(KeptPortList, WithoutEventsEveryListingScansAndKeepsTheScansOrder) {
    Fixture f(false);
    // An order the kept list would never make: passed through as the platform gives it.
    f.machine->devices.insert(f.machine->devices.begin(), {kUsb1, usb_port("/dev/ttyACM1", "Quorvel Kessa")});
    EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated()));
    // Appended after the built-in port although its path sorts first, so sorting anywhere on the
    // way would break the comparison.
    f.machine->devices.push_back({kUsb0, usb_port("/dev/ttyACM0", "Quorvel Dorva")});
    EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated()));
    std::erase_if(f.machine->devices, [](const TtyDevice& d) { return d.syspath == kUsb1; });
    EXPECT_THAT(f.listed(), ElementsAreArray(f.enumerated()));
    // One scan for each of the three listings; without events no answer is reused.
    EXPECT_EQ(f.counts->scans, 3);
}

}  // namespace
}  // namespace quorvel::serial
