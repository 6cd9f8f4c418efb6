/*
 * Decodes JSON reply bodies into typed records, checks JSON text, and turns records back into JSON
 * values. A Cursor walks the body once, byte by byte, and every error it makes carries a kind and
 * the position reached. RecordShape tables drive the decoding: read_body picks the object or the
 * array form, read_field fills one variant slot per table row, and the deserialize functions move
 * the slots into the record by index. Table order, slot indices and member order therefore have to
 * change together. Errors travel back as values, and the first one ends the decoding.
 */
#include "online/records.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <span>
#include <variant>
#include <vector>

#include "online/url.hpp"
#include "platform/text.hpp"

namespace quorvel::online {

namespace {

// ---- Tokenizer --------------------------------------------------------------------------------

constexpr int kEnd = -1;

// Takes an int, so kEnd can be passed straight from peek() and answers false.
bool is_whitespace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// One scalar as found, for the "invalid type: ..." descriptions.
struct Number {
    // A view into the body being read, so it is valid only while that body lives.
    std::string_view text;
    bool negative = false;
    bool integral = true;  // no fraction part and no exponent
};

// Reading position over a borrowed text. The token methods expect whitespace to be skipped already
// and leave the cursor just behind the token. After a failure the cursor stays where the problem
// was seen, since that position goes into the error text.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : text_(text) {}

    // The cast keeps bytes from 0x80 up positive. Without it, byte 0xFF would be -1 where char is
    // signed, and would look like kEnd.
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
    // Has no bounds check of its own; callers advance only past a byte they have peeked.
    void advance() { ++pos_; }
    bool at_end() const { return pos_ >= text_.size(); }
    void skip_whitespace() {
        while (is_whitespace(peek())) advance();
    }

