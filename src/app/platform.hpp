// The OS edges the command bodies reach through: real backends in the application,
// simulated ones in quorvel-control-center-sim and in tests.
#pragma once

#include <memory>

#include "serial/serial.hpp"

namespace quorvel::firmware {
class HidBackend;
}

namespace quorvel::app {

struct Platform {
    // Each backend is added here by its module (serial ports, HID updater, ...).
    std::shared_ptr<serial::Ports> ports;       // the machine's serial ports
    std::shared_ptr<firmware::HidBackend> hid;  // the USB HID updater of a unit in update mode
};

// The real backends of this machine.
Platform linux_platform();

}  // namespace quorvel::app
