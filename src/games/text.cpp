/*
 * Turns raw bytes from game memory and process names into comparable names and presentable labels.
 * The field readers check bounds first, take the text up to its terminator and hand it to the
 * label cleaner, which has the last word on acceptance. Ill-formed input is carried along as
 * U+FFFD: names keep it, labels are refused because of it.
 */
#include "platform/text.hpp"

#include <unicode/ucasemap.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"

namespace quorvel::games {

namespace {

constexpr std::size_t kMaxLabelChars = 64;

// Covers C0 controls, delete and C1 controls. Refusing the replacement character is what rejects
// ill-formed text.
bool is_refused(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == platform::kReplacementCharacter;
}

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

const UCaseMap& root_case_map() {
    static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode error = U_ZERO_ERROR;
        std::unique_ptr<UCaseMap, CaseMapCloser> created(ucasemap_open("", 0, &error));
        // A throw leaves the static uninitialised, so the next call tries to open the map again.
        if (U_FAILURE(error)) throw std::runtime_error(u_errorName(error));
        return created;
    }();
    return *map;
}

}  // namespace

std::string lower_case(std::string_view utf8) {
    // Below U+0080 only A to Z change, and no context rule (Final_Sigma) looks at ASCII alone.
    if (std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return lower_case_unicode(utf8);
}

std::string lower_case_unicode(std::string_view utf8) {
    const std::string source = platform::to_valid_utf8(utf8);
    // Lower-casing can lengthen text: U+0130 takes two bytes and its result three. The 16 spare
    // bytes usually save a second pass.
    std::string out(source.size() + 16, '\0');
    for (;;) {
        // Reset on each pass, because ICU functions return at once when handed a failure code.
        UErrorCode error = U_ZERO_ERROR;
        const std::int32_t length =
            ucasemap_utf8ToLower(&root_case_map(), out.data(), static_cast<std::int32_t>(out.size()),
                                 source.data(), static_cast<std::int32_t>(source.size()), &error);
        if (error == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the full length needed, so the second pass fits, with a byte
            // for the terminator.
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(error)) throw std::runtime_error(u_errorName(error));
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
}

// Quotes need not pair up, and each end is stripped separately: it's "x" loses only its last
// quote.
std::string_view strip_label_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\'')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\'')) text.remove_suffix(1);
    return text;
}

std::optional<std::string> clean_label(std::string_view utf8) {
    const std::string valid = platform::to_valid_utf8(utf8);
    // A view into valid, which must stay alive until the copy is returned.
    const std::string_view label =
        platform::trim_white_space(strip_label_quotes(platform::trim_white_space(valid)));
    const std::u32string chars = platform::decode_utf8(label);
    if (chars.empty() || chars.size() > kMaxLabelChars) return std::nullopt;
    for (char32_t c : chars)
        if (is_refused(c)) return std::nullopt;
    return std::string(label);
}

std::string decode_latin1(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Only a lower bound, as bytes from 80 up take two bytes in UTF-8.
    out.reserve(bytes.size());
    for (std::uint8_t byte : bytes) {
        if (byte == 0) break;
        platform::append_utf8(out, byte);
    }
    return out;
}

std::optional<std::string> read_wide_field(const Snapshot& snapshot, std::size_t offset) {
    constexpr std::size_t kUnits = 33;
    // Testing the offset first keeps the unsigned subtraction from wrapping.
    if (offset > snapshot.size() || snapshot.size() - offset < 2 * kUnits) return std::nullopt;
    char16_t units[kUnits];
    std::int32_t count = 0;
    for (std::size_t i = 0; i < kUnits; ++i) {
        // Units are little-endian: bytes 3C D8 give D83C.
        const auto unit =
            static_cast<char16_t>(snapshot[offset + 2 * i] | (snapshot[offset + 2 * i + 1] << 8));
        if (unit == 0) break;
        units[count++] = unit;
    }
    std::string text;
    for (std::int32_t i = 0; i < count;) {
        UChar32 c;
        U16_NEXT(units, i, count, c);
        // U16_NEXT joins valid pairs, so a surrogate left here is unpaired. Its replacement makes
        // clean_label refuse the whole field.
        platform::append_utf8(text,
                              U_IS_SURROGATE(c) ? platform::kReplacementCharacter : static_cast<char32_t>(c));
    }
    return clean_label(text);
}

std::optional<std::string> read_narrow_field(const Snapshot& snapshot, std::size_t offset) {
    constexpr std::size_t kBytes = 64;
    // The full 64 bytes must be present, so the scan below needs no further check against the page
    // end.
    if (offset > snapshot.size() || snapshot.size() - offset < kBytes) return std::nullopt;
    const auto* start = reinterpret_cast<const char*>(snapshot.data() + offset);
    std::size_t length = 0;
    while (length < kBytes && start[length] != '\0') ++length;
    return clean_label(std::string_view(start, length));
}

}  // namespace quorvel::games
