#include "app/platform.hpp"

namespace quorvel::app {

Platform linux_platform() { return Platform{}; }

}  // namespace quorvel::app
