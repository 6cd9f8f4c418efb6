// Pure framing of the line protocol: command checks, the pending-byte bound and line splitting.
#include <algorithm>

#include "platform/text.hpp"
#include "serial/serial.hpp"

namespace quorvel::serial {

// The size limit applies to the command without its line feed, so the result can be one byte
// longer than kMaxCommandBytes. A line feed inside the command is refused as unprintable, which
// keeps one call to one line.
Result<std::string> command_bytes(std::string_view command) {
    bool printable = std::ranges::all_of(command, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E;
    });
    // The empty check is needed by itself, because all_of is true for no characters.
    if (command.empty() || command.size() > kMaxCommandBytes || !printable)
        return command::fail(std::string(kBadCommand));
    std::string bytes(command);
    bytes.push_back('\n');
    return bytes;
}

AfterChunk append_chunk(std::string& pending, std::span<const std::uint8_t> chunk) {
    pending.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (pending.size() < kPendingLimitBytes) return AfterChunk::read_more;
    // At the bound, one line feed anywhere means take_lines can still free space, so the bytes are
    // kept.
    if (pending.find('\n') != std::string::npos) return AfterChunk::stop;
    pending.clear();
    return AfterChunk::overflow;
}

namespace {

// Tabs are not in the set and stay part of the line.
bool is_line_trim(char c) {
    return c == '\r' || c == '\n' || c == ' ';
}

}  // namespace

std::vector<std::string> take_lines(std::string& pending) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        // A view into pending, so pending must not change until the loop is done.
        std::string_view raw(pending.data() + start, end - start);
        while (!raw.empty() && is_line_trim(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && is_line_trim(raw.back())) raw.remove_suffix(1);
        if (!raw.empty()) lines.push_back(platform::to_valid_utf8(raw));
    }
    // start is one past the last line feed, or 0 if there was none. "OK\nG 3" gives the line "OK"
    // and leaves "G 3" for the next chunk.
    pending.erase(0, start);
    return lines;
}

}  // namespace quorvel::serial
