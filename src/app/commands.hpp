// The table of the back end's commands: names, argument decoding and the bodies they call.
#pragma once

#include "app/platform.hpp"
#include "command/command.hpp"

namespace quorvel::app {

void register_commands(command::Dispatcher& dispatcher, const Platform& platform);

// One registration function per module, each in its own commands_<module>.cpp.
void register_serial_commands(command::Dispatcher& dispatcher, const Platform& platform);
void register_firmware_commands(command::Dispatcher& dispatcher, const Platform& platform);
void register_game_commands(command::Dispatcher& dispatcher, const Platform& platform);
void register_online_commands(command::Dispatcher& dispatcher, const Platform& platform);

}  // namespace quorvel::app
