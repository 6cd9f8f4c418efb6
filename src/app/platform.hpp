// The OS edges the command bodies reach through: real backends in the application,
// simulated ones in quorvel-control-center-sim and in tests.
#pragma once

#include <memory>

#include "serial/serial.hpp"

namespace quorvel::online {
class Https;
class Vault;
}  // namespace quorvel::online

namespace quorvel::firmware {
class HidBackend;
}

namespace quorvel::games {
class Machine;
}

namespace quorvel::app {

struct Platform {
    // Each backend is added here by its module (serial ports, HID updater, ...).
    std::shared_ptr<serial::Ports> ports;       // the machine's serial ports
    std::shared_ptr<firmware::HidBackend> hid;  // the USB HID updater of a unit in update mode
    std::shared_ptr<online::Https> https;       // builds the HTTPS clients of the online commands
    std::shared_ptr<online::Vault> vault;       // the user's credential store
    std::shared_ptr<games::Machine> games;      // the processes and the games' shared memory
};

// The real backends of this machine.
Platform linux_platform();

}  // namespace quorvel::app
