/*
 * Checks the reading of iRacing's shared memory from the first header check to the finished game
 * details. An IracingImage starts with working defaults, a case changes a few fields, and header()
 * or build() supplies the input. The header tests cover which sessions are accepted and how much
 * memory must be copied; the later ones cover the session text, the on-track variable and both
 * combined by iracing_details. Most tests are tables whose label is printed on failure, so a new
 * rule usually needs just one more row.
 */
#include <gtest/gtest.h>

#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"

namespace quorvel::games {
namespace {

using test::IracingImage;
using test::kIracingSession;

// Builds a changed image inside a table row. The parameter is a plain function pointer, so the
// lambdas passed here can't capture anything; their auto& parameter resolves to IracingImage&.
IracingImage image(void (*change)(IracingImage&)) {
    IracingImage built;
    change(built);
    return built;
}

// The plan holds the session text's offset, the length the whole copy needs, and the end of the
// session text. The second value is the larger of two ends: by default the last used buffer ends
// at 8704 + 256 = 8960, beyond the text's 1024 + 4096 = 5120. With the text moved to 20000 its
// end, 24096, wins. A clear status bit 0, a session length outside 1 to 4,194,304 or a negative
// offset gives no plan.
TEST(IracingHeader, SessionRulesAndCopyLengths) {
    const struct {
        const char* label;
        IracingImage header;
        std::optional<IracingPlan> expected;
    } cases[] = {
        {"buffers end furthest", {}, IracingPlan{1024, 8704 + 256, 1024 + 4096}},
        {"session info ends furthest", image([](auto& i) { i.session_offset = 20000; }),
         IracingPlan{20000, 24096, 24096}},
        {"status bit 0 clear", image([](auto& i) { i.status = 2; }), std::nullopt},
        {"any odd status", image([](auto& i) { i.status = 0xFFFFFFFF; }), IracingPlan{1024, 8960, 5120}},
        {"session length at the limit", image([](auto& i) { i.session_length = 4'194'304; }),
         IracingPlan{1024, 1024 + 4'194'304, 1024 + 4'194'304}},
        {"session length past the limit", image([](auto& i) { i.session_length = 4'194'305; }), std::nullopt},
        {"session length zero", image([](auto& i) { i.session_length = 0; }), std::nullopt},
        {"session length negative", image([](auto& i) { i.session_length = -1; }), std::nullopt},
        {"session offset negative", image([](auto& i) { i.session_offset = -8; }), std::nullopt},
        {"largest offsets do not overflow", image([](auto& i) {
             // The end is 2147483647 + 4096 = 2147487743, which no longer fits in 32 signed bits,
             // so the sum must be made in a wider type.
             i.session_offset = INT32_MAX;
             i.size = 112;
         }),
         IracingPlan{0x7FFFFFFF, 0x7FFFFFFFull + 4096, 0x7FFFFFFFull + 4096}},
    };
    for (const auto& c : cases) EXPECT_EQ(iracing_plan(c.header.header()), c.expected) << c.label;
}

// The needed length is the highest offset among the used buffers plus the buffer length, with
// negative values counted as zero. The count is held between 0 and 4: with three buffers the
// offset 9000 in the fourth record is ignored and 3000 + 256 = 3256 results, while a count of 6
// includes it and gives 9256. Without buffers the length alone remains, 256.
TEST(IracingHeader, NeededLengthOfTheUsedBuffers) {
    using Buffers = std::array<IracingImage::Buffer, 4>;
    const struct {
        const char* label;
        std::int32_t count;
        std::int32_t length;
        Buffers buffers;
        std::uint64_t expected;
    } cases[] = {
        {"three buffers", 3, 256, {{{0, 1000}, {0, 3000}, {0, 2000}, {0, 9000}}}, 3256},
        {"count past four uses four", 6, 256, {{{0, 1000}, {0, 3000}, {0, 2000}, {0, 9000}}}, 9256},
        {"one buffer", 1, 10, {{{0, 1000}, {0, 3000}, {0, 2000}, {0, 9000}}}, 1010},
        {"no buffers", 0, 256, {{{0, 1000}, {0, 3000}, {0, 2000}, {0, 9000}}}, 256},
        {"negative count", -2, 256, {{{0, 1000}, {0, 3000}, {0, 2000}, {0, 9000}}}, 256},
        {"negative offsets count as absent", 3, 16, {{{0, -1}, {0, -5000}, {0, 40}, {0, 0}}}, 56},
        {"all offsets negative", 2, 16, {{{0, -1}, {0, -2}, {0, 40}, {0, 0}}}, 16},
        {"negative length counts as zero", 2, -100, {{{0, 70}, {0, 30}, {0, 0}, {0, 0}}}, 70},
        {"64-bit sum", 4, INT32_MAX, {{{0, INT32_MAX}, {0, 0}, {0, 0}, {0, 0}}}, 0xFFFFFFFEull},
    };
    for (const auto& c : cases) {
        IracingImage header;
        header.buffer_count = c.count;
        header.buffer_length = c.length;
        header.buffers = c.buffers;
        // Enough for the header alone: the offsets under test are just numbers, and no buffer has
        // to exist behind them.
        header.size = 112;
        EXPECT_EQ(iracing_needed_length(header.header()), c.expected) << c.label;
    }
}

// The car is found by taking the DriverCarIdx value, finding the entry whose CarIdx has the same
// text, and reading the name within that entry. A missing car doesn't discard the track, but a
// result needs at least one of the two, so a configuration alone gives nullopt.
TEST(IracingSession, CarTrackAndLayout) {
    using Expected = SessionInfo;
    // The same session with Windows line ends must parse to the same values, so no carriage return
    // may remain at the end of a name.
    const std::string crlf = [] {
        std::string text;
        for (char c : kIracingSession) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return text;
    }();
    // Indexes are never converted to numbers: 07 doesn't match 7, yet two empty ones match. The
    // order of the lines is free for DriverCarIdx, which may follow the entries. Within the
    // matching entry the first CarScreenName settles the result even when empty, so Late is not
    // taken. Leading blanks include the no-break space, and the quotes around Mx-5 are removed.
    const struct {
        const char* label;
        std::string text;
        std::optional<Expected> expected;
    } cases[] = {
        {"player in car 7", std::string(kIracingSession),
         Expected{"Car B", "Spa-Francorchamps", "Grand Prix"}},
        {"CR LF lines", crlf, Expected{"Car B", "Spa-Francorchamps", "Grand Prix"}},
        {"index compared as text",
         "DriverCarIdx: 07\n - CarIdx: 7\n   CarScreenName: B\nTrackDisplayName: T\n",
         Expected{std::nullopt, "T", std::nullopt}},
        {"no DriverCarIdx line", " - CarIdx: 7\n   CarScreenName: B\nTrackDisplayName: T\n",
         Expected{std::nullopt, "T", std::nullopt}},
        {"DriverCarIdx after the entries", " - CarIdx: 7\n   CarScreenName: B\n DriverCarIdx: 7\n",
         Expected{"B", std::nullopt, std::nullopt}},
        {"the entry's name missing, the next entry's never counts",
         "DriverCarIdx: 7\n - CarIdx: 7\n   CarNumber: 1\n - CarIdx: 8\n   CarScreenName: Other\n"
         "TrackDisplayName: T\n",
         Expected{std::nullopt, "T", std::nullopt}},
        {"empty name ends the walk",
         "DriverCarIdx: 7\n - CarIdx: 7\n   CarScreenName:\n   CarScreenName: Late\n TrackDisplayName: T\n",
         Expected{std::nullopt, "T", std::nullopt}},
        {"a longer key never matches",
         "DriverCarIdx: 7\n - CarIdx: 7\n   CarScreenNameShort: Short\n   CarScreenName: Long\n",
         Expected{"Long", std::nullopt, std::nullopt}},
        {"empty index equals an empty DriverCarIdx",
         "DriverCarIdx:\n - CarIdx:\n   CarScreenName: Empty index\n",
         Expected{"Empty index", std::nullopt, std::nullopt}},
        {"empty entry index against a real one", "DriverCarIdx: 1\n - CarIdx:\n   CarScreenName: X\n",
         std::nullopt},
        {"indentation and trailing blanks",
         "\t DriverCarIdx:  3 \n\u00A0- CarIdx: 3\t\n CarScreenName:  \"Mx-5\"  \n",
         Expected{"Mx-5", std::nullopt, std::nullopt}},
        {"CR alone stays in its line", "TrackDisplayName: A\rB\n", std::nullopt},
        {"track without configuration", "TrackDisplayName: Road America\n",
         Expected{std::nullopt, "Road America", std::nullopt}},
        {"configuration alone is no answer", "TrackConfigName: Full\n", std::nullopt},
        {"first line wins", "TrackDisplayName: One\nTrackDisplayName: Two\n",
         Expected{std::nullopt, "One", std::nullopt}},
        {"last line without a line feed", "TrackDisplayName: Last",
         Expected{std::nullopt, "Last", std::nullopt}},
        {"latin-1 name", "TrackDisplayName: Autodromo N\u00E9\n",
         Expected{std::nullopt, "Autodromo N\u00E9", std::nullopt}},
        {"empty text", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_session_info(c.text), c.expected) << c.label;
}

// The key must start its line after any blanks, and the value is trimmed at both ends but keeps
// inner spaces. A key with nothing behind it yields an empty string, which callers must tell apart
// from nullopt for a key that isn't there.
TEST(IracingSession, ValueOfTheFirstMatchingLine) {
    EXPECT_EQ(find_session_value("a: 1\n  Key:  v w \nKey: later\n", "Key:"), "v w");
    EXPECT_EQ(find_session_value("Key:\n", "Key:"), "");
    EXPECT_EQ(find_session_value("KeyX: v\n", "Key:"), std::nullopt);
    EXPECT_EQ(find_session_value("x Key: v\n", "Key:"), std::nullopt);
}

// The answer is the byte at the newest buffer's offset plus the offset of IsOnTrack, here 8704 +
// 16. Whatever can't be located inside the copy reads as not on track instead of failing.
TEST(IracingOnTrack, NewestBufferAndTheVariable) {
    const struct {
        const char* label;
        IracingImage full;
        bool expected;
    } cases[] = {
        {"on track", {}, true},
        {"off track", image([](auto& i) { i.on_track = 0; }), false},
        {"newest buffer decides", image([](auto& i) {
             i.on_track = 0;
             i.bytes = {{8704 + 16, 1}};  // the third buffer has tick 12
         }),
         true},
        {"equal ticks: the later record", image([](auto& i) {
             // The second and third records share tick 12. The byte is set in the third buffer, so
             // true shows that a tie goes to the later record.
             i.buffers = {{{10, 8192}, {12, 8448}, {12, 8704}, {0, 8960}}};
             i.on_track = 0;
             i.bytes = {{8704 + 16, 1}};
         }),
         true},
        {"count six uses the first four", image([](auto& i) {
             i.buffer_count = 6;
             // Tick 4 makes the fourth buffer the newest, so its byte at 8960 + 16 is read
             // although the count claims six records.
             i.buffers = {{{1, 8192}, {2, 8448}, {3, 8704}, {4, 8960}}};
             i.on_track = 0;
             i.bytes = {{8960 + 16, 1}};
         }),
         true},
        {"no buffers", image([](auto& i) { i.buffer_count = 0; }), false},
        {"newest buffer offset negative", image([](auto& i) {
             // The highest tick picks the buffer before its offset is checked; there is no
             // fallback to the buffer with tick 11.
             i.buffers = {{{10, 8192}, {11, 8448}, {12, -1}, {0, 8960}}};
         }),
         false},
        {"first IsOnTrack with a negative offset is passed over", image([](auto& i) {
             // The search goes on after the unusable first entry, so the byte comes from 8704 +
             // 20.
             i.variables = {{"IsOnTrack", -4}, {"IsOnTrack", 20}};
             i.on_track = 0;
             i.bytes = {{8704 + 20, 1}};
         }),
         true},
        {"a longer name never matches", image([](auto& i) {
             i.variables = {{"IsOnTrackCar", 16}};
         }),
         false},
        {"variable count zero", image([](auto& i) { i.variable_count = 0; }), false},
        {"variable header offset negative", image([](auto& i) { i.variable_header_offset = -144; }), false},
        {"headers past the copy's end", image([](auto& i) {
             i.variable_header_offset = 8000;
             // Just 20 bytes remain after the start of the variable headers, too few for a whole
             // one.
             i.size = 8000 + 20;
         }),
         false},
        {"huge variable count stops at the copy's end", image([](auto& i) {
             i.variables = {{"SessionTime", 0}};
             // The loop over the variables has to be bounded by the copy's size, not by this count
             // alone.
             i.variable_count = INT32_MAX;
         }),
         false},
        {"variable byte past the copy's end", image([](auto& i) {
             i.variables = {{"IsOnTrack", 300}};
         }),
         false},
        {"short copy holds no buffer", image([](auto& i) { i.size = 1024 + 4096; }), false},
    };
    for (const auto& c : cases) EXPECT_EQ(iracing_is_on_track(c.full.build()), c.expected) << c.label;
}

// The second argument is the session text's offset in the copy, the first value of the plan.
// Details need a usable session text; the on-track flag is merely false when no buffer can be
// read.
TEST(IracingDetails, FromTheCopy) {
    IracingImage full;
    EXPECT_EQ(iracing_details(full.build(), 1024),
              (GameDetails{"Car B", "Spa-Francorchamps", "Grand Prix", true}));

    // A session text with no zero byte runs to the end of the copy.
    IracingImage unterminated;
    // A single Latin-1 byte that must come out as the two UTF-8 bytes of the expected name. The v
    // ends the hex escape because it isn't a hex digit.
    unterminated.session = "TrackDisplayName: N\xE9vers";
    unterminated.size = 1024 + unterminated.session.size();
    EXPECT_EQ(iracing_details(unterminated.build(), 1024),
              (GameDetails{std::nullopt, "N\u00E9vers", std::nullopt, false}));

    IracingImage nameless;
    nameless.session = "TrackConfigName: Full\n";
    EXPECT_EQ(iracing_details(nameless.build(), 1024), std::nullopt);
    // The offset lies beyond the end of the copy, so there is no text to parse.
    EXPECT_EQ(iracing_details(full.build(), 1'000'000), std::nullopt);
}

}  // namespace
}  // namespace quorvel::games
