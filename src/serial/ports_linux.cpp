// Linux port backend: libudev enumeration and kernel events of the tty subsystem, termios ports.
#include "serial/ports_linux.hpp"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/deadline.hpp"
#include "platform/unique_fd.hpp"

namespace quorvel::serial {

using command::fail;

namespace {

using platform::UniqueFd;

constexpr int kWaitMs = 15;  // the one time-out of every port
constexpr const char* kTimedOut = "Operation timed out";
constexpr const char* kHungUp = "the device has been disconnected";
constexpr const char* kTooManyEvents = "more device events waited than one listing reads";

std::string errno_text(int error) {
    return std::strerror(error);
}

// Waits up to kWaitMs for the fd to become ready; false on time-out. EINTR restarts the wait.
std::expected<bool, int> wait_ready(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, kWaitMs);
        if (ready >= 0) return ready > 0;
        if (errno != EINTR) return std::unexpected(errno);
    }
}

class TtyPort final : public Port {
  public:
    // Takes a descriptor that holds the lock and the exclusive flag.
    explicit TtyPort(UniqueFd fd) : fd_(std::move(fd)) {}
    ~TtyPort() override {
        // The exclusive flag outlives our descriptor while anything else holds the tty open.
        ::ioctl(fd_.get(), TIOCNXCL);
    }

    Result<void> assert_dtr() override {
        int lines = TIOCM_DTR;
        if (::ioctl(fd_.get(), TIOCMBIS, &lines) != 0) return fail(errno_text(errno));
        return {};
    }

    std::expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) override {
        // With VMIN and VTIME at 0 a read never waits, so poll does the waiting.
        auto ready = wait_ready(fd_.get(), POLLIN);
        if (!ready) return std::unexpected(ReadError{false, errno_text(ready.error())});
        if (!*ready) return std::unexpected(ReadError{true, kTimedOut});
        for (;;) {
            ssize_t count = ::read(fd_.get(), buffer.data(), buffer.size());
            if (count > 0) return static_cast<std::size_t>(count);
            // Readable yet empty: the tty was hung up, as when its USB device is unplugged.
            if (count == 0) return std::unexpected(ReadError{false, kHungUp});
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return std::unexpected(ReadError{true, kTimedOut});
            return std::unexpected(ReadError{false, errno_text(errno)});
        }
    }

    Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            auto ready = wait_ready(fd_.get(), POLLOUT);
            if (!ready) return fail(errno_text(ready.error()));
            if (!*ready) return fail(kTimedOut);
            ssize_t count = ::write(fd_.get(), bytes.data(), bytes.size());
            if (count < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(kTimedOut);
                return fail(errno_text(errno));
            }
            if (count == 0) return fail("Write returned zero bytes");
            bytes = bytes.subspan(static_cast<std::size_t>(count));
        }
        return {};
    }

    Result<void> flush() override {
        return drain_output([fd = fd_.get()]() -> Result<int> {
            int queued = 0;
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return fail(errno_text(errno));
            return queued;
        });
    }

  private:
    UniqueFd fd_;
};

// 115200 baud, 8 data bits, no parity, 1 stop bit, no flow control, raw bytes, reads never block.
Result<void> configure(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return fail(errno_text(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0)
        return fail(errno_text(errno));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno_text(errno));
    return {};
}

// The kernel raises DTR and RTS on open; the port starts with both off. A device without modem
// lines (a pseudo-terminal) has nothing to lower; asserting DTR later reports that honestly.
Result<void> lower_modem_lines(int fd) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        return fail(errno_text(errno));
    return {};
}

// ---- udev enumeration ---------------------------------------------------------------------------

template <class T, T* (*Unref)(T*)>
struct UdevDeleter {
    void operator()(T* p) const { Unref(p); }
};
using Udev = std::unique_ptr<udev, UdevDeleter<udev, udev_unref>>;
using UdevEnumerate = std::unique_ptr<udev_enumerate, UdevDeleter<udev_enumerate, udev_enumerate_unref>>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter<udev_device, udev_device_unref>>;

std::optional<std::string> attribute(udev_device* device, const char* name) {
    const char* value = udev_device_get_sysattr_value(device, name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::uint16_t hex_id(udev_device* device, const char* name) {
    auto text = attribute(device, name).value_or("");
    std::uint16_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value;
}

bool has_subsystem(udev_device* device, const char* subsystem, const char* devtype = nullptr) {
    const char* own = udev_device_get_subsystem(device);
    if (!own || std::strcmp(own, subsystem) != 0) return false;
    if (!devtype) return true;
    const char* own_type = udev_device_get_devtype(device);
    return own_type && std::strcmp(own_type, devtype) == 0;
}

// The nearest USB device, PCI function or Bluetooth adapter above the tty decides its type.
void classify(udev_device* tty, PortRecord& record) {
    for (udev_device* node = udev_device_get_parent(tty); node; node = udev_device_get_parent(node)) {
        if (has_subsystem(node, "usb", "usb_device")) {
            record.type = PortType::usb;
            record.usb = UsbInfo{.vid = hex_id(node, "idVendor"),
                                 .pid = hex_id(node, "idProduct"),
                                 .serial_number = attribute(node, "serial"),
                                 .manufacturer = attribute(node, "manufacturer"),
                                 .product = attribute(node, "product")};
            return;
        }
        if (has_subsystem(node, "pci")) {
            record.type = PortType::pci;
            return;
        }
        if (has_subsystem(node, "bluetooth")) {
            record.type = PortType::bluetooth;
            return;
        }
    }
}

using UdevMonitor = std::unique_ptr<udev_monitor, UdevDeleter<udev_monitor, udev_monitor_unref>>;

std::string text_of(const char* value) {
    return value ? value : "";
}

// The tty as the enumeration lists it, or none when it is no serial port.
std::optional<PortRecord> port_of(udev_device* tty) {
    const char* node = udev_device_get_devnode(tty);
    // Virtual terminals have no parent device; serial-core placeholders report type 0.
    if (!node || !udev_device_get_parent(tty)) return std::nullopt;
    if (attribute(tty, "type") == "0") return std::nullopt;
    PortRecord record;
    record.name = node;
    classify(tty, record);
    return record;
}

// Kernel device events of the tty subsystem. Kernel events come as soon as the device is in sysfs,
// which is all the enumeration reads, and they come whether or not a udev daemon runs.
UdevMonitor tty_monitor(udev* context) {
    UdevMonitor monitor(udev_monitor_new_from_netlink(context, "kernel"));
    if (!monitor) return nullptr;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "tty", nullptr) < 0) return nullptr;
    if (udev_monitor_enable_receiving(monitor.get()) < 0) return nullptr;
    return monitor;
}

