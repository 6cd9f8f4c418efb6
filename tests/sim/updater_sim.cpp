/*
 * Plays a unit's USB updater in memory so that the flashing code can run against it without
 * hardware. A unit put on the waiting list becomes visible to scans, opening it resets the
 * session, and writes feed a small state machine that gathers payloads into blocks and queues
 * acknowledgements for later reads. Backend, contexts and devices share one State behind one mutex
 * and keep it alive together. Time comes from the Timing passed in, so a virtual clock turns
 * sleeps into plain additions. Faults should be set before a unit enters, because its appear delay
 * is read at that moment.
 */
#include "sim/updater_sim.hpp"

#include <algorithm>
#include <deque>
#include <string_view>

namespace quorvel::sim {

using command::fail;
using firmware::Clock;
using firmware::Result;

// ---- Virtual time -------------------------------------------------------------------------------

Clock::time_point VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void VirtualClock::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

std::chrono::milliseconds VirtualClock::elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now() - Clock::time_point{});
}

// Both functions capture this, so the clock must outlive every copy of the returned Timing,
// including the one a SimUpdater keeps.
firmware::Timing VirtualClock::timing() {
    return firmware::Timing{
        .now = [this] { return now(); },
        .sleep = [this](std::chrono::milliseconds pause) { advance(pause); },
    };
}

// ---- The updater --------------------------------------------------------------------------------

namespace {

constexpr std::string_view kTag = "BTLDCMD";
constexpr std::uint8_t kStart = 0x00;
constexpr std::uint8_t kFinish = 0x01;
constexpr std::uint8_t kAcknowledge = 0x02;
constexpr const char* kIoError = "Input/output error";
constexpr const char* kPhantomPath = "/dev/hidraw-sim-second-unit";
constexpr std::chrono::milliseconds kBabblePause{5};

using Bytes = std::vector<std::uint8_t>;

// Size must be at least the 7 bytes of the tag, or the copy would run past the end. At exactly 7
// the kind is left out.
Bytes message(std::uint8_t kind, std::size_t size) {
    Bytes bytes(size, 0);
    std::copy(kTag.begin(), kTag.end(), bytes.begin());
    if (size > kTag.size()) bytes[kTag.size()] = kind;
    return bytes;
}

// START and FINISH are the tag, the kind and zeros, filling the whole payload.
bool is_command(std::span<const std::uint8_t> payload, std::uint8_t kind) {
    // The whole payload is compared, so data that merely begins with the tag and the kind is not
    // mistaken for a command.
    return std::ranges::equal(payload, message(kind, payload.size()));
}

std::string unit_path(std::size_t unit) {
    return "/dev/hidraw-sim-unit" + std::to_string(unit);
}

}  // namespace

struct SimUpdater::State {
    State(firmware::Timing t, std::chrono::milliseconds per_report)
        : timing(std::move(t)), report_time(per_report) {}

    struct Waiting {
        std::size_t unit;
        Clock::time_point visible_from;
    };

    // The caller must hold the mutex. The bound is inclusive: with a delay of 0 a unit is visible
    // in the instant it enters.
    bool visible(const Waiting& waiting) const {
        return !faults.never_appears && timing.now() >= waiting.visible_from;
    }

    // Not recursive: pace() locks it itself and must be called without it. The timing functions
    // are called with it held, so they must not call back into the updater.
    std::mutex mutex;
    firmware::Timing timing;
    std::chrono::milliseconds report_time;
    // Survives open(), so the frame grid runs on from one session to the next.
    std::optional<Clock::time_point> last_frame;  // of the last report on the bus
    UpdaterFaults faults;
    std::vector<Waiting> waiting;  // units sitting in their updater
    std::function<void(std::size_t, Bytes)> finish_listener;

    // The session of the device opened last.
    std::vector<ReceivedReport> reports;
    std::size_t write_attempts = 0;
    bool started = false;
    Clock::time_point started_at{};
    Bytes block;
    // Holds completed blocks only; a partly received one stays in block.
    Bytes image;
    std::size_t acknowledged = 0;
    bool finished = false;
    std::deque<Bytes> input;

    std::size_t starts = 0;
    std::size_t enumerations = 0;
    std::size_t open_contexts = 0;
    std::size_t open_devices = 0;
};

