#pragma once

#include <array>
#include <cstdint>

namespace quorvel::shell {

inline constexpr int kIconSize = 32;

// 32 x 32 pixels, RGBA, rows top to bottom (4,096 bytes).
std::array<std::uint8_t, kIconSize * kIconSize * 4> default_icon_rgba();

}  // namespace quorvel::shell
