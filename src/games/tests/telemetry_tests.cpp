/*
 * Checks how hand-built memory pages become game details, and how those details are serialised and
 * looked up by source. The decoders work on page copies passed to them directly: a status value
 * decides whether there is an answer and whether the player is driving, then each text stands or
 * falls by itself. Only the dispatch test goes through a simulated machine, whose copy counter
 * shows whether shared memory was touched.
 */
#include <gtest/gtest.h>

#include <string_view>

using namespace std::string_view_literals;

#include "games/games.hpp"
#include "games/machine_sim.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"

namespace quorvel::games {
namespace {

using test::ac_graphics;
using test::ac_static;
using test::pcars2_page;

// Its driving flag is only a start value, which the status test overwrites in a copy for each
// case.
const GameDetails kSpa{"ks_ferrari_488_gt3", "spa", "gp", false};

// Status 0 means no answer and 2 means driving. Any other value tried, negative ones included,
// still gives an answer, but not a driving one.
TEST(AssettoCorsa, StatusDecidesPresenceAndDriving) {
    const struct {
        std::int32_t status;
        std::optional<bool> driving;  // absent: no answer
    } cases[] = {{0, std::nullopt}, {1, false}, {2, true}, {3, false}, {-1, false}, {INT32_MIN, false}};
    const Snapshot page = ac_static(kAcStaticLength, u"ks_ferrari_488_gt3", u"spa", u"gp");
    for (const auto& c : cases) {
        const auto details = assetto_corsa_details(ac_graphics(c.status), page, true);
        // A mismatch must end the test here, because the code below dereferences both optionals.
        ASSERT_EQ(details.has_value(), c.driving.has_value()) << c.status;
        if (!details) continue;
        GameDetails expected = kSpa;
        expected.driving = *c.driving;
        EXPECT_EQ(*details, expected) << c.status;
    }
}

TEST(AssettoCorsa, FieldsStandAlone) {
    // D834 is a high surrogate followed by x instead of a low one. The closing zero ends the array
    // as a string literal would.
    const char16_t unpaired[] = {u'c', 0xD834, u'x', 0};
    // The same page yields its layout when with_layout is true and none when it is false. Car or
    // track is enough for an answer, while blanks or a bare pair of quotes clean down to nothing
    // and count as absent.
    const struct {
        const char* label;
        Snapshot page;
        bool with_layout;
        std::optional<GameDetails> expected;
    } cases[] = {
        {"ac with layout", ac_static(kAcStaticLength, u"car", u"track", u"layout"), true,
         GameDetails{"car", "track", "layout", true}},
        {"acc ignores what lies beyond", ac_static(kAcStaticLength, u"car", u"track", u"layout"), false,
         GameDetails{"car", "track", std::nullopt, true}},
        {"acc page", ac_static(kAccStaticLength, u"car", u"track", u""), false,
         GameDetails{"car", "track", std::nullopt, true}},
        {"car only", ac_static(kAcStaticLength, u"car", u"", u""), true,
         GameDetails{"car", std::nullopt, std::nullopt, true}},
        {"track only", ac_static(kAcStaticLength, u"", u"track", u""), true,
         GameDetails{std::nullopt, "track", std::nullopt, true}},
        {"layout alone is no answer", ac_static(kAcStaticLength, u"", u"", u"layout"), true, std::nullopt},
        {"unpaired surrogate spoils its field only", ac_static(kAcStaticLength, unpaired, u"track", u"x"),
         true, GameDetails{std::nullopt, "track", "x", true}},
        {"blank names are absent", ac_static(kAcStaticLength, u"   ", u"\"\"", u""), true, std::nullopt},
    };
    // Status 2 is why the expected answers are all driving.
    for (const auto& c : cases)
        EXPECT_EQ(assetto_corsa_details(ac_graphics(2), c.page, c.with_layout), c.expected) << c.label;
}

// States 2 and 4 are driving; 3, 5 and 6 are present without driving. Unlike the status above, a
// value outside the known range gives no answer at all.
TEST(Pcars2, GameStateDecidesPresenceAndDriving) {
    const struct {
        std::uint32_t state;
        std::optional<bool> driving;
    } cases[] = {{0, std::nullopt}, {1, std::nullopt},
                 {2, true},         {3, false},
                 {4, true},         {5, false},
                 {6, false},        {7, std::nullopt},
                 {8, std::nullopt}, {0xFFFFFFFF, std::nullopt}};
    for (const auto& c : cases) {
        const auto details = pcars2_details(pcars2_page(c.state, "Formula A", "Imola", "GP"));
        ASSERT_EQ(details.has_value(), c.driving.has_value()) << c.state;
        if (details) {
            EXPECT_EQ(*details, (GameDetails{"Formula A", "Imola", "GP", *c.driving})) << c.state;
        }
    }
}

TEST(Pcars2, FieldsStandAlone) {
    // A lone E9 byte is ill-formed UTF-8 and costs only the car, since the track still carries the
    // answer. The 64-byte car fills its field with no terminator.
    const struct {
        const char* label;
        Snapshot page;
        std::optional<GameDetails> expected;
    } cases[] = {
        {"latin-1 car", pcars2_page(2, "\xE9", "Imola", ""),
         GameDetails{std::nullopt, "Imola", std::nullopt, true}},
        {"64-byte car", pcars2_page(2, std::string(64, 'c'), "", ""),
         GameDetails{std::string(64, 'c'), std::nullopt, std::nullopt, true}},
        {"layout alone", pcars2_page(2, "", "", "GP"), std::nullopt},
        {"short page", Snapshot(100), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pcars2_details(c.page), c.expected) << c.label;
}

// Comparing the dumped text makes key order count, and shows that an absent field is written as
// null rather than left out.
TEST(GameDetailsJson, AllFourKeysInOrder) {
    EXPECT_EQ(serialize_game_details(std::nullopt).dump(), "null");
    EXPECT_EQ(serialize_game_details(GameDetails{"car", std::nullopt, std::nullopt, true}).dump(),
              R"({"car":"car","track":null,"layout":null,"driving":true})");
    EXPECT_EQ(serialize_game_details(GameDetails{std::nullopt, "t", "l", false}).dump(),
              R"({"car":null,"track":"t","layout":"l","driving":false})");
}

TEST(GameDetailsDispatch, UnknownSourcesAnswerNothingWithoutReading) {
    SimMachine machine;
    machine.write_shared_memory(kAcGraphicsMapping, ac_graphics(2));
    machine.write_shared_memory(kAcStaticMapping, ac_static(kAcStaticLength, u"car", u"spa", u"gp"));
    // This read must succeed first: it proves that the pages are usable, so the empty answers
    // below come from the source names alone.
    ASSERT_EQ(read_game_details("ac", machine), (GameDetails{"car", "spa", "gp", true}));
    const int copies = machine.copies();
    // Names match exactly, without trimming or case folding. The sv suffix keeps the embedded
    // zero, so the last entry is three characters long and differs from "ac".
    for (std::string_view source :
         {"AC"sv, " ac"sv, "ac "sv, "ACC"sv, "pcars"sv, "iRacing"sv, ""sv, "ac\0"sv})
        EXPECT_EQ(read_game_details(source, machine), std::nullopt) << source;
    // An unchanged counter shows that the name was rejected before any memory was copied.
    EXPECT_EQ(machine.copies(), copies);
}

TEST(SharedMemoryNames, EachMappingHasOneObject) {
    // The object name is a slash and the part after the Local prefix. A further slash, "..", an
    // empty rest or another prefix is refused, because a POSIX shared memory name should be one
    // slash followed by a single plain component.
    const struct {
        std::string_view mapping;
        std::optional<std::string> object;
    } cases[] = {
        {kAcGraphicsMapping, "/acpmf_graphics"},
        {kAcStaticMapping, "/acpmf_static"},
        {kPcars2Mapping, "/$pcars2$"},
        {kIracingMapping, "/IRSDKMemMapFileName"},
        {"Global\\acpmf_static", std::nullopt},
        {"Local\\a/b", std::nullopt},
        {"Local\\..", std::nullopt},
        {"Local\\", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(shm_object_name(c.mapping), c.object) << c.mapping;
}

}  // namespace
}  // namespace quorvel::games
