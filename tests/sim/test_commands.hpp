// Commands that exist only in quorvel-control-center-sim, for journeys to drive the host.
#pragma once

#include "command/command.hpp"

namespace quorvel::sim {

// An event payload nested deeper than this is refused: copying it and writing it out for the page
// recurse once a level.
inline constexpr int kMaxEventPayloadDepth = 128;

void register_test_commands(command::Dispatcher& dispatcher);

}  // namespace quorvel::sim
