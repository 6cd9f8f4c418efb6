/*
 * Puts simulated units on pseudo-terminals, linked under ttyACM names in a temporary folder, so
 * the application's own serial code can open them. One worker thread in run() polls the near ends,
 * turns incoming bytes into lines for the firmware objects and sends their replies back through a
 * timed queue per unit. The mutex in Impl guards the units; callers take it and, where the worker
 * has to react early, write to a pipe that ends its poll. Ports opened through SimBus report DTR
 * to the bus, and a unit stays silent until it is raised. The last part builds a process-wide bus
 * from an environment variable.
 */
#include "sim/sim_bus.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "serial/ports_linux.hpp"
#include "sim/temp_folders.hpp"

namespace quorvel::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint16_t kVendorId = 0x0483;
constexpr std::uint16_t kProductId = 0x5740;
constexpr auto kLivePeriod = 200ms;
constexpr auto kRestartDelay = 100ms;
// Sent with no line end in place of a "V" reply when flood_on_identity is set, so the host
// receives a long run of bytes that never becomes a line.
constexpr std::size_t kFloodBytes = 17000;

// The last return serves "shifter-dorva": the constructor has already turned away what
// known_model() does not list, so no other name gets that far.
const char* product_of(std::string_view model) {
    if (model == "shifter-kessa") return "Quorvel Kessa";
    if (model == "shifter-zenta") return "Quorvel Zenta";
    if (model == "handbrake-dorva") return "Quorvel Handbrake";
    if (model == "handbrake-kessa") return "Quorvel Handbrake Pelka";
    return "Quorvel Dorva";
}

bool known_model(std::string_view model) {
    for (auto code :
         {"shifter-kessa", "shifter-dorva", "shifter-zenta", "handbrake-kessa", "handbrake-dorva"})
        if (model == code) return true;
    return false;
}

// Exactly 24 lowercase hex digits; "3C9E..." with capitals is refused.
bool is_uid(std::string_view text) {
    return text.size() == 24 &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Dot-separated whole numbers, as units report their firmware version: "0.5", "1.10.2".
bool is_version(std::string_view text) {
    // True after a digit, false at the start and after a dot. So ".5" and "1..2" fail at a dot
    // with no digit before it, while "1." and the empty text fail at the end, where the last
    // character has to be a digit.
    bool digit_before = false;
    for (char c : text) {
        if (c == '.' && !digit_before) return false;
        digit_before = c != '.';
        if (c != '.' && (c < '0' || c > '9')) return false;
    }
    return digit_before;
}

// 4 + 16 + 4 digits give the 24 that is_uid() asks for. The index at the end keeps two units of
// one model apart: the second unit on the bus ends in 0001. std::hash promises equal results only
// within one run of a program, so a test that needs a fixed uid has to name it in the spec.
std::string default_uid(std::string_view model, std::size_t index) {
    std::size_t code = std::hash<std::string_view>{}(model)&0xFFFF;
    return fmt::format("{:04x}41d07a52b86f0e1d{:04x}", code, index & 0xFFFF);
}

// A pseudo-terminal whose far end the application opens. We keep a descriptor of the near
// side's peer open so the pair never hangs up between the application's connections.
struct Pty {
    int master = -1;
    int keep = -1;
    std::string path;

    static Pty create() {
        Pty pty;
        // Non-blocking, because the worker reads until nothing is left and writes with the mutex
        // held: a blocking descriptor would stall every unit and every caller. O_NOCTTY keeps the
        // pair from becoming the process's controlling terminal.
        pty.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (pty.master < 0 || ::grantpt(pty.master) != 0 || ::unlockpt(pty.master) != 0)
            throw std::runtime_error(std::string("cannot create a pseudo-terminal: ") + std::strerror(errno));
        char name[128];
        if (::ptsname_r(pty.master, name, sizeof name) != 0) throw std::runtime_error("ptsname failed");
        pty.path = name;
        pty.keep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (pty.keep < 0) throw std::runtime_error(std::string("cannot open ") + name);
        termios tio{};
        ::tcgetattr(pty.keep, &tio);
        ::cfmakeraw(&tio);  // no echo before the application configures the port
        ::tcsetattr(pty.keep, TCSANOW, &tio);
        return pty;
    }
    // There is no destructor to do this, since a Pty is moved about as plain numbers inside a
    // Unit. Resetting both to -1 lets detach() and later ~Impl() call it on the same unit without
    // closing a number that has since been reused.
    void close() {
        if (master >= 0) ::close(master);
        if (keep >= 0) ::close(keep);
        master = keep = -1;
    }
};

// One piece of output in a unit's queue. Entries go out strictly from the front, so a later piece
// never overtakes an earlier one; an entry with leave set carries no bytes.
struct Outgoing {
    Clock::time_point due;
    std::string bytes;
    bool leave = false;  // the unit restarts into its updater here
};

using Firmware = std::variant<ShifterUnit, HandbrakeUnit>;

}  // namespace

