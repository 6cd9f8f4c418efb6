// The hosting configuration: the application's identity, its version and the hosts its page may reach.
// Fixed at build time; read by the asset lookup, the shell, the start-up and the platform edges.
#pragma once

#include <array>
#include <string_view>

#include "hosting/version.hpp"

namespace quorvel::hosting {

inline constexpr std::string_view kProductName = "Quorvel Control Center";
inline constexpr std::string_view kIdentifier = "app.quorvel.control-center";

// The page is served from memory under this scheme and host.
inline constexpr std::string_view kAssetScheme = "quorvel";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAppOrigin = "quorvel://localhost";

// Remote hosts the page may reach; they must match the front end's own settings (ui/src/app).
// Game artwork: the origin of the front end's artwork base address (ui/src/games/catalogue.ts).
inline constexpr std::string_view kGameArtOrigin = "https://cdn.gamestore.example";
inline constexpr std::string_view kMakerDomain = "quorvel.example";
inline constexpr std::array<std::string_view, 2> kAnalyticsCaptureOrigins = {
    "https://eu.i.posthog.com",
    "https://us.i.posthog.com",
};

}  // namespace quorvel::hosting
