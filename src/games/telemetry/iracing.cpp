/*
 * Turns a shared-memory mapping into car, track, layout and an on-track flag. It copies the
 * mapping twice: first the short header, from which the plan for the second copy is worked out,
 * then everything up to the furthest part needed. The session text in that copy gives the names,
 * and the variable records and newest buffer give the flag. Only the last function touches the
 * machine; the rest work on bytes already copied and check offsets against the copy's size, so a
 * short copy gives an absent or false result.
 */
#include <algorithm>

#include "games/games.hpp"
#include "games/telemetry/bytes.hpp"
#include "games/telemetry/telemetry.hpp"
#include "platform/text.hpp"

namespace quorvel::games {

namespace {

constexpr std::uint64_t kStatusOffset = 4;
constexpr std::uint64_t kSessionLengthOffset = 16;
constexpr std::uint64_t kSessionOffsetOffset = 20;
constexpr std::uint64_t kVariableCountOffset = 24;
constexpr std::uint64_t kVariableHeaderOffset = 28;
constexpr std::uint64_t kBufferCountOffset = 32;
constexpr std::uint64_t kBufferLengthOffset = 36;
constexpr std::uint64_t kBufferRecordsOffset = 48;
constexpr std::uint64_t kBufferRecordSize = 16;
constexpr std::int32_t kMaxBuffers = 4;

constexpr std::uint64_t kVariableRecordSize = 144;
constexpr std::uint64_t kVariableNameOffset = 16;
// Ten bytes, the closing zero included, so a longer name that merely begins with IsOnTrack does
// not match.
constexpr std::string_view kOnTrackName{"IsOnTrack\0", 10};

constexpr std::string_view kDriverKey = "DriverCarIdx:";
constexpr std::string_view kEntryKey = "- CarIdx:";
constexpr std::string_view kCarKey = "CarScreenName:";
constexpr std::string_view kTrackKey = "TrackDisplayName:";
constexpr std::string_view kLayoutKey = "TrackConfigName:";

struct BufferRecord {
    std::int32_t tick;
    std::int32_t offset;
};

// The index must be 0 to 3. Record 2, for example, starts at 48 + 16 * 2 = 80, with its tick at 80
// and its offset at 84. Record 3's two fields end at 104, so all four can be read from the
// 112-byte header.
std::optional<BufferRecord> buffer_record(const Snapshot& snapshot, std::int32_t index) {
    const std::uint64_t at = kBufferRecordsOffset + kBufferRecordSize * static_cast<std::uint64_t>(index);
    const auto tick = read_i32(snapshot, at);
    const auto offset = read_i32(snapshot, at + 4);
    if (!tick || !offset) return std::nullopt;
    return BufferRecord{*tick, *offset};
}

// How many buffer records count: at most four, none for a count of 0 or less.
std::int32_t used_buffers(const Snapshot& snapshot) {
    const auto count = read_i32(snapshot, kBufferCountOffset);
    return count && *count > 0 ? std::min(*count, kMaxBuffers) : 0;
}

// Calls visit(line) for each line (a CR before the LF dropped) until it returns false.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    for (;;) {
        // Without a further LF, substr takes the rest, so a last unterminated line is visited too.
        // Empty text, or text ending in LF, therefore gives one empty line at the end.
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!visit(line) || end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

// The value after the key when the left-trimmed line starts with it.
std::optional<std::string_view> key_value(std::string_view line, std::string_view key) {
    line = platform::trim_white_space_start(line);
    if (!line.starts_with(key)) return std::nullopt;
    return platform::trim_white_space(line.substr(key.size()));
}

std::optional<std::string> clean_value(const std::optional<std::string>& value) {
    return value ? clean_label(*value) : std::nullopt;
}

// The player's car: the CarScreenName of the driver entry whose CarIdx equals DriverCarIdx as text.
std::optional<std::string> player_car(std::string_view text) {
    const auto driver = find_session_value(text, kDriverKey);
    std::optional<std::string> car;
    bool in_player_entry = false;
    for_each_line(text, [&](std::string_view line) {
        if (auto index = key_value(line, kEntryKey)) {
            // Each entry line sets this anew, so the next driver's entry ends the player's.
            // Without a DriverCarIdx no entry is the player's. The comparison is of text: "07"
            // would not match "7".
            in_player_entry = driver && *index == *driver;
            return true;
        }
        if (!in_player_entry) return true;
        if (auto name = key_value(line, kCarKey)) {
            car = clean_label(*name);
            return false;  // the entry's name decides, even when it is rejected
        }
        return true;
    });
    return car;
}

}  // namespace

// Furthest non-negative buffer offset plus the buffer length. Offsets 8192, 8448 and 8704 with
// length 256 give 8960. Negative offsets and lengths count as 0, and the sum is made in 64 bits
// because two 32-bit values near their maximum would overflow.
std::uint64_t iracing_needed_length(const Snapshot& header) {
    std::int64_t furthest = 0;
    for (std::int32_t i = 0; i < used_buffers(header); ++i)
        if (auto record = buffer_record(header, i); record && record->offset >= 0)
            furthest = std::max<std::int64_t>(furthest, record->offset);
    const std::int32_t length = read_i32(header, kBufferLengthOffset).value_or(0);
    return static_cast<std::uint64_t>(furthest) + static_cast<std::uint64_t>(std::max(length, 0));
}

std::optional<IracingPlan> iracing_plan(const Snapshot& header) {
    const auto status = read_u32(header, kStatusOffset);
    const auto length = read_i32(header, kSessionLengthOffset);
    const auto offset = read_i32(header, kSessionOffsetOffset);
    if (!status || !length || !offset) return std::nullopt;
    // These checks must come before the casts below, which would turn a negative offset or length
    // into a huge unsigned number.
    if (*length < 1 || *length > kIracingMaxSessionInfo || *offset < 0 || (*status & 1u) == 0)
        return std::nullopt;
    const std::uint64_t session_end =
        static_cast<std::uint64_t>(*offset) + static_cast<std::uint64_t>(*length);
    // The buffers may lie before the session text, so the full length is the larger of the two
    // ends. With the session at 1024, 4096 bytes long, and the buffers ending at 8960, the plan is
    // 8960 in full and 5120 as fallback.
    return IracingPlan{static_cast<std::uint64_t>(*offset),
                       std::max(iracing_needed_length(header), session_end), session_end};
}

// The first line with the key decides, even when its value is empty, since an empty string still
// counts as found.
std::optional<std::string> find_session_value(std::string_view text, std::string_view key) {
    std::optional<std::string> found;
    for_each_line(text, [&](std::string_view line) {
        if (auto value = key_value(line, key)) found = std::string(*value);
        return !found;
    });
    return found;
}

std::optional<SessionInfo> parse_session_info(std::string_view text) {
    SessionInfo info{player_car(text), clean_value(find_session_value(text, kTrackKey)),
                     clean_value(find_session_value(text, kLayoutKey))};
    // A layout alone is not worth reporting; either a car or a track must be there.
    if (!info.car && !info.track) return std::nullopt;
    return info;
}

bool iracing_is_on_track(const Snapshot& full) {
    const auto headers = read_i32(full, kVariableHeaderOffset);
    const auto count = read_i32(full, kVariableCountOffset);
    if (!headers || !count || *headers < 0 || *count <= 0) return false;

    std::optional<std::int32_t> variable;
    // A matching record with a negative offset leaves the variable unset, so the search goes on to
    // later records. The break below also bounds the loop when the count is far larger than the
    // copy.
    for (std::int32_t i = 0; i < *count && !variable; ++i) {
        const std::uint64_t record =
            static_cast<std::uint64_t>(*headers) + kVariableRecordSize * static_cast<std::uint64_t>(i);
        const std::uint64_t name = record + kVariableNameOffset;
        // Records lie at increasing offsets: once one passes the copy's end, so do the rest.
        if (name + kOnTrackName.size() > full.size()) break;
        if (!std::equal(kOnTrackName.begin(), kOnTrackName.end(),
                        full.begin() + static_cast<std::ptrdiff_t>(name)))
            continue;
        if (auto offset = read_i32(full, record + 4); offset && *offset >= 0) variable = *offset;
    }
    if (!variable) return false;

    const std::int32_t buffers = used_buffers(full);
    if (buffers == 0) return false;
    std::optional<BufferRecord> newest;
    for (std::int32_t i = 0; i < buffers; ++i) {
        const auto record = buffer_record(full, i);
        if (!record) return false;
        // With equal ticks the later record wins. An unreadable record ends the whole search
        // above, so the newest is chosen only from a complete set.
        if (!newest || record->tick >= newest->tick) newest = record;
    }
    if (newest->offset < 0) return false;
    const std::uint64_t index =
        static_cast<std::uint64_t>(newest->offset) + static_cast<std::uint64_t>(*variable);
    // In a fallback copy the newest buffer usually lies past the end, and that reads as not on
    // track instead of as a failure.
    return index < full.size() && full[index] != 0;
}

std::optional<GameDetails> iracing_details(const Snapshot& full, std::uint64_t session_offset) {
    // Also keeps the subspan below within its allowed range.
    if (session_offset >= full.size()) return std::nullopt;
    const auto info =
        parse_session_info(decode_latin1(std::span(full).subspan(static_cast<std::size_t>(session_offset))));
    if (!info) return std::nullopt;
    return GameDetails{info->car, info->track, info->layout, iracing_is_on_track(full)};
}

std::optional<GameDetails> read_iracing(Machine& machine) {
    const auto header = machine.read_shared_memory(kIracingMapping, kIracingHeaderLength);
    if (!header) return std::nullopt;
    const auto plan = iracing_plan(*header);
    if (!plan) return std::nullopt;
    // The full copy, or header and session info alone when the mapping ends before the buffers.
    for (std::uint64_t length : {plan->full_length, plan->fallback_length}) {
        // A full length past the bound moves on to the fallback instead of giving up. The first
        // copy that succeeds decides, even when its session text yields nothing.
        if (length > kIracingMaxCopy) continue;
        if (auto copy = machine.read_shared_memory(kIracingMapping, length))
            return iracing_details(*copy, plan->session_offset);
    }
    return std::nullopt;
}

}  // namespace quorvel::games
