/*
 * Decodes, repairs and trims UTF-8 by taking one step at a time from the front of a byte view. A
 * step reports how many bytes it covers, at least one even for broken input, so loops that drop
 * that many bytes come to an end. The strict functions stop at the first invalid step, while the
 * converting ones put U+FFFD in its place and go on. Trimming uses the same steps and returns
 * views into the caller's bytes, which must outlive the result.
 */
#include "platform/text.hpp"

#include <algorithm>

namespace quorvel::platform {

// Reads the front byte without a check, so callers must test for empty input first. For E2 82 AC
// the value grows from 0x2 to 0x82 to 0x20AC, six bits per continuation byte.
Utf8Step next_utf8(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length;
    char32_t code_point;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could start nothing but overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {kReplacementCharacter, 1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        // The input ended early: the step covers the bytes accepted so far, so E2 82 at the end is
        // one replacement of length 2.
        if (i >= bytes.size()) return {kReplacementCharacter, i, false};
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // The byte that does not fit is left for the next step. E2 82 41 gives a replacement of
        // length 2, and then 41 decodes as "A".
        if (byte < low || byte > high) return {kReplacementCharacter, i, false};
        // The narrowed range applies to the second byte alone; later ones may be anything from 80
        // to BF.
        low = 0x80;
        high = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return {code_point, length, true};
}

std::size_t utf8_sequence_length(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const Utf8Step step = next_utf8(bytes);
    return step.valid ? step.length : 0;
}

bool is_valid_utf8(std::string_view bytes) {
    // The condition sets length before the loop's last part uses it to move on.
    for (std::size_t length; !bytes.empty(); bytes.remove_prefix(length))
        if ((length = utf8_sequence_length(bytes)) == 0) return false;
    return true;
}

std::u32string decode_utf8(std::string_view bytes) {
    std::u32string text;
    // Each step takes at least one byte, so this is room enough for the result.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = next_utf8(bytes);
        text.push_back(step.code_point);
        bytes.remove_prefix(step.length);
    }
    return text;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    // A starting size, not a bound: a single FF byte grows to the three bytes of U+FFFD.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Utf8Step step = next_utf8(bytes);
        if (step.valid)
            text.append(bytes.substr(0, step.length));
        else
            append_utf8(text, kReplacementCharacter);
        bytes.remove_prefix(step.length);
    }
    return text;
}

// Surrogates and values above U+10FFFF are not checked for, so the caller must pass a valid code
// point. U+00E9 is written as C3 (0xC0 | 3) and A9 (0x80 | 0x29).
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t cp : text) append_utf8(out, cp);
    return out;
}

bool is_white_space(char32_t c) {
    constexpr char32_t kScattered[] = {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A) ||
           std::ranges::find(kScattered, c) != std::ranges::end(kScattered);
}

namespace {

// The byte count of the White_Space character that ends the text, or 0.
std::size_t white_space_at_end(std::string_view utf8) {
    constexpr std::size_t kLongestWhiteSpace = 3;  // U+3000
    for (std::size_t n = 1; n <= std::min(kLongestWhiteSpace, utf8.size()); ++n) {
        const Utf8Step step = next_utf8(utf8.substr(utf8.size() - n));
        // The sequence must fill the whole tail. For text ending in " a", the tail of two bytes
        // starts with a valid space of length 1, and without the length test the letter would be
        // cut off too.
        if (step.valid && step.length == n && is_white_space(step.code_point)) return n;
    }
    return 0;
}

}  // namespace

std::string_view trim_white_space_start(std::string_view utf8) {
    while (!utf8.empty()) {
        const Utf8Step step = next_utf8(utf8);
        if (!step.valid || !is_white_space(step.code_point)) break;
        utf8.remove_prefix(step.length);
    }
    return utf8;
}

// Text that is all white space is already empty after the first call, and the search at the end
// then returns 0.
std::string_view trim_white_space(std::string_view utf8) {
    utf8 = trim_white_space_start(utf8);
    while (const std::size_t n = white_space_at_end(utf8)) utf8.remove_suffix(n);
    return utf8;
}

}  // namespace quorvel::platform