    std::unexpected<DecodeError> fail(DecodeErrorKind kind, std::string_view what) const {
        std::size_t line = 1, column = 0;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 0;
            } else {
                ++column;
            }
        }
        return std::unexpected(DecodeError{kind, fmt::format("{} at line {} column {}", what, line, column)});
    }

    // A literal such as "null", after its first letter was peeked.
    Decoded<void> literal(std::string_view word) {
        // Compares from the first letter again and does not look behind the word. In "nullx" the
        // four letters pass, and the x is refused by whatever the caller expects next.
        for (char expected : word) {
            if (at_end()) return fail(DecodeErrorKind::end_of_input, "EOF while parsing a value");
            if (peek() != static_cast<unsigned char>(expected))
                return fail(DecodeErrorKind::syntax, "expected ident");
            advance();
        }
        return {};
    }

    // Follows the JSON number grammar and only marks out the text, converting nothing. This lets
    // read_u64 decide about range and sign, and error messages quote the number as it was written.
    Decoded<Number> number() {
        std::size_t start = pos_;
        Number n;
        if (peek() == '-') {
            n.negative = true;
            advance();
        }
        if (peek() == '0') {
            advance();
            // A leading zero must stand alone: 0 and 0.5 pass, 01 does not.
            if (is_digit(peek())) return fail(DecodeErrorKind::syntax, "invalid number");
        } else if (is_digit(peek())) {
            while (is_digit(peek())) advance();
        } else {
            // Reached when a minus sign has no digit behind it. A body that ends there counts as
            // cut off, any other byte as bad syntax.
            return fail(at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax, "invalid number");
        }
        if (peek() == '.') {
            n.integral = false;
            advance();
            if (!is_digit(peek())) return fail(DecodeErrorKind::syntax, "invalid number");
            while (is_digit(peek())) advance();
        }
        if (peek() == 'e' || peek() == 'E') {
            n.integral = false;
            advance();
            if (peek() == '+' || peek() == '-') advance();
            if (!is_digit(peek())) return fail(DecodeErrorKind::syntax, "invalid number");
            while (is_digit(peek())) advance();
        }
        // The slice includes sign, fraction and exponent, so -1.5e2 is kept whole.
        n.text = text_.substr(start, pos_ - start);
        return n;
    }

    // A string, the opening quote peeked; escapes decoded, UTF-8 checked.
    Decoded<std::string> string() {
        advance();
        std::string out;
        for (;;) {
            int c = peek();
            if (c == kEnd) return fail(DecodeErrorKind::end_of_input, "EOF while parsing a string");
            if (c == '"') {
                advance();
                return out;
            }
            // JSON allows these bytes in a string only in escaped form, so a raw line break inside
            // quotes fails here.
            if (c < 0x20)
                return fail(DecodeErrorKind::syntax,
                            "control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                advance();
                auto escaped = escape(out);
                if (!escaped) return std::unexpected(escaped.error());
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                advance();
                continue;
            }
            // Multi-byte characters are checked and copied as a whole sequence; a length of zero
            // means that no valid sequence starts here.
            auto length = platform::utf8_sequence_length(text_.substr(pos_));
            if (length == 0) return fail(DecodeErrorKind::syntax, "invalid unicode code point");
            out.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }

  private:
    // Reads exactly four hex digits of either case, most significant first: 00e9 gives 14 * 16 + 9
    // = 233. The cursor ends behind the fourth digit, where escape() looks for the second half of
    // a surrogate pair.
    Decoded<unsigned> hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            int c = peek();
            if (c == kEnd) return fail(DecodeErrorKind::end_of_input, "EOF while parsing a string");
            int digit = is_digit(c)              ? c - '0'
                        : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                 : -1;
            if (digit < 0) return fail(DecodeErrorKind::syntax, "invalid escape");
            value = value * 16 + static_cast<unsigned>(digit);
            advance();
        }
        return value;
    }

    // Decodes one escape, the backslash already consumed, and appends the result to out as UTF-8.
    // When it fails, string() drops the partly built text.
    Decoded<void> escape(std::string& out) {
        int c = peek();
        if (c == kEnd) return fail(DecodeErrorKind::end_of_input, "EOF while parsing a string");
        advance();
        switch (c) {
            case '"':
                out += '"';
                return {};
            case '\\':
                out += '\\';
                return {};
            case '/':
                out += '/';
                return {};
            case 'b':
                out += '\b';
                return {};
            case 'f':
                out += '\f';
                return {};
            case 'n':
                out += '\n';
                return {};
            case 'r':
                out += '\r';
                return {};
            case 't':
                out += '\t';
                return {};
            case 'u':
                break;
            default:
                return fail(DecodeErrorKind::syntax, "invalid escape");
        }
        auto first = hex4();
        if (!first) return std::unexpected(first.error());
        char32_t code_point = *first;
        // A value from the low surrogate range cannot begin a pair, and on its own it is no
        // character that UTF-8 can encode.
        if (code_point >= 0xDC00 && code_point <= 0xDFFF)
            return fail(DecodeErrorKind::syntax, "lone leading surrogate in hex escape");
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            if (peek() != '\\') return fail(DecodeErrorKind::syntax, "lone leading surrogate in hex escape");
            advance();
            if (peek() != 'u') return fail(DecodeErrorKind::syntax, "lone leading surrogate in hex escape");
            advance();
            auto second = hex4();
            if (!second) return std::unexpected(second.error());
            if (*second < 0xDC00 || *second > 0xDFFF)
                return fail(DecodeErrorKind::syntax, "lone leading surrogate in hex escape");
            code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*second - 0xDC00);
        }
        platform::append_utf8(out, code_point);
        return {};
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// ---- Values -----------------------------------------------------------------------------------

using Unexpected = std::unexpected<DecodeError>;

// Reads (and so checks) any value, keeping nothing. Nesting is bounded by kMaxDepth.
Decoded<void> skip_value(Cursor& in, int depth);

