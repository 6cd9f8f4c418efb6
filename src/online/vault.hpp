// The credential vault: secrets kept for the user between runs, keyed by a service name and an
// account name. On Linux the Secret Service (gnome-keyring, KeePassXC, ...), reached through
// libsecret without ever prompting the user.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace quorvel::online {

// One entry of the vault. Every error is the store's own description.
class VaultEntry {
  public:
    virtual ~VaultEntry() = default;
    virtual std::expected<void, std::string> set_secret(const std::string& secret) = 0;  // replaces
    virtual std::expected<std::string, std::string> secret() = 0;  // an absent entry is an error
    virtual std::expected<void, std::string> remove() = 0;
};

class Vault {
  public:
    virtual ~Vault() = default;
    // Opens the store and forms the entry; fails when the store cannot be reached.
    virtual std::expected<std::unique_ptr<VaultEntry>, std::string> entry(const std::string& service,
                                                                          const std::string& account) = 0;
};

// The Secret Service of the user's D-Bus session.
std::shared_ptr<Vault> secret_service_vault();

}  // namespace quorvel::online