struct SimBus::Impl {
    struct Unit {
        explicit Unit(Firmware booted) : firmware(std::move(booted)) {}

        // Position in Impl::units. Units are added in the constructor and never removed, so the
        // worker and the DTR callbacks can keep the number across an unlock.
        std::size_t index = 0;
        std::string model, uid, usb_serial, version;
        bool old_firmware = false;
        bool updater_lost = false;
        Firmware firmware;
        bool on_bus = false;
        std::uint64_t generation = 0;  // which pty the unit is on; DTR belongs to one
        Pty pty;
        std::string port_name;
        bool dtr = false;
        // The pty took none or only part of the last write. run() then waits for POLLOUT instead
        // of the entry's due time, which has already passed and would make poll return at once,
        // over and over.
        bool want_write = false;
        std::string inbox;
        std::deque<Outgoing> outbox;
        // Each line from the host, blank ones included, without its line end. Replugging does not
        // clear it.
        std::vector<std::string> received;
        Faults faults;
        int lines_since_faults = 0;
        Clock::time_point next_live{};

        bool live() const {
            return std::visit([](const auto& f) { return f.live(); }, firmware);
        }
        bool has_updater() const {
            if (auto* shifter = std::get_if<ShifterUnit>(&firmware)) return shifter->has_updater();
            return false;
        }
    };

    mutable std::mutex mutex;
    std::vector<Unit> units;
    std::filesystem::path dir;
    Pty plain;
    std::string plain_name;
    int wake[2] = {-1, -1};
    bool stopping = false;
    std::function<void(const UnitInfo&)> updater_listener;
    std::thread thread;

    // Also runs when the SimBus constructor throws halfway, hence the checks for pipe ends and a
    // folder that were never made. In the normal case ~SimBus has joined the worker first, so
    // nothing polls these descriptors any more.
    ~Impl() {
        for (auto& unit : units) unit.pty.close();
        plain.close();
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
        if (!dir.empty()) remove_temp_folder(dir);
    }