// Skips an object or an array, told apart by the closing bracket passed in; the cursor stands on
// the opening one. The depth is that of this container, with the outermost at 1. Duplicate keys
// are accepted, because keys are checked as strings but not remembered.
Decoded<void> skip_container(Cursor& in, int depth, char close) {
    // Tested before going further in, so that deeply nested input ends in an error instead of
    // using up the stack.
    if (depth > kMaxDepth) return in.fail(DecodeErrorKind::recursion_limit, "recursion limit exceeded");
    in.advance();
    in.skip_whitespace();
    if (in.peek() == close) {
        in.advance();
        return {};
    }
    for (;;) {
        in.skip_whitespace();
        if (close == '}') {
            if (in.peek() != '"')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               in.at_end() ? "EOF while parsing an object" : "key must be a string");
            if (auto key = in.string(); !key) return Unexpected(key.error());
            in.skip_whitespace();
            if (in.peek() != ':')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               "expected `:`");
            in.advance();
        }
        // Passes its own depth on; skip_value adds one only when the element is itself a
        // container, so scalars cost no level.
        if (auto value = skip_value(in, depth); !value) return value;
        in.skip_whitespace();
        if (in.peek() == close) {
            in.advance();
            return {};
        }
        if (in.peek() != ',')
            return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                           close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
        in.advance();
        in.skip_whitespace();
        // Looking behind the comma here gives [1,] its own message; otherwise the bracket would be
        // reported as a missing value.
        if (in.peek() == close) return in.fail(DecodeErrorKind::syntax, "trailing comma");
    }
}

Decoded<void> skip_value(Cursor& in, int depth) {
    in.skip_whitespace();
    switch (in.peek()) {
        case kEnd:
            return in.fail(DecodeErrorKind::end_of_input, "EOF while parsing a value");
        case '{':
            return skip_container(in, depth + 1, '}');
        case '[':
            return skip_container(in, depth + 1, ']');
        case '"': {
            auto text = in.string();
            if (!text) return Unexpected(text.error());
            return {};
        }
        case 't':
            return in.literal("true");
        case 'f':
            return in.literal("false");
        case 'n':
            return in.literal("null");
        default: {
            if (in.peek() != '-' && !is_digit(in.peek()))
                return in.fail(DecodeErrorKind::syntax, "expected value");
            auto number = in.number();
            if (!number) return Unexpected(number.error());
            return {};
        }
    }
}

// Reads the scalar at the cursor far enough to describe it: "null", "integer `5`", "string \"x\"".
Decoded<std::string> describe_value(Cursor& in) {
    // Scalars are consumed, which puts the reported position behind them. Objects and arrays are
    // named from their first byte alone, leaving the position at the bracket and their contents
    // unread.
    switch (in.peek()) {
        case kEnd:
            return in.fail(DecodeErrorKind::end_of_input, "EOF while parsing a value");
        case '{':
            return std::string("map");
        case '[':
            return std::string("sequence");
        case '"': {
            auto text = in.string();
            if (!text) return Unexpected(text.error());
            // Dumping through Json restores quotes and escapes, so a line break in the value
            // cannot break up the message. The replace handler keeps dump from throwing on bad
            // UTF-8.
            return fmt::format("string {}", Json(*text).dump(-1, ' ', false, Json::error_handler_t::replace));
        }
        case 't':
            if (auto ok = in.literal("true"); !ok) return Unexpected(ok.error());
            return std::string("boolean `true`");
        case 'f':
            if (auto ok = in.literal("false"); !ok) return Unexpected(ok.error());
            return std::string("boolean `false`");
        case 'n':
            if (auto ok = in.literal("null"); !ok) return Unexpected(ok.error());
            return std::string("null");
        default: {
            if (in.peek() != '-' && !is_digit(in.peek()))
                return in.fail(DecodeErrorKind::syntax, "expected value");
            auto number = in.number();
            if (!number) return Unexpected(number.error());
            return fmt::format("{} `{}`", number->integral ? "integer" : "floating point", number->text);
        }
    }
}

// Always yields an error, but not always invalid_type: when the value found is itself malformed or
// cut off, that error is the one passed on.
Unexpected invalid_type(Cursor& in, std::string_view expected) {
    auto found = describe_value(in);
    if (!found) return Unexpected(found.error());
    return in.fail(DecodeErrorKind::invalid_type,
                   fmt::format("invalid type: {}, expected {}", *found, expected));
}

