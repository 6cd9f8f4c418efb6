// Little-endian numbers read from a snapshot, each read bounds-tested.
#pragma once

#include <cstdint>
#include <optional>

#include "games/games.hpp"

namespace quorvel::games {

inline std::optional<std::uint32_t> read_u32(const Snapshot& snapshot, std::uint64_t offset) {
    // The offset is tested first because the unsigned subtraction would wrap. With 8 bytes, offset
    // 4 leaves 4 and passes, 5 leaves 3 and fails, and 9 is refused before subtracting.
    if (offset > snapshot.size() || snapshot.size() - offset < 4) return std::nullopt;
    return static_cast<std::uint32_t>(snapshot[offset]) |
           static_cast<std::uint32_t>(snapshot[offset + 1]) << 8 |
           static_cast<std::uint32_t>(snapshot[offset + 2]) << 16 |
           static_cast<std::uint32_t>(snapshot[offset + 3]) << 24;
}

inline std::optional<std::int32_t> read_i32(const Snapshot& snapshot, std::uint64_t offset) {
    // Keeps the bit pattern: FF FF FF FF becomes -1.
    if (auto value = read_u32(snapshot, offset)) return static_cast<std::int32_t>(*value);
    return std::nullopt;
}

}  // namespace quorvel::games