    // The result can be ignored: the pipe is non-blocking, and a write that fails because it is
    // full means unread bytes are already there to wake the poll.
    void notify() const {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wake[1], &byte, 1);
    }

    UnitInfo info(const Unit& unit) const {
        return UnitInfo{unit.index,   unit.model,         unit.uid,    unit.usb_serial,
                        unit.version, unit.has_updater(), unit.on_bus, unit.port_name};
    }

    // Call with the mutex held, and use the reference only while it is.
    Unit& at(std::size_t index) {
        if (index >= units.size()) throw std::out_of_range("no simulated unit " + std::to_string(index));
        return units[index];
    }
    const Unit& at(std::size_t index) const { return const_cast<Impl*>(this)->at(index); }

    // Starts firmware from the unit's current model, uid and version, so set those first. With
    // previous null the unit has no stored flash; otherwise the flash is carried over and whatever
    // else the old firmware held is lost. previous has to be of the kind the model names, or
    // std::get throws.
    Firmware boot(const Unit& unit, const Firmware* previous) const {
        Identity identity{unit.model, unit.uid, unit.version, unit.old_firmware};
        auto with_flags = [&](auto firmware) {
            // A new firmware object knows nothing of the unit's faults, so this one is handed over
            // again at each boot.
            firmware.set_flash_fails(unit.faults.flash_fails);
            return Firmware(std::move(firmware));
        };
        if (unit.model.starts_with("handbrake")) {
            std::optional<HandbrakeMemory> flash;
            if (previous) flash = std::get<HandbrakeUnit>(*previous).flash();
            return with_flags(HandbrakeUnit(identity, flash));
        }
        std::optional<ShifterMemory> flash;
        if (previous) flash = std::get<ShifterUnit>(*previous).flash();
        return with_flags(ShifterUnit(identity, flash));
    }

    // Plugs the unit in: a fresh pty under the lowest free ttyACM name.
    void attach(Unit& unit) {
        // The unit must be off the bus, or the descriptors of its present pty would be overwritten
        // and never closed.
        unit.pty = Pty::create();
        // Names follow the order of arrival, not the unit. If units 0 and 1 both leave ttyACM0 and
        // ttyACM1 and unit 1 returns first, it gets ttyACM0.
        for (int n = 0;; ++n) {
            auto name = (dir / fmt::format("ttyACM{}", n)).string();
            bool taken =
                std::ranges::any_of(units, [&](const Unit& u) { return u.on_bus && u.port_name == name; });
            if (taken) continue;
            std::filesystem::remove(name);
            std::filesystem::create_symlink(unit.pty.path, name);
            unit.port_name = name;
            break;
        }
        unit.on_bus = true;
        // Makes the DTR callbacks of ports opened on an earlier pty stale, so closing such a port
        // late cannot lower the line of the new connection.
        ++unit.generation;
        unit.dtr = false;
        unit.want_write = false;
        unit.inbox.clear();
        unit.outbox.clear();
    }

    // Unplugs the unit: its pty goes away, so an open connection reads as a vanished device.
    void detach(Unit& unit) {
        unit.pty.close();
        std::error_code ignored;
        std::filesystem::remove(unit.port_name, ignored);
        unit.port_name.clear();
        unit.on_bus = false;
        unit.dtr = false;
        unit.inbox.clear();
        unit.outbox.clear();
    }

    // Pieces are due reply_delay from now, or with the last queued piece if that is later, which
    // keeps replies in order. With split_bytes 4, a 10-byte reply becomes pieces of 4, 4 and 2
    // bytes, each split_gap after the one before. split_bytes 0 sends it whole; empty input queues
    // nothing.
    void enqueue(Unit& unit, std::string bytes, Clock::time_point now) {
        Clock::time_point due = now + unit.faults.reply_delay;
        if (!unit.outbox.empty()) due = std::max(due, unit.outbox.back().due);
        std::size_t piece = unit.faults.split_bytes ? unit.faults.split_bytes : bytes.size();
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            unit.outbox.push_back({due, bytes.substr(at, piece)});
            due += unit.faults.split_gap;
        }
    }

    std::string line_end(const Unit& unit) const { return unit.faults.crlf ? "\r\n" : "\n"; }

    void send_line(Unit& unit, const std::string& line, Clock::time_point now) {
        if (!unit.dtr) return;  // like the firmware, say nothing until the host is listening
        enqueue(unit, line + line_end(unit), now);
    }

    void on_line(Unit& unit, std::string line, Clock::time_point now) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        unit.received.push_back(line);
        // Blank lines are recorded above but get no answer and do not count towards error_on_line.
        if (line.find_first_not_of(" \t") == std::string::npos) return;
        ++unit.lines_since_faults;
        Response response;
        // With error_on_line 3, the third line since the faults were set gets error_text and the
        // firmware never sees it; the fourth is handled normally again.
        if (unit.faults.error_on_line > 0 && unit.lines_since_faults == unit.faults.error_on_line)
            response.lines = {unit.faults.error_text};
        else
            response = std::visit([&](auto& firmware) { return firmware.handle(line); }, unit.firmware);
        for (const auto& reply : response.lines) {
            // Only the first word is compared: dropping "OK" swallows "OK" and "OK 5" but lets
            // "OKAY" through. A reply without a space is compared whole.
            auto first = reply.substr(0, reply.find(' '));
            if (!unit.faults.drop_replies.empty() && first == unit.faults.drop_replies) continue;
            // This goes past send_line(), so it has to check DTR itself; with DTR down the reply
            // falls through to send_line(), which discards it.
            if (unit.faults.flood_on_identity && first == "V" && unit.dtr) {
                enqueue(unit, std::string(kFloodBytes, 'V'), now);
                continue;
            }
            send_line(unit, reply, now);
        }
        // run() looks at live reports after reading, with the same now, so the first one is queued
        // in this very pass, behind the reply to the command that turned them on.
        if (response.live_changed) unit.next_live = now;
        if (response.enter_updater) {
            // A unit resets a moment after its reply, so the host's write of "U" has drained by then.
            Clock::time_point due = (unit.outbox.empty() ? now : unit.outbox.back().due) + kRestartDelay;
            unit.outbox.push_back({due, {}, true});
        }
    }

    void read_from_host(Unit& unit, Clock::time_point now) {
        char buffer[1024];
        for (;;) {
            ssize_t n = ::read(unit.pty.master, buffer, sizeof buffer);
            if (n <= 0) break;
            unit.inbox.append(buffer, static_cast<std::size_t>(n));
        }
        // A line may arrive in several reads. From "ab\ncd" this handles "ab" and leaves "cd" in
        // the inbox until its line end comes.
        for (std::size_t end; unit.on_bus && (end = unit.inbox.find('\n')) != std::string::npos;) {
            std::string line = unit.inbox.substr(0, end);
            unit.inbox.erase(0, end + 1);
            on_line(unit, std::move(line), now);
        }
    }

    // Writes what is due; returns true when the unit left the bus.
    bool write_to_host(Unit& unit, Clock::time_point now) {
        unit.want_write = false;
        while (!unit.outbox.empty() && unit.outbox.front().due <= now) {
            Outgoing& next = unit.outbox.front();
            // Checked before DTR, so the restart happens even when the host has closed the port.
            // detach() clears the outbox that next refers into, so nothing may touch next
            // afterwards.
            if (next.leave) {
                detach(unit);
                return true;
            }
            if (!unit.dtr) {
                unit.outbox.pop_front();
                continue;
            }
            ssize_t n = ::write(unit.pty.master, next.bytes.data(), next.bytes.size());
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                unit.want_write = true;
                return false;
            }
            // An error other than a full pty or an interrupted call drops the piece as if it had
            // been sent, so one bad write cannot block the queue for good.
            if (n < 0 || static_cast<std::size_t>(n) == next.bytes.size()) {
                unit.outbox.pop_front();
            } else {
                // Keeps the rest at the front: if the pty takes 4096 of 17000 bytes, 12904 stay
                // for the next POLLOUT.
                next.bytes.erase(0, static_cast<std::size_t>(n));
                unit.want_write = true;
                return false;
            }
        }
        return false;
    }

    // Each pass works out the earliest moment something is due, sleeps in poll until then or until
    // input or a notify() comes, reads, then sends. The mutex is free during the poll and during
    // listener calls, so state seen before either has to be checked again after it.
    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            auto now = Clock::now();
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
            // Runs parallel to fds. The braces make a vector of one element, which fills slot 0
            // beside the wake pipe; the loop that reads units starts at 1 and never uses it.
            std::vector<std::size_t> owners{units.size()};
            Clock::time_point wake_at = now + 100ms;
            for (auto& unit : units) {
                if (!unit.on_bus) continue;
                short events = POLLIN;
                if (unit.want_write)
                    events |= POLLOUT;
                else if (!unit.outbox.empty())
                    wake_at = std::min(wake_at, unit.outbox.front().due);
                if (unit.dtr && unit.live()) wake_at = std::min(wake_at, unit.next_live);
                fds.push_back({unit.pty.master, events, 0});
                owners.push_back(unit.index);
            }
            // Rounded up, because poll counts whole milliseconds: 1.3 ms left becomes 2. Rounding
            // down would wake just before the due time and then spin with a wait of 0. A time
            // already past gives 0.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::max(wake_at - now, Clock::duration::zero()));
            lock.unlock();
            ::poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
            if (fds[0].revents & POLLIN) {
                char drain[64];
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            }
            lock.lock();
            now = Clock::now();
            std::vector<UnitInfo> departed;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                Unit& unit = units[owners[i]];
                // While the mutex was free the unit may have been unplugged, or come back on
                // another pty; the poll result then belongs to a descriptor it no longer has.
                if (!unit.on_bus || unit.pty.master != fds[i].fd) continue;
                if (fds[i].revents & POLLIN) read_from_host(unit, now);
            }
            for (auto& unit : units) {
                if (!unit.on_bus) continue;
                if (unit.dtr && unit.live() && unit.next_live <= now) {
                    std::string live = std::visit([](const auto& f) { return f.live_line(); }, unit.firmware);
                    send_line(unit, live, now);
                    // Counted from now rather than from the missed time, so a late pass sends one
                    // report and not a burst to catch up.
                    unit.next_live = now + kLivePeriod;
                }
                if (write_to_host(unit, now) && !unit.updater_lost) departed.push_back(info(unit));
            }
            if (!departed.empty() && updater_listener) {
                // Called without the mutex, so the listener may call back into the bus, for
                // example return_from_updater(). The copy stays valid if another thread sets a new
                // listener meanwhile. No unit is served until it returns, and it must not destroy
                // the bus, whose destructor joins this thread.
                auto listener = updater_listener;
                lock.unlock();
                for (const auto& unit : departed) listener(unit);
                lock.lock();
            }
        }
    }
};

