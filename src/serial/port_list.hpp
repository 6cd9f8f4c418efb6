// The machine's serial ports kept in memory: one scan of the tty devices, then only the device
// events keep the list current, so listing the ports costs no sysfs reads while nothing changes.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "serial/serial.hpp"

namespace quorvel::serial {

// One device of the tty subsystem; its sysfs path orders the list as the enumeration does.
struct TtyDevice {
    std::string syspath;
    std::optional<PortRecord> port;  // none for a tty that is no serial port (a virtual console)
};

// One device event as the kernel reports it.
struct TtyEvent {
    std::string action;  // "add", "remove", "change"; any other makes the list scan again
    std::string subsystem;
    TtyDevice device;  // read when the event was received; a removed device has no port
};

// Where the kept list learns about the machine's tty devices.
class TtySource {
  public:
    virtual ~TtySource() = default;
    // Every tty device now, in the enumeration's order.
    virtual Result<std::vector<TtyDevice>> scan() = 0;
    // Whether events are received at all; without them each listing scans.
    virtual bool watching() const = 0;
    // At most `most` of the events received since the previous call, without waiting. A failure means
    // some were lost or more than `most` waited: what waited is dropped then, and the caller scans again.
    virtual Result<std::vector<TtyEvent>> events(std::size_t most) = 0;
};

// The list itself, ordered by sysfs path.
class PortList {
  public:
    void reset(const std::vector<TtyDevice>& devices);
    // False when the event cannot be applied and the list needs a new scan.
    bool apply(const TtyEvent& event);
    std::vector<PortRecord> records() const;

  private:
    std::map<std::string, PortRecord> ports_;
};

using OpenPort = std::function<Result<std::unique_ptr<Port>>(const std::string& name)>;

// How many waiting events one listing applies. Reading an event costs about what a scan spends on a
// serial port, and a scan reads every tty device: past a handful, scanning again is the cheaper way to
// be current, so a burst of any size costs a listing these reads and one scan.
inline constexpr std::size_t kEventsPerListing = 8;

// Ports whose enumeration answers from a kept list: the source is scanned at the first listing and
// again only when events were lost or more waited than one listing applies; a source that cannot
// watch is scanned at every listing.
class WatchedPorts final : public Ports {
  public:
    WatchedPorts(std::unique_ptr<TtySource> source, OpenPort open);
    Result<std::vector<PortRecord>> enumerate() override;
    Result<std::unique_ptr<Port>> open(const std::string& name) override;

  private:
    Result<void> rescan();

    std::unique_ptr<TtySource> source_;
    OpenPort open_;
    std::mutex mutex_;
    PortList list_;
    bool scanned_ = false;
};

}  // namespace quorvel::serial
