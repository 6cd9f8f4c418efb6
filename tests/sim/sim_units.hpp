// The units' firmware as the simulator runs it: a shifter and a handbrake that answer the line
// protocol, keep a working copy and a flash copy, and report their inputs while live reports are on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sim {

// Fault knobs of one unit; they can change while it runs.
struct Faults {
    std::chrono::milliseconds reply_delay{0};  // wait before each reply line
    std::string drop_replies;                  // reply lines whose first token equals this are never sent
    int error_on_line = 0;  // the n-th received line (1-based, from when set) gets error_text
    std::string error_text = "ERR range";
    bool crlf = false;                        // end lines with CR LF
    std::size_t split_bytes = 0;              // send each line in pieces of this many bytes (0: whole)
    std::chrono::milliseconds split_gap{25};  // pause between the pieces
    bool flood_on_identity = false;           // answer "V" with more than 16 KiB and no line feed
    bool flash_fails = false;                 // "W" answers "ERR flash"
};

// What one received line makes the unit do.
struct Response {
    std::vector<std::string> lines;  // replies, without line ends
    bool enter_updater = false;      // leave the bus for the USB updater after the replies
    bool live_changed = false;       // live reports were switched on or off
};

struct Identity {
    std::string model;    // model code
    std::string uid;      // 24 hex digits
    std::string version;  // empty: "0.6", or "0.4" for old firmware
    bool old_firmware = false;
};

// ---- Shifter --------------------------------------------------------------------------------------

struct MappingEntry {
    int type = 0;
    int param = 0;
    bool operator==(const MappingEntry&) const = default;
};
using ShifterTable = std::array<std::array<MappingEntry, 12>, 4>;

struct ShifterSettings {
    std::array<int, 2> led_modes{1, 1};
    bool active_low = false;
    int startup_layer = 0;
    bool gear_lock = false;
    bool operator==(const ShifterSettings&) const = default;
};

struct ShifterMemory {
    ShifterTable table;
    ShifterSettings settings;
    bool operator==(const ShifterMemory&) const = default;
};

ShifterMemory shifter_factory_memory();

class ShifterUnit {
  public:
    explicit ShifterUnit(Identity identity, std::optional<ShifterMemory> flash = std::nullopt);

    Response handle(std::string_view line);
    std::string identity_line() const;
    std::string live_line() const;  // "L <hex>"
    bool live() const { return live_; }
    bool has_updater() const;

    // New switch inputs; a press of a toggle input switches the base layer as the firmware does.
    void set_inputs(std::uint32_t bits);
    void set_flash_fails(bool fails) { flash_fails_ = fails; }
    std::uint32_t inputs() const { return inputs_; }
    int active_layer() const;
    const ShifterMemory& working() const { return working_; }
    const ShifterMemory& flash() const { return flash_; }

  private:
    Identity identity_;
    ShifterMemory flash_;
    ShifterMemory working_;
    int base_layer_ = 0;
    int forced_layer_ = -1;
    bool live_ = false;
    bool flash_fails_ = false;
    std::uint32_t inputs_ = 0;
};

// ---- Handbrake ------------------------------------------------------------------------------------

struct HandbrakeSettings {
    int calib_min = 1800;
    int calib_max = 2170;
    bool invert = false;
    int filter = 2;
    int dead_start = 8;
    int dead_end = 3;
    bool button_enabled = true;
    int engage_at = 50;
    bool operator==(const HandbrakeSettings&) const = default;
};

struct HandbrakeMemory {
    HandbrakeSettings settings;
    std::array<int, 11> curve{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    bool operator==(const HandbrakeMemory&) const = default;
};

// The unit's output 0 to 1000 for a raw sensor value.
int handbrake_output(int raw, const HandbrakeMemory& memory);

class HandbrakeUnit {
  public:
    explicit HandbrakeUnit(Identity identity, std::optional<HandbrakeMemory> flash = std::nullopt);

    Response handle(std::string_view line);
    std::string identity_line() const;
    std::string live_line() const;  // "L <raw> <out>"
    bool live() const { return live_; }

    void set_sensor(int raw);
    void set_flash_fails(bool fails) { flash_fails_ = fails; }
    int sensor() const { return sensor_; }
    bool calibrating() const { return calibrating_; }
    const HandbrakeMemory& working() const { return working_; }
    const HandbrakeMemory& flash() const { return flash_; }

  private:
    Identity identity_;
    HandbrakeMemory flash_;
    HandbrakeMemory working_;
    bool live_ = false;
    int sensor_ = 1790;
    bool flash_fails_ = false;
    bool calibrating_ = false;
    int seen_min_ = 0;
    int seen_max_ = 0;
};

}  // namespace quorvel::sim
