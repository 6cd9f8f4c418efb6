/*
 * Checks the image rules, the block split and the progress JSON against fixed tables, then runs
 * the search and open paths on the machine's real HID library. image_with builds the images for
 * the table tests and the searches, so their first eight bytes are the stack and reset words under
 * test. The searches call flash with a Timing whose sleep only moves a local clock, so a
 * fifteen-second wait passes quickly. Both tests that call flash first ask updater_unit_present
 * and skip when a unit is waiting, because flash would write to it. The parallel tests collect
 * answers per thread and compare them after the threads have joined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>

#include "firmware/firmware.hpp"

namespace quorvel::firmware {
namespace {

// An image of `size` bytes with the given vector words; the rest is a pattern without 0xFF.
std::vector<std::uint8_t> image_with(std::size_t size, std::uint32_t stack, std::uint32_t reset) {
    // The pattern runs from 0 to 250 and restarts. As 1,024 is not a multiple of 251, the next
    // block starts at another value (20 instead of 0), so a block copied from the wrong offset
    // shows up.
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251);
    const std::uint32_t words[] = {stack, reset};
    // The words are stored low byte first, as check_image reads them. The size test in the inner
    // loop lets an image shorter than eight bytes take just the part that fits: seven bytes lose
    // the top byte of the reset word, and an empty image is left untouched.
    for (std::size_t w = 0; w < 2; ++w)
        for (std::size_t b = 0; b < 4 && w * 4 + b < size; ++b)
            image[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
    return image;
}

// Both words pass check_image: the stack's upper half is 0x2000, and the reset address lies 0x33D
// bytes above the application base. A case that changes one of them therefore fails for that word
// alone.
constexpr std::uint32_t kStack = 0x20005000;
constexpr std::uint32_t kReset = 0x0800133D;

struct CheckCase {
    const char* name;
    std::size_t size;
    std::uint32_t stack;
    std::uint32_t reset;
    // No value means that the image must be accepted.
    std::optional<std::string> message;
};

// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ImageCheck, AnswersTheFirstFailedCheck) {
    const auto& c = GetParam();
    EXPECT_EQ(check_image(image_with(c.size, c.stack, c.reset)), c.message);
}

// The texts in image.cpp are local to that file, so they are repeated here; a change of wording
// has to be made in both places.
const std::string kEmpty = "The firmware file is empty.";
const std::string kNotStm32 = "This file is not STM32 firmware.";
// The address is passed as text, not as a number, so the table itself pins the lower-case digits
// and the padding to eight places.
std::string starts_at(const char* address) {
    return std::string("This firmware starts at ") + address +
           "; it must be built for the updater (0x08001000).";
}

// The cases sit on both sides of each limit. The stack ones follow from the mask 0x2FFE: 0x2001
// and 0x3000 both reduce to 0x2000 and pass, while 0x2002 keeps its bit 1 and 0x1000 reduces to 0.
// The last reset address accepted is 0x08001000 + 59392 - 1 = 0x0800F7FF. Cases with two faults
// pin the order of the checks: size, stack, reset.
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
    // Image bytes in the final block, 1,024 when the image ends on a block boundary; the rest of
    // that block must be filler.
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
    // This has to stop the test on a mismatch, since the loop below indexes the image by the
    // number of blocks returned.
    ASSERT_EQ(blocks.size(), c.blocks);
    EXPECT_EQ(block_count(c.size), c.blocks);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        // For 33,988 bytes, blocks 0 to 32 hold 33,792 bytes and block 33 holds the remaining 196,
        // so its bytes from 196 on must be 0xFF.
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

// Comparing the dumped text rather than the parsed values makes the key order part of the check,
// so to_json must insert the keys in this order.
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
    // The path starts at the source folder that the build passes in, so the result does not depend
    // on the working directory.
    std::ifstream file(std::string(QUORVEL_SOURCE_DIR) + "/ui/firmware/" + c.model + ".bin",
                       std::ios::binary);
    ASSERT_TRUE(file) << c.model;
    std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(check_image(image), std::nullopt);
    EXPECT_EQ(block_count(image.size()), 34u);
    // These are kStack and kReset as stored in the file, low byte first: 0x20005000 and
    // 0x0800133D.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 8),
              (std::vector<std::uint8_t>{0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08}));
}

INSTANTIATE_TEST_SUITE_P(Models, ShippedImages,
                         ::testing::Values(ShippedImage{"shifter-dorva", 33984},
                                           ShippedImage{"shifter-kessa", 33988}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so the hyphens of the model names have to go.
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
    // The failed open must name the path, which shows that the text belongs to this call and not
    // to the scan before it.
    auto missing = (*hid)->open("/dev/hidraw-that-is-not-there");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/dev/hidraw-that-is-not-there"), std::string::npos) << missing.error();
}

// Whether a real unit waits in its updater here: a search would find it and a test would flash it.
bool updater_unit_present() {
    // The context is local, so the library use it counts ends on return, before the caller's flash
    // starts its own.
    auto hid = hidapi_backend()->start();
    EXPECT_TRUE(hid) << hid.error();
    if (!hid) return false;
    auto devices = (*hid)->enumerate();
    EXPECT_TRUE(devices) << devices.error();
    if (!devices) return false;
    return std::ranges::any_of(*devices, [](const HidDeviceInfo& device) {
        return device.vendor_id == kUpdaterVendorId && device.product_id == kUpdaterProductId;
    });
}

// Repeats the text that updater.cpp keeps to itself; both must change together.
const std::string kNoUnit =
    "The unit did not appear in update mode. Unplug it, plug it back in and try again.";

TEST(HidapiBackend, SearchEndsAtTheDeadlineWhenNoUnitAppears) {
    // Never flash a real unit that happens to wait in its updater on a developer's machine.
    if (updater_unit_present()) GTEST_SKIP() << "a unit is waiting in its updater on this machine";

    // Time moves only when flash sleeps. Scans take no virtual time, so the search ends after
    // exactly 75 pauses of 200 ms, which is 15 seconds.
    Clock::time_point now{};
    const Timing virtual_time{.now = [&] { return now; },
                              .sleep = [&](std::chrono::milliseconds pause) { now += pause; }};
    std::vector<FirmwareProgress> events;
    auto result = flash(
        image_with(1024, kStack, kReset), *hidapi_backend(),
        [&](const FirmwareProgress& progress) { events.push_back(progress); }, virtual_time);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNoUnit);
    EXPECT_EQ(now - Clock::time_point{}, std::chrono::seconds(15));
    // The waiting event is sent before the search, with the block count of the 1,024-byte image as
    // its total. A search that fails must add no further event.
    EXPECT_EQ(events, (std::vector<FirmwareProgress>{{"waiting", 0, 1}}));
}

// As many threads as the device lane runs at once: two pages (or one page asking twice) may each be
// flashing, and hidapi replaces its one error text at every scan.
constexpr int kParallelSearches = 8;

TEST(HidapiBackend, OverlappingSearchesEachEndAtTheirDeadline) {
    if (updater_unit_present()) GTEST_SKIP() << "a unit is waiting in its updater on this machine";
    const auto backend = hidapi_backend();  // one for the app, as the flash command holds it
    const auto image = image_with(1024, kStack, kReset);
    constexpr int kSearchesEach = 10;  // a page that asks again after each failed search
    // One list per thread, all created before the threads start. Each thread appends to its own
    // list, so the lists need no lock.
    std::vector<std::vector<std::string>> answers(kParallelSearches);
    {
        // The threads are joined when this vector leaves the enclosing braces. The comparison
        // below relies on that, as it reads what they wrote.
        std::vector<std::jthread> threads;
        for (auto& answered : answers)
            threads.emplace_back([&] {
                for (int search = 0; search < kSearchesEach; ++search) {
                    // The search's 200 ms pauses pass in virtual time, so its 76 scans come faster
                    // than in the app and overlap more.
                    Clock::time_point now{};
                    const Timing fast{.now = [&] { return now; },
                                      .sleep =
                                          [&](std::chrono::milliseconds pause) {
                                              // Each search has its own clock, so one thread's
                                              // pauses do not shorten another's deadline. The
                                              // yield gives other threads a chance to run between
                                              // two scans.
                                              now += pause;
                                              std::this_thread::yield();
                                          }};
                    auto result = flash(
                        image, *backend, [](const FirmwareProgress&) {}, fast);
                    answered.push_back(result ? "flashed" : result.error());
                }
            });
    }
    // Comparing whole lists catches a missing answer as well as a wrong one: each thread must have
    // exactly ten copies of the no-unit text.
    for (const auto& answered : answers)
        EXPECT_EQ(answered, std::vector<std::string>(kSearchesEach, kNoUnit));
}

TEST(HidapiBackend, OverlappingOpensEachReportTheirOwnFailure) {
    const auto backend = hidapi_backend();
    std::vector<std::vector<std::string>> wrong(kParallelSearches);
    {
        std::vector<std::jthread> threads;
        // The index is captured by value because the loop goes on changing it while the threads
        // run. It gives each thread a path of its own, and with single digits no path is contained
        // in another.
        for (int i = 0; i < kParallelSearches; ++i)
            threads.emplace_back([&, i] {
                const std::string path = "/dev/hidraw-missing-" + std::to_string(i);
                for (int round = 0; round < 500; ++round) {
                    // A fresh context each round mixes library starts and releases with the other
                    // threads' scans and opens. It is released at the end of the round.
                    auto hid = backend->start();
                    if (!hid) {
                        wrong[i].push_back("start: " + hid.error());
                        continue;
                    }
                    if (auto devices = (*hid)->enumerate(); !devices)
                        wrong[i].push_back("scan: " + devices.error());
                    // If another thread's call replaced the shared error text before this one was
                    // read, the text would lack this thread's path and be recorded below.
                    auto missing = (*hid)->open(path);
                    if (missing)
                        wrong[i].push_back("opened " + path);
                    else if (missing.error().find(path) == std::string::npos)
                        wrong[i].push_back("open: " + missing.error());
                }
            });
    }
    for (int i = 0; i < kParallelSearches; ++i)
        EXPECT_EQ(wrong[i], std::vector<std::string>{}) << "thread " << i;
}

}  // namespace
}  // namespace quorvel::firmware
