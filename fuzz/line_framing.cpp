// Line framing: bytes in chunks of any size, as a port delivers them, become trimmed UTF-8 lines;
// command lines are checked byte by byte.
#include <nlohmann/json.hpp>

#include "input.hpp"
#include "platform/text.hpp"
#include "serial/serial.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    std::string pending;
    while (!input.empty()) {
        const std::size_t chunk = input.byte() % (serial::kReadChunkBytes + 1);
        auto bytes = input.bytes(chunk);
        auto after = serial::append_chunk(pending, bytes);
        FUZZ_CHECK(pending.size() < serial::kPendingLimitBytes + serial::kReadChunkBytes);
        if (after == serial::AfterChunk::overflow) FUZZ_CHECK(pending.empty());
        for (const auto& line : serial::take_lines(pending)) {
            FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos);
            for (char end : {line.front(), line.back()}) FUZZ_CHECK(end != ' ' && end != '\r');
            (void)nlohmann::json(line).dump();  // valid UTF-8, or this throws
        }
        FUZZ_CHECK(pending.find('\n') == std::string::npos);
    }

    const auto text = fuzz::as_text(data, size);
    (void)nlohmann::json(platform::to_valid_utf8(text)).dump();
    if (auto line = serial::command_bytes(text)) {
        FUZZ_CHECK(line->size() == text.size() + 1 && line->back() == '\n');
        for (std::size_t i = 0; i < text.size(); ++i) FUZZ_CHECK((*line)[i] >= 0x20 && (*line)[i] <= 0x7E);
    }
    return 0;
}
