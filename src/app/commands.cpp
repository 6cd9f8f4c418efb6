/*
 * Fills the dispatcher by handing it and the platform to each module's registration function in
 * turn.
 */
#include "app/commands.hpp"

namespace quorvel::app {

void register_commands(command::Dispatcher& dispatcher, const Platform& platform) {
    register_serial_commands(dispatcher, platform);
    register_firmware_commands(dispatcher, platform);
    register_game_commands(dispatcher, platform);
    register_online_commands(dispatcher, platform);
}

}  // namespace quorvel::app