Decoded<std::string> read_text(Cursor& in) {
    if (in.peek() != '"') return invalid_type(in, "a string");
    return in.string();
}

// An n can only begin null, so one byte decides. Null becomes an empty optional, whereas "" stays
// a present, empty string.
Decoded<std::optional<std::string>> read_optional_text(Cursor& in) {
    if (in.peek() == 'n') {
        if (auto ok = in.literal("null"); !ok) return Unexpected(ok.error());
        return std::nullopt;
    }
    return read_text(in);
}

// Accepts plain unsigned integers from 0 to 18446744073709551615. Quoted digits such as "5" are
// refused as the wrong type and are not converted.
Decoded<std::uint64_t> read_u64(Cursor& in) {
    if (in.peek() != '-' && !is_digit(in.peek())) return invalid_type(in, "u64");
    auto number = in.number();
    if (!number) return Unexpected(number.error());
    // Judged by spelling, not by value: 5.0 and 1e3 are refused although they are whole numbers.
    // The test comes before the sign test, so -1.5 is reported as floating point.
    if (!number->integral)
        return in.fail(DecodeErrorKind::invalid_type,
                       fmt::format("invalid type: floating point `{}`, expected u64", number->text));
    // Also catches -0, since only the sign is looked at.
    if (number->negative)
        return in.fail(DecodeErrorKind::invalid_value,
                       fmt::format("invalid value: integer `{}`, expected u64", number->text));
    std::uint64_t value = 0;
    auto [end, error] =
        std::from_chars(number->text.data(), number->text.data() + number->text.size(), value);
    // The grammar has already been checked, so the case left over is overflow, for example
    // 18446744073709551616.
    if (error != std::errc() || end != number->text.data() + number->text.size())
        return in.fail(DecodeErrorKind::invalid_value, "number out of range");
    return value;
}

// ---- Records ----------------------------------------------------------------------------------

enum class FieldType { text, optional_text, u64, desktop_user };

struct Field {
    std::string_view key;
    FieldType type;
};

// The name and the number of fields also appear in error messages. The span does not own its rows;
// they are the static arrays below, which outlive every use.
struct RecordShape {
    std::string_view name;  // "DeviceAuthorization"
    std::span<const Field> fields;
};

using FieldValue =
    std::variant<std::monostate, std::string, std::optional<std::string>, std::uint64_t, DesktopUser>;
using FieldValues = std::vector<FieldValue>;

// The order of the rows is a contract: desktop_user_from reads the slots by these indices, and the
// array form of the record lists its elements in the same order.
constexpr std::array kDesktopUserFields{
    Field{"id", FieldType::text},
    Field{"name", FieldType::text},
    Field{"email", FieldType::text},
    Field{"image", FieldType::optional_text},
};
constexpr RecordShape kDesktopUser{"DesktopUser", kDesktopUserFields};

constexpr std::array kDeviceAuthorizationFields{
    Field{"device_code", FieldType::text},      Field{"user_code", FieldType::text},
    Field{"verification_uri", FieldType::text}, Field{"verification_uri_complete", FieldType::text},
    Field{"expires_in", FieldType::u64},        Field{"interval", FieldType::u64},
};
constexpr RecordShape kDeviceAuthorization{"DeviceAuthorization", kDeviceAuthorizationFields};

constexpr std::array kAuthTokenResponseFields{Field{"access_token", FieldType::text}};
constexpr RecordShape kAuthTokenResponse{"AuthTokenResponse", kAuthTokenResponseFields};

// With every row optional, {} decodes to three empty values. The array form has no such leeway, so
// [] is refused with length 0.
constexpr std::array kAuthErrorResponseFields{
    Field{"error", FieldType::optional_text},
    Field{"error_description", FieldType::optional_text},
    Field{"message", FieldType::optional_text},
};
constexpr RecordShape kAuthErrorResponse{"AuthErrorResponse", kAuthErrorResponseFields};

