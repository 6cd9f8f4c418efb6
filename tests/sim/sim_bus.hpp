// Simulated units on a simulated USB bus. Each unit that is on the bus owns a pseudo-terminal:
// the application opens its far end through the real termios code, while a bus thread answers
// the lines the unit receives. Only what a pty lacks (USB descriptors, DTR) is simulated.
//
// Updater hooks (used by the simulated HID updater): a shifter with the updater that receives
// "U" answers "OK updater", leaves the bus (its port disappears from ports(), and reads on an
// open connection fail as on an unplugged device), and the updater listener is told. Later
// return_from_updater(index, version) brings it back on a fresh port with the same unit id and
// USB serial number, running the given firmware version; its working and flash copies are kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/serial.hpp"
#include "sim/sim_units.hpp"

namespace quorvel::sim {

// One unit to put on the bus.
struct UnitSpec {
    std::string model{};        // a model code: "shifter-dorva", "handbrake-kessa", ...
    std::string uid{};          // 24 lower-case hex digits; empty: a fixed id per model and position
    bool old_firmware = false;  // version 0.4, no uid, no updater, no gear lock
    std::string version{};      // the firmware version it reports; empty: 0.6 (0.4 for old firmware)
    bool updater_lost = false;  // after "U" it leaves its serial port but never shows up on USB
    Faults faults{};
};

// A unit as the bus sees it.
struct UnitInfo {
    std::size_t index = 0;  // position in the bus's unit list; stable for the life of the bus
    std::string model;
    std::string uid;         // the unit id (also its USB serial number when it reports one)
    std::string usb_serial;  // what the USB descriptor reports
    std::string version;     // firmware version it runs
    bool has_updater = false;
    bool on_bus = false;    // false while it waits in its updater
    std::string port_name;  // empty while off the bus
};

class SimBus {
  public:
    // with_plain_port adds one silent port that enumerates as "unknown".
    explicit SimBus(std::vector<UnitSpec> units, bool with_plain_port = true);
    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // The fake USB enumeration: units on the bus, in unit order, then the plain port.
    std::vector<serial::PortRecord> ports() const;
    // Opens a listed port through the real termios code; only DTR is simulated.
    command::Result<std::unique_ptr<serial::Port>> open(const std::string& name);

    std::vector<UnitInfo> units() const;
    UnitInfo unit(std::size_t index) const;
    std::optional<std::size_t> find_by_uid(std::string_view uid) const;

    // ---- Updater hooks --------------------------------------------------------------------------
    // Called on the bus thread, after the unit has left the bus, whenever a unit enters its updater.
    void set_updater_listener(std::function<void(const UnitInfo&)> listener);
    // Sends the unit into its updater as "U" would. False for a unit without the updater or off the bus.
    bool enter_updater(std::size_t index);
    // Brings a unit back from its updater running new_version. False unless it waits in its updater.
    bool return_from_updater(std::size_t index, const std::string& new_version);

    // ---- Test controls --------------------------------------------------------------------------
    void set_faults(std::size_t index, const Faults& faults);
    void set_inputs(std::size_t index, std::uint32_t bits);  // shifter switch inputs
    void set_sensor(std::size_t index, int raw);             // handbrake raw sensor, 0 to 4095
    // Writes raw bytes to the host side as the unit would send them.
    void inject(std::size_t index, std::string bytes);
    // Every line the unit received since it was created, without its line end.
    std::vector<std::string> received(std::size_t index) const;
    // Whether the host holds DTR asserted on the unit's port.
    bool dtr(std::size_t index) const;
    // The plain port's name, empty without one.
    std::string plain_port_name() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// Parses a unit list such as "shifter-dorva,handbrake-kessa:crlf:delay=40".
// Per unit, after the model code: old, crlf, flood, flashfail, split=<bytes>, delay=<ms>,
// drop=<first token>, err=<n>[/<word>], uid=<24 hex digits>.
command::Result<std::vector<UnitSpec>> parse_unit_specs(std::string_view text);

// The bus of the simulated executable, built once from QUORVEL_SIM_UNITS.
std::shared_ptr<SimBus> shared_sim_bus();

}  // namespace quorvel::sim
