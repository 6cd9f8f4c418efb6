// The OS edges the command bodies reach through: real backends in the application,
// simulated ones in quorvel-control-center-sim and in tests.
#pragma once

namespace quorvel::app {

struct Platform {
    // Each backend is added here by its module (serial ports, HID updater, ...).
};

// The real backends of this machine.
Platform linux_platform();

}  // namespace quorvel::app
