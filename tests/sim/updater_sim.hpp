// The USB HID updater of simulated shifters: a unit that was sent into its updater shows up as
// HID 1209:BEBA, takes START, acknowledges each 1,024-byte block, records the image it received,
// and after FINISH restarts into that image. Faults are knobs; time is the caller's, so that the
// procedure's seconds-long rules run in a moment under a virtual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/firmware.hpp"

namespace quorvel::sim {

class SimBus;

// Time that passes only when someone sleeps (or a read waits out its time-out).
class VirtualClock {
  public:
    firmware::Clock::time_point now() const;
    void advance(std::chrono::milliseconds by);
    // Time passed since the clock was made.
    std::chrono::milliseconds elapsed() const;
    firmware::Timing timing();

  private:
    mutable std::mutex mutex_;
    firmware::Clock::time_point now_{};
};

struct UpdaterFaults {
    bool never_appears = false;                       // a unit sent into its updater never enumerates
    bool two_units = false;                           // a second device with the updater's ids is listed
    std::chrono::milliseconds appear_delay{0};        // a unit enumerates this long after its restart
    std::optional<std::size_t> silent_after_block{};  // acknowledges this many blocks, then nothing
    std::size_t first_failing_write = 1;              // 1-based count of write attempts on the device
    std::size_t failing_writes = 0;                   // this many attempts in a row fail from there
    std::optional<std::size_t> written_count{};       // every write reports this count instead of 65
    bool noise_before_ack = false;                    // reports that are no ack after each block
    std::size_t stale_reports = 0;                    // acknowledgements queued from before START
    std::chrono::milliseconds babble{0};              // after START, a report every 5 ms for this long
    std::optional<std::string> start_error{};         // the library cannot start
    std::optional<std::string> scan_error{};          // enumeration fails
    std::optional<std::string> open_error{};          // the device cannot be opened
    std::optional<std::string> read_error{};          // reads fail once START was taken
};

// One output report as the device received it, with the time it arrived.
struct ReceivedReport {
    std::vector<std::uint8_t> bytes;
    firmware::Clock::time_point at;
};

class SimUpdater final : public firmware::HidBackend {
  public:
    // `timing` is the time read time-outs pass in. The device takes or gives one report per
    // `report_time` (1 ms: a full-speed interrupt endpoint's frame); a report waits for its frame.
    explicit SimUpdater(firmware::Timing timing, std::chrono::milliseconds report_time = {});

    // A unit restarted into its updater; it enumerates after the appear delay.
    void unit_entered(std::size_t unit);
    // Told on the flashing thread when a unit took FINISH: its index and the image it received.
    void set_finish_listener(std::function<void(std::size_t unit, std::vector<std::uint8_t> image)> listener);
    void set_faults(const UpdaterFaults& faults);

    // ---- What happened ---------------------------------------------------------------------------
    std::vector<ReceivedReport> reports() const;  // every write the device took, in order
    std::size_t write_attempts() const;           // failed ones included
    std::vector<std::uint8_t> image() const;      // data of every completed block, padding included
    std::size_t blocks_acknowledged() const;
    bool finished() const;
    std::size_t starts() const;         // times the library was started
    std::size_t enumerations() const;   // scans made
    std::size_t open_contexts() const;  // library starts not yet released
    std::size_t open_devices() const;   // devices not yet closed

    firmware::Result<std::unique_ptr<firmware::HidContext>> start() override;

  private:
    class Context;
    class Device;
    struct State;
    std::shared_ptr<State> state_;
};

// The firmware version an image announces in its identity text, if it carries one.
std::optional<std::string> announced_version(std::span<const std::uint8_t> image);

// An updater (in real time) wired to a bus: a unit that takes "U" shows up on USB, and after FINISH
// it comes back on a serial port running the version its new image announces (its old one if none).
// Reports take 1 ms each, as on USB.
std::shared_ptr<SimUpdater> attached_updater(const std::shared_ptr<SimBus>& bus);

}  // namespace quorvel::sim