namespace {

// A port opened through the real termios code whose DTR line is simulated.
class SimPort final : public serial::Port {
  public:
    SimPort(std::unique_ptr<serial::Port> inner, std::function<void(bool)> set_dtr)
        : inner_(std::move(inner)), set_dtr_(std::move(set_dtr)) {}
    // Runs before inner_ is destroyed, so the bus sees DTR fall while the descriptor is still
    // open. The callback takes the bus mutex, so a port must not be destroyed by code that holds
    // it.
    ~SimPort() override { set_dtr_(false); }

    // Not passed on to inner_: a pseudo-terminal has no modem lines to set.
    command::Result<void> assert_dtr() override {
        set_dtr_(true);
        return {};
    }
    std::expected<std::size_t, serial::ReadError> read(std::span<std::uint8_t> buffer) override {
        return inner_->read(buffer);
    }
    command::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        return inner_->write_all(bytes);
    }
    command::Result<void> flush() override { return inner_->flush(); }

  private:
    std::unique_ptr<serial::Port> inner_;
    std::function<void(bool)> set_dtr_;
};

constexpr std::size_t kPlainPort = static_cast<std::size_t>(-1);

}  // namespace

SimBus::SimBus(std::vector<UnitSpec> specs, bool with_plain_port) : impl_(std::make_shared<Impl>()) {
    impl_->dir = make_temp_folder("quorvel-sim-");
    if (::pipe2(impl_->wake, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& wanted = specs[i];
        if (!known_model(wanted.model))
            throw std::invalid_argument("unknown simulated model " + wanted.model);
        // A Unit cannot exist without firmware, so it starts with this one. boot() reads the
        // identity and the faults, so the proper firmware comes only after those fields are filled
        // in.
        Impl::Unit unit(ShifterUnit(Identity{}));
        unit.index = i;
        unit.model = wanted.model;
        unit.old_firmware = wanted.old_firmware;
        unit.uid = wanted.uid.empty() ? default_uid(wanted.model, i) : wanted.uid;
        unit.usb_serial = wanted.old_firmware ? fmt::format("1234{}", i) : unit.uid;
        unit.version = !wanted.version.empty() ? wanted.version : wanted.old_firmware ? "0.4" : "0.6";
        unit.updater_lost = wanted.updater_lost;
        unit.faults = wanted.faults;
        unit.firmware = impl_->boot(unit, nullptr);
        impl_->units.push_back(std::move(unit));
        // Attached in its place in the vector, after the push: attach() compares names with the
        // units already there, and this one does not count yet because it is not on the bus.
        impl_->attach(impl_->units.back());
    }
    if (with_plain_port) {
        impl_->plain = Pty::create();
        impl_->plain_name = (impl_->dir / "ttyS0").string();
        std::filesystem::create_symlink(impl_->plain.path, impl_->plain_name);
    }
    // Started last, so the setup above needs no lock. The plain pointer is enough because the
    // destructor joins the thread before it lets go of impl_.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// The lock is released before the join, since the worker needs the mutex to see the flag; notify()
// spares waiting out the rest of its poll.
SimBus::~SimBus() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->notify();
    impl_->thread.join();
}

std::vector<serial::PortRecord> SimBus::ports() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<serial::PortRecord> records;
    for (const auto& unit : impl_->units) {
        if (!unit.on_bus) continue;
        records.push_back(
            {unit.port_name, serial::PortType::usb,
             serial::UsbInfo{kVendorId, kProductId, unit.usb_serial, "Quorvel", product_of(unit.model)}});
    }
    if (!impl_->plain_name.empty())
        records.push_back({impl_->plain_name, serial::PortType::unknown, std::nullopt});
    return records;
}

