// Byte layouts of the games' shared-memory pages, for tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"

namespace quorvel::games::test {

void put_u32(Snapshot& page, std::size_t offset, std::uint32_t value);
void put_utf16(Snapshot& page, std::size_t offset, std::u16string_view text);
void put_bytes(Snapshot& page, std::size_t offset, std::string_view bytes);

Snapshot ac_graphics(std::int32_t status);
// The static page with names in UTF-16 at their offsets; `length` bytes long.
Snapshot ac_static(std::size_t length, std::u16string_view car, std::u16string_view track,
                   std::u16string_view layout);
Snapshot pcars2_page(std::uint32_t state, std::string_view car, std::string_view track,
                     std::string_view layout);

// A session-info text with two driver entries (5: "Car A", 7: "Car B") and the player in car 7.
inline constexpr std::string_view kIracingSession =
    "---\n"
    "WeekendInfo:\n"
    " TrackDisplayName: Spa-Francorchamps\n"
    " TrackConfigName: Grand Prix\n"
    "DriverInfo:\n"
    " DriverCarIdx: 7\n"
    " Drivers:\n"
    " - CarIdx: 5\n"
    "   CarScreenName: Car A\n"
    " - CarIdx: 7\n"
    "   CarScreenName: Car B\n"
    "...\n";

// An iRacing mapping: header, variable headers at 112, session info at 1024, three buffers from 8192.
struct IracingImage {
    struct Buffer {
        std::int32_t tick;
        std::int32_t offset;
    };
    struct Variable {
        std::string name;  // up to 32 bytes, zero-filled
        std::int32_t offset;
    };

    std::uint32_t status = 1;
    std::int32_t session_length = 4096;
    std::int32_t session_offset = 1024;
    std::optional<std::int32_t> variable_count;  // the number of variables when unset
    std::int32_t variable_header_offset = 112;
    std::int32_t buffer_count = 3;
    std::int32_t buffer_length = 256;
    std::array<Buffer, 4> buffers = {{{10, 8192}, {11, 8448}, {12, 8704}, {0, 8960}}};
    std::vector<Variable> variables = {{"SessionTime", 0}, {"IsOnTrack", 16}};
    std::string session{kIracingSession};
    std::optional<std::uint8_t> on_track = 1;  // written into every buffer at IsOnTrack's offset
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // written last
    std::optional<std::size_t> size;                          // through the last used buffer when unset

    Snapshot header() const;  // the first 112 bytes
    Snapshot build() const;
};

}  // namespace quorvel::games::test
