#pragma once

#include <optional>
#include <string>

#include "command/command.hpp"

namespace quorvel::app {

inline constexpr const char* kAuthStateUnavailable = "Authentication state is unavailable";

// The signed-in user's access token, if any.
struct AuthState : command::Guarded<std::optional<std::string>> {
    AuthState() : Guarded(kAuthStateUnavailable) {}
};

}  // namespace quorvel::app
