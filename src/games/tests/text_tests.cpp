/*
 * Checks the text rules that labels and process names pass through: lower-casing, label cleaning,
 * Latin-1 decoding and the two fixed-size field readers. Most tests walk a table of inputs and
 * expected results, with nullopt for a refused text. The field tests build a page, write raw units
 * or bytes into it and cut it to the length under test, so they cover the bounds checks and the
 * cleaning that follows in one call.
 */
#include <gtest/gtest.h>

#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"

namespace quorvel::games {
namespace {

using test::put_bytes;
using test::put_utf16;

// A small encoder of the test's own, so that expected texts do not depend on the code being
// tested. It covers one to three bytes, which means callers stay below U+10000.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+0085 becomes C2 85: the top bits give 2, the low six bits give 5.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // U+1680 becomes E1 9A 80, with four, six and six bits in the three bytes.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

TEST(LowerCase, FullUnicodeMappingWithoutTailoring) {
    // A capital sigma becomes the final form U+03C2 when a cased letter comes before it and none
    // follows, looking past case-ignorable characters. The FF literal is split because the hex
    // escape would otherwise swallow the letters A, B and C.
    const struct {
        std::string_view input;
        std::string_view expected;
    } cases[] = {
        {"ACS.EXE", "acs.exe"},
        {"Acs.Exe", "acs.exe"},
        {"le mans ultimate.exe", "le mans ultimate.exe"},
        {"\u0130.exe", "i\u0307.exe"},  // one character becomes two
        {"I.exe", "i.exe"},             // no Turkish tailoring
        {"STRASSE", "strasse"},         // lower-casing, not folding: sharp s stays apart
        {"\u00DF", "\u00DF"},
        {"\u1E9E", "\u00DF"},                                      // capital sharp s
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
        {"\u03A3", "\u03C3"},                                      // no cased letter before it
        {"\u0391\u03A3.EXE", "\u03B1\u03C3.exe"},  // '.' is case-ignorable: a cased letter follows
        {"\u0391\u03A3 1", "\u03B1\u03C2 1"},      // the blank is not case-ignorable
        {"\u0391'\u03A3'", "\u03B1'\u03C2'"},      // apostrophes are skipped on both sides
        {"\xFF"
         "ABC",
         "\uFFFD"
         "abc"},  // ill-formed bytes become U+FFFD
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lower_case(c.input), c.expected) << c.input;
}

// lower_case has a separate path for pure ASCII, and it must give what the full mapping gives for
// the same input.
TEST(LowerCase, AsciiShortcutAgreesWithIcu) {
    // The row of brackets holds the neighbours of both letter ranges, @ and [ around A to Z, ` and
    // { around a to z, where an off-by-one comparison would show.
    std::vector<std::string> names = {
        "ACS.EXE",
        "acs_x86.exe",
        "iRacingSim64DX11.exe",
        "Le Mans Ultimate.exe",
        "AMS2AVX.exe",
        "rFactor2.exe",
        "PCARS2AVX.EXE",
        "wine64-preloader",
        "kworker/0:1",
        "[@ZZ`{~]",
        "MiXeD 123 !#$%&'()*+,-./",
        "\x01\x1F\x7F",
        "",
    };
    for (int c = 0; c < 0x80; ++c) names.emplace_back(1, static_cast<char>(c));  // every ASCII character
    // The explicit length keeps the zero byte and what follows it; a plain literal would stop at
    // ABC.
    names.emplace_back("ABC\0DEF", 7);
    for (const auto& name : names) EXPECT_EQ(lower_case(name), lower_case_unicode(name)) << name;
    // Any byte at or above 0x80 takes the full mapping.
    EXPECT_EQ(lower_case("ACS\u0130.EXE"), "acsi\u0307.exe");
    // One character above ASCII moves the whole string to the full mapping. The sigma is last in
    // its word, so it takes the final form, and the ASCII letters after it are still lowered.
    EXPECT_EQ(lower_case("\u039F\u03A3 ACS"), "\u03BF\u03C2 acs");
    EXPECT_EQ(lower_case("ACS\xFF"), "acs\uFFFD");
}

TEST(CleanLabel, TrimsUnquotesAndRefuses) {
    const std::string sixty_four(64, 'x');
    std::string sixty_four_wide;
    // 64 characters make 192 bytes here, which separates a limit in characters from a limit in
    // bytes.
    for (int i = 0; i < 64; ++i) sixty_four_wide += "\u20AC";  // three bytes each
    // Cleaning trims, strips quotes, then trims again, each once. A tab or U+0085 at the edge is
    // therefore trimmed away, while the same character inside refuses the whole label.
    const struct {
        std::string input;
        std::optional<std::string> expected;
    } cases[] = {
        {"  \"abc\"  ", "abc"},
        {"'\"abc\"'", "abc"},
        {"' \"abc\" '", "\"abc\""},  // the blank ends the stripping at each end
        {"\"'\"abc", "abc"},
        {"it's \"quoted\" inside", "it's \"quoted\" inside"},
        {sixty_four, sixty_four},
        {sixty_four + "x", std::nullopt},
        {sixty_four_wide, sixty_four_wide},
        {sixty_four_wide + "\u20AC", std::nullopt},
        {"  " + sixty_four + "  ", sixty_four},  // the limit applies after trimming
        {"a\tb", std::nullopt},
        {"\tab\t", "ab"},
        {"a\nb", std::nullopt},
        {"a\x7F"
         "b",
         std::nullopt},
        {"a\u0085b", std::nullopt},  // C1 control, also White_Space
        {"\u0085ab\u0085", "ab"},
        {"a\u009Fb", std::nullopt},
        {"a\uFFFDb", std::nullopt},
        {"a\xC3"
         "b",
         std::nullopt},                // ill-formed UTF-8 decodes to U+FFFD
        {"  \"'\"'  ", std::nullopt},  // only quotes and blanks
        {"\" ' \"", "'"},              // one pass: the inner quote stands behind a blank
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"a\u00A0b", "a\u00A0b"},
        {"\u00A0ab", "ab"},
        {"\u3000\u2028ab\u205F\u202F", "ab"},
        {"\u200Bab", "\u200Bab"},  // zero width space is not White_Space
        {"Ferrari 488 GT3", "Ferrari 488 GT3"},
        {"\U0001F3CE", "\U0001F3CE"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_label(c.input), c.expected) << c.input;
}

TEST(CleanLabel, TrimsEveryWhiteSpaceCharacter) {
    // The 25 characters with the Unicode White_Space property. Several are also control
    // characters, so they pass only if trimming comes before the refusal check.
    const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white_space) {
        const std::string blank = utf8(c);
        EXPECT_EQ(clean_label(blank + "car" + blank), "car") << std::hex << static_cast<std::uint32_t>(c);
    }
    // Not White_Space: Mongolian vowel separator (a format character) stays.
    EXPECT_EQ(clean_label("\u180Ecar"), "\u180Ecar");
}

// A byte's value is its code point, so E9 becomes U+00E9. The control character U+0080 survives as
// well, because decoding does not clean.
TEST(Latin1, EachByteIsOneCharacterUpToTheFirstZero) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::string expected;
    } cases[] = {
        {{'A', 0xE9, 0, 'B'}, "A\u00E9"},
        {{0xFF, 0x80}, "\u00FF\u0080"},
        {{0}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_latin1(c.bytes), c.expected);
}

