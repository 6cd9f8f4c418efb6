// The page's command messages: the text a page posts is read as the shell reads it, each argument
// decoded as the commands decode theirs, and an answer carrying the page's own texts is written.
#include "command/command.hpp"
#include "input.hpp"

using namespace quorvel;
using command::Json;

namespace {

template <class T>
void decode_every_key(const command::Payload& payload) {
    for (const char* key : {"portName", "command", "image", "executables", "source", "carId",
                            "retryAfterSeconds", "deviceCode", "url"}) {
        auto value = command::decode_arg<T>("fuzz_command", payload, key);
        if (!value) (void)Json(value.error()).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// What the shell sends back to the page for an answer.
void write_envelope(const command::Answer& answer) {
    Json envelope =
        answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
    (void)envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    Json request = Json::parse(text, nullptr, false);
    if (request.is_object() && request.contains("cmd") && request["cmd"].is_string()) {
        command::Payload payload = Json::object();
        if (auto bytes = request.find("bytes"); bytes != request.end()) {
            auto decoded = command::from_json<std::vector<std::uint8_t>>(*bytes);
            if (decoded) payload = command::RawBytes{std::move(*decoded)};
        } else if (auto args = request.find("args"); args != request.end()) {
            payload = *args;
        }
        decode_every_key<std::string>(payload);
        decode_every_key<std::uint64_t>(payload);
        decode_every_key<std::vector<std::uint8_t>>(payload);
        decode_every_key<std::vector<std::string>>(payload);
        write_envelope(command::to_answer(command::Result<Json>(request)));
    }
    // Any bytes as a command's text answer: refused or written, never a crash.
    auto answer = command::to_answer(command::Result<std::string>(std::string(text)));
    if (answer) (void)answer->dump();
    write_envelope(answer);
    write_envelope(command::fail(std::string(text)));
    return 0;
}
