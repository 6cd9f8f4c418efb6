// UTF-8 decoding and Unicode white space, without ICU. Each caller decides what ill-formed input
// means to it (replaced, refused, or a reason to fall back); these give it the pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::platform {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of decoding: the code point at the start of the bytes and the bytes it takes. An
// ill-formed start gives U+FFFD over its maximal invalid subpart (Unicode's recommended practice,
// as browsers and ICU substitute).
struct Utf8Step {
    char32_t code_point;
    std::size_t length;  // at least 1
    bool valid;
};

// The first step of non-empty bytes.
Utf8Step next_utf8(std::string_view bytes);

// The length of the well-formed sequence at the start of `bytes` (1 for ASCII), or 0 when there is
// none (an empty text included).
std::size_t utf8_sequence_length(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Code points, each maximal invalid subpart as U+FFFD.
std::u32string decode_utf8(std::string_view bytes);

// The same text as well-formed UTF-8.
std::string to_valid_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);
std::string encode_utf8(std::u32string_view text);

// ---- White space ------------------------------------------------------------------------------

// The Unicode White_Space property: U+0009 to U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
bool is_white_space(char32_t c);

// White_Space characters removed from both ends (or the start); trimming stops at the first
// character that is not one, or at an ill-formed sequence.
std::string_view trim_white_space(std::string_view utf8);
std::string_view trim_white_space_start(std::string_view utf8);

}  // namespace quorvel::platform
