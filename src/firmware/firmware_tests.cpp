#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "firmware/firmware.hpp"

namespace quorvel::firmware {
namespace {

// An image of `size` bytes with the given vector words; the rest is a pattern without 0xFF.
std::vector<std::uint8_t> image_with(std::size_t size, std::uint32_t stack, std::uint32_t reset) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251);
    const std::uint32_t words[] = {stack, reset};
    for (std::size_t w = 0; w < 2; ++w)
        for (std::size_t b = 0; b < 4 && w * 4 + b < size; ++b)
            image[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    return image;
}

constexpr std::uint32_t kStack = 0x20005000;
constexpr std::uint32_t kReset = 0x0800133D;

struct CheckCase {
    const char* name;
    std::size_t size;
    std::uint32_t stack;
    std::uint32_t reset;
    std::optional<std::string> message;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheck, AnswersTheFirstFailedCheck) {
    const auto& c = GetParam();
    EXPECT_EQ(check_image(image_with(c.size, c.stack, c.reset)), c.message);
}

const std::string kEmpty = "The firmware file is empty.";
const std::string kNotStm32 = "This file is not STM32 firmware.";
std::string starts_at(const char* address) {
    return std::string("This firmware starts at ") + address +
           "; it must be built for the updater (0x08001000).";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ImageCheck,
    ::testing::Values(CheckCase{"NothingAtAll", 0, kStack, kReset, kEmpty},
                      CheckCase{"SevenBytesIsEmptyNotForeign", 7, 0, 0, kEmpty},
                      CheckCase{"EightBytesWithValidVectors", 8, kStack, kReset, std::nullopt},
                      CheckCase{"LargestImageFits", 59392, kStack, kReset, std::nullopt},
                      CheckCase{"OneByteTooLargeNoDigitGrouping", 59393, kStack, kReset,
                                "The firmware is 59393 bytes; at most 59392 fit above the updater."},
                      CheckCase{"SizeIsCheckedBeforeVectors", 70000, 0, 0,
                                "The firmware is 70000 bytes; at most 59392 fit above the updater."},
                      CheckCase{"StackAboveSram", 1024, 0x20020000, kReset, kNotStm32},
                      CheckCase{"StackAtTopOfSram", 1024, 0x2001FFFC, kReset, std::nullopt},
                      CheckCase{"StackAtBottomOfSram", 1024, 0x20000000, kReset, std::nullopt},
                      CheckCase{"StackInFlash", 1024, 0x08005000, kReset, kNotStm32},
                      CheckCase{"StackBit28IsNotLookedAt", 1024, 0x30005000, kReset, std::nullopt},
                      CheckCase{"StackBit29Missing", 1024, 0x10005000, kReset, kNotStm32},
                      CheckCase{"StackIsCheckedBeforeReset", 1024, 0, 0, kNotStm32},
                      CheckCase{"ResetInTheUpdater", 1024, kStack, 0x08000000, starts_at("0x08000000")},
                      CheckCase{"ResetJustBelowTheBase", 1024, kStack, 0x08000FFF, starts_at("0x08000fff")},
                      CheckCase{"ResetAtTheBase", 1024, kStack, 0x08001000, std::nullopt},
                      CheckCase{"ResetAtTheLastAddress", 1024, kStack, 0x0800F7FF, std::nullopt},
                      CheckCase{"ResetPastTheRegion", 1024, kStack, 0x0800F800, starts_at("0x0800f800")},
                      CheckCase{"ResetZeroIsZeroPadded", 1024, kStack, 0x00000000, starts_at("0x00000000")},
                      CheckCase{"ResetInLowerCaseHex", 1024, kStack, 0x0810ABCD, starts_at("0x0810abcd")}),
    [](const auto& info) { return std::string(info.param.name); });

struct SplitCase {
    std::size_t size;
    std::size_t blocks;
    std::size_t bytes_in_last;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.size << " bytes";
}

class BlockSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BlockSplit, CopiesTheImageAndFillsTheLastBlockWithFF) {
    const auto& c = GetParam();
    const auto image = image_with(c.size, kStack, kReset);
    const auto blocks = split_blocks(image);
    ASSERT_EQ(blocks.size(), c.blocks);
    EXPECT_EQ(block_count(c.size), c.blocks);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        const std::size_t image_bytes = k + 1 == blocks.size() ? c.bytes_in_last : kBlockSize;
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const std::uint8_t expected = i < image_bytes ? image[k * kBlockSize + i] : 0xFF;
            ASSERT_EQ(blocks[k][i], expected) << "block " << k << " byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockSplit,
                         ::testing::Values(SplitCase{8, 1, 8}, SplitCase{1024, 1, 1024},
                                           SplitCase{1025, 2, 1}, SplitCase{33988, 34, 196},
                                           SplitCase{59392, 58, 1024}),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param.size); });

