// Readers against a writer that keeps rewriting and resizing the games' shared memory objects.
// Built with AddressSanitizer: no read may leave the copy, and every answer keeps the label rules.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"
#include "games/tests/os_fixtures.hpp"

namespace quorvel::games {
namespace {

using namespace test;

// What every label in an answer must be: 1 to 64 characters of well-formed UTF-8, trimmed, with
// no control character and no U+FFFD.
::testing::AssertionResult obeys_label_rules(const nlohmann::ordered_json& value) {
    // Null stands for an absent field, which is allowed here; whether enough fields are present is
    // for well_formed to judge.
    if (value.is_null()) return ::testing::AssertionSuccess();
    if (!value.is_string()) return ::testing::AssertionFailure() << "not a text: " << value.dump();
    const std::string text = value.get<std::string>();
    std::vector<UChar32> chars;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(text.size()); i < n;) {
        UChar32 c;
        // U8_NEXT moves i past the character it reads and gives a negative c for an ill-formed
        // sequence.
        U8_NEXT(s, i, n, c);
        if (c < 0) return ::testing::AssertionFailure() << "ill-formed UTF-8";
        chars.push_back(c);
    }
    // The limit counts code points, not bytes, so 64 three-byte characters pass with 192 bytes.
    // The emptiness test must come first, because front() and back() are used next.
    if (chars.empty() || chars.size() > 64) return ::testing::AssertionFailure() << "length " << chars.size();
    if (u_hasBinaryProperty(chars.front(), UCHAR_WHITE_SPACE) ||
        u_hasBinaryProperty(chars.back(), UCHAR_WHITE_SPACE))
        return ::testing::AssertionFailure() << "untrimmed: " << text;
    // The refused set is spelled out again rather than shared with clean_label, so a mistake there
    // cannot hide itself here.
    for (UChar32 c : chars)
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0xFFFD)
            return ::testing::AssertionFailure() << "refused character in " << text;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult well_formed(const std::optional<GameDetails>& details, std::string_view source) {
    // Checking the serialised form covers the JSON shape along with the labels.
    const auto json = serialize_game_details(details);
    if (json.is_null()) return ::testing::AssertionSuccess();
    // An answer has four keys, and a layout without car or track does not count as one.
    if (json.size() != 4 || (json["car"].is_null() && json["track"].is_null()))
        return ::testing::AssertionFailure() << source << ": " << json.dump();
    if (source == "acc" && !json["layout"].is_null()) return ::testing::AssertionFailure() << "acc layout";
    for (const char* key : {"car", "track", "layout"})
        if (auto r = obeys_label_rules(json[key]); !r) return r << " (" << source << " " << key << ")";
    return ::testing::AssertionSuccess();
}

// A page of the right layout, then bytes of it scrambled and its length changed.
Snapshot scrambled(std::mt19937& random, Snapshot page) {
    // The standard does not allow uniform_int_distribution over byte types, hence int and a cast.
    std::uniform_int_distribution<int> byte(0, 255);
    const int changes = std::uniform_int_distribution<int>(0, 64)(random);
    // An empty page has to stop the loop, as size() - 1 would wrap around.
    for (int i = 0; i < changes && !page.empty(); ++i)
        page[std::uniform_int_distribution<std::size_t>(0, page.size() - 1)(random)] =
            static_cast<std::uint8_t>(byte(random));
    // Two of the four draws keep the length. The others cut the page, possibly to nothing, or grow
    // it by up to 4096 bytes.
    switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
            page.resize(std::uniform_int_distribution<std::size_t>(0, page.size())(random));
            break;
        case 1:
            page.resize(page.size() + std::uniform_int_distribution<std::size_t>(0, 4096)(random));
            break;
        default:
            break;
    }
    return page;
}

// The ranges reach beyond both ends of what a page can hold: negative offsets and counts, offsets
// past a short page, and a variable count of up to 1048576 in an image of at most 12000 bytes.
Snapshot random_iracing(std::mt19937& random) {
    IracingImage image;
    auto any = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    image.session_offset = any(-10, 9000);
    image.session_length = any(-10, 5000);
    image.variable_header_offset = any(-10, 9000);
    image.variable_count = any(-2, 1 << 20);
    image.buffer_count = any(-2, 8);
    image.buffer_length = any(-300, 600);
    // Braces evaluate their elements from left to right, which keeps the sequence of draws the
    // same for a given seed.
    for (auto& buffer : image.buffers) buffer = {any(-5, 5), any(-100, 12000)};
    // The added layout holds two stray continuation bytes, ill-formed as UTF-8, and a tab.
    image.session = std::string(kIracingSession) + " TrackConfigName: \"\xA0\x85quoted\t\" \n";
    image.size = static_cast<std::size_t>(any(0, 12000));
    return scrambled(random, image.build());
}

TEST(SharedMemoryStress, ReadersNeverLeaveTheCopy) {
    // Declared before the objects and so destroyed after them: the lock is still held while they
    // are removed.
    MachineLock machine_lock;
    SharedObject graphics(kAcGraphicsMapping);
    SharedObject ac_page(kAcStaticMapping);
    SharedObject pcars2(kPcars2Mapping);
    SharedObject iracing(kIracingMapping);

    std::atomic<bool> stop = false;
    std::atomic<long> answers = 0;
    std::thread writer([&] {
        // A fixed seed repeats the sequence of pages, though not how the threads interleave.
        std::mt19937 random(12345);
        while (!stop) {
            graphics.write(scrambled(random, ac_graphics(std::uniform_int_distribution<int>(-1, 3)(random))));
            // The texts aim at the label rules: quotes and blanks to strip, a trailing no-break
            // space, and a tab inside the layout.
            ac_page.write(
                scrambled(random, ac_static(kAcStaticLength, u" \"ks car\" ", u"track\u00A0", u"la\tyout")));
            pcars2.write(
                scrambled(random, pcars2_page(std::uniform_int_distribution<std::uint32_t>(0, 8)(random),
                                              "car \xE9", "  'track'  ", std::string(64, 'L'))));
            iracing.write(random_iracing(random));
        }
    });
    const auto machine = linux_machine();
    std::vector<std::thread> readers;
    for (const char* source : {"ac", "acc", "pcars2", "iracing"}) {
        // The source is captured by value because the loop variable changes while the threads run.
        readers.emplace_back([&, source] {
            while (!stop) {
                const auto details = read_game_details(source, *machine);
                EXPECT_TRUE(well_formed(details, source));
                if (details) ++answers;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The flag must be set before the joins, or they would wait forever. The joins in turn must
    // precede the end of the scope, since the threads use its locals by reference.
    stop = true;
    writer.join();
    for (auto& reader : readers) reader.join();
    // Without this the test could pass on nulls alone, which well_formed accepts.
    EXPECT_GT(answers.load(), 0);
}

}  // namespace
}  // namespace quorvel::games
