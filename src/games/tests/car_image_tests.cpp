/*
 * Tests the steps from a car name to its picture: checking the name, encoding the bytes, finding
 * the game folder among processes, reading a JPEG, choosing a skin and storing the cache file. The
 * last tests run them together through load_car_image, with a simulated machine in place of real
 * processes. Files are real and lie in a temporary folder made by each test that needs one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "games/games.hpp"
#include "games/machine_sim.hpp"
#include "games/tests/os_fixtures.hpp"

namespace quorvel::games {
namespace {

namespace fs = std::filesystem;
using test::jpeg_bytes;
using test::TempDir;
using test::write_file;

// The limit counts bytes, not characters: 22 euro signs are few characters but 66 bytes and are
// refused. The 63-byte prefix is 21 whole characters, so it tests the length without cutting a
// character in half.
TEST(CarId, OnePlainNameOfAtMost64Bytes) {
    std::string wide;
    for (int i = 0; i < 22; ++i) wide += "\u20AC";  // 66 bytes
    const struct {
        std::string car;
        bool valid;
    } cases[] = {
        {"ks_ferrari_488_gt3", true},
        {std::string(64, 'c'), true},
        {std::string(65, 'c'), false},
        {wide, false},
        {wide.substr(0, 63), true},
        {"...", true},
        {" ", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {"a\\b", false},
        {"c:car", false},
        {std::string("car\0.jpg", 8), false},  // would cut a C path
    };
    // The name goes into the failure message because the table rows carry no label.
    for (const auto& c : cases) EXPECT_EQ(valid_car_id(c.car), c.valid) << c.car;
}

// The growing prefixes of "foobar" cover each remainder of the length by 3: one byte over gives
// "==", two give "=", none gives no padding. The 0xFF and 0xFB rows bring out the characters "/"
// and "+", which URL-style alphabets replace.
TEST(Base64, StandardAlphabetWithPadding) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{'f'}, "Zg=="},
        {{'f', 'o'}, "Zm8="},
        {{'f', 'o', 'o'}, "Zm9v"},
        {{'f', 'o', 'o', 'b'}, "Zm9vYg=="},
        {{'f', 'o', 'o', 'b', 'a'}, "Zm9vYmE="},
        {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
        {{0xFF, 0xD8, 0xFF}, "/9j/"},
        {{0xFB, 0xFF}, "+/8="},
        {{0x00}, "AA=="},
    };
    for (const auto& c : cases) EXPECT_EQ(base64_encode(c.bytes), c.expected) << c.expected;
    // The largest picture: 4 MiB give 5,592,408 characters.
    EXPECT_EQ(base64_encode(std::vector<std::uint8_t>(kMaxPictureBytes)).size(), 5'592'408u);
}

// The expected folder is the parent of the executable's path, from the first process that has both
// a matching name and a path ending in a file name. A match without such a path is passed over and
// does not end the search. Case is ignored for ASCII letters only.
TEST(GameFolder, FirstQualifyingProcess) {
    const std::string_view names[] = {"acs.exe", "acs_x86.exe"};
    using Processes = std::vector<ProcessInfo>;
    const struct {
        const char* label;
        Processes processes;
        std::optional<fs::path> expected;
    } cases[] = {
        {"found", {{"bash", "/bin/bash"}, {"acs.exe", "/games/ac/acs.exe"}}, "/games/ac"},
        {"capitals", {{"ACS.EXE", "/games/AC/ACS.EXE"}}, "/games/AC"},
        {"the 32-bit name", {{"Acs_X86.exe", "/g/acs_x86.exe"}}, "/g"},
        {"other letters before the extension",
         {{"acsx.exe", "/g/acsx.exe"}, {"acs.exe.bak", "/g/b"}},
         std::nullopt},
        {"snapshot order decides", {{"acs.exe", "/one/acs.exe"}, {"acs.exe", "/two/acs.exe"}}, "/one"},
        {"no path: the next one", {{"acs.exe", std::nullopt}, {"acs.exe", "/two/acs.exe"}}, "/two"},
        {"bare root: the next one", {{"acs.exe", "/"}, {"acs.exe", "/two/acs.exe"}}, "/two"},
        {"empty path", {{"acs.exe", ""}}, std::nullopt},
        {"at the root", {{"acs.exe", "/acs.exe"}}, "/"},
        {"non-ASCII letters are not folded", {{"\u00C0cs.exe", "/g/x"}}, std::nullopt},
        {"nothing runs", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_game_folder(names, c.processes), c.expected) << c.label;
}

// A file is usable when it starts with FF D8 and is at most kMaxPictureBytes long; nothing after
// the marker is examined, so the two marker bytes alone pass. The rows sit on both sides of the
// size bound.
TEST(Jpeg, SizeAndMarker) {
    TempDir dir;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool usable;
    } cases[] = {
        {"largest", jpeg_bytes(kMaxPictureBytes), true},
        {"one byte more", jpeg_bytes(kMaxPictureBytes + 1), false},
        {"marker only", {0xFF, 0xD8}, true},
        {"smallest with data", {0xFF, 0xD8, 0xFF}, true},
        {"one byte", {0xFF}, false},
        {"empty", {}, false},
        {"other marker", {0xFF, 0xD9, 0x00}, false},
        {"png", {0x89, 'P', 'N', 'G'}, false},
    };
    for (const auto& c : cases) {
        const fs::path file = dir.path() / c.name;
        write_file(file, c.bytes);
        const auto read = read_jpeg(file);
        // Stops the test on a mismatch, so below this line a missing result means a row that
        // expects none.
        ASSERT_EQ(read.has_value(), c.usable) << c.name;
        if (read) {
            EXPECT_EQ(*read, c.bytes) << c.name;
        }
    }
    fs::create_directory(dir.path() / "folder");
    // A folder and a missing path give an absent result, not an exception.
    EXPECT_EQ(read_jpeg(dir.path() / "folder"), std::nullopt);
    EXPECT_EQ(read_jpeg(dir.path() / "missing"), std::nullopt);
    // A symbolic link to a usable file is followed.
    fs::create_symlink(dir.path() / "marker only", dir.path() / "link");
    EXPECT_TRUE(read_jpeg(dir.path() / "link"));
}

TEST(Skins, FirstPreviewInByteOrder) {
    TempDir dir;
    const fs::path skins = dir.path() / "skins";
    const auto preview = jpeg_bytes(10);
    // Created out of order, so the sorted result cannot come from the order of creation.
    for (const char* skin : {"b_red", "a_blue", "B_white", "_yellow", "0_black", "\u00E9_green"})
        write_file(skins / skin / "preview.jpg", preview);
    write_file(skins / "000_file", preview);                // a plain file is passed over
    fs::create_directories(skins / "00_empty");             // a skin without a preview too
    fs::create_directories(skins / "0_a" / "preview.jpg");  // a folder is no preview

    const auto entries = sorted_skin_entries(skins);
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto& entry : *entries) names.push_back(entry.filename());
    // Byte order puts digits first, then capitals, the underscore, small letters and last the
    // accented letter, whose UTF-8 form starts at 0xC3. "00_empty" comes before "0_a" because "0"
    // (0x30) is below "_" (0x5F).
    EXPECT_EQ(names, (std::vector<std::string>{"000_file", "00_empty", "0_a", "0_black", "B_white", "_yellow",
                                               "a_blue", "b_red", "\u00E9_green"}));
    // The three entries sorted before 0_black are a file, an empty skin and a skin whose
    // preview.jpg is a folder; each is skipped.
    EXPECT_EQ(find_skin_preview(*entries), skins / "0_black" / "preview.jpg");

    EXPECT_EQ(sorted_skin_entries(dir.path() / "missing"), std::nullopt);
    EXPECT_EQ(sorted_skin_entries(skins / "000_file"), std::nullopt);
    EXPECT_EQ(find_skin_preview({}), std::nullopt);
}

TEST(CacheFile, ReplacedWholeWithNoTemporaryLeft) {
    TempDir dir;
    const fs::path file = dir.path() / "car-images" / "ac-car.jpg";
    ASSERT_TRUE(store_cache_file(file, jpeg_bytes(100, 1)));
    // The second content is shorter than the first, so writing over the old file without cutting
    // it would leave a tail and fail the comparison below. The first call also has to create the
    // car-images folder.
    ASSERT_TRUE(store_cache_file(file, jpeg_bytes(50, 2)));
    EXPECT_EQ(read_jpeg(file), jpeg_bytes(50, 2));
    // Exactly one entry: the picture itself, with no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A plain file stands where a parent folder is needed, so the folder cannot be made and
    // storing reports false.
    write_file(dir.path() / "plain", jpeg_bytes(4));
    EXPECT_FALSE(store_cache_file(dir.path() / "plain" / "car-images" / "ac-car.jpg", jpeg_bytes(4)));
}

// Two threads keep replacing one file with contents of different size and fill while this thread
// reads it 200 times. Each read must equal one of the two contents in full; a mix or a short read
// would equal neither.
TEST(CacheFile, ConcurrentWritersNeverShowAHalfFile) {
    TempDir dir;
    const fs::path file = dir.path() / "ac-car.jpg";
    const auto small = jpeg_bytes(1000, 0x11);
    const auto large = jpeg_bytes(2 << 20, 0x22);
    // Stored before the threads start, so that the first read already finds a file.
    ASSERT_TRUE(store_cache_file(file, small));
    std::atomic<bool> stop = false;
    std::vector<std::thread> writers;
    for (const auto* bytes : {&small, &large})
        writers.emplace_back([&, bytes] {
            while (!stop) store_cache_file(file, *bytes);
        });
    for (int i = 0; i < 200; ++i) {
        const auto read = read_jpeg(file);
        ASSERT_TRUE(read);
        EXPECT_TRUE(*read == small || *read == large);
    }
    // Must come before the joins, since the writers loop until they see it.
    stop = true;
    for (auto& writer : writers) writer.join();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// The source must be exactly "ac" and the car a valid name. A refused request may neither take a
// process snapshot nor create the cache folder, so both are checked after all the rows.
TEST(CarImage, RefusedRequestsTouchNothing) {
    TempDir dir;
    const fs::path cache = dir.path() / "car-images";
    SimMachine nothing_runs;
    const struct {
        std::string source, car;
    } cases[] = {{"AC", "car"},
                 {"acc", "car"},
                 {"", "car"},
                 {"ac", ""},
                 {"ac", "."},
                 {"ac", ".."},
                 {"ac", "a/b"},
                 {"ac", "a\\b"},
                 {"ac", "c:d"},
                 {"ac", std::string(65, 'c')},
                 {"ac", std::string("a\0b", 3)}};
    for (const auto& c : cases)
        EXPECT_EQ(load_car_image(cache, c.source, c.car, nothing_runs), std::nullopt) << c.car;
    EXPECT_EQ(nothing_runs.snapshots(), 0);
    EXPECT_FALSE(fs::exists(cache));

    // A plain name is looked up: no cache, so the process list is asked.
    EXPECT_EQ(load_car_image(cache, "ac", "...", nothing_runs), std::nullopt);
    EXPECT_EQ(nothing_runs.snapshots(), 1);
}

TEST(CarImage, AnsweredWhenTheCacheCannotBeWritten) {
    TempDir dir;
    const fs::path game = dir.path() / "ac";
    write_file(game / "content" / "cars" / "car" / "skins" / "s" / "preview.jpg", {0xFF, 0xD8, 0xFF});
    // A plain file where the cache's parent folder should be makes each attempt to store fail, yet
    // the picture is still returned.
    write_file(dir.path() / "blocked", {0});
    SimMachine machine;
    machine.start("acs.exe", game / "acs.exe");
    const fs::path cache = dir.path() / "blocked" / "car-images";
    for (int i = 0; i < 2; ++i)  // the second lookup asks the game again
        EXPECT_EQ(load_car_image(cache, "ac", "car", machine), "data:image/jpeg;base64,/9j/");
    EXPECT_FALSE(fs::exists(cache));
}

}  // namespace
}  // namespace quorvel::games
