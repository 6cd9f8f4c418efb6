// The firmware updater: checks an application image and writes it block by block into a unit that
// waits in its USB HID updater, reporting progress after each acknowledged block.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "command/basics.hpp"
#include "platform/deadline.hpp"

namespace quorvel::firmware {

using command::Result;

// ---- The image --------------------------------------------------------------------------------

// The application lives above the unit's updater, from here up to 0x0800F800.
inline constexpr std::uint32_t kApplicationBase = 0x08001000;
inline constexpr std::size_t kLargestImage = 59392;
inline constexpr std::size_t kSmallestImage = 8;  // the stack pointer and the reset address
inline constexpr std::size_t kBlockSize = 1024;

using Block = std::array<std::uint8_t, kBlockSize>;

// The first failed check's message, or nothing when the image may be written.
std::optional<std::string> check_image(std::span<const std::uint8_t> image);

// Number of 1,024-byte blocks, the last one counted when partial.
std::size_t block_count(std::size_t image_size);

// The image as blocks; the last one is filled up with 0xFF.
std::vector<Block> split_blocks(std::span<const std::uint8_t> image);

// ---- Progress ---------------------------------------------------------------------------------

inline constexpr const char* kProgressEvent = "firmware-progress";

struct FirmwareProgress {
    std::string stage;  // "waiting", "writing" or "restarting"
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    bool operator==(const FirmwareProgress&) const = default;
};

void to_json(command::Json& json, const FirmwareProgress& progress);

using ProgressSink = std::function<void(const FirmwareProgress&)>;

// ---- USB HID access ---------------------------------------------------------------------------

inline constexpr std::uint16_t kUpdaterVendorId = 0x1209;
inline constexpr std::uint16_t kUpdaterProductId = 0xBEBA;
inline constexpr std::size_t kReportPayload = 64;
inline constexpr std::size_t kOutputReportSize = 1 + kReportPayload;  // report id 0, then the payload

struct HidDeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string path;
};

// One open HID device; closed when destroyed. Errors are the library's texts. One thread at a time
// uses a device; different devices may be used from different threads at once.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    // Writes one output report; answers the count the library reports as written.
    virtual Result<std::size_t> write(std::span<const std::uint8_t> report) = 0;
    // Reads one input report into `into`; answers 0 when the time-out passed first.
    virtual Result<std::size_t> read(std::span<std::uint8_t> into, std::chrono::milliseconds timeout) = 0;
};

// A started HID library; released when destroyed (after every device opened through it). One thread
// at a time uses a context; several contexts may scan and open from different threads at once.
class HidContext {
  public:
    virtual ~HidContext() = default;
    virtual Result<std::vector<HidDeviceInfo>> enumerate() = 0;
    virtual Result<std::unique_ptr<HidDevice>> open(const std::string& path) = 0;
};

// One for the whole app: start may be called from several threads at once (one flash each).
class HidBackend {
  public:
    virtual ~HidBackend() = default;
    virtual Result<std::unique_ptr<HidContext>> start() = 0;
};

// The machine's HID devices through hidapi (hidraw).
std::shared_ptr<HidBackend> hidapi_backend();

// ---- The procedure ----------------------------------------------------------------------------

// Time as the procedure sees it, so that tests run its seconds-long rules in a moment.
using platform::Clock;
using platform::system_timing;
using platform::Timing;

// Checks the image, finds the one unit in update mode, writes every block and tells the unit to
// finish. Blocks for as long as that takes: run it on the device lane.
Result<void> flash(std::span<const std::uint8_t> image, HidBackend& backend, const ProgressSink& progress,
                   const Timing& timing);

}  // namespace quorvel::firmware