command::Result<std::unique_ptr<serial::Port>> SimBus::open(const std::string& name) {
    auto port = serial::open_tty(name);
    if (!port) return command::fail(port.error());
    std::lock_guard lock(impl_->mutex);
    std::size_t owner = kPlainPort;
    std::uint64_t generation = 0;
    for (const auto& unit : impl_->units) {
        if (unit.on_bus && unit.port_name == name) {
            owner = unit.index;
            generation = unit.generation;
        }
    }
    if (owner == kPlainPort && name != impl_->plain_name) return port;  // not ours: DTR stays real
    // DTR belongs to the unit's current pty; a port left over from before an update changes nothing.
    auto set_dtr = [bus = std::weak_ptr<Impl>(impl_), owner, generation](bool on) {
        // The port holds the bus weakly: one kept longer than the bus finds nothing here and does
        // nothing. For the plain port the call ends here too, as no unit watches its DTR.
        auto impl = bus.lock();
        if (!impl || owner == kPlainPort) return;
        std::lock_guard lock(impl->mutex);
        auto& unit = impl->units[owner];
        if (unit.generation != generation || !unit.on_bus) return;
        unit.dtr = on;
        // Replies are dropped once the host lets go, but a restart into the updater still happens.
        if (!on) std::erase_if(unit.outbox, [](const Outgoing& out) { return !out.leave; });
        impl->notify();
    };
    return std::unique_ptr<serial::Port>(std::make_unique<SimPort>(std::move(*port), std::move(set_dtr)));
}