class SimUpdater::Device final : public firmware::HidDevice {
  public:
    Device(std::shared_ptr<State> state, std::optional<std::size_t> unit)
        : state_(std::move(state)), unit_(unit) {}
    ~Device() override {
        std::lock_guard lock(state_->mutex);
        --state_->open_devices;
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    Result<std::size_t> write(std::span<const std::uint8_t> report) override {
        std::unique_lock lock(state_->mutex);
        State& s = *state_;
        // Counted before the fault check, so failed attempts move the count on and a run of
        // failures ends. With first_failing_write 5 and failing_writes 20, attempts 5 to 24 fail;
        // they are not recorded and use no frame.
        const std::size_t attempt = ++s.write_attempts;
        if (attempt >= s.faults.first_failing_write &&
            attempt < s.faults.first_failing_write + s.faults.failing_writes)
            return fail(kIoError);
        // The time is taken before pace() waits, so it is when the host wrote, not when the frame
        // came due.
        s.reports.push_back({Bytes(report.begin(), report.end()), s.timing.now()});
        if (s.faults.written_count) return *s.faults.written_count;  // the unit got a cut report
        // Reports of another size or report id, or after FINISH, are recorded and paced but have
        // no effect on the session.
        if (report.size() == firmware::kOutputReportSize && report[0] == 0x00 && !s.finished)
            take(report.subspan(1), lock);
        // pace() takes the same mutex, so holding it here would deadlock.
        lock.unlock();
        pace();
        return report.size();
    }

    Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) override {
        std::optional<std::size_t> pending;
        {
            std::lock_guard lock(state_->mutex);
            State& s = *state_;
            if (s.faults.read_error && s.started) return fail(*s.faults.read_error);
            // With a babble of 0 this is false at once. While it is true, queued reports stay
            // queued and the noise hides them.
            if (s.started && s.timing.now() < s.started_at + s.faults.babble) {
                s.timing.sleep(kBabblePause);
                Bytes noise = message(kAcknowledge, firmware::kReportPayload);
                noise[0] = 'X';  // nothing the procedure could take for an acknowledgement
                std::copy_n(noise.begin(), std::min(noise.size(), into.size()), into.begin());
                return std::min(noise.size(), into.size());
            }
            if (!s.input.empty()) {
                Bytes report = std::move(s.input.front());
                s.input.pop_front();
                // A buffer shorter than the report gets its beginning; the rest is dropped with
                // the queue entry.
                const std::size_t n = std::min(report.size(), into.size());
                std::copy_n(report.begin(), n, into.begin());
                pending = n;
            }
        }
        if (!pending) {
            // The whole time-out passes outside the lock, and a size of 0 tells the caller that
            // nothing came.
            state_->timing.sleep(timeout);
            return std::size_t{0};
        }
        pace();
        return *pending;
    }

  private:
    // A report waits for its frame: one a frame, on a grid that does not drift when the host is late.
    void pace() {
        std::chrono::milliseconds wait{0};
        {
            std::lock_guard lock(state_->mutex);
            State& s = *state_;
            if (s.report_time.count() == 0) return;
            const auto now = s.timing.now();
            const auto due = s.last_frame ? std::max(now, *s.last_frame + s.report_time) : now;
            // Stores the planned frame, not the time of waking. With 1 ms frames, a report due at
            // 11 that wakes at 12 leaves 11 here, so the next one is due at 12 and does not wait.
            // Storing it before the sleep also gives a concurrent caller the following frame.
            s.last_frame = due;
            wait = std::chrono::floor<std::chrono::milliseconds>(due - now);
        }
        if (wait.count() > 0) state_->timing.sleep(wait);
    }

