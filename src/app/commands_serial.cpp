#include "app/commands.hpp"

namespace quorvel::app {

void register_serial_commands(command::Dispatcher&, const Platform&) {}

}  // namespace quorvel::app