std::vector<UnitInfo> SimBus::units() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<UnitInfo> all;
    for (const auto& unit : impl_->units) all.push_back(impl_->info(unit));
    return all;
}

UnitInfo SimBus::unit(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->info(impl_->at(index));
}

std::optional<std::size_t> SimBus::find_by_uid(std::string_view uid) const {
    std::lock_guard lock(impl_->mutex);
    for (const auto& unit : impl_->units)
        if (unit.uid == uid) return unit.index;
    return std::nullopt;
}

// The listener runs on the worker thread when the host's own command sent the unit to its updater,
// and on the caller's thread when enter_updater() did.
void SimBus::set_updater_listener(std::function<void(const UnitInfo&)> listener) {
    std::lock_guard lock(impl_->mutex);
    impl_->updater_listener = std::move(listener);
}

// Takes the unit off at once, dropping queued replies. It answers false for a unit that is off the
// bus or has no updater. With updater_lost it still answers true, but the listener hears nothing.
bool SimBus::enter_updater(std::size_t index) {
    std::function<void(const UnitInfo&)> listener;
    UnitInfo departed;
    {
        std::lock_guard lock(impl_->mutex);
        auto& unit = impl_->at(index);
        if (!unit.on_bus || !unit.has_updater()) return false;
        impl_->detach(unit);
        if (!unit.updater_lost) listener = impl_->updater_listener;
        departed = impl_->info(unit);
    }
    if (listener) listener(departed);
    return true;
}

