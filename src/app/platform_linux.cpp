/*
 * Gathers this machine's real backends into one Platform; the HTTPS backend is built on the
 * system's trust store, so certificates are judged by it.
 */
#include "app/platform.hpp"
#include "firmware/firmware.hpp"
#include "games/games.hpp"
#include "online/online.hpp"

namespace quorvel::app {

Platform linux_platform() {
    Platform platform;
    platform.ports = serial::linux_ports();
    platform.hid = firmware::hidapi_backend();
    platform.https = online::curl_https(online::system_trust_store());
    platform.vault = online::secret_service_vault();
    platform.games = games::linux_machine();
    return platform;
}

}  // namespace quorvel::app
