/*
 * Holds the JSON record functions to exact results in both directions. Decoding tests mostly walk
 * tables of literal bodies: an accepted body is compared with expected values, a refused one goes
 * through expect_failure for its error kind and a piece of the message. Written records are
 * compared as complete text, which fixes key order and nulls as well as values. Later tests cover
 * nesting depth and check_json_text, which judges JSON text without a record type. The tests share
 * constant records but no changing state.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "online/records.hpp"

namespace quorvel::online {
namespace {

using ::testing::HasSubstr;
using Kind = DecodeErrorKind;

// A failure expected of a body: its kind and a piece of its description (a key, a record's name).
struct Failure {
    // Compared exactly, whereas the text in says only has to occur somewhere in the message.
    Kind kind;
    std::string says;
};

template <class T>
void expect_failure(const Decoded<T>& decoded, const Failure& failure, std::string_view body) {
    // Reading error() of a decoded value would be undefined, so a wrong success stops here. ASSERT
    // returns from this helper alone, and the caller's loop goes on to its next body.
    ASSERT_FALSE(decoded.has_value()) << "body: " << body;
    EXPECT_EQ(decoded.error().kind, failure.kind)
        << "body: " << body << "\nerror: " << decoded.error().message;
    EXPECT_THAT(decoded.error().message, HasSubstr(failure.says)) << "body: " << body;
}

const DeviceAuthorization kGrant{
    "dev-123", "WDJB-MJHT", "https://a.example/device", "https://a.example/device?user_code=WDJB-MJHT", 900,
    5};

TEST(DeviceAuthorizationRecord, DecodesInAnyOrderAndWritesTheSixKeysInDeclaredOrder) {
    // Besides the shuffled order, the body holds traps: extra appears twice with different types,
    // which is fine for an unknown key, and Device_code differs in case from the real key, so it
    // is skipped and does not count as a duplicate.
    const char* body = R"( {"interval":5,"extra":{"nested":[1,{"a":null}]},"expires_in":900,
        "verification_uri_complete":"https://a.example/device?user_code=WDJB-MJHT","Device_code":"x",
        "user_code":"WDJB-MJHT","verification_uri":"https://a.example/device","device_code":"dev-123","extra":2} )";
    auto record = deserialize_device_authorization(body);
    ASSERT_TRUE(record) << record.error().message;
    EXPECT_EQ(*record, kGrant);
    // Comparing the whole text catches a changed key order, which a comparison of parsed values
    // could miss.
    EXPECT_EQ(
        serialize_device_authorization(*record).dump(),
        R"({"device_code":"dev-123","user_code":"WDJB-MJHT","verification_uri":"https://a.example/device",)"
        R"("verification_uri_complete":"https://a.example/device?user_code=WDJB-MJHT","expires_in":900,)"
        R"("interval":5})");
}

TEST(DeviceAuthorizationRecord, AcceptedForms) {
    // An array gives the fields by position. Zero and empty strings count as present, and
    // 18446744073709551615, the largest 64-bit number, must survive unrounded. In the last case
    // the raw string leaves the escapes to the decoder: d83d and de00 form one surrogate pair,
    // 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, a single character in the expected text.
    const struct {
        const char* body;
        DeviceAuthorization expected;
    } cases[] = {
        {R"(["dev-123","WDJB-MJHT","https://a.example/device","https://a.example/device?user_code=WDJB-MJHT",900,5])",
         kGrant},
        {R"({"device_code":"","user_code":"","verification_uri":"","verification_uri_complete":"","expires_in":0,"interval":0})",
         {"", "", "", "", 0, 0}},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":18446744073709551615,"interval":5})"
         "\r\n\t ",
         {"d", "u", "v", "w", UINT64_MAX, 5}},
        {R"({"device_code":"\u00e9\ud83d\ude00\n","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1,"interval":2})",
         {"\u00e9\U0001F600\n", "u", "v", "w", 1, 2}},
    };
    for (const auto& c : cases) {
        auto record = deserialize_device_authorization(c.body);
        ASSERT_TRUE(record) << c.body << "\n" << record.error().message;
        EXPECT_EQ(*record, c.expected) << c.body;
    }
}

TEST(DeviceAuthorizationRecord, Failures) {
    // Builds a body in which everything but the interval is valid, so the error can come from that
    // value alone.
    auto with = [](std::string interval) {
        return R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1,"interval":)" +
               interval + "}";
    };
    // With user_code and interval both absent, the field declared first is named. A repeated key
    // is reported at once, before the absent fields of the same body. For interval, 5.0 and 5e0
    // have the wrong type, -1 and -0 are integers with a wrong value, 18446744073709551616 is one
    // past the largest, and 05 is not JSON at all. In the array form five elements are a length
    // error, a seventh counts as trailing characters, and a comma after the sixth is a syntax
    // error.
    const struct {
        std::string body;
        Failure failure;
    } cases[] = {
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":1,"interval":2})",
         {Kind::missing_field, "missing field `verification_uri_complete`"}},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1})",
         {Kind::missing_field, "missing field `interval`"}},
        {R"({"device_code":"d","verification_uri":"v","verification_uri_complete":"w","expires_in":1})",
         {Kind::missing_field, "missing field `user_code`"}},
        {R"({"device_code":"d","user_code":"u","user_code":"u","verification_uri":"v"})",
         {Kind::duplicate_field, "duplicate field `user_code`"}},
        {R"({"Device_code":"d","user_code":"u","verification_uri":"v","verification_uri_complete":"w","expires_in":1,"interval":2})",
         {Kind::missing_field, "missing field `device_code`"}},
        {with("5.0"), {Kind::invalid_type, "expected u64"}},
        {with("5e0"), {Kind::invalid_type, "expected u64"}},
        {with("\"5\""), {Kind::invalid_type, "expected u64"}},
        {with("-1"), {Kind::invalid_value, "expected u64"}},
        {with("-0"), {Kind::invalid_value, "expected u64"}},
        {with("null"), {Kind::invalid_type, "expected u64"}},
        {with("true"), {Kind::invalid_type, "expected u64"}},
        {with("18446744073709551616"), {Kind::invalid_value, "out of range"}},
        {with("05"), {Kind::syntax, "invalid number"}},
        {R"({"device_code":5})", {Kind::invalid_type, "invalid type: integer `5`, expected a string"}},
        {R"({"device_code":null})", {Kind::invalid_type, "invalid type: null, expected a string"}},
        {R"({"device_code":["d"]})", {Kind::invalid_type, "expected a string"}},
        // The first bad value in document order decides.
        {R"({"interval":"x","device_code":5})", {Kind::invalid_type, "expected u64"}},
        {R"(["d","u","v","w",1])",
         {Kind::invalid_length, "invalid length 5, expected struct DeviceAuthorization with 6 elements"}},
        {R"(["d","u","v","w",1,2,3])", {Kind::trailing_characters, "trailing characters"}},
        {R"(["d","u","v","w",1,2,])", {Kind::syntax, "trailing comma"}},
        {R"([])",
         {Kind::invalid_length, "invalid length 0, expected struct DeviceAuthorization with 6 elements"}},
        {"null", {Kind::invalid_type, "invalid type: null, expected struct DeviceAuthorization"}},
        {R"("text")",
         {Kind::invalid_type, "invalid type: string \"text\", expected struct DeviceAuthorization"}},
        {"42", {Kind::invalid_type, "invalid type: integer `42`, expected struct DeviceAuthorization"}},
        {"true", {Kind::invalid_type, "invalid type: boolean `true`, expected struct DeviceAuthorization"}},
        {"", {Kind::end_of_input, "EOF while parsing a value"}},
        {" \n ", {Kind::end_of_input, "EOF while parsing a value"}},
        {"<html><body>Bad gateway</body></html>", {Kind::syntax, "expected value"}},
    };
    for (const auto& c : cases) expect_failure(deserialize_device_authorization(c.body), c.failure, c.body);
}

TEST(AuthTokenResponseRecord, TakesTheAccessTokenAlone) {
    // Unknown keys are skipped whatever their type. Escaped line breaks are decoded into the
    // token, so a successful decode says nothing about which characters it holds.
    const struct {
        const char* body;
        std::string token;
    } cases[] = {
        {R"({"access_token":"tok","token_type":"Bearer","expires_in":3600,"scope":["a"]})", "tok"},
        {R"(["tok"])", "tok"},
        {R"({"access_token":""})", ""},
        {"{\"access_token\":\"a\\r\\nb\"}  \n", "a\r\nb"},
    };
    for (const auto& c : cases) {
        auto record = deserialize_auth_token_response(c.body);
        ASSERT_TRUE(record) << c.body;
        EXPECT_EQ(record->access_token, c.token);
    }
}

TEST(AuthTokenResponseRecord, Failures) {
    // Equal values do not excuse a repeated key, and a second valid record after the first is
    // still trailing text. Inside strings, a raw control byte, a byte that is not UTF-8, a lone
    // surrogate and an unknown escape are each syntax errors, as is a byte order mark before the
    // record.
    const struct {
        const char* body;
        Failure failure;
    } cases[] = {
        {R"({"access_token":null})", {Kind::invalid_type, "expected a string"}},
        {R"({"access_token":12})", {Kind::invalid_type, "expected a string"}},
        {R"({"error":"authorization_pending"})", {Kind::missing_field, "missing field `access_token`"}},
        {R"({"access_token":"a","access_token":"a"})",
         {Kind::duplicate_field, "duplicate field `access_token`"}},
        {R"([])",
         {Kind::invalid_length, "invalid length 0, expected struct AuthTokenResponse with 1 element"}},
        {R"({"access_token":"a"} {"access_token":"b"})", {Kind::trailing_characters, "trailing characters"}},
        {R"({"access_token":"a"}x)", {Kind::trailing_characters, "trailing characters"}},
        {R"({"access_token":"a",})", {Kind::syntax, "trailing comma"}},
        {R"({"access_token":"a")", {Kind::end_of_input, ""}},
        {"{\"access_token\":\"\xff\"}", {Kind::syntax, "invalid unicode code point"}},
        {"{\"access_token\":\"a\x01\"}", {Kind::syntax, "control character"}},
        {R"({"access_token":"\ud800"})", {Kind::syntax, "surrogate"}},
        {R"({"access_token":"\q"})", {Kind::syntax, "invalid escape"}},
        {"\xef\xbb\xbf{\"access_token\":\"a\"}", {Kind::syntax, "expected value"}},
    };
    for (const auto& c : cases) expect_failure(deserialize_auth_token_response(c.body), c.failure, c.body);
}

TEST(AuthErrorResponseRecord, Decodes) {
    // Every field is optional in the object form, so {} decodes to an empty record, and null means
    // the same as absent. An empty description stays a present, empty value. Error with a capital
    // letter is an unknown key and is skipped.
    const struct {
        const char* body;
        AuthErrorResponse expected;
    } cases[] = {
        {"{}", {}},
        {R"({"Error":"slow_down","message":null})", {}},
        {R"({"error":"slow_down","error_description":"","message":"m","other":[1,2]})",
         {"slow_down", "", "m"}},
        {R"(["authorization_pending",null,"wait"])", {"authorization_pending", std::nullopt, "wait"}},
        {R"([null,null,null])", {}},
    };
    for (const auto& c : cases) {
        auto record = deserialize_auth_error_response(c.body);
        ASSERT_TRUE(record) << c.body;
        EXPECT_EQ(*record, c.expected) << c.body;
    }
}

TEST(AuthErrorResponseRecord, Failures) {
    // Duplicates are counted by key, not by value: a first null already uses up error. The array
    // form must have all three places, although an object may leave fields out; nulls fill the
    // unused ones.
    const struct {
        const char* body;
        Failure failure;
    } cases[] = {
        {R"({"error":"a","error":"a"})", {Kind::duplicate_field, "duplicate field `error`"}},
        {R"({"error":null,"error":"a"})", {Kind::duplicate_field, "duplicate field `error`"}},
        {R"({"error":400})", {Kind::invalid_type, "expected a string"}},
        {"<!DOCTYPE html><html></html>", {Kind::syntax, "expected value"}},
        {"", {Kind::end_of_input, "EOF"}},
        {R"(["authorization_pending"])",
         {Kind::invalid_length, "invalid length 1, expected struct AuthErrorResponse with 3 elements"}},
    };
    for (const auto& c : cases) expect_failure(deserialize_auth_error_response(c.body), c.failure, c.body);
}

const DesktopUser kUser{"u1", "Ada", "ada@example.com", std::nullopt};

TEST(SessionRecord, Decodes) {
    // A bare null is a successful decode without a session. Keys next to user, and unknown ones
    // inside it, are skipped. Both levels accept the array form, so the last case is an envelope
    // whose single element is a user given by position.
    const struct {
        const char* body;
        std::optional<DesktopUser> expected;
    } cases[] = {
        {"null", std::nullopt},
        {" \r\n null \t", std::nullopt},
        {R"({"session":{"id":"s"},"user":{"id":"u1","name":"Ada","email":"ada@example.com","role":"admin"}})",
         kUser},
        {R"({"user":{"id":"u1","name":"Ada","email":"ada@example.com","image":null}})", kUser},
        {R"({"user":{"id":"u1","name":"","email":"ada@example.com","image":"https://i/p.png"}})",
         DesktopUser{"u1", "", "ada@example.com", "https://i/p.png"}},
        {R"({"user":["u1","Ada","ada@example.com",null]})", kUser},
        {R"([["u1","Ada","ada@example.com",null]])", kUser},
    };
    for (const auto& c : cases) {
        auto session = deserialize_optional_session(c.body);
        ASSERT_TRUE(session) << c.body << "\n" << session.error().message;
        // Two layers are unwrapped: the outer result says the text decoded, the optional inside it
        // says whether there is a session.
        if (!c.expected) {
            EXPECT_FALSE(*session) << c.body;
        } else {
            ASSERT_TRUE(*session) << c.body;
            EXPECT_EQ((*session)->user, *c.expected) << c.body;
        }
    }
}

TEST(SessionRecord, Failures) {
    // Null is accepted for the whole body but not for user, and {} is an error, not an absent
    // session. A body that stops within null counts as cut short, while nothing departs from it at
    // the second letter and is a syntax error. The array form of a user needs its fourth element,
    // even though the object form can omit image.
    const struct {
        const char* body;
        Failure failure;
    } cases[] = {
        {"null x", {Kind::trailing_characters, "trailing characters"}},
        {"null null", {Kind::trailing_characters, "trailing characters"}},
        {"nul", {Kind::end_of_input, "EOF"}},
        {"nothing", {Kind::syntax, "expected ident"}},
        {"", {Kind::end_of_input, "EOF"}},
        {R"({"user":null})", {Kind::invalid_type, "invalid type: null, expected struct DesktopUser"}},
        {"{}", {Kind::missing_field, "missing field `user`"}},
        {"[]", {Kind::invalid_length, "invalid length 0, expected struct SessionEnvelope with 1 element"}},
        {R"({"user":{"id":7,"name":"Ada","email":"e"}})", {Kind::invalid_type, "expected a string"}},
        {R"({"user":{"id":"u1"}})", {Kind::missing_field, "missing field `name`"}},
        {R"({"user":{"name":"n","email":"e"}})", {Kind::missing_field, "missing field `id`"}},
        {R"({"user":{"id":"u","name":"n","email":"e","image":3}})",
         {Kind::invalid_type, "expected a string"}},
        {R"({"user":["u1","Ada","ada@example.com"]})",
         {Kind::invalid_length, "invalid length 3, expected struct DesktopUser with 4 elements"}},
        {R"({"user":{"id":"u","name":"n","email":"e"},"user":{"id":"u","name":"n","email":"e"}})",
         {Kind::duplicate_field, "duplicate field `user`"}},
        {R"("user")", {Kind::invalid_type, "expected struct SessionEnvelope"}},
    };
    for (const auto& c : cases) expect_failure(deserialize_optional_session(c.body), c.failure, c.body);
}

TEST(RecordNesting, DepthIsBoundedAlsoInsideSkippedValues) {
    // Makes arrays within arrays, nested(3) being [[[]]]. With the enclosing object the bodies
    // reach 101, 201 and 100001 levels; the first is accepted and the second refused, so the limit
    // lies between them.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    auto shallow = deserialize_auth_token_response(R"({"access_token":"t","deep":)" + nested(100) + "}");
    EXPECT_TRUE(shallow);
    expect_failure(deserialize_auth_token_response(R"({"access_token":"t","deep":)" + nested(200) + "}"),
                   {Kind::recursion_limit, "recursion limit"}, "200 levels");
    // This depth could exhaust the stack if skipping recursed without a limit. The body also lacks
    // access_token, but the depth error comes first, while the value is still being read.
    expect_failure(deserialize_auth_token_response(R"({"deep":)" + nested(100000) + "}"),
                   {Kind::recursion_limit, "recursion limit"}, "100000 levels");
}

TEST(WrittenRecords, KeysInDeclaredOrderWithNullsWritten) {
    EXPECT_EQ(serialize_device_poll_result({"pending", 5, std::nullopt}).dump(),
              R"({"status":"pending","retryAfterSeconds":5,"message":null})");
    // The largest unsigned value must come out in full digits, neither negative nor rounded to
    // floating point.
    EXPECT_EQ(serialize_device_poll_result({"slow_down", UINT64_MAX, "wait"}).dump(),
              R"({"status":"slow_down","retryAfterSeconds":18446744073709551615,"message":"wait"})");
    EXPECT_EQ(serialize_desktop_user(kUser).dump(),
              R"({"id":"u1","name":"Ada","email":"ada@example.com","image":null})");
    EXPECT_EQ(serialize_desktop_user({"u", "", "e", "i"}).dump(),
              R"({"id":"u","name":"","email":"e","image":"i"})");
}

TEST(JsonText, OneValueAndNothingElse) {
    // Only success is compared, not the kind of error. The check is looser than the records: a
    // repeated key and -0 pass, since the text alone is judged. The byte \xc3 fails because it
    // opens a two-byte UTF-8 sequence that the closing quote cuts off.
    const struct {
        const char* body;
        bool ok;
    } cases[] = {
        {"null", true},
        {" {\"a\":[1,2.5e3,-0,\"x\"],\"a\":true} ", true},
        {"\"text\"", true},
        {"", false},
        {"{} x", false},
        {"{}{}", false},
        {"\xef\xbb\xbf{}", false},
        {"[1,]", false},
        {"\"\xc3\"", false},
        {"NaN", false},
        {"{'a':1}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_json_text(c.body).has_value(), c.ok) << c.body;
}

}  // namespace
}  // namespace quorvel::online