class UdevTtySource final : public TtySource {
  public:
    explicit UdevTtySource(Watch watch) : context_(udev_new()) {
        // Listening starts before the first scan, so nothing that happens after it is missed.
        if (context_ && watch == Watch::events) monitor_ = tty_monitor(context_.get());
    }

    Result<std::vector<TtyDevice>> scan() override {
        if (!context_) return fail("udev is not available");
        UdevEnumerate scan(udev_enumerate_new(context_.get()));
        if (!scan) return fail(errno_text(errno ? errno : ENOMEM));
        if (int r = udev_enumerate_add_match_subsystem(scan.get(), "tty"); r < 0) return fail(errno_text(-r));
        if (int r = udev_enumerate_scan_devices(scan.get()); r < 0) return fail(errno_text(-r));

        std::vector<TtyDevice> devices;
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(scan.get())) {
            UdevDevice tty(udev_device_new_from_syspath(context_.get(), udev_list_entry_get_name(entry)));
            if (!tty) continue;
            devices.push_back({text_of(udev_device_get_syspath(tty.get())), port_of(tty.get())});
        }
        return devices;
    }

    bool watching() const override { return monitor_ != nullptr; }

    Result<std::vector<TtyEvent>> events(std::size_t most) override {
        std::vector<TtyEvent> events;
        if (!monitor_) return events;
        while (events.size() < most) {
            errno = 0;
            UdevDevice device(udev_monitor_receive_device(monitor_.get()));  // the socket never blocks
            if (!device) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) return events;
                if (errno == EINTR) continue;
                const int error = errno ? errno : EIO;  // ENOBUFS: the kernel dropped some
                drop_waiting();
                return fail(errno_text(error));
            }
            TtyEvent event{.action = text_of(udev_device_get_action(device.get())),
                           .subsystem = text_of(udev_device_get_subsystem(device.get())),
                           .device = {.syspath = text_of(udev_device_get_syspath(device.get())), .port = {}}};
            if (event.action != "remove") event.device.port = port_of(device.get());
            events.push_back(std::move(event));
        }
        if (!waiting()) return events;
        drop_waiting();
        return fail(kTooManyEvents);
    }

  private:
    bool waiting() const {
        pollfd entry{udev_monitor_get_fd(monitor_.get()), POLLIN, 0};
        return ::poll(&entry, 1, 0) != 0;  // a failed look counts as waiting: the caller scans
    }

    // Drops what waits at once, however much: a new socket hears from now on, and the old one goes
    // with everything it holds. The caller scans next, so nothing that happened is missed.
    void drop_waiting() {
        if (auto fresh = tty_monitor(context_.get())) monitor_ = std::move(fresh);
    }

    Udev context_;
    UdevMonitor monitor_;
};

}  // namespace

Result<std::unique_ptr<Port>> open_tty(const std::string& path) {
    UniqueFd owned(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    int fd = owned.get();
    if (fd < 0) return fail(errno_text(errno));
    // flock keeps other openers out even when we run as root, which ignores TIOCEXCL.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? std::string("the port is already in use") : errno_text(errno));
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno_text(errno));
    auto port = std::make_unique<TtyPort>(std::move(owned));  // from here on it clears the flag when closed
    if (auto configured = configure(fd); !configured) return fail(configured.error());
    if (auto lowered = lower_modem_lines(fd); !lowered) return fail(lowered.error());
    return port;
}

Result<void> drain_output(const std::function<Result<int>()>& queued_bytes) {
    const platform::Deadline deadline(platform::system_timing(), kDrainLimit);
    for (;;) {
        auto queued = queued_bytes();
        if (!queued) return fail(queued.error());
        if (*queued <= 0) return {};
        if (deadline.passed()) return fail(kTimedOut);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_ptr<TtySource> udev_tty_source(Watch watch) {
    return std::make_unique<UdevTtySource>(watch);
}

std::shared_ptr<Ports> linux_ports() {
    return std::make_shared<WatchedPorts>(udev_tty_source(Watch::events), open_tty);
}

}  // namespace quorvel::serial
