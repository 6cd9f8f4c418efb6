#include "shell/icon.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel::shell {

// A dark rounded tile with a bright ring and a tail: the default window icon.
std::array<std::uint8_t, kIconSize * kIconSize * 4> default_icon_rgba() {
    std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
    const double centre = (kIconSize - 1) / 2.0;
    for (int y = 0; y < kIconSize; ++y) {
        for (int x = 0; x < kIconSize; ++x) {
            double dx = x - centre, dy = y - centre;
            // Rounded square: distance outside a 12-pixel core with a 4-pixel corner radius.
            double qx = std::max(std::abs(dx) - 11.5, 0.0), qy = std::max(std::abs(dy) - 11.5, 0.0);
            double corner = std::hypot(qx, qy);
            double tile = std::clamp(4.5 - corner, 0.0, 1.0);
            double r = std::hypot(dx, dy);
            double ring = std::clamp(1.6 - std::abs(r - 8.0), 0.0, 1.0);
            double tail = (dx > 2 && dy > 2 && std::abs(dx - dy) < 1.6 && r < 13.0) ? 1.0 : 0.0;
            double mark = std::max(ring, tail);
            std::uint8_t* p = &pixels[(y * kIconSize + x) * 4];
            p[0] = static_cast<std::uint8_t>(8 + mark * (64 - 8));
            p[1] = static_cast<std::uint8_t>(10 + mark * (200 - 10));
            p[2] = static_cast<std::uint8_t>(14 + mark * (255 - 14));
            p[3] = static_cast<std::uint8_t>(std::lround(tile * 255));
        }
    }
    return pixels;
}

}  // namespace quorvel::shell