TEST(FirmwareProgress, WritesItsKeysInOrder) {
    command::Json json = FirmwareProgress{"writing", 3, 34};
    EXPECT_EQ(json.dump(), R"({"stage":"writing","done":3,"total":34})");
}

// The stand-in images that ship with the front end.
struct ShippedImage {
    const char* model;
    std::size_t size;
};

void PrintTo(const ShippedImage& c, std::ostream* os) {
    *os << c.model;
}

class ShippedImages : public ::testing::TestWithParam<ShippedImage> {};

TEST_P(ShippedImages, PassTheChecksAsThirtyFourBlocks) {
    const auto& c = GetParam();
    std::ifstream file(std::string(QUORVEL_SOURCE_DIR) + "/ui/firmware/" + c.model + ".bin",
                       std::ios::binary);
    ASSERT_TRUE(file) << c.model;
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(check_image(image), std::nullopt);
    EXPECT_EQ(block_count(image.size()), 34u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08}));
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedImages,
                         ::testing::Values(ShippedImage{"shifter-dorva", 33984},
                                           ShippedImage{"shifter-kessa", 33988}),
                         [](const auto& info) {
                             std::string name = info.param.model;
                             std::erase(name, '-');
                             return name;
                         });

// The real library on this machine, which has no unit waiting in its updater.
TEST(HidapiBackend, ScansTheMachineAndOpensOnlyWhatExists) {
    auto hid = hidapi_backend()->start();
    ASSERT_TRUE(hid) << hid.error();
    auto devices = (*hid)->enumerate();
    ASSERT_TRUE(devices) << "a machine without HID devices is an empty list, not a failed scan: "
                         << devices.error();
    auto missing = (*hid)->open("/dev/hidraw-that-is-not-there");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/dev/hidraw-that-is-not-there"), std::string::npos) << missing.error();
}

TEST(HidapiBackend, SearchEndsAtTheDeadlineWhenNoUnitAppears) {
    // Never flash a real unit that happens to wait in its updater on a developer's machine.
    auto hid = hidapi_backend()->start();
    ASSERT_TRUE(hid) << hid.error();
    auto devices = (*hid)->enumerate();
    ASSERT_TRUE(devices) << devices.error();
    for (const auto& device : *devices)
        if (device.vendor_id == kUpdaterVendorId && device.product_id == kUpdaterProductId)
            GTEST_SKIP() << "a unit is waiting in its updater on this machine";
    hid->reset();

    Clock::time_point now{};
    const Timing virtual_time{.now = [&] { return now; },
                              .sleep = [&](std::chrono::milliseconds pause) { now += pause; }};
    std::vector<FirmwareProgress> events;
    auto result = flash(
        image_with(1024, kStack, kReset), *hidapi_backend(),
        [&](const FirmwareProgress& progress) { events.push_back(progress); }, virtual_time);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(),
              "The unit did not appear in update mode. Unplug it, plug it back in and try again.");
    EXPECT_EQ(now - Clock::time_point{}, std::chrono::seconds(15));
    EXPECT_EQ(events, (std::vector<FirmwareProgress>{{"waiting", 0, 1}}));
}

}  // namespace
}  // namespace quorvel::firmware
