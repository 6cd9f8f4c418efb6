// The JSON records of the account service and of the account commands' answers. Records are read
// by a strict decoder on a small tokenizer (exactly one value, object or positional array form,
// duplicate keys refused, unsigned 64-bit integers) and written with nlohmann in declared key order.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::online {

using Json = nlohmann::ordered_json;

// ---- Decoding failures ------------------------------------------------------------------------

enum class DecodeErrorKind {
    syntax,               // not JSON at all, or malformed inside
    end_of_input,         // the body ended before a value did
    trailing_characters,  // something other than whitespace after the value
    invalid_type,         // a value of another JSON type than the field or record wants
    invalid_value,        // the right type, out of range (a negative or too large integer)
    invalid_length,       // an array form with too few elements
    missing_field,
    duplicate_field,
    recursion_limit,  // nested deeper than kMaxDepth
};

// The reader's description: "missing field `user_code` at line 1 column 2" and the like.
struct DecodeError {
    DecodeErrorKind kind;
    std::string message;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

// Arrays and objects nested deeper than this are refused, also inside skipped values.
inline constexpr int kMaxDepth = 128;

// ---- Records ----------------------------------------------------------------------------------

struct DeviceAuthorization {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::string verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::uint64_t interval = 0;
    bool operator==(const DeviceAuthorization&) const = default;
};

struct AuthTokenResponse {
    std::string access_token;
    bool operator==(const AuthTokenResponse&) const = default;
};

struct DevicePollResult {
    std::string status;
    std::uint64_t retry_after_seconds = 0;
    std::optional<std::string> message;
    bool operator==(const DevicePollResult&) const = default;
};

struct AuthErrorResponse {
    std::optional<std::string> error;
    std::optional<std::string> error_description;
    std::optional<std::string> message;
    bool operator==(const AuthErrorResponse&) const = default;
};

struct DesktopUser {
    std::string id;
    std::string name;
    std::string email;
    std::optional<std::string> image;
    bool operator==(const DesktopUser&) const = default;
};

struct SessionEnvelope {
    DesktopUser user;
    bool operator==(const SessionEnvelope&) const = default;
};

// Each takes the whole reply body.
Decoded<DeviceAuthorization> deserialize_device_authorization(std::string_view body);
Decoded<AuthTokenResponse> deserialize_auth_token_response(std::string_view body);
Decoded<AuthErrorResponse> deserialize_auth_error_response(std::string_view body);
Decoded<SessionEnvelope> deserialize_session_envelope(std::string_view body);
// The body of a 2xx session check: the literal null is no envelope, anything else an envelope.
Decoded<std::optional<SessionEnvelope>> deserialize_optional_session(std::string_view body);

// Compact objects with exactly the record's keys in declared order; absent texts are null.
Json serialize_device_authorization(const DeviceAuthorization& record);
Json serialize_device_poll_result(const DevicePollResult& record);
Json serialize_desktop_user(const DesktopUser& record);

// Whether the body is one JSON text and nothing else, with the same tokenizer and depth bound as
// the records (duplicate keys are allowed here: a value handed on keeps its last one).
Decoded<void> check_json_text(std::string_view body);

}  // namespace quorvel::online
