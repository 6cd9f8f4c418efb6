#include "sim/sim_platform.hpp"

namespace quorvel::sim {

app::Platform sim_platform() { return app::Platform{}; }

}  // namespace quorvel::sim
