// The text helpers: decoding agrees with ICU's (Unicode's maximal-subpart substitution), the white
// space table is Unicode's White_Space, and trimming stops where the text stops being white space.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "platform/text.hpp"

namespace quorvel::platform {
namespace {

// U+FFFD in UTF-8, three bytes for each replacement expected below.
const std::string kR = "\xEF\xBF\xBD";

// The reference decoder: U8_NEXT moves i past one character or one ill-formed part and sets c
// negative for the latter, which is why the loop has no increment of its own.
std::u32string icu_decode(std::string_view bytes) {
    std::u32string out;
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int32_t>(bytes.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        out.push_back(static_cast<char32_t>(c < 0 ? 0xFFFD : c));
    }
    return out;
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\x80b" would be read as one escape. ED A0 80 gives three replacements since A0 can't follow
    // ED, so each byte fails by itself, whereas E2 82 is a good start cut short and gives one.
    struct Case {
        const char* label;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"valid two, three and four byte sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone continuation byte",
         "a\x80"
         "b",
         "a" + kR + "b"},
        {"0xFF", "\xFF", kR},
        {"overlong two-byte form, one per byte", "\xC0\x80", kR + kR},
        {"truncated three-byte sequence is one replacement",
         "\xE2\x82"
         "A",
         kR + "A"},
        {"surrogate, one per byte", "\xED\xA0\x80", kR + kR + kR},
        {"above U+10FFFF, one per byte", "\xF4\x90\x80\x80", kR + kR + kR + kR},
        {"truncated at the end", "x\xF0\x9F\x98", "x" + kR},
        {"overlong three-byte form", "\xE0\x80\xAF", kR + kR + kR},
        {"NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.bytes), c.text) << c.label;
        // The way through code points must give the same text as the direct conversion above.
        EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), c.text) << c.label;
        // Repair changes the bytes exactly when something in them is ill-formed, so unchanged text
        // is the measure of validity.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.label;
    }
}

// Every lead byte followed by bytes from each class that matters to a decoder.
TEST(Utf8, DecodesAsIcuDoes) {
    // The values sit on both sides of the second-byte limits: 8F and 90 matter after F0 and F4, 9F
    // and A0 after E0 and ED. The rest are ASCII bytes and bytes that can't continue a sequence.
    const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                     0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    // 41 breaks off a sequence at the third byte, and in the next table at the fourth, and must
    // then come out as a letter of its own.
    const unsigned char thirds[] = {0x80, 0xBF, 0x41};
    const unsigned char fourths[] = {0x80, 0x41};
    // 256 leads, 14 second bytes, 3 third, 2 fourth and 4 lengths make 86016 inputs. The shorter
    // lengths test sequences cut off at the end of the text.
    for (int lead = 0; lead < 256; ++lead)
        for (auto second : seconds)
            for (auto third : thirds)
                for (auto fourth : fourths)
                    for (std::size_t length = 1; length <= 4; ++length) {
                        const char all[] = {static_cast<char>(lead), static_cast<char>(second),
                                            static_cast<char>(third), static_cast<char>(fourth)};
                        // The explicit length is needed because the bytes may include zero.
                        const std::string_view bytes(all, length);
                        ASSERT_EQ(decode_utf8(bytes), icu_decode(bytes))
                            << std::hex << lead << " " << +second << " " << +third << " " << +fourth << " / "
                            << length;
                    }
}

TEST(Utf8, SequenceLengthAtTheStart) {
    EXPECT_EQ(utf8_sequence_length(""), 0u);
    EXPECT_EQ(utf8_sequence_length("a\xFF"), 1u);
    EXPECT_EQ(utf8_sequence_length("\xC3\xA9x"), 2u);
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98\x80"), 4u);
    // A cut-off sequence gives 0 here, although next_utf8 reports a length of 3 for the same
    // bytes.
    EXPECT_EQ(utf8_sequence_length("\xF0\x9F\x98"), 0u);
    EXPECT_EQ(utf8_sequence_length("\x80"), 0u);
}

TEST(Utf8, EncodesEveryLength) {
    // Covers one to four bytes, with the lowest and the highest code point at the ends.
    for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string out;
        append_utf8(out, c);
        EXPECT_EQ(decode_utf8(out), std::u32string(1, c)) << std::hex << static_cast<std::uint32_t>(c);
        EXPECT_TRUE(is_valid_utf8(out));
    }
}

TEST(WhiteSpace, IsUnicodesWhiteSpaceProperty) {
    // Runs through every value up to U+10FFFF, surrogates included, because the function takes a
    // plain number. ASSERT stops at the first mismatch instead of reporting a great many.
    for (char32_t c = 0; c <= 0x10FFFF; ++c)
        ASSERT_EQ(is_white_space(c),
                  static_cast<bool>(u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)))
            << std::hex << static_cast<std::uint32_t>(c);
}

TEST(WhiteSpace, TrimsBothEndsUpToTheFirstOtherCharacter) {
    // The last case shows that the end is searched for a whole character: the three bytes of
    // U+3000 are removed although F0 90 before them is broken. From the start, the same broken
    // bytes stop trimming at once.
    struct Case {
        std::string text;
        std::string both;
        std::string start;
    } cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"\u3000\u00A0a b\u2029\u0085", "a b", "a b\u2029\u0085"},
        {"\u180Ea\u180E", "\u180Ea\u180E", "\u180Ea\u180E"},        // a format character, not White_Space
        {"\xC2 a \xE3\x80", "\xC2 a \xE3\x80", "\xC2 a \xE3\x80"},  // ill-formed ends stop it
        {" \x80 ", "\x80", "\x80 "},
        {"\xF0\x90\u3000", "\xF0\x90", "\xF0\x90\u3000"},  // a whole character after a broken one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.both) << c.text;
        EXPECT_EQ(trim_white_space_start(c.text), c.start) << c.text;
    }
}

}  // namespace
}  // namespace quorvel::platform
