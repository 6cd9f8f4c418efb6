/*
 * Parses absolute URL text into a Url and writes it back, following the URL standard's state
 * machine without a base. parse_url strips and decodes the text, then walks the code points with a
 * signed index; a state either consumes the current one or steps back so that the next state sees
 * it again, and a shared buffer collects the component being read. Hosts go to parse_host, which
 * chooses between IPv6, IPv4, a domain and an opaque host. Components are stored already encoded,
 * so href and pathname only join them. Any failure gives an empty optional, not a partial Url.
 */
#include "online/url.hpp"

#include <fmt/format.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/text.hpp"

namespace quorvel::online {

namespace {

using CodePoints = std::u32string;
// Lies beyond the last Unicode code point, so no decoded character equals it, and is_alpha,
// is_digit and is_hex are all false for it. Digit loops rely on that to stop at the end of input.
constexpr char32_t kEof = 0xFFFFFFFF;

// ---- Text helpers -----------------------------------------------------------------------------

// UTF-8 into code points; each maximal invalid subsequence becomes U+FFFD, as a page's string would.
using platform::decode_utf8;

std::string to_utf8(const CodePoints& text) {
    return platform::encode_utf8(text);
}

bool is_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_hex(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Folds ASCII letters only; case mapping of other scripts is left to ICU.
char32_t lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}
// Requires is_hex(c). 'F' folds to 'f' and gives 'f' - 'a' + 10 = 15.
int hex_value(char32_t c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(lower(c) - 'a' + 10);
}

bool is_c0_or_space(char32_t c) {
    return c <= 0x20;
}
bool is_tab_or_newline(char32_t c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// ---- Percent-encode sets ----------------------------------------------------------------------

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

bool in_set(char32_t c, EncodeSet set) {
    // Controls, DEL and everything outside ASCII belong to each set, so the lists below name
    // printable characters only. None of them holds '%': an escape already in the text passes
    // through and is not encoded twice.
    if (c < 0x20 || c > 0x7E) return true;
    auto any_of = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            return any_of(U" \"<>`");
        case EncodeSet::query:
            return any_of(U" \"#<>");
        case EncodeSet::special_query:
            // Differs from the plain query set only by the apostrophe.
            return any_of(U" \"#<>'");
        case EncodeSet::path:
            return any_of(U" \"#<>?`{}");
        case EncodeSet::userinfo:
            return any_of(U" \"#<>?`{}/:;=@[\\]^|");
    }
    return false;
}

// Appends c to out, either as it is or as one escape per UTF-8 byte: U+00E9 becomes "%C3%A9". What
// is not in the set is printable ASCII, so the cast to char loses nothing.
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    if (!in_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    std::string bytes;
    platform::append_utf8(bytes, c);
    for (unsigned char b : bytes) out += fmt::format("%{:02X}", b);
}

std::string percent_decode(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A '%' without two hex digits after it is copied as it stands: "%41" becomes "A", while
        // "%4" and "%zz" stay. The decoded byte is not looked at again, so "%2541" gives "%41".
        if (bytes[i] == '%' && i + 2 < bytes.size() && is_hex(static_cast<unsigned char>(bytes[i + 1])) &&
            is_hex(static_cast<unsigned char>(bytes[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(bytes[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(bytes[i + 2])));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return out;
}

// ---- Schemes ----------------------------------------------------------------------------------

struct SpecialScheme {
    std::string_view name;
    // Empty for a special scheme that has no port of its own, as with file.
    std::optional<std::uint16_t> default_port;
};

// Membership here changes the parsing: a backslash counts as a slash, the slashes after the scheme
// are optional, and the host is treated as a domain name or IPv4 address instead of opaque text.
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

// The comparison is case-sensitive, so the scheme must already be lower case, as parse_url stores
// it. The result points into the constant table and is not owned by the caller; null means not
// special.
const SpecialScheme* special_scheme(std::string_view scheme) {
    for (const auto& s : kSpecialSchemes)
        if (s.name == scheme) return &s;
    return nullptr;
}

// ---- Hosts ------------------------------------------------------------------------------------

bool is_forbidden_host_code_point(char32_t c) {
    // The explicit length of 17 is needed because the list begins with a NUL, at which a length
    // taken from the literal would stop.
    return std::u32string_view(U"\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::u32string_view::npos;
}

// Applied after percent-decoding, so a '%' found here is left over from a malformed or doubly
// encoded escape.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Takes the text between the brackets and returns the canonical form with the brackets put back.
// Pieces are filled from the left as they are read; if "::" was seen, those after it are moved to
// the right end afterwards.
std::optional<std::string> parse_ipv6(const CodePoints& input) {
    std::array<std::uint16_t, 8> address{};
    int piece_index = 0;
    // Index of the first piece after "::". The "::" itself takes up one zero piece, hence the
    // pre-increment where this is set.
    std::optional<int> compress;
    std::size_t pointer = 0;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
    if (at(pointer) == ':') {
        // A single leading colon has no piece before it and is refused; only "::" may open an
        // address.
        if (at(pointer + 1) != ':') return std::nullopt;
        pointer += 2;
        compress = ++piece_index;
    }
    while (at(pointer) != kEof) {
        // Eight pieces are stored and input remains, so writing on would leave the array.
        if (piece_index == 8) return std::nullopt;
        if (at(pointer) == ':') {
            // With a second "::" the length of each gap would be ambiguous.
            if (compress) return std::nullopt;
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        std::uint32_t value = 0;
        int length = 0;
        // Stops after four digits; a fifth is then neither a colon nor the end and is refused
        // below.
        while (length < 4 && at(pointer) != kEof && is_hex(at(pointer))) {
            value = value * 0x10 + static_cast<std::uint32_t>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) return std::nullopt;
            // The digits just read as hex are really the first decimal number of a dotted tail, so
            // step back and read them again.
            pointer -= static_cast<std::size_t>(length);
            // The tail fills two pieces, so it can start at index 6 at the latest.
            if (piece_index > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(pointer) != kEof) {
                std::optional<std::uint32_t> ipv4_piece;
                if (numbers_seen > 0) {
                    // Each number after the first needs a dot before it, and a dot after the
                    // fourth number is refused.
                    if (at(pointer) == '.' && numbers_seen < 4)
                        ++pointer;
                    else
                        return std::nullopt;
                }
                if (!is_digit(at(pointer))) return std::nullopt;
                while (is_digit(at(pointer))) {
                    auto number = at(pointer) - '0';
                    // A number that starts with 0 may have no further digit: "0" is accepted, "01"
                    // is not.
                    if (!ipv4_piece)
                        ipv4_piece = number;
                    else if (*ipv4_piece == 0)
                        return std::nullopt;
                    else
                        ipv4_piece = *ipv4_piece * 10 + number;
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++pointer;
                }
                // Two decimal numbers share one piece: 192 then 168 gives 192 * 0x100 + 168 =
                // 0xc0a8. The index therefore moves on after the second and the fourth number.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return std::nullopt;
            // The inner loop ran to the end of the input, so nothing can follow the dotted tail.
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A colon must be followed by something: "1:" fails here, while "1::" goes on and the
            // next round takes the second colon as the compression.
            if (at(pointer) == kEof) return std::nullopt;
        } else if (at(pointer) != kEof) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Swaps the pieces after "::" with the zeros at the end, last one first. For "1::2" compress
    // is 2 and piece_index 3, so one swap exchanges pieces 2 and 7 and leaves 1,0,0,0,0,0,0,2.
    if (compress) {
        int swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        // Without "::" all eight pieces have to be written out.
        return std::nullopt;
    }

    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // Strictly greater, so of two equal runs the earlier stays, and the starting length of 1
        // keeps a lone zero from being shortened.
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        // Skips the rest of the run that has just been written as colons.
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best_start == i) {
            // Away from the start, the piece before the run has already written one colon, so one
            // more completes the pair: "1:" then ":" then "2" gives "1::2".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        out += fmt::format("{:x}", address[i]);
        if (i != 7) out += ':';
    }
    return out + "]";
}

// One part of an IPv4 address: decimal, octal after a leading 0, hex after 0x. Saturates far above
// 2^32 so that large inputs stay comparable without overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    // Only a wholly empty part is refused; "0x" without digits passes, as the loop below has
    // nothing to read and the value stays 0.
    if (input.empty()) return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        radix = 16;
        input.remove_prefix(2);
    } else if (input.size() >= 2 && input[0] == '0') {
        // "010" is 8, and "09" is refused because 9 is no octal digit. A single "0" does not come
        // here and is read as decimal.
        radix = 8;
        input.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (char c : input) {
        int digit;
        if (radix == 16 && is_hex(static_cast<unsigned char>(c)))
            digit = hex_value(static_cast<unsigned char>(c));
        else if (is_digit(static_cast<unsigned char>(c)) && c - '0' < radix)
            digit = c - '0';
        else
            return std::nullopt;
        // Before the clamp the value is at most 2^40 * 16 + 15, which fits in 64 bits. A clamped
        // value is over every limit that parse_ipv4 applies, so it is refused there and not
        // wrapped.
        value = std::min<std::uint64_t>(
            value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
            std::uint64_t{1} << 40);
    }
    return value;
}

// Returns at least one part, even for empty text, so callers may use back() at once. "a." gives
// "a" and an empty part. The parts are views and live only as long as the text behind them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = text.find('.', start);
        parts.push_back(
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() &&
        std::ranges::all_of(last, [](char c) { return is_digit(static_cast<unsigned char>(c)); }))
        return true;
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           parse_ipv4_number(last).has_value();
}

// Accepts one to four parts and writes them as four decimal numbers. With fewer than four, the
// last part fills all the bytes that remain.
std::optional<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    // Each number but the last stands for exactly one byte.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// UTS 46 processing with the options of the URL standard: nontransitional, bidi and joiner checks,
// no STD3 rules; hyphen placement and DNS lengths are not checked.
std::optional<std::string> idna_to_ascii(const std::string& domain) {
    // Opened on first use and then shared by later calls. If ICU can't open it the handle stays
    // null, and each domain that needs ICU is refused.
    static const auto idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* handle = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                        &status);
        return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? handle : nullptr,
                                                              &uidna_close);
    }();
    if (!idna) return std::nullopt;
    // ICU sets these bits in info.errors without failing the call, so they are masked out below;
    // any other bit refuses the domain.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // A first guess at the size. If it is too small, ICU reports the length it needs and the
    // second attempt runs with a buffer of that length plus one.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

// Plain ASCII names are only lower-cased here; everything else goes through ICU. Characters that a
// host may not contain are not looked for, that is left to parse_host.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    bool punycode_label = false;
    // A label starting with "xn--" is ASCII but carries encoded Unicode, which ICU has to
    // validate. Or-ing 0x20 folds 'X' and 'N' to lower case.
    for (auto label : split_dots(domain))
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
            label[3] == '-')
            punycode_label = true;
    if (ascii && !punycode_label) {
        std::string out = domain;
        for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
        return out;
    }
    auto out = idna_to_ascii(domain);
    // ICU can map a name to nothing, for example a lone soft hyphen, and an empty result is no
    // host.
    if (!out || out->empty()) return std::nullopt;
    return out;
}

// Turns the raw text between the delimiters into the stored host. The order matters: brackets are
// tested first for any scheme, and the IPv4 test comes last because it needs the decoded and
// mapped name.
std::optional<std::string> parse_host(const CodePoints& input, bool not_special) {
    if (!input.empty() && input.front() == '[') {
        // A lone "[" fails here as well, so the input has at least two characters when the
        // brackets are cut off.
        if (input.back() != ']') return std::nullopt;
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    // Hosts of other schemes are opaque: case and escapes stay as written and only characters
    // outside printable ASCII are encoded. Empty input gives an empty host.
    if (not_special) {
        if (std::ranges::any_of(input, is_forbidden_host_code_point)) return std::nullopt;
        std::string out;
        for (char32_t c : input) percent_encode(out, c, EncodeSet::c0_control);
        return out;
    }
    // Escapes are undone before the name is examined, so "ex%61mple" is the same host as
    // "example". Decoding the bytes again turns invalid UTF-8 into U+FFFD, which ICU then refuses.
    auto domain = to_utf8(decode_utf8(percent_decode(to_utf8(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    // Has to look at the final form, because decoding can bring in delimiters: "a%2Fb" has become
    // "a/b" by now and is refused.
    if (std::ranges::any_of(
            *ascii, [](char c) { return is_forbidden_domain_code_point(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

// ---- Paths ------------------------------------------------------------------------------------

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

// Segments arrive percent-encoded, and since '%' itself is not encoded, a written "%2e" or "%2E"
// is still there to be matched.
bool is_single_dot(std::string_view segment) {
    return segment == "." || equals_ignoring_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    return segment == ".." || equals_ignoring_case(segment, ".%2e") ||
           equals_ignoring_case(segment, "%2e.") || equals_ignoring_case(segment, "%2e%2e");
}

// Accepts "C:" and "C|". The path state rewrites the second form to the first, which is why
// shorten_path tests for the colon alone.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return is_windows_drive_letter(s) && s[1] == ':';
}

bool is_windows_drive_letter(const CodePoints& s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0]))
        return;
    if (!url.path.empty()) url.path.pop_back();
}

// ---- The state machine ------------------------------------------------------------------------

enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// The ends lose all C0 controls and spaces, the inside only tab, line feed and carriage return; an
// inner space remains for the encoder. parses_as_written repeats these tests, so the two must
// change together.
CodePoints preprocess(std::string_view text) {
    CodePoints input = decode_utf8(text);
    std::size_t begin = 0, end = input.size();
    while (begin < end && is_c0_or_space(input[begin])) ++begin;
    while (end > begin && is_c0_or_space(input[end - 1])) --end;
    CodePoints out;
    for (std::size_t i = begin; i < end; ++i)
        if (!is_tab_or_newline(input[i])) out.push_back(input[i]);
    return out;
}

}  // namespace

bool Url::special() const {
    return special_scheme(scheme) != nullptr;
}

// An empty port covers both "none written" and "the default was written", as the parser drops a
// default port.
std::optional<std::uint16_t> Url::effective_port() const {
    if (port) return port;
    if (const auto* s = special_scheme(scheme)) return s->default_port;
    return std::nullopt;
}

// An opaque path is one string, printed without a slash. Otherwise each segment brings its own
// leading slash, so the segments "a" and "" give "/a/" and no segments give an empty text.
std::string Url::pathname() const {
    if (opaque_path) return path.empty() ? std::string() : path.front();
    std::string out;
    for (const auto& segment : path) out += "/" + segment;
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        // A password without a user name still needs the '@' and is written as ":pw@"; an empty
        // password leaves out its colon.
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += fmt::format(":{}", *port);
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

// True exactly when preprocess would remove nothing. It does not tell whether the text is a URL,
// so callers still need parse_url.
bool parses_as_written(std::string_view text) {
    CodePoints input = decode_utf8(text);
    if (input.empty()) return true;
    if (is_c0_or_space(input.front()) || is_c0_or_space(input.back())) return false;
    return std::ranges::none_of(input, is_tab_or_newline);
}

std::optional<Url> parse_url(std::string_view text) {
    const CodePoints input = preprocess(text);
    Url url;
    State state = State::scheme_start;
    // Text of the component being read. A state leaves it empty for the next one, except where
    // file_host hands a drive letter on to the path.
    CodePoints buffer;
    // inside_brackets keeps the colons of an IPv6 address from being taken for the start of the
    // port; password_token_seen stays set once the first colon of the credentials has passed.
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    auto at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
    auto remaining_starts_with = [&](std::size_t pointer, char32_t c) { return at(pointer + 1) == c; };

    // The pointer may step back one before the start ("pointer - 1" then "pointer + 1"), so it is signed.
    for (std::ptrdiff_t p = 0; p <= static_cast<std::ptrdiff_t>(input.size()); ++p) {
        const auto pointer = static_cast<std::size_t>(p);
        // The last round runs one past the input with c equal to kEof, which lets the open
        // component be finished like any other.
        const char32_t c = at(pointer);
        switch (state) {
            case State::scheme_start:
                if (c != kEof && is_alpha(c)) {
                    buffer.push_back(lower(c));
                    state = State::scheme;
                } else {
                    return std::nullopt;  // no scheme, and there is no base to resolve against
                }
                break;

            case State::scheme:
                if (c != kEof && (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) {
                    buffer.push_back(lower(c));
                } else if (c == ':') {
                    url.scheme = to_utf8(buffer);
                    buffer.clear();
                    // Tested before special(), which is true for file as well; file has its own
                    // states, as its host may be empty and it takes no port.
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (url.special()) {
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with(pointer, '/')) {
                        state = State::path_or_authority;
                        // Consumes the slash just seen ahead. The next state then sees what
                        // follows it: a second slash opens an authority, anything else belongs to
                        // the path.
                        ++p;
                    } else {
                        url.opaque_path = true;
                        // The single element must exist from here on, because the opaque_path
                        // state appends to path.front().
                        url.path.assign(1, std::string());
                        state = State::opaque_path;
                    }
                } else {
                    return std::nullopt;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && remaining_starts_with(pointer, '/'))
                    ++p;
                else
                    --p;
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // Another '@' shows that the earlier one belonged to the credentials, so it is
                    // put back in encoded form: "a@b@h" gives the user name "a%40b" and the host
                    // "h".
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t code_point : buffer) {
                        // Only the first colon separates; later ones are part of the password and
                        // are encoded.
                        if (code_point == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username, code_point,
                                       EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return std::nullopt;
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::host:
                if (c == ':' && !inside_brackets) {
                    // A port needs a host before it, for any scheme.
                    if (buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, !url.special());
                    if (!host) return std::nullopt;
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
                    // Leaves the delimiter for path_start, which has to tell a path from a query
                    // or a fragment.
                    --p;
                    if (url.special() && buffer.empty()) return std::nullopt;
                    auto host = parse_host(buffer, !url.special());
                    if (!host) return std::nullopt;
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(c);
                }
                break;

            case State::port:
                if (c != kEof && is_digit(c)) {
                    buffer.push_back(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
                    // A colon without digits is allowed and leaves the port unset.
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char32_t digit : buffer) {
                            port = port * 10 + (digit - '0');
                            // Checked after each digit, so the value never exceeds 65535 * 10 + 9
                            // and any number of digits can't overflow it. Leading zeros are
                            // accepted.
                            if (port > 65535) return std::nullopt;
                        }
                        const auto* scheme = special_scheme(url.scheme);
                        if (scheme && scheme->default_port == port)
                            url.port.reset();
                        else
                            url.port = static_cast<std::uint16_t>(port);
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    return std::nullopt;
                }
                break;

            case State::file:
                url.host = std::string();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        state = State::path;  // the buffer stays: it is the path's first segment
                    } else if (buffer.empty()) {
                        url.host = std::string();
                        state = State::path_start;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return std::nullopt;
                        // The host name is lower-cased by now, so "LOCALHOST" is dropped too.
                        url.host = *host == "localhost" ? std::string() : std::move(*host);
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::path_start:
                if (url.special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path:
                if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
                    // The buffer holds the segment already percent-encoded, as the dot tests expect.
                    std::string segment = to_utf8(buffer);
                    bool slash = c == '/' || (url.special() && c == '\\');
                    if (is_double_dot(segment)) {
                        shorten_path(url);
                        // Without a slash after it, ".." is the last segment and the result must
                        // still end in a slash: "/a/b/.." becomes "/a/", while "/a/b/../c" becomes
                        // "/a/c". A final "." is treated the same way.
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(segment)) {
                        if (!slash) url.path.emplace_back();
                    } else {
                        // Only the first segment of a file path can be a drive; it is stored with
                        // a colon however it was written.
                        if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(segment))
                            segment[1] = ':';
                        url.path.push_back(std::move(segment));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::fragment;
                    }
                } else {
                    std::string encoded;
                    percent_encode(encoded, c, EncodeSet::path);
                    // The encoder puts out ASCII only, so each byte is a code point of its own and
                    // to_utf8 returns the same text later.
                    for (unsigned char b : encoded) buffer.push_back(b);
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    url.query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::fragment;
                } else if (c != kEof) {
                    // Much less is encoded than in a normal path: a space inside "foo:a b" stays a
                    // space.
                    percent_encode(url.path.front(), c, EncodeSet::c0_control);
                }
                break;

            case State::query:
                if (c == '#' || c == kEof) {
                    // The query is kept raw until '#' or the end and then encoded in one go.
                    // "it's" becomes "it%27s" under https and stays unchanged under foo.
                    auto set = url.special() ? EncodeSet::special_query : EncodeSet::query;
                    for (char32_t code_point : buffer) percent_encode(*url.query, code_point, set);
                    buffer.clear();
                    if (c == '#') {
                        url.fragment = std::string();
                        state = State::fragment;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::fragment:
                // Nothing ends a fragment but the end of input, so a further '#' is kept as part
                // of it.
                if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::fragment);
                break;
        }
    }
    return url;
}

}  // namespace quorvel::online
