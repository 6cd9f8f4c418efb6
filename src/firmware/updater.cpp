/*
 * Runs one firmware transfer from image check to restart. flash validates the image, starts the
 * HID library and hands over to find_unit, which polls until exactly one updater is present, and
 * then to transfer. transfer sends START, empties the input queue, and sends each block as 16
 * reports, waiting for an acknowledgement before the next block; FINISH comes last. An error ends
 * the run and travels up as a message for the user, except for a FINISH that could not be sent.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <thread>

#include "firmware/firmware.hpp"

namespace quorvel::firmware {

namespace {

using namespace std::chrono_literals;
using command::fail;

constexpr const char* kUsbUnavailable = "USB is unavailable: ";
constexpr const char* kScanFailed = "Could not scan USB: ";
constexpr const char* kNoUnit =
    "The unit did not appear in update mode. Unplug it, plug it back in and try again.";
constexpr const char* kSeveralUnits =
    "More than one unit is in update mode. Unplug the others and try again.";
constexpr const char* kOpenFailed = "Found the updater but could not open it: ";
constexpr const char* kWriteFailed = "USB write failed: ";
constexpr const char* kReadFailed = "USB read failed: ";
constexpr const char* kUnitSilent =
    "The unit stopped answering during the update. Unplug it, plug it back in and try again.";

constexpr auto kSearchTime = 15s;
constexpr auto kSearchPause = 200ms;
// A report that fails every time costs 20 pauses of 100 ms, so about two seconds go by before the
// transfer gives up.
constexpr int kWriteAttempts = 20;
constexpr auto kWritePause = 100ms;
constexpr auto kDrainTimeout = 50ms;
constexpr auto kAckTime = 3s;
constexpr auto kAckReadTimeout = 100ms;
constexpr std::size_t kReportsPerBlock = kBlockSize / kReportPayload;

// The updater's messages: the tag, then the kind of message.
constexpr std::string_view kTag = "BTLDCMD";
constexpr std::uint8_t kStart = 0x00;
constexpr std::uint8_t kFinish = 0x01;
constexpr std::uint8_t kAcknowledge = 0x02;
constexpr std::size_t kCommandSize = kTag.size() + 1;

using Command = std::array<std::uint8_t, kCommandSize>;

// The seven tag bytes fill all but the last place, which takes the kind.
Command command_message(std::uint8_t kind) {
    Command message{};
    std::copy(kTag.begin(), kTag.end(), message.begin());
    message.back() = kind;
    return message;
}

// The length is tested first, so neither the tag comparison nor the read of the kind byte goes
// past a short or empty report.
bool is_acknowledgement(std::span<const std::uint8_t> report) {
    return report.size() >= kCommandSize && std::equal(kTag.begin(), kTag.end(), report.begin()) &&
           report[kTag.size()] == kAcknowledge;
}

void report(const ProgressSink& progress, std::string stage, std::size_t done, std::size_t total) {
    // Calling an empty sink throws too, so a missing sink is also tolerated.
    try {
        progress(FirmwareProgress{std::move(stage), done, total});
    } catch (...) {
        // A page that cannot be told does not stop the transfer.
    }
}

Result<std::unique_ptr<HidDevice>> find_unit(HidContext& hid, const Timing& timing) {
    const platform::Deadline deadline(timing, kSearchTime);
    for (;;) {
        auto devices = hid.enumerate();
        if (!devices) return fail(kScanFailed + devices.error());
        // The pointers refer into this round's device list, so they must not outlive the loop
        // body.
        std::vector<const HidDeviceInfo*> units;
        for (const auto& device : *devices)
            if (device.vendor_id == kUpdaterVendorId && device.product_id == kUpdaterProductId)
                units.push_back(&device);
        // Nothing here tells two updaters apart, so the search stops at once instead of picking
        // one.
        if (units.size() > 1) return fail(kSeveralUnits);
        if (units.size() == 1) {
            auto device = hid.open(units.front()->path);
            if (!device) return fail(kOpenFailed + device.error());
            return device;
        }
        // Tested after the scan, so at least one scan is made and a unit that appears during the
        // last pause is still found.
        if (deadline.passed()) return fail(kNoUnit);
        timing.sleep(kSearchPause);
    }
}

// Sends one output report behind report id 0, retrying a failed write.
Result<void> send(HidDevice& device, std::span<const std::uint8_t> payload, const Timing& timing) {
    // The payload may be at most 64 bytes. A shorter one is padded with zeros: an eight-byte
    // command leaves 56 of them.
    std::array<std::uint8_t, kOutputReportSize> report{};
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    std::string last_error;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        auto written = device.write(report);
        if (written) {
            // A short count ends the transfer at once; only a write that reports an error is tried
            // again.
            if (*written == report.size()) return {};
            return fail(fmt::format("USB write sent {} of {} bytes.", *written, report.size()));
        }
        last_error = written.error();
        timing.sleep(kWritePause);
    }
    return fail(kWriteFailed + last_error);
}

// Discards whatever the unit queued before START was taken.
void drain(HidDevice& device) {
    std::array<std::uint8_t, kReportPayload> discarded{};
    for (;;) {
        auto read = device.read(discarded, kDrainTimeout);
        // A read error ends the draining silently.
        if (!read || *read == 0) return;
    }
}

Result<void> await_acknowledgement(HidDevice& device, const Timing& timing) {
    const platform::Deadline deadline(timing, kAckTime);
    std::array<std::uint8_t, kReportPayload> input{};
    for (;;) {
        // Other reports do not extend the time. The last read may start just before the deadline,
        // so the wait can exceed three seconds by about one read time-out.
        if (deadline.passed()) return fail(kUnitSilent);
        auto read = device.read(input, kAckReadTimeout);
        if (!read) return fail(kReadFailed + read.error());
        // Only the bytes of this read count, since the buffer still holds those of earlier
        // reports. A time-out gives an empty span, which is no acknowledgement, and the loop goes
        // on.
        if (is_acknowledgement(std::span(input).first(std::min(*read, input.size())))) return {};
    }
}

Result<void> transfer(HidDevice& device, std::span<const std::uint8_t> image, const ProgressSink& progress,
                      const Timing& timing) {
    if (auto sent = send(device, command_message(kStart), timing); !sent) return sent;
    // This must come before the first block: acknowledgements are not matched to a block, so one
    // left in the queue would count for block 0.
    drain(device);
    const auto blocks = split_blocks(image);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        for (std::size_t r = 0; r < kReportsPerBlock; ++r) {
            auto data = std::span(blocks[k]).subspan(r * kReportPayload, kReportPayload);
            if (auto sent = send(device, data, timing); !sent) return sent;
        }
        if (auto acknowledged = await_acknowledgement(device, timing); !acknowledged) return acknowledged;
        report(progress, "writing", k + 1, blocks.size());
    }
    (void)send(device, command_message(kFinish), timing);  // the unit restarts whether or not it answers
    // Every block has been acknowledged by now, so the result does not depend on whether FINISH
    // was sent.
    return {};
}

}  // namespace

Result<void> flash(std::span<const std::uint8_t> image, HidBackend& backend, const ProgressSink& progress,
                   const Timing& timing) {
    if (auto problem = check_image(image)) return fail(*problem);
    const std::size_t total = block_count(image.size());
    report(progress, "waiting", 0, total);

    // Declared before the device so that it is destroyed after it, as HidContext requires.
    auto hid = backend.start();
    if (!hid) return fail(kUsbUnavailable + hid.error());
    auto device = find_unit(**hid, timing);
    if (!device) return fail(device.error());
    if (auto written = transfer(**device, image, progress, timing); !written) return written;

    report(progress, "restarting", total, total);
    return {};
}

}  // namespace quorvel::firmware
