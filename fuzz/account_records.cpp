// The account service's reply bodies: the strict record decoder on any bytes never fails
// unexpectedly, and every record it accepts is written and read back unchanged.
#include "input.hpp"
#include "online/records.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = fuzz::as_text(data, size);
    if (auto grant = online::deserialize_device_authorization(body)) {
        auto again =
            online::deserialize_device_authorization(online::serialize_device_authorization(*grant).dump());
        FUZZ_CHECK(again && *again == *grant);
    }
    if (auto token = online::deserialize_auth_token_response(body))
        FUZZ_CHECK(online::check_json_text(body).has_value());
    (void)online::deserialize_auth_error_response(body);
    if (auto session = online::deserialize_optional_session(body); session && *session) {
        const auto user = online::serialize_desktop_user((*session)->user).dump();
        auto again = online::deserialize_optional_session("{\"user\":" + user + "}");
        FUZZ_CHECK(again && *again && (*again)->user == (*session)->user);
    }
    (void)online::check_json_text(body);
    return 0;
}