constexpr std::array kSessionEnvelopeFields{Field{"user", FieldType::desktop_user}};
constexpr RecordShape kSessionEnvelope{"SessionEnvelope", kSessionEnvelopeFields};

Decoded<FieldValues> read_record(Cursor& in, const RecordShape& shape, int depth);

// Expects a complete set of values from read_record with kDesktopUser. std::get throws if a slot
// holds another type, so a changed row type has to be followed here.
Decoded<DesktopUser> desktop_user_from(FieldValues values) {
    return DesktopUser{std::get<std::string>(std::move(values[0])),
                       std::get<std::string>(std::move(values[1])),
                       std::get<std::string>(std::move(values[2])),
                       std::get<std::optional<std::string>>(std::move(values[3]))};
}

// Each type stores its own variant alternative, which is what the std::get calls further on rely
// on. The cursor must already stand on the value's first byte.
Decoded<FieldValue> read_field(Cursor& in, FieldType type, int depth) {
    switch (type) {
        case FieldType::text:
            return read_text(in);
        case FieldType::optional_text:
            return read_optional_text(in);
        case FieldType::u64:
            return read_u64(in);
        case FieldType::desktop_user: {
            // The nested record counts as one level deeper, in step with how skip_container
            // counts.
            auto values = read_record(in, kDesktopUser, depth + 1);
            if (!values) return Unexpected(values.error());
            return desktop_user_from(std::move(*values));
        }
    }
    // The switch covers every current FieldType; this line is met only by a value that has no
    // case.
    return in.fail(DecodeErrorKind::syntax, "unknown field type");
}

// Supplies the "expected" half of a length error, such as "struct AuthTokenResponse with 1
// element".
std::string array_description(const RecordShape& shape) {
    return fmt::format("struct {} with {} element{}", shape.name, shape.fields.size(),
                       shape.fields.size() == 1 ? "" : "s");
}

// Reads the members in whatever order they come and files each value under its row in the shape.
// The cursor stands on the opening brace and ends behind the closing one.
Decoded<FieldValues> read_object(Cursor& in, const RecordShape& shape, int depth) {
    FieldValues values(shape.fields.size());
    // Kept apart from the values, as presence has to be known even for a field that was given as
    // null.
    std::vector<bool> seen(shape.fields.size(), false);
    in.advance();
    in.skip_whitespace();
    if (in.peek() == '}') {
        in.advance();
    } else {
        for (;;) {
            in.skip_whitespace();
            if (in.peek() != '"')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               in.at_end() ? "EOF while parsing an object" : "key must be a string");
            auto key = in.string();
            if (!key) return Unexpected(key.error());
            in.skip_whitespace();
            if (in.peek() != ':')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               "expected `:`");
            in.advance();
            in.skip_whitespace();
            // A linear search is enough for these short tables; an index equal to the size means
            // that the key is unknown.
            std::size_t index = 0;
            while (index < shape.fields.size() && shape.fields[index].key != *key) ++index;
            if (index == shape.fields.size()) {
                // Unknown members are ignored, yet their values must still be well-formed JSON
                // within the depth limit. They may also repeat, as only known keys are tracked.
                if (auto skipped = skip_value(in, depth); !skipped) return Unexpected(skipped.error());
            } else {
                // Refused before the value is looked at, so equal values and a null first value fail too.
                if (seen[index])
                    return in.fail(DecodeErrorKind::duplicate_field,
                                   fmt::format("duplicate field `{}`", *key));
                seen[index] = true;
                auto value = read_field(in, shape.fields[index].type, depth);
                if (!value) return Unexpected(value.error());
                values[index] = std::move(*value);
            }
            in.skip_whitespace();
            if (in.peek() == '}') {
                in.advance();
                break;
            }
            if (in.peek() != ',')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               "expected `,` or `}`");
            in.advance();
            in.skip_whitespace();
            if (in.peek() == '}') return in.fail(DecodeErrorKind::syntax, "trailing comma");
        }
    }
    // Runs after the closing brace, so a syntax error anywhere in the object is reported before a
    // missing field. Of several missing fields, the first in table order is named.
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        if (seen[i]) continue;
        if (shape.fields[i].type != FieldType::optional_text)
            return in.fail(DecodeErrorKind::missing_field,
                           fmt::format("missing field `{}`", shape.fields[i].key));
        // Replaces the initial monostate by an empty optional; without this, take_optional would
        // throw for an absent member.
        values[i] = std::optional<std::string>();
    }
    return values;
}