TEST(WideField, ThirtyThreeUnitsUpToAZeroUnit) {
    const std::u16string thirty_three(33, u'W');
    // 33 units fill the field completely and leave no room for a terminator.
    const struct {
        const char* label;
        std::size_t page_size;
        std::size_t offset;
        std::u16string units;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", 200, 68, u"ks_ferrari_488_gt3", "ks_ferrari_488_gt3"},
        {"33 units, no terminator", 200, 68, thirty_three, std::string(33, 'W')},
        {"first unit zero", 200, 68, u"", std::nullopt},
        {"unit 34 is never read", 200, 68, thirty_three + u"X", std::string(33, 'W')},
        {"surrogate pair", 200, 68, u"car \U0001F3CE", "car \U0001F3CE"},
        {"unpaired high surrogate", 200, 68, std::u16string(u"ab") + char16_t(0xD800) + u"c", std::nullopt},
        {"unpaired low surrogate", 200, 68, std::u16string(u"ab") + char16_t(0xDC00), std::nullopt},
        {"trimmed and unquoted", 200, 68, u"  \"Monza\"  ", "Monza"},
        {"fits exactly", 134, 68, u"abc", "abc"},
        {"one byte short", 133, 68, u"abc", std::nullopt},
        {"offset past the end", 60, 68, u"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The page starts large enough for the write and is cut to the tested size afterwards.
        // With a size of 60 and an offset of 68 it begins at 68 bytes.
        Snapshot page(std::max<std::size_t>(c.page_size, c.offset + 2 * c.units.size()));
        put_utf16(page, c.offset, c.units);
        page.resize(c.page_size);
        EXPECT_EQ(read_wide_field(page, c.offset), c.expected) << c.label;
    }
}

TEST(NarrowField, SixtyFourBytesUpToAZeroByte) {
    // All 64 bytes must lie inside the page however short the text is: "abc" is read from 64 bytes
    // but not from 63. The bytes are taken as UTF-8, so a Latin-1 E9 is refused rather than
    // converted.
    const struct {
        const char* label;
        std::size_t page_size;
        std::string bytes;
        std::optional<std::string> expected;
    } cases[] = {
        {"plain", 200, "Formula Renault 3.5", "Formula Renault 3.5"},
        {"64 bytes, no terminator", 200, std::string(64, 'n'), std::string(64, 'n')},
        {"byte 65 is never read", 200, std::string(64, 'n') + "X", std::string(64, 'n')},
        {"latin-1 e acute", 200, "\xE9", std::nullopt},
        {"utf-8 e acute", 200, "Le Mans \xC3\xA9", "Le Mans \u00E9"},
        {"empty", 200, "", std::nullopt},
        {"fits exactly", 64, "abc", "abc"},
        {"one byte short", 63, "abc", std::nullopt},
    };
    for (const auto& c : cases) {
        // Sized for the longer of page and text, so the write stays inside it before the cut.
        Snapshot page(std::max<std::size_t>(c.page_size, c.bytes.size()));
        put_bytes(page, 0, c.bytes);
        page.resize(c.page_size);
        EXPECT_EQ(read_narrow_field(page, 0), c.expected) << c.label;
    }
}

}  // namespace
}  // namespace quorvel::games
