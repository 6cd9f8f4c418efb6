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

// Closes every serial port a page connected, in order with the serial commands: after those already
// queued, before any queued later. Called when a new document replaces the page, whose discovery then
// connects the units afresh.
void release_serial_ports(const command::Context& context);

}  // namespace quorvel::app