// Reads the positional form, in which ["t"] is the same AuthTokenResponse as {"access_token":"t"}.
// The element count must match the table exactly, and even optional fields need a place, with null
// for no value.
Decoded<FieldValues> read_array(Cursor& in, const RecordShape& shape, int depth) {
    FieldValues values(shape.fields.size());
    in.advance();
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
        in.skip_whitespace();
        // Here i is the number of elements read so far: ["a"] read as a DesktopUser gives "invalid
        // length 1, expected struct DesktopUser with 4 elements".
        if (in.peek() == ']')
            return in.fail(DecodeErrorKind::invalid_length,
                           fmt::format("invalid length {}, expected {}", i, array_description(shape)));
        if (i > 0) {
            if (in.peek() != ',')
                return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                               "expected `,` or `]`");
            in.advance();
            in.skip_whitespace();
            if (in.peek() == ']') return in.fail(DecodeErrorKind::syntax, "trailing comma");
        }
        auto value = read_field(in, shape.fields[i].type, depth);
        if (!value) return Unexpected(value.error());
        values[i] = std::move(*value);
    }
    in.skip_whitespace();
    if (in.peek() == ']') {
        in.advance();
        return values;
    }
    // All rows are filled, so a comma means either a stray trailing comma or an element too many.
    // The two get different error kinds, and the extra element is not parsed.
    if (in.peek() == ',') {
        in.advance();
        in.skip_whitespace();
        if (in.peek() == ']') return in.fail(DecodeErrorKind::syntax, "trailing comma");
        return in.fail(DecodeErrorKind::trailing_characters, "trailing characters");
    }
    return in.fail(in.at_end() ? DecodeErrorKind::end_of_input : DecodeErrorKind::syntax,
                   "expected `,` or `]`");
}

Decoded<FieldValues> read_record(Cursor& in, const RecordShape& shape, int depth) {
    if (depth > kMaxDepth) return in.fail(DecodeErrorKind::recursion_limit, "recursion limit exceeded");
    in.skip_whitespace();
    switch (in.peek()) {
        case '{':
            return read_object(in, shape, depth);
        case '[':
            return read_array(in, shape, depth);
        default:
            return invalid_type(in, fmt::format("struct {}", shape.name));
    }
}

// Whitespace may follow the value, but nothing else, so {} {} is refused.
Decoded<void> expect_end(Cursor& in) {
    in.skip_whitespace();
    if (!in.at_end()) return in.fail(DecodeErrorKind::trailing_characters, "trailing characters");
    return {};
}

// One whole body holding exactly one record.
Decoded<FieldValues> read_body(std::string_view body, const RecordShape& shape) {
    Cursor in(body);
    in.skip_whitespace();
    if (in.at_end()) return in.fail(DecodeErrorKind::end_of_input, "EOF while parsing a value");
    // The record itself is level 1, matching check_json_text, which starts at 0 and gains a level
    // on entering the outermost container.
    auto values = read_record(in, shape, 1);
    if (!values) return values;
    if (auto end = expect_end(in); !end) return Unexpected(end.error());
    return values;
}

// Moves the string out, so each slot can be taken just once. Like the other take functions, it
// throws std::bad_variant_access if the slot holds another alternative.
std::string take_text(FieldValue& value) {
    return std::get<std::string>(std::move(value));
}
std::optional<std::string> take_optional(FieldValue& value) {
    return std::get<std::optional<std::string>>(std::move(value));
}
std::uint64_t take_u64(const FieldValue& value) {
    return std::get<std::uint64_t>(value);
}

}  // namespace