bool SimBus::return_from_updater(std::size_t index, const std::string& new_version) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    // A unit still on the bus is refused because attach() needs it off.
    if (unit.on_bus || !unit.has_updater()) return false;
    unit.version = new_version;
    unit.firmware = impl_->boot(unit, &unit.firmware);  // settings in flash survive the update
    impl_->attach(unit);
    impl_->notify();
    return true;
}

// Restarts the count for error_on_line. Replies already queued keep the times and pieces they were
// given.
void SimBus::set_faults(std::size_t index, const Faults& faults) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    unit.faults = faults;
    unit.lines_since_faults = 0;
    std::visit([&](auto& firmware) { firmware.set_flash_fails(faults.flash_fails); }, unit.firmware);
}

void SimBus::set_inputs(std::size_t index, std::uint32_t bits) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    auto* shifter = std::get_if<ShifterUnit>(&unit.firmware);
    if (!shifter) throw std::invalid_argument("unit " + std::to_string(index) + " is not a shifter");
    if (shifter->inputs() == bits) return;
    shifter->set_inputs(bits);
    if (shifter->live()) unit.next_live = Clock::now();  // report changes at once
    impl_->notify();
}

void SimBus::set_sensor(std::size_t index, int raw) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    auto* handbrake = std::get_if<HandbrakeUnit>(&unit.firmware);
    if (!handbrake) throw std::invalid_argument("unit " + std::to_string(index) + " is not a handbrake");
    handbrake->set_sensor(raw);
    if (handbrake->live()) unit.next_live = Clock::now();
    impl_->notify();
}

void SimBus::inject(std::size_t index, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    if (!unit.on_bus || !unit.dtr) return;
    // Past send_line(), so no line end is added and a test can send broken or partial lines; the
    // delay and split faults still apply.
    impl_->enqueue(unit, std::move(bytes), Clock::now());
    impl_->notify();
}

std::vector<std::string> SimBus::received(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->at(index).received;
}

// The updater listener is not told. Only return_from_updater() puts a unit back, so one without an
// updater stays off.
void SimBus::unplug(std::size_t index) {
    std::lock_guard lock(impl_->mutex);
    auto& unit = impl_->at(index);
    if (unit.on_bus) impl_->detach(unit);
    impl_->notify();
}

std::variant<ShifterMemory, HandbrakeMemory> SimBus::flash(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    // The return type is spelled out because std::visit needs the same type from each alternative,
    // and the two flash() results differ.
    return std::visit(
        [](const auto& firmware) -> std::variant<ShifterMemory, HandbrakeMemory> { return firmware.flash(); },
        impl_->at(index).firmware);
}

bool SimBus::dtr(std::size_t index) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->at(index).dtr;
}

std::string SimBus::plain_port_name() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->plain_name;
}

// ---- Configuration ----------------------------------------------------------------------------

