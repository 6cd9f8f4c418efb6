// The serial transport: port enumeration, exclusive connections with DTR asserted, one command
// line per send, and the framing of received bytes into trimmed text lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/basics.hpp"

namespace quorvel::serial {

using command::Json;
using command::Result;

// ---- Messages ---------------------------------------------------------------------------------

inline constexpr std::string_view kStateUnavailable = "Serial connection state is unavailable";
inline constexpr std::string_view kBadCommand =
    "A serial command must be one nonempty ASCII line of at most 256 bytes";
inline constexpr std::string_view kLineLimitExceeded = "Device response exceeded the serial line limit";
inline constexpr std::string_view kScanFailed = "Could not scan serial ports: ";
inline constexpr std::string_view kSendFailed = "Could not send command: ";
inline constexpr std::string_view kReadFailed = "Could not read device response: ";
std::string open_failed_message(std::string_view port_name, std::string_view cause);
std::string dtr_failed_message(std::string_view port_name, std::string_view cause);
std::string not_connected_message(std::string_view port_name);
// Why a port name is refused before anything is opened: the OS would cut it at the NUL.
inline constexpr std::string_view kNulInName = "the port name holds a NUL byte";

// ---- Enumeration ------------------------------------------------------------------------------

enum class PortType { usb, pci, bluetooth, unknown };

struct UsbInfo {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;
};

// One port as the platform's enumeration reports it.
struct PortRecord {
    std::string name;
    PortType type = PortType::unknown;
    std::optional<UsbInfo> usb;  // only read when type is usb
};

// One element of the answer of list_serial_devices.
struct SerialDevice {
    std::string port_name;
    std::string port_type;
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::optional<std::string> serial_number;
    std::optional<std::string> manufacturer;
    std::optional<std::string> product;

    bool operator==(const SerialDevice&) const = default;
};

SerialDevice serial_device_from_port(const PortRecord& record);
void to_json(Json& json, const SerialDevice& device);  // keys in the page's order

// ---- Ports ------------------------------------------------------------------------------------

// Why a read returned no bytes: the port stayed silent (the normal end of reading) or it failed.
struct ReadError {
    bool timed_out = false;
    std::string text;
};

// One open port, opened for exclusive use at 115200 8N1 without flow control, DTR and RTS off.
// Closed when destroyed. One thread at a time uses a port (under the serial state's lock).
class Port {
  public:
    virtual ~Port() = default;
    virtual Result<void> assert_dtr() = 0;
    // Returns what is waiting at once, or waits at most 15 ms for the first byte.
    virtual std::expected<std::size_t, ReadError> read(std::span<std::uint8_t> buffer) = 0;
    // Writes the whole buffer; each write call may take 15 ms, and one that writes nothing fails.
    virtual Result<void> write_all(std::span<const std::uint8_t> bytes) = 0;
    virtual Result<void> flush() = 0;
};

// The machine's serial ports: the real backend or the simulated one. Called one call at a time, from
// the serial thread that runs every serial command; nothing here is called from several threads.
class Ports {
  public:
    virtual ~Ports() = default;
    virtual Result<std::vector<PortRecord>> enumerate() = 0;
    virtual Result<std::unique_ptr<Port>> open(const std::string& name) = 0;
};

// The Linux backend: termios ports, listed from a list that libudev's device events keep current.
std::shared_ptr<Ports> linux_ports();

// How long one read_serial_lines call may go on reading a unit that never pauses: it runs on the
// serial thread, where every other serial command waits behind it. Later bytes wait in the port for
// the next call.
inline constexpr std::chrono::milliseconds kReadTimeLimit{250};

// ---- Line framing (pure) ----------------------------------------------------------------------

inline constexpr std::size_t kMaxCommandBytes = 256;
inline constexpr std::size_t kReadChunkBytes = 1024;
inline constexpr std::size_t kPendingLimitBytes = 16384;
inline constexpr std::size_t kPendingInitialBytes = 4096;

// The bytes to send for one command line (the line and one line feed), or the command message.
Result<std::string> command_bytes(std::string_view command);

enum class AfterChunk { read_more, stop, overflow };

// Appends one chunk read from the port and says whether to read on. On overflow the pending
// bytes are dropped.
AfterChunk append_chunk(std::string& pending, std::span<const std::uint8_t> chunk);

// Removes every complete line from the front of pending and returns the non-empty ones, decoded
// (invalid UTF-8 becomes U+FFFD) and stripped of carriage returns, line feeds and spaces.
std::vector<std::string> take_lines(std::string& pending);

// ---- State and commands -----------------------------------------------------------------------

struct SerialConnection {
    std::unique_ptr<Port> port;
    std::string pending_input;
};

using Connections = std::map<std::string, SerialConnection, std::less<>>;

// Managed state: the open ports by the exact name the caller used.
struct SerialState : command::Guarded<Connections> {
    SerialState() : Guarded(std::string(kStateUnavailable)) {}
};

Result<std::vector<SerialDevice>> list_serial_devices(Ports& ports);
Result<void> connect_serial(Ports& ports, SerialState& state, const std::string& port_name);
Result<void> disconnect_serial(SerialState& state, const std::string& port_name);
// Closes every registered port: the page that connected them is gone, and its successor must be able
// to open them again (they are held for exclusive use).
Result<void> disconnect_all_serial(SerialState& state);
Result<void> send_serial_command(SerialState& state, const std::string& port_name,
                                 const std::string& command);
Result<std::vector<std::string>> read_serial_lines(SerialState& state, const std::string& port_name);

}  // namespace quorvel::serial