// The indices follow kDeviceAuthorizationFields. The first four members are all strings, so
// swapping two of them would still compile and silently mix up the codes and addresses.
Decoded<DeviceAuthorization> deserialize_device_authorization(std::string_view body) {
    auto v = read_body(body, kDeviceAuthorization);
    if (!v) return Unexpected(v.error());
    return DeviceAuthorization{take_text((*v)[0]), take_text((*v)[1]), take_text((*v)[2]),
                               take_text((*v)[3]), take_u64((*v)[4]),  take_u64((*v)[5])};
}

// Unknown members next to access_token are skipped, so a longer reply still decodes. An empty
// token string is passed through as it is.
Decoded<AuthTokenResponse> deserialize_auth_token_response(std::string_view body) {
    auto v = read_body(body, kAuthTokenResponse);
    if (!v) return Unexpected(v.error());
    return AuthTokenResponse{take_text((*v)[0])};
}

// A success does not mean that an error was described: an object with none of the three keys also
// decodes, with all of them empty.
Decoded<AuthErrorResponse> deserialize_auth_error_response(std::string_view body) {
    auto v = read_body(body, kAuthErrorResponse);
    if (!v) return Unexpected(v.error());
    return AuthErrorResponse{take_optional((*v)[0]), take_optional((*v)[1]), take_optional((*v)[2])};
}

Decoded<SessionEnvelope> deserialize_session_envelope(std::string_view body) {
    auto v = read_body(body, kSessionEnvelope);
    if (!v) return Unexpected(v.error());
    return SessionEnvelope{std::get<DesktopUser>(std::move((*v)[0]))};
}

// Keeps three outcomes apart: a bare null is a success without a session, an envelope is a success
// with one, and everything else is an error.
Decoded<std::optional<SessionEnvelope>> deserialize_optional_session(std::string_view body) {
    Cursor in(body);
    in.skip_whitespace();
    if (in.peek() == 'n') {
        if (auto ok = in.literal("null"); !ok) return Unexpected(ok.error());
        // Without this check, a body such as null,1 would pass as "no session".
        if (auto end = expect_end(in); !end) return Unexpected(end.error());
        return std::nullopt;
    }
    // Starts again with the whole body, so leading whitespace and line breaks still count in error
    // positions.
    auto envelope = deserialize_session_envelope(body);
    if (!envelope) return Unexpected(envelope.error());
    return std::optional<SessionEnvelope>(std::move(*envelope));
}

// Uses the same snake_case keys that kDeviceAuthorizationFields reads, so the result can be
// decoded again by deserialize_device_authorization.
Json serialize_device_authorization(const DeviceAuthorization& record) {
    return Json{{"device_code", record.device_code},
                {"user_code", record.user_code},
                {"verification_uri", record.verification_uri},
                {"verification_uri_complete", record.verification_uri_complete},
                {"expires_in", record.expires_in},
                {"interval", record.interval}};
}

// Here the delay is written in camelCase, as retryAfterSeconds, unlike the keys of the device
// authorization.
Json serialize_device_poll_result(const DevicePollResult& record) {
    Json json = Json::object();
    json["status"] = record.status;
    json["retryAfterSeconds"] = record.retry_after_seconds;
    // The key is written even without a message, so a reader finds null and not an absent member.
    json["message"] = record.message ? Json(*record.message) : Json(nullptr);
    return json;
}

// Mirrors kDesktopUserFields, with a missing image written as null, which read_optional_text takes
// back as empty.
Json serialize_desktop_user(const DesktopUser& record) {
    Json json = Json::object();
    json["id"] = record.id;
    json["name"] = record.name;
    json["email"] = record.email;
    json["image"] = record.image ? Json(*record.image) : Json(nullptr);
    return json;
}

// Accepts any single JSON value, scalars included, and builds nothing from it. An empty or blank
// body fails as end of input.
Decoded<void> check_json_text(std::string_view body) {
    Cursor in(body);
    if (auto value = skip_value(in, 0); !value) return value;
    return expect_end(in);
}

}  // namespace quorvel::online
