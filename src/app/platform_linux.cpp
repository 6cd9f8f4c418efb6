#include "app/platform.hpp"
#include "firmware/firmware.hpp"

namespace quorvel::app {

Platform linux_platform() {
    Platform platform;
    platform.ports = serial::linux_ports();
    platform.hid = firmware::hidapi_backend();
    return platform;
}

}  // namespace quorvel::app
