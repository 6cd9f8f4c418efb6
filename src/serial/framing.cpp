// Pure framing of the line protocol: command checks, the pending-byte bound and line splitting.
#include <algorithm>

#include "serial/serial.hpp"

namespace quorvel::serial {

Result<std::string> command_bytes(std::string_view command) {
    bool printable = std::ranges::all_of(command, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E;
    });
    if (command.empty() || command.size() > kMaxCommandBytes || !printable)
        return command::fail(std::string(kBadCommand));
    std::string bytes(command);
    bytes.push_back('\n');
    return bytes;
}

AfterChunk append_chunk(std::string& pending, std::span<const std::uint8_t> chunk) {
    pending.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    if (pending.size() < kPendingLimitBytes) return AfterChunk::read_more;
    if (pending.find('\n') != std::string::npos) return AfterChunk::stop;
    pending.clear();
    return AfterChunk::overflow;
}

namespace {

// Length of the valid UTF-8 sequence at the front of bytes, or of its maximal invalid subpart
// (negated), following the Unicode recommendation for U+FFFD substitution.
int utf8_sequence(std::string_view bytes) {
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= bytes.size()) return -i;
        unsigned char byte = at(i);
        bool ok = i == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!ok) return -i;
    }
    return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_line_trim(char c) {
    return c == '\r' || c == '\n' || c == ' ';
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        int n = utf8_sequence(bytes);
        if (n > 0) {
            text.append(bytes.substr(0, static_cast<std::size_t>(n)));
        } else {
            text.append(kReplacement);
            n = -n;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return text;
}

std::vector<std::string> take_lines(std::string& pending) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string_view raw(pending.data() + start, end - start);
        while (!raw.empty() && is_line_trim(raw.front())) raw.remove_prefix(1);
        while (!raw.empty() && is_line_trim(raw.back())) raw.remove_suffix(1);
        if (!raw.empty()) lines.push_back(decode_utf8_lossy(raw));
    }
    pending.erase(0, start);
    return lines;
}

}  // namespace quorvel::serial