    // One 64-byte payload as the updater's firmware handles it.
    void take(std::span<const std::uint8_t> payload, std::unique_lock<std::mutex>& lock) {
        // Called with the lock held, and returns with it held even when finish() let go of it in
        // between.
        State& s = *state_;
        if (s.block.empty() && is_command(payload, kStart)) {
            s.started = true;
            s.started_at = s.timing.now();
            s.block.clear();
            return;
        }
        if (!s.started) return;
        // Between blocks a FINISH ends the transfer; inside a block everything is data.
        if (s.block.empty() && is_command(payload, kFinish)) {
            finish(lock);
            return;
        }
        s.block.insert(s.block.end(), payload.begin(), payload.end());
        // An acknowledgement is considered only once a block is full: 16 payloads of 64 bytes make
        // 1,024.
        if (s.block.size() < firmware::kBlockSize) return;
        s.image.insert(s.image.end(), s.block.begin(), s.block.end());
        s.block.clear();
        const std::size_t blocks = s.image.size() / firmware::kBlockSize;
        // Queued ahead of the silence check, so a unit that no longer acknowledges can still send
        // noise.
        if (s.faults.noise_before_ack) {
            Bytes other = message(kAcknowledge, firmware::kReportPayload);
            other[0] = 'X';  // another tag with the ack's status,
            s.input.push_back(std::move(other));
            s.input.push_back(Bytes(kTag.begin(), kTag.end()));    // then the tag alone: 7 bytes
            s.input.push_back(message(kFinish, kTag.size() + 1));  // and a status that is no ack
        }
        // The block just completed is already counted. With a value of 3, block 4 is stored in the
        // image but gets no answer; with 0, not even block 1 does.
        if (s.faults.silent_after_block && blocks > *s.faults.silent_after_block) return;
        Bytes ack = message(kAcknowledge, firmware::kReportPayload);
        // Fills the bytes behind the kind with nonzero clutter, so a host that demands zeros there
        // fails. For block 1 the first one is 31 + 8 = 39.
        for (std::size_t i = kTag.size() + 1; i < ack.size(); ++i)
            ack[i] = static_cast<std::uint8_t>(blocks * 31 + i);  // whatever the unit left there
        s.input.push_back(std::move(ack));
        ++s.acknowledged;
    }

    void finish(std::unique_lock<std::mutex>& lock) {
        State& s = *state_;
        s.finished = true;
        // The phantom has no unit behind it, so nothing leaves the waiting list and no listener is
        // called.
        if (!unit_) return;
        // The unit leaves USB and starts the image it received.
        std::erase_if(s.waiting, [&](const State::Waiting& w) { return w.unit == *unit_; });
        auto listener = s.finish_listener;
        Bytes image = s.image;
        // The listener runs unlocked, on copies, so that it may call back into the updater, for
        // instance unit_entered(). The lock is taken again because write() unlocks it afterwards,
        // and unlocking a lock that is not held throws.
        lock.unlock();
        if (listener) listener(*unit_, std::move(image));
        lock.lock();
    }

    std::shared_ptr<State> state_;
    std::optional<std::size_t> unit_;  // none for the second unit of the two-units fault
};

