// The record decoder on arbitrary bodies: no crash, and every record it accepts is written and read
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/records.hpp"

using namespace quorvel::online;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    if (auto grant = deserialize_device_authorization(body)) {
        // Writing must yield a body the decoder takes back: an empty result means it refused its
        // own output, an unequal one that a field changed.
        auto again = deserialize_device_authorization(serialize_device_authorization(*grant).dump());
        if (!again || *again != *grant) __builtin_trap();
    }
    (void)deserialize_auth_token_response(body);
    (void)deserialize_auth_error_response(body);
    // Both levels of the optional are tested, so a body decoded as no session is skipped.
    if (auto session = deserialize_optional_session(body); session && *session) {
        auto user = serialize_desktop_user((*session)->user).dump();
        // Only the user has a serialiser here, so it is wrapped by hand and only users are
        // compared.
        auto again = deserialize_optional_session("{\"user\":" + user + "}");
        if (!again || !*again || (*again)->user != (*session)->user) __builtin_trap();
    }
    (void)check_json_text(body);
    return 0;
}
