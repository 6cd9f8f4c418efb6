#include "serial/port_list.hpp"

namespace quorvel::serial {

using command::fail;

void PortList::reset(const std::vector<TtyDevice>& devices) {
    ports_.clear();
    for (const auto& device : devices)
        if (device.port) ports_.insert_or_assign(device.syspath, *device.port);
}

bool PortList::apply(const TtyEvent& event) {
    if (event.subsystem != "tty") return true;
    if (event.action == "remove") {
        ports_.erase(event.device.syspath);
        return true;
    }
    // A change may turn a placeholder into a port or back, so the device read decides either way.
    if (event.action == "add" || event.action == "change") {
        if (event.device.port)
            ports_.insert_or_assign(event.device.syspath, *event.device.port);
        else
            ports_.erase(event.device.syspath);
        return true;
    }
    return false;  // a move renames a device under an old path the event alone does not place
}

std::vector<PortRecord> PortList::records() const {
    std::vector<PortRecord> records;
    records.reserve(ports_.size());
    for (const auto& [syspath, record] : ports_) records.push_back(record);
    return records;
}

WatchedPorts::WatchedPorts(std::unique_ptr<TtySource> source, OpenPort open)
    : source_(std::move(source)), open_(std::move(open)) {}

Result<void> WatchedPorts::rescan() {
    scanned_ = false;  // a failed scan leaves the list stale: the next listing tries again
    auto devices = source_->scan();
    if (!devices) return fail(devices.error());
    list_.reset(*devices);
    scanned_ = true;
    return {};
}

Result<std::vector<PortRecord>> WatchedPorts::enumerate() {
    std::lock_guard lock(mutex_);
    if (!source_->watching()) {
        auto devices = source_->scan();
        if (!devices) return fail(devices.error());
        std::vector<PortRecord> records;
        for (auto& device : *devices)
            if (device.port) records.push_back(std::move(*device.port));
        return records;
    }
    // The monitor was listening before the first scan, so events from then on are all applied after
    // it; replaying one the scan already saw reads the device again and changes nothing.
    if (scanned_) {
        auto events = source_->events(kEventsPerListing);
        bool current = events.has_value();
        if (events)
            for (const auto& event : *events) current = current && list_.apply(event);
        if (current) return list_.records();
    }
    if (auto scanned = rescan(); !scanned) return fail(scanned.error());
    return list_.records();
}

Result<std::unique_ptr<Port>> WatchedPorts::open(const std::string& name) {
    return open_(name);
}

}  // namespace quorvel::serial
