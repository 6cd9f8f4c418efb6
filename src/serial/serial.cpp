// The five serial commands over a port backend, and the port records the page sees.
#include "serial/serial.hpp"

#include <array>

#include "platform/text.hpp"

namespace quorvel::serial {

using command::fail;

// The name goes in by its full length, so a NUL inside it survives into the message instead of
// cutting it short.
std::string open_failed_message(std::string_view port_name, std::string_view cause) {
    return "Could not open " + std::string(port_name) + ": " + std::string(cause);
}

std::string dtr_failed_message(std::string_view port_name, std::string_view cause) {
    return "Could not assert DTR on " + std::string(port_name) + ": " + std::string(cause);
}

// Sending and reading share this text; disconnecting does not need it, because an unknown name is
// no error there.
std::string not_connected_message(std::string_view port_name) {
    return std::string(port_name) + " is not connected";
}

namespace {

// Adds no separator of its own: the prefixes passed here already end in a colon and a space.
std::string with_cause(std::string_view prefix, std::string_view cause) {
    return std::string(prefix) + std::string(cause);
}

// These strings reach the page as portType. The switch has no default, so a compiler can warn when
// a new enumerator lacks a case.
const char* port_type_name(PortType type) {
    switch (type) {
        case PortType::usb:
            return "usb";
        case PortType::pci:
            return "pci";
        case PortType::bluetooth:
            return "bluetooth";
        case PortType::unknown:
            break;
    }
    return "unknown";
}

// Keeps the difference between a text the device did not report (null) and one it reported as
// empty.
std::optional<std::string> lossy(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::to_valid_utf8(*text);
}

}  // namespace

// The USB fields stay null for every other port type, even if the record carries USB details. A
// USB record without details gets ids of 0 rather than null.
SerialDevice serial_device_from_port(const PortRecord& record) {
    SerialDevice device;
    device.port_name = record.name;
    device.port_type = port_type_name(record.type);
    if (record.type == PortType::usb) {
        UsbInfo usb = record.usb.value_or(UsbInfo{});
        device.vid = usb.vid;
        device.pid = usb.pid;
        // A device may report any bytes; one bad text must not fail the whole list.
        device.serial_number = lossy(usb.serial_number);
        device.manufacturer = lossy(usb.manufacturer);
        device.product = lossy(usb.product);
    }
    return device;
}

void to_json(Json& json, const SerialDevice& device) {
    json = Json::object();
    json["portName"] = device.port_name;
    json["portType"] = device.port_type;
    json["vid"] = device.vid;
    json["pid"] = device.pid;
    json["serialNumber"] = device.serial_number;
    json["manufacturer"] = device.manufacturer;
    json["product"] = device.product;
}

// Works without the serial state, so it still answers when that state is unusable. Order and
// duplicates of the enumeration are kept.
Result<std::vector<SerialDevice>> list_serial_devices(Ports& ports) {
    auto records = ports.enumerate();
    if (!records) return fail(with_cause(kScanFailed, records.error()));
    std::vector<SerialDevice> devices;
    devices.reserve(records->size());
    for (const auto& record : *records) devices.push_back(serial_device_from_port(record));
    return devices;
}

Result<void> connect_serial(Ports& ports, SerialState& state, const std::string& port_name) {
    if (port_name.find('\0') != std::string::npos) return fail(open_failed_message(port_name, kNulInName));
    // Opening may take a while, so it happens before the lock; an existing entry stays untouched.
    auto port = ports.open(port_name);
    if (!port) return fail(open_failed_message(port_name, port.error()));
    // Returning here destroys the new port, which closes it. Nothing has been registered yet, so
    // an older connection under this name stays as it was.
    if (auto dtr = (*port)->assert_dtr(); !dtr) return fail(dtr_failed_message(port_name, dtr.error()));
    // If the state is unusable the callback does not run; the local variable then still owns the
    // port and closes it on return.
    return state.with([&](Connections& connections) {
        SerialConnection connection{std::move(*port), {}};
        connection.pending_input.reserve(kPendingInitialBytes);
        // Replacing an entry closes its old port here, under the lock.
        connections.insert_or_assign(port_name, std::move(connection));
    });
}

// Only the exact name matches. Erasing a name that is not there does nothing and still succeeds.
Result<void> disconnect_serial(SerialState& state, const std::string& port_name) {
    return state.with([&](Connections& connections) { connections.erase(port_name); });
}

Result<void> disconnect_all_serial(SerialState& state) {
    return state.with([](Connections& connections) { connections.clear(); });
}

Result<void> send_serial_command(SerialState& state, const std::string& port_name,
                                 const std::string& command) {
    // Checked before the lock and the lookup, so a bad command gets the command message even when
    // the port is not connected.
    auto bytes = command_bytes(command);
    if (!bytes) return fail(bytes.error());
    return state.with([&](Connections& connections) -> Result<void> {
        auto it = connections.find(port_name);
        if (it == connections.end()) return fail(not_connected_message(port_name));
        Port& port = *it->second.port;
        auto data = std::as_bytes(std::span(*bytes));
        auto written = port.write_all({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
        // A failed write or flush leaves the entry in place: the caller may send again or
        // disconnect.
        if (!written) return fail(with_cause(kSendFailed, written.error()));
        if (auto flushed = port.flush(); !flushed) return fail(with_cause(kSendFailed, flushed.error()));
        return {};
    });
}

Result<std::vector<std::string>> read_serial_lines(SerialState& state, const std::string& port_name) {
    return state.with([&](Connections& connections) -> Result<std::vector<std::string>> {
        auto it = connections.find(port_name);
        if (it == connections.end()) return fail(not_connected_message(port_name));
        SerialConnection& connection = it->second;
        std::array<std::uint8_t, kReadChunkBytes> chunk;
        // Set once the lock is held, so time spent waiting for the lock does not shorten the
        // reading.
        const auto deadline = std::chrono::steady_clock::now() + kReadTimeLimit;
        for (;;) {
            auto count = connection.port->read(chunk);
            if (!count) {
                if (count.error().timed_out) break;  // silent for 15 ms: the normal end
                // Bytes from earlier rounds stay in pending_input, so complete lines among them
                // come back with the next call that succeeds.
                return fail(with_cause(kReadFailed, count.error().text));
            }
            // A read of zero bytes ends the call like silence does; going on could spin on a port
            // that keeps answering zero.
            if (*count == 0) break;
            auto next = append_chunk(connection.pending_input, std::span(chunk).first(*count));
            if (next == AfterChunk::stop) break;
            if (next == AfterChunk::overflow) return fail(std::string(kLineLimitExceeded));
            // Tested after the chunk is stored, so each call reads at least once and no received
            // byte is lost when time runs out.
            if (std::chrono::steady_clock::now() >= deadline) break;  // the unit never pauses
        }
        // An unfinished last line stays pending and is completed by a later call.
        return take_lines(connection.pending_input);
    });
}

}  // namespace quorvel::serial
