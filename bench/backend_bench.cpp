// Back-end figures, each measured side by side with its reference in one run:
//   - "running_games" through the command table with 2,000 extra processes, against a bare scan that
//     makes the same reads;
//   - "game_details" and "running_games" while eight "flash_firmware" calls wait for a unit, against the
//     same without them;
//   - a 34-block flash to the paced simulated updater, against the floor its waits set;
//   - "list_serial_devices" through the command table on this machine's ports, against a bare libudev
//     enumeration of the tty subsystem;
//   - "list_serial_devices" and a unit's "read_serial_lines" queued right behind it, after bursts of
//     kernel "change" events of one tty device, against the same calls with no event waiting.
// Prints one line a figure: name, the measured values, the ratio.
#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "firmware/firmware.hpp"
#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"
#include "games/tests/os_fixtures.hpp"
#include "serial/ports_linux.hpp"
#include "serial/serial.hpp"
#include "sim/sim_bus.hpp"
#include "sim/updater_sim.hpp"

extern char** environ;

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The catalogue's executables, as the page asks for them.
const std::vector<std::string> kCatalogue = {"acs.exe",
                                             "acc.exe",
                                             "iracingsim64dx11.exe",
                                             "le mans ultimate.exe",
                                             "ams2avx.exe",
                                             "pcars2avx.exe",
                                             "rfactor2.exe",
                                             "dirtrally2.exe",
                                             "f1_23.exe",
                                             "beamng.drive.x64.exe",
                                             "assettocorsaevo.exe",
                                             "rrre64.exe"};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Host {
    command::NullApp app;
    command::StateRegistry states;
    command::Runtime runtime{std::max(2u, std::thread::hardware_concurrency()), 8};
    command::Dispatcher dispatcher{command::Context{states, app, runtime}};

    // Invokes without waiting; the future gives the round trip in ms. A failed answer is printed.
    std::future<double> start(const std::string& name, command::Json args) {
        auto done = std::make_shared<std::promise<double>>();
        auto answered = done->get_future();
        command::Invocation call{
            name, std::move(args), [done, name, start = Clock::now()](command::Answer answer) {
                if (!answer) std::fprintf(stderr, "%s: %s\n", name.c_str(), answer.error().c_str());
                done->set_value(Ms(Clock::now() - start).count());
            }};
        dispatcher.invoke_handler(call);
        return answered;
    }
    // Invokes and waits; returns the round trip in ms.
    double invoke(const std::string& name, command::Json args) { return start(name, std::move(args)).get(); }
};

// The game commands over this machine's /proc and /dev/shm.
app::Platform linux_games() {
    app::Platform platform;
    platform.games = games::linux_machine();
    return platform;
}

// ---- The bare scan: readdir, readlink of exe, cmdline where the exe says nothing or is Wine, then comm

