// Test fixtures on real OS pieces: a scripted local HTTPS server with a throwaway authority, and the
// Secret Service of the D-Bus session the tests run in.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "online/https.hpp"
#include "online/records.hpp"

namespace quorvel::online::testing {

// A certificate authority and a server certificate for 127.0.0.1, made once per test process.
struct TestAuthority {
    std::filesystem::path ca_pem;
    std::filesystem::path server_pem;
    std::filesystem::path server_key;
    static const TestAuthority& get();
};

// The trust store of a client that trusts the test authority only.
TrustStore test_trust();

// https_server.py with the given routes (see that script), on a port the kernel chose. Stopped when
// destroyed.
class HttpsServer {
  public:
    using Routes = std::map<std::string, std::vector<Json>>;  // path: answers in turn
    explicit HttpsServer(const Routes& routes);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    std::string origin() const;  // "https://127.0.0.1:<port>"
    int port() const { return port_; }
    std::vector<Json> requests() const;  // every request received so far, oldest first

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A header of a logged request, or "" when absent (names compare without case).
std::string header_of(const Json& request, const std::string& name);

// ---- Secret Service -------------------------------------------------------------------------

// Set by with_keyring.sh: an unlocked gnome-keyring serves this D-Bus session.
bool keyring_available();
// Locks the default keyring, as the desktop does after a while; true when it worked.
bool lock_default_keyring();
// The secrets stored under our service name and this account name, read directly through libsecret.
std::vector<std::string> stored_secrets(const std::string& account);

}  // namespace quorvel::online::testing
