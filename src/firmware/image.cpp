/*
 * Decides whether an image may be written and cuts it into blocks of fixed size. check_image tests
 * the size before it reads the two vector words, since both need the first eight bytes.
 * split_blocks takes its length from block_count, so a total announced from the image size matches
 * the number of blocks made. Nothing here keeps state or touches a device.
 */
#include <fmt/format.h>

#include <algorithm>

#include "firmware/firmware.hpp"

namespace quorvel::firmware {

namespace {

constexpr const char* kEmptyImage = "The firmware file is empty.";
constexpr const char* kNotStm32 = "This file is not STM32 firmware.";
// Bit 0 and bits 12, 14 and 15 of the stack pointer's upper half are not looked at: every address in
// 0x20000000..0x2001FFFF passes, as SRAM sizes differ between parts.
constexpr std::uint16_t kStackMask = 0x2FFE;
// The stack 0x2001FFFC has the upper half 0x2001, which masks to 0x2000 and passes; 0x20020000
// gives 0x2002 and fails.
constexpr std::uint16_t kStackInSram = 0x2000;

// The caller must ensure that four bytes exist from the offset on. Widening to unsigned before
// shifting keeps a top byte of 0x80 or more out of a sign bit.
std::uint32_t little_endian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

}  // namespace

std::optional<std::string> check_image(std::span<const std::uint8_t> image) {
    if (image.size() < kSmallestImage) return kEmptyImage;
    if (image.size() > kLargestImage)
        return fmt::format("The firmware is {} bytes; at most {} fit above the updater.", image.size(),
                           kLargestImage);
    const auto stack_upper = static_cast<std::uint16_t>(image[2] | image[3] << 8);
    if ((stack_upper & kStackMask) != kStackInSram) return kNotStm32;
    const std::uint32_t reset = little_endian32(image, 4);
    if (reset - kApplicationBase >= kLargestImage)  // unsigned: below the base wraps around
        return fmt::format("This firmware starts at 0x{:08x}; it must be built for the updater (0x{:08x}).",
                           reset, kApplicationBase);
    return std::nullopt;
}

std::size_t block_count(std::size_t image_size) {
    // Rounds up: 1,025 bytes give 2,048 / 1,024 = 2, and an empty image gives 0.
    return (image_size + kBlockSize - 1) / kBlockSize;
}

std::vector<Block> split_blocks(std::span<const std::uint8_t> image) {
    std::vector<Block> blocks(block_count(image.size()));
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        // Every k starts inside the image, so the subtraction cannot wrap.
        auto part = image.subspan(k * kBlockSize, std::min(kBlockSize, image.size() - k * kBlockSize));
        auto end = std::copy(part.begin(), part.end(), blocks[k].begin());
        std::fill(end, blocks[k].end(), std::uint8_t{0xFF});
    }
    return blocks;
}

void to_json(command::Json& json, const FirmwareProgress& progress) {
    json = command::Json::object();
    json["stage"] = progress.stage;
    json["done"] = progress.done;
    json["total"] = progress.total;
}

}  // namespace quorvel::firmware