bool is_pid(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

std::vector<std::string> bare_scan(const std::unordered_set<std::string>& wanted) {
    std::vector<std::string> found;
    DIR* proc = opendir("/proc");
    const int fd = dirfd(proc);
    char path[300], target[4096], cmdline[4096];
    while (dirent* entry = readdir(proc)) {
        if (!is_pid(entry->d_name)) continue;
        std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
        ssize_t n = readlinkat(fd, path, target, sizeof target);
        std::string_view name;
        if (n > 0) {
            std::string_view t(target, static_cast<std::size_t>(n));
            name = t.substr(t.rfind('/') + 1);
        }
        if (name.empty() || name.starts_with("wine")) {
            std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
            const int c = openat(fd, path, O_RDONLY | O_CLOEXEC);
            if (c >= 0) {
                n = read(c, cmdline, sizeof cmdline);
                close(c);
                if (n > 0) {
                    std::string_view a(cmdline, strnlen(cmdline, static_cast<std::size_t>(n)));
                    if (name.empty() || !a.empty()) name = a.substr(a.find_last_of("/\\") + 1);
                }
            }
        }
        if (name.empty()) {  // a kernel thread: its comm
            std::snprintf(path, sizeof path, "%s/comm", entry->d_name);
            const int c = openat(fd, path, O_RDONLY | O_CLOEXEC);
            if (c >= 0) {
                n = read(c, cmdline, sizeof cmdline);
                close(c);
                if (n > 0) name = std::string_view(cmdline, static_cast<std::size_t>(n - 1));
            }
        }
        std::string lower(name);
        for (char& ch : lower)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        if (wanted.contains(lower)) found.push_back(std::move(lower));
    }
    closedir(proc);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// ---- Extra processes --------------------------------------------------------------------------

class Sleepers {
  public:
    explicit Sleepers(int count) {
        char sleep_path[] = "/bin/sleep", seconds[] = "600";
        char* argv[] = {sleep_path, seconds, nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid;
            if (posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ) == 0) pids_.push_back(pid);
        }
    }
    ~Sleepers() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

void running_games_against_bare_scan() {
    Host host;
    const auto machine = games::linux_machine();
    app::register_game_commands(host.dispatcher, linux_games());
    Sleepers sleepers(2000);
    const command::Json request = {{"executables", kCatalogue}};
    const std::unordered_set<std::string> wanted(kCatalogue.begin(), kCatalogue.end());
    std::vector<double> ours, direct, bare;
    for (int i = 0; i < 5; ++i) {  // warm the caches
        host.invoke("running_games", request);
        bare_scan(wanted);
    }
    for (int i = 0; i < 60; ++i) {  // alternated, so that load changes hit all alike
        ours.push_back(host.invoke("running_games", request));
        auto start = Clock::now();
        auto found = games::scan_running_games(kCatalogue, *machine);
        direct.push_back(Ms(Clock::now() - start).count());
        start = Clock::now();
        found = bare_scan(wanted);
        bare.push_back(Ms(Clock::now() - start).count());
    }
    std::printf(
        "running_games_vs_bare_scan processes_extra=%zu ours_ms=%.2f bare_ms=%.2f ratio=%.2f target<=1.20 "
        "(the scan alone on the calling thread: %.2f ms, ratio %.2f)\n",
        sleepers.size(), median(ours), median(bare), median(ours) / median(bare), median(direct),
        median(direct) / median(bare));
}

// "game_details" reading a live Assetto Corsa page, and "running_games", on a host with eight flashes
// waiting for a unit that never comes and on one without, calls alternated so that load hits both alike.
void game_commands_while_flashing() {
    games::test::MachineLock machine_lock;  // the games' shared memory names are the machine's
    games::test::SharedObject graphics(games::kAcGraphicsMapping);
    games::test::SharedObject page(games::kAcStaticMapping);
    graphics.write(games::test::ac_graphics(2));
    page.write(games::test::ac_static(games::kAcStaticLength, u"ks_porsche_911_gt3_r", u"monza", u""));

    auto updater = std::make_shared<sim::SimUpdater>(firmware::system_timing(), std::chrono::milliseconds(1));
    updater->set_faults({.never_appears = true});  // each flash searches for 15 s
    app::Platform platform;
    platform.hid = updater;
    Host quiet, busy;
    for (Host* host : {&quiet, &busy}) {
        app::register_game_commands(host->dispatcher, linux_games());
        app::register_firmware_commands(host->dispatcher, platform);
    }
    std::vector<std::uint8_t> image(34 * 1024, 0x11);
    const std::uint8_t vectors[] = {0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08};
    std::copy(std::begin(vectors), std::end(vectors), image.begin());
    auto flashing = std::make_shared<std::atomic<int>>(8);
    for (int i = 0; i < 8; ++i) {
        command::Invocation flash{"flash_firmware", command::Json{{"image", image}},
                                  [flashing](command::Answer) { --*flashing; }};
        busy.dispatcher.invoke_handler(flash);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const command::Json details = {{"source", "ac"}};
    const command::Json scan = {{"executables", kCatalogue}};
    std::vector<double> quiet_details, busy_details, quiet_scan, busy_scan;
    for (int i = 0; i < 20; ++i) {  // warm
        quiet.invoke("game_details", details);
        busy.invoke("game_details", details);
    }
    // Each host goes first every other time: the call before another warms or cools what it needs.
    auto alternate = [](auto&& measure_quiet, auto&& measure_busy) {
        for (int i = 0; i < 200; ++i) {
            if (i % 2) {
                measure_quiet();
                measure_busy();
            } else {
                measure_busy();
                measure_quiet();
            }
        }
    };
    alternate([&] { quiet_details.push_back(quiet.invoke("game_details", details)); },
              [&] { busy_details.push_back(busy.invoke("game_details", details)); });
    alternate([&] { quiet_scan.push_back(quiet.invoke("running_games", scan)); },
              [&] { busy_scan.push_back(busy.invoke("running_games", scan)); });
    // Still 8 at the end: every busy call ran while all eight flashes waited.
    std::printf(
        "game_details_during_8_flashes quiet_ms=%.3f busy_ms=%.3f ratio=%.2f target<=1.20 (slowest busy call "
        "%.2f ms; flashes still waiting at the end: %d)\n",
        median(quiet_details), median(busy_details), median(busy_details) / median(quiet_details),
        *std::max_element(busy_details.begin(), busy_details.end()), flashing->load());
    std::printf("running_games_during_8_flashes quiet_ms=%.2f busy_ms=%.2f ratio=%.2f target<=1.20\n",
                median(quiet_scan), median(busy_scan), median(busy_scan) / median(quiet_scan));
    std::fflush(stdout);
    busy.runtime.join();  // the flashes end after their 15 s search
}

std::vector<std::uint8_t> shipped_image(const std::filesystem::path& source_dir) {
    std::ifstream file(source_dir / "ui" / "firmware" / "shifter-kessa.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

void flash_against_floor(const std::filesystem::path& source_dir) {
    const auto image = shipped_image(source_dir);
    const std::size_t blocks = firmware::block_count(image.size());
    // Each block is 16 output reports and one acknowledgement, 1 ms each; 50 ms of draining after START;
    // the unit is in its updater already, so the first scan finds it.
    const double floor_ms = static_cast<double>(blocks * 17) + 50.0;
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        sim::SimUpdater updater(firmware::system_timing(), std::chrono::milliseconds(1));
        updater.unit_entered(0);
        const auto start = Clock::now();
        auto result = firmware::flash(
            image, updater, [](const firmware::FirmwareProgress&) {}, firmware::system_timing());
        runs.push_back(Ms(Clock::now() - start).count());
        if (!result) std::printf("flash failed: %s\n", result.error().c_str());
    }
    std::printf("firmware_flash blocks=%zu ours_ms=%.1f floor_ms=%.1f ratio=%.3f target<=1.02\n", blocks,
                median(runs), floor_ms, median(runs) / floor_ms);
}

// ---- The port list ---------------------------------------------------------------------------

// What any program must do to list the tty devices: one enumeration, its entries walked.
std::size_t bare_tty_enumeration() {
    udev* context = udev_new();
    udev_enumerate* scan = udev_enumerate_new(context);
    udev_enumerate_add_match_subsystem(scan, "tty");
    udev_enumerate_scan_devices(scan);
    std::size_t count = 0;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan)) count +=
        udev_list_entry_get_name(entry) != nullptr;
    udev_enumerate_unref(scan);
    udev_unref(context);
    return count;
}

void port_list_against_bare_enumeration() {
    Host kept, scanning;
    app::Platform platform;
    platform.ports = serial::linux_ports();
    app::register_serial_commands(kept.dispatcher, platform);
    platform.ports = std::make_shared<serial::WatchedPorts>(serial::udev_tty_source(serial::Watch::none),
                                                            serial::open_tty);
    app::register_serial_commands(scanning.dispatcher, platform);
    const std::size_t devices = bare_tty_enumeration();
    std::vector<double> ours, bare, per_call;
    for (int i = 0; i < 5; ++i) {  // warm the caches
        kept.invoke("list_serial_devices", command::Json::object());
        scanning.invoke("list_serial_devices", command::Json::object());
        bare_tty_enumeration();
    }
    for (int i = 0; i < 200; ++i) {  // alternated, so that load changes hit all alike
        ours.push_back(kept.invoke("list_serial_devices", command::Json::object()));
        auto start = Clock::now();
        bare_tty_enumeration();
        bare.push_back(Ms(Clock::now() - start).count());
        per_call.push_back(scanning.invoke("list_serial_devices", command::Json::object()));
    }
    std::printf(
        "list_serial_devices_vs_bare_udev tty_devices=%zu ours_ms=%.4f bare_ms=%.3f ratio=%.3f target<=0.05 "
        "(enumerating at each call, as before: %.3f ms, ratio %.2f)\n",
        devices, median(ours), median(bare), median(ours) / median(bare), median(per_call),
        median(per_call) / median(bare));
}

// ---- The port list after a burst of kernel events ---------------------------------------------

// This machine's tty devices in the kept list, and the ports of simulated units to read from.
class KeptListSimUnits final : public serial::Ports {
  public:
    explicit KeptListSimUnits(std::shared_ptr<sim::SimBus> bus) : bus_(std::move(bus)) {}
    command::Result<std::vector<serial::PortRecord>> enumerate() override { return list_->enumerate(); }
    command::Result<std::unique_ptr<serial::Port>> open(const std::string& name) override {
        return bus_->open(name);
    }

  private:
    std::shared_ptr<serial::Ports> list_ = serial::linux_ports();
    std::shared_ptr<sim::SimBus> bus_;
};

// A tty device whose uevent file this user may write, a serial port if there is one.
std::string triggerable_tty() {
    auto devices = serial::udev_tty_source(serial::Watch::none)->scan();
    if (!devices) return {};
    std::string found;
    for (const auto& device : *devices) {
        if (::access((device.syspath + "/uevent").c_str(), W_OK) != 0) continue;
        if (device.port) return device.syspath;
        if (found.empty()) found = device.syspath;
    }
    return found;
}

// Writing "change" to a device's uevent file makes the kernel announce it again, unchanged.
std::size_t send_change_events(const std::string& syspath, std::size_t count) {
    const int fd = ::open((syspath + "/uevent").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t sent = 0;
    for (std::size_t i = 0; i < count; ++i) sent += ::pwrite(fd, "change", 6, 0) == 6;
    ::close(fd);
    return sent;
}

void port_list_after_event_burst() {
    const std::string target = triggerable_tty();
    if (target.empty()) {
        std::printf("port_list_after_event_burst skipped: no tty device whose events this user may send\n");
        return;
    }
    for (std::size_t burst : {10'000, 100'000}) {
        auto bus =
            std::make_shared<sim::SimBus>(std::vector<sim::UnitSpec>{{.model = "shifter-dorva"}}, false);
        Host host;
        host.states.manage<serial::SerialState>();
        app::Platform platform;
        platform.ports = std::make_shared<KeptListSimUnits>(bus);
        app::register_serial_commands(host.dispatcher, platform);
        const command::Json unit = {{"portName", bus->unit(0).port_name}};
        host.invoke("connect_serial", unit);
        std::vector<double> quiet_list, quiet_read;
        for (int i = 0; i < 20; ++i) {  // the first listing scans
            auto listing = host.start("list_serial_devices", command::Json::object());
            auto read = host.start("read_serial_lines", unit);
            quiet_list.push_back(listing.get());
            quiet_read.push_back(read.get());
        }
        const std::size_t sent = send_change_events(target, burst);
        auto listing = host.start("list_serial_devices", command::Json::object());
        auto read = host.start("read_serial_lines", unit);
        const double list_ms = listing.get(), read_ms = read.get();
        // The listing after that one: what waited is gone either way.
        const double next_ms = host.start("list_serial_devices", command::Json::object()).get();
        serial::WatchedPorts scanning(serial::udev_tty_source(serial::Watch::none), serial::open_tty);
        const auto start = Clock::now();
        scanning.enumerate();
        const double scan_ms = Ms(Clock::now() - start).count();
        std::printf(
            "port_list_after_event_burst events=%zu listing_ms=%.2f read_behind_it_ms=%.2f "
            "full_scan_ms=%.2f (no events waiting: listing %.3f ms, read behind it %.2f ms; next listing "
            "%.3f ms)\n",
            sent, list_ms, read_ms, scan_ms, median(quiet_list), median(quiet_read), next_ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path source_dir = argc > 1 ? argv[1] : ".";
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    port_list_against_bare_enumeration();
    port_list_after_event_burst();
    running_games_against_bare_scan();
    flash_against_floor(source_dir);
    game_commands_while_flashing();
    return 0;
}
