/*
 * Checks the default icon's buffer size and sampled alpha values.
 */
#include <gtest/gtest.h>

#include "shell/icon.hpp"

namespace quorvel::shell {
namespace {

TEST(DefaultIcon, TileWithTransparentCornersAndOpaqueCentre) {
    auto pixels = default_icon_rgba();
    ASSERT_EQ(pixels.size(), 4096u);
    auto alpha = [&](int x, int y) { return pixels[(y * kIconSize + x) * 4 + 3]; };
    // Both offsets exceed 11.5 by 4; hypot gives about 5.66, past 4.5, so alpha is 0.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}})
        EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    EXPECT_EQ(alpha(16, 16), 255);
    EXPECT_EQ(alpha(16, 1), 255);
}

}  // namespace
}  // namespace quorvel::shell
