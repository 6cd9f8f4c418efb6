#include "app/platform.hpp"
#include "firmware/firmware.hpp"

namespace quorvel::app {

Platform linux_platform() {
    Platform platform;
    platform.hid = firmware::hidapi_backend();
    return platform;
}

}  // namespace quorvel::app
