/*
 * Builds the application's Context from the hosting constants, with one "main" window titled by
 * the product name. The strings are copies, but the assets are only pointed to and must outlive
 * the Context.
 */
#include "hosting/hosting.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {

Context generate_context() {
    return Context{
        .product_name = std::string(hosting::kProductName),
        .version = std::string(hosting::kVersion),
        .identifier = std::string(hosting::kIdentifier),
        .window =
            WindowConfig{
                .label = "main",
                .title = std::string(hosting::kProductName),
                .width = 1360,
                .height = 860,
                .min_width = 1100,
                .min_height = 680,
                .background_rgb = 0x080a0e,
            },
        .assets = &assets::embedded_assets(),
    };
}

}  // namespace quorvel::shell