class SimUpdater::Context final : public firmware::HidContext {
  public:
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ~Context() override {
        std::lock_guard lock(state_->mutex);
        --state_->open_contexts;
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Result<std::vector<firmware::HidDeviceInfo>> enumerate() override {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        ++s.enumerations;
        if (s.faults.scan_error) return fail(*s.faults.scan_error);
        // The machine's other HID devices come first: a keyboard, and a device of the same vendor.
        std::vector<firmware::HidDeviceInfo> found{{0x046D, 0xC31C, "/dev/hidraw0"},
                                                   {firmware::kUpdaterVendorId, 0x0001, "/dev/hidraw1"}};
        // The phantom is listed only beside a visible unit, so one scan shows both or neither.
        bool any = false;
        for (const auto& waiting : s.waiting) {
            if (!s.visible(waiting)) continue;
            found.push_back(
                {firmware::kUpdaterVendorId, firmware::kUpdaterProductId, unit_path(waiting.unit)});
            any = true;
        }
        if (any && s.faults.two_units)
            found.push_back({firmware::kUpdaterVendorId, firmware::kUpdaterProductId, kPhantomPath});
        return found;
    }

    Result<std::unique_ptr<firmware::HidDevice>> open(const std::string& path) override {
        std::lock_guard lock(state_->mutex);
        State& s = *state_;
        if (s.faults.open_error) return fail(*s.faults.open_error);
        // The path is matched against units visible now, so one from an earlier scan stops working
        // once its unit has restarted.
        std::optional<std::size_t> unit;
        for (const auto& waiting : s.waiting)
            if (s.visible(waiting) && unit_path(waiting.unit) == path) unit = waiting.unit;
        if (!unit && !(s.faults.two_units && path == kPhantomPath))
            return fail("Failed to open a device with path '" + path + "': No such file or directory");
        // Counted only after the checks that can fail, since just a constructed Device counts
        // itself down again.
        ++s.open_devices;
        s.reports.clear();
        s.write_attempts = 0;
        s.started = false;
        s.block.clear();
        s.image.clear();
        s.acknowledged = 0;
        s.finished = false;
        s.input.clear();
        // Queued before START, and read() hands them out whether or not START has come.
        for (std::size_t i = 0; i < s.faults.stale_reports; ++i)
            s.input.push_back(message(kAcknowledge, firmware::kReportPayload));
        return std::make_unique<Device>(state_, unit);
    }

  private:
    std::shared_ptr<State> state_;
};

SimUpdater::SimUpdater(firmware::Timing timing, std::chrono::milliseconds report_time)
    : state_(std::make_shared<State>(std::move(timing), report_time)) {}

void SimUpdater::unit_entered(std::size_t unit) {
    std::lock_guard lock(state_->mutex);
    // A unit that enters again replaces its old entry, so it is never listed twice and its delay
    // starts afresh.
    std::erase_if(state_->waiting, [&](const State::Waiting& w) { return w.unit == unit; });
    state_->waiting.push_back({unit, state_->timing.now() + state_->faults.appear_delay});
}

void SimUpdater::set_finish_listener(std::function<void(std::size_t, Bytes)> listener) {
    std::lock_guard lock(state_->mutex);
    state_->finish_listener = std::move(listener);
}

void SimUpdater::set_faults(const UpdaterFaults& faults) {
    std::lock_guard lock(state_->mutex);
    state_->faults = faults;
}

namespace {

// A copy of one member of the state, taken under its lock.
template <class S, class T>
T locked(S& state, T S::*member) {
    // Returned by value: the caller's copy stays valid while another thread goes on flashing.
    std::lock_guard lock(state.mutex);
    return state.*member;
}

}  // namespace

// Still readable after the device is closed, since only the next successful open() clears the
// session.
std::vector<ReceivedReport> SimUpdater::reports() const {
    return locked(*state_, &State::reports);
}
std::size_t SimUpdater::write_attempts() const {
    return locked(*state_, &State::write_attempts);
}
Bytes SimUpdater::image() const {
    return locked(*state_, &State::image);
}
std::size_t SimUpdater::blocks_acknowledged() const {
    return locked(*state_, &State::acknowledged);
}
bool SimUpdater::finished() const {
    return locked(*state_, &State::finished);
}
std::size_t SimUpdater::starts() const {
    return locked(*state_, &State::starts);
}
std::size_t SimUpdater::enumerations() const {
    return locked(*state_, &State::enumerations);
}
std::size_t SimUpdater::open_contexts() const {
    return locked(*state_, &State::open_contexts);
}
std::size_t SimUpdater::open_devices() const {
    return locked(*state_, &State::open_devices);
}

Result<std::unique_ptr<firmware::HidContext>> SimUpdater::start() {
    std::lock_guard lock(state_->mutex);
    // Failed starts count here but not in open_contexts, which the Context destructor counts down.
    ++state_->starts;
    if (state_->faults.start_error) return fail(*state_->faults.start_error);
    ++state_->open_contexts;
    return std::make_unique<Context>(state_);
}

// ---- What an image says about itself ------------------------------------------------------------

std::optional<std::string> announced_version(std::span<const std::uint8_t> image) {
    // The identity text starts "V <firmware name> <version> ".
    constexpr std::string_view kIdentity = "V Quorvel";
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    const auto at = text.find(kIdentity);
    if (at == std::string_view::npos) return std::nullopt;
    // Skips "V " so that the search finds the space behind the name. In "V QuorvelShifterDorva 0.7
    // proto=1" that is position 21; the version ends at 25, which leaves "0.7".
    const auto name_end = text.find(' ', at + 2);
    if (name_end == std::string_view::npos) return std::nullopt;
    // The length is given because a plain literal would stop at the NUL and leave only the space
    // as an end mark.
    const auto version_end = text.find_first_of(std::string_view(" \0", 2), name_end + 1);
    // A version without an end mark may be cut off, and two spaces in a row make an empty one;
    // both count as no version.
    if (version_end == std::string_view::npos || version_end == name_end + 1) return std::nullopt;
    return std::string(text.substr(name_end + 1, version_end - name_end - 1));
}

}  // namespace quorvel::sim
