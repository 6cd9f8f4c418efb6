#include "app/commands.hpp"

namespace quorvel::app {

void register_firmware_commands(command::Dispatcher&, const Platform&) {}

}  // namespace quorvel::app
