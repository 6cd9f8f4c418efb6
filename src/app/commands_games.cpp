#include "app/commands.hpp"

namespace quorvel::app {

void register_game_commands(command::Dispatcher&, const Platform&) {}

}  // namespace quorvel::app