namespace {

// Keeps empty parts: "a,,b" gives "a", "" and "b", and empty text gives one empty part, so
// parts[0] always exists. The parts are views into text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = text.find(separator, at);
        parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be used up: "12x" stops early, "-3" parses but is negative, and empty
    // or too large input sets error.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

command::Result<void> apply_knob(UnitSpec& wanted, std::string_view knob) {
    auto eq = knob.find('=');
    std::string_view name = knob.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : knob.substr(eq + 1);
    auto bad = [&] { return command::fail(fmt::format("bad simulated unit setting \"{}\"", knob)); };
    Faults& f = wanted.faults;
    // Flags stand alone: "old" is accepted, "old=1" goes on to the named values and ends as a bad
    // setting.
    if (eq == std::string_view::npos) {
        if (name == "old")
            wanted.old_firmware = true;
        else if (name == "crlf")
            f.crlf = true;
        else if (name == "flood")
            f.flood_on_identity = true;
        else if (name == "flashfail")
            f.flash_fails = true;
        else if (name == "nohid")
            wanted.updater_lost = true;
        else
            return bad();
        return {};
    }
    if (name == "delay" || name == "split") {
        auto number = whole_number(value);
        if (!number) return bad();
        if (name == "delay")
            f.reply_delay = std::chrono::milliseconds(*number);
        else
            f.split_bytes = static_cast<std::size_t>(*number);
    } else if (name == "drop" && !value.empty()) {
        f.drop_replies = value;
    } else if (name == "err") {
        // "err=3/busy" answers the third line with "ERR busy"; "err=3" keeps the default text. 0
        // is refused because it means the fault is off. The text cannot contain a comma or colon,
        // which already separate units and settings.
        auto slash = value.find('/');
        auto number = whole_number(value.substr(0, slash));
        if (!number || *number == 0) return bad();
        f.error_on_line = *number;
        if (slash != std::string_view::npos) f.error_text = "ERR " + std::string(value.substr(slash + 1));
    } else if (name == "version" && is_version(value)) {
        wanted.version = value;
    } else if (name == "uid" && is_uid(value)) {
        wanted.uid = value;
    } else {
        return bad();
    }
    return {};
}

}  // namespace

// Reads entries such as "shifter-kessa:old:delay=50,handbrake-dorva": a model, then its settings.
// Blank text means no units. Spaces are not trimmed, so one after a comma, like a trailing comma,
// fails as an unknown model. The first bad entry fails the whole text.
command::Result<std::vector<UnitSpec>> parse_unit_specs(std::string_view text) {
    std::vector<UnitSpec> specs;
    if (text.find_first_not_of(" ") == std::string_view::npos) return specs;
    for (auto entry : split(text, ',')) {
        auto parts = split(entry, ':');
        UnitSpec wanted;
        wanted.model = parts[0];
        if (!known_model(wanted.model))
            return command::fail(fmt::format("unknown simulated model \"{}\"", parts[0]));
        for (std::size_t i = 1; i < parts.size(); ++i)
            if (auto applied = apply_knob(wanted, parts[i]); !applied) return command::fail(applied.error());
        specs.push_back(std::move(wanted));
    }
    return specs;
}

std::shared_ptr<SimBus> shared_sim_bus() {
    static std::mutex mutex;
    static std::shared_ptr<SimBus> bus;
    std::lock_guard lock(mutex);
    // The variable is read when the first caller gets here. If that throws, bus stays empty and
    // the next call tries again. Unset gives the default pair, whereas set but blank gives a bus
    // without units.
    if (!bus) {
        const char* configured = std::getenv("QUORVEL_SIM_UNITS");
        auto specs = parse_unit_specs(configured ? configured : "shifter-dorva,handbrake-dorva");
        if (!specs) throw std::invalid_argument("QUORVEL_SIM_UNITS: " + specs.error());
        bus = std::make_shared<SimBus>(std::move(*specs));
    }
    return bus;
}

}  // namespace quorvel::sim
