// The telemetry readers' own parts: the decoders of copied shared-memory pages, apart from taking the
// copies, and the per-game readers behind read_game_details. For the readers and their tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "games/games.hpp"

namespace quorvel::games {

// UTF-16LE, at most 33 units up to a zero unit; absent unless offset + 66 fits.
std::optional<std::string> read_wide_field(const Snapshot& snapshot, std::size_t offset);
// UTF-8, at most 64 bytes up to a zero byte; absent unless offset + 64 fits.
std::optional<std::string> read_narrow_field(const Snapshot& snapshot, std::size_t offset);

std::optional<GameDetails> finish_details(std::optional<std::string> car, std::optional<std::string> track,
                                          std::optional<std::string> layout, bool driving);

// Decoding of the copied pages, apart from taking the copies.
std::optional<GameDetails> assetto_corsa_details(const Snapshot& graphics, const Snapshot& static_page,
                                                 bool with_layout);
std::optional<GameDetails> pcars2_details(const Snapshot& page);

inline constexpr std::size_t kAcStaticLength = 590;
inline constexpr std::size_t kAccStaticLength = 200;
inline constexpr std::size_t kPcars2Length = 6704;

std::optional<GameDetails> read_assetto_corsa(Machine& machine, std::size_t static_length, bool with_layout);
std::optional<GameDetails> read_pcars2(Machine& machine);
std::optional<GameDetails> read_iracing(Machine& machine);

// ---- iRacing ----------------------------------------------------------------------------------

inline constexpr std::size_t kIracingHeaderLength = 112;
inline constexpr std::int64_t kIracingMaxSessionInfo = 4'194'304;
// The buffer offsets and length allow a needed length near 2^32; no real mapping comes close, so
// a copy past this is treated like a view that cannot be made.
inline constexpr std::uint64_t kIracingMaxCopy = 64ull << 20;

struct IracingPlan {
    std::uint64_t session_offset;
    std::uint64_t full_length;      // end of the furthest used variable buffer or of the session info
    std::uint64_t fallback_length;  // header and session info only

    bool operator==(const IracingPlan&) const = default;
};

// From the 112-byte header: where to copy, or absent when the mapping offers no session.
std::optional<IracingPlan> iracing_plan(const Snapshot& header);
std::uint64_t iracing_needed_length(const Snapshot& header);

struct SessionInfo {
    std::optional<std::string> car;
    std::optional<std::string> track;
    std::optional<std::string> layout;

    bool operator==(const SessionInfo&) const = default;
};

std::optional<std::string> find_session_value(std::string_view text, std::string_view key);
std::optional<SessionInfo> parse_session_info(std::string_view text);
bool iracing_is_on_track(const Snapshot& full);
// Details from the full (or fallback) copy, the session info starting at session_offset.
std::optional<GameDetails> iracing_details(const Snapshot& full, std::uint64_t session_offset);

}  // namespace quorvel::games
