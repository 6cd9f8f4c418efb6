// The vault on libsecret's lower-level calls: the simple password calls unlock (and so prompt) when
// a keyring is locked, and stop a secret at its first NUL byte.
#include <libsecret/secret.h>

#include <memory>
#include <vector>

#include "online/vault.hpp"
#include "platform/gobject.hpp"

namespace quorvel::platform {

// SecretService, SecretCollection and SecretItem are GObjects and share one release policy. The
// specialisations have to be declared before anything below instantiates GRelease for these types.
template <>
struct GRelease<SecretService> : GObjectRelease {};
template <>
struct GRelease<SecretCollection> : GObjectRelease {};
template <>
struct GRelease<SecretItem> : GObjectRelease {};
// SecretValue is a reference-counted boxed type, not a GObject, so it needs its own unref
// function.
template <>
struct GRelease<SecretValue> : ReleaseWith<secret_value_unref> {};

}  // namespace quorvel::platform

namespace quorvel::online {

namespace {

using platform::GHandle;

// The handle must hold an error, since it is dereferenced unchecked; callers test it first.
// GError's message may be null, which would be undefined behaviour for std::string.
std::string error_text(const GHandle<GError>& error) {
    return error->message ? error->message : "unknown failure";
}

// Both writes and searches pass this schema. With SECRET_SCHEMA_NONE its name is part of what a
// search matches, so changing the name would leave entries already stored unfound. The attribute
// names must stay equal to the keys that attributes() inserts, and the row with a null name ends
// the list.
const SecretSchema* schema() {
    static const SecretSchema kSchema = {
        "app.quorvel.control-center.Credential",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &kSchema;
}

std::unexpected<std::string> fail(std::string text) {
    return std::unexpected(std::move(text));
}

// Holds the service proxy and the two names that identify an entry, but no item or secret. Each
// operation asks the service afresh, so changes made by other programs between calls are seen.
class SecretServiceEntry final : public VaultEntry {
  public:
    SecretServiceEntry(GHandle<SecretService> service, std::string service_name, std::string account)
        : service_(std::move(service)),
          service_name_(std::move(service_name)),
          account_(std::move(account)) {}

    // Finds the default collection, refuses if it is locked, then creates the item there. The same
    // error handle serves both calls because GLib needs it empty on entry, and a filled one has
    // already caused a return.
    std::expected<void, std::string> set_secret(const std::string& secret) override {
        GHandle<GError> error;
        GHandle<SecretCollection> collection(secret_collection_for_alias_sync(
            service_.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
        if (error) return fail(error_text(error));
        // A null collection without an error means that the default alias points at nothing.
        if (!collection) return fail("the Secret Service has no default keyring");
        // A locked keyring would have to be unlocked by a prompt; the session is simply not kept.
        if (secret_collection_get_locked(collection.get())) return fail("the default keyring is locked");
        // The explicit length keeps embedded NUL bytes: a secret of 'a', NUL, 'b' is stored as 3
        // bytes, where a length of -1 would store 1.
        GHandle<SecretValue> value(
            secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        std::string label = "Quorvel Control Center: " + account_;
        // REPLACE overwrites an item with the same attributes instead of adding a second one. The
        // label is only for display and plays no part in that match.
        GHandle<SecretItem> item(secret_item_create_sync(collection.get(), schema(), attributes().get(),
                                                         label.c_str(), value.get(),
                                                         SECRET_ITEM_CREATE_REPLACE, nullptr, error.out()));
        if (error) return fail(error_text(error));
        return {};
    }

    std::expected<std::string, std::string> secret() override {
        // Without SECRET_SEARCH_ALL the service gives at most one match, so taking the front item
        // below loses nothing.
        auto items = search(SECRET_SEARCH_LOAD_SECRETS);
        if (!items) return fail(items.error());
        if (items->empty()) return fail("no such entry");
        SecretItem* item = items->front().get();
        // Tested before the value is fetched, because a locked item has no secret loaded and would
        // otherwise give the vaguer error below.
        if (secret_item_get_locked(item)) return fail("the keyring holding the entry is locked");
        GHandle<SecretValue> value(secret_item_get_secret(item));
        if (!value) return fail("the entry's secret could not be read");
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Copies the bytes by length while the value handle still owns them; the pointer is not
        // valid after its release.
        return std::string(bytes, length);
    }

    std::expected<void, std::string> remove() override {
        // All matches are wanted here: a search covers every collection, so the same two names may
        // be found in more than one keyring.
        auto items = search(SECRET_SEARCH_ALL);
        if (!items) return fail(items.error());
        if (items->empty()) return fail("no such entry");
        for (const auto& item : *items) {
            GHandle<GError> error;
            secret_item_delete_sync(item.get(), nullptr, error.out());
            // Stops at the first failure without undoing anything: if the second of three
            // deletions fails, the first item is gone and the third remains.
            if (error) return fail(error_text(error));
        }
        return {};
    }

  private:
    // The table frees its keys and values with g_free, so even the literal keys have to be
    // duplicated. Callers use the result as a temporary, which lives until the end of the full
    // call expression.
    GHandle<GHashTable> attributes() const {
        GHandle<GHashTable> table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
        g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service_name_.c_str()));
        g_hash_table_insert(table.get(), g_strdup("account"), g_strdup(account_.c_str()));
        return table;
    }

    // Never with SECRET_SEARCH_UNLOCK: a lookup must not prompt.
    std::expected<std::vector<GHandle<SecretItem>>, std::string> search(SecretSearchFlags flags) {
        GHandle<GError> error;
        GList* list = secret_service_search_sync(service_.get(), schema(), attributes().get(), flags, nullptr,
                                                 error.out());
        // The list's items are ours to release, each with its handle; the list itself is freed here.
        std::vector<GHandle<SecretItem>> items;
        for (GList* node = list; node; node = node->next)
            items.emplace_back(static_cast<SecretItem*>(node->data));
        g_list_free(list);
        // The list is null both on failure and when nothing matches, so only the error tells them
        // apart. No match returns an empty vector, which the callers report as a missing entry.
        if (error) return fail(error_text(error));
        return items;
    }

    GHandle<SecretService> service_;
    std::string service_name_;
    std::string account_;
};

class SecretServiceVault final : public Vault {
  public:
    std::expected<std::unique_ptr<VaultEntry>, std::string> entry(const std::string& service,
                                                                  const std::string& account) override {
        // A service of our own per entry: the shared one would outlive a keyring daemon that restarts.
        GHandle<GError> error;
        // Opening the session here makes an unreachable service fail when the entry is formed, not
        // at the first read or write.
        GHandle<SecretService> proxy(static_cast<SecretService*>(secret_service_open_sync(
            SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out())));
        if (error) return fail(error_text(error));
        if (!proxy) return fail("the Secret Service could not be reached");
        return std::make_unique<SecretServiceEntry>(std::move(proxy), service, account);
    }
};

}  // namespace

// Contacts nothing yet; connection errors come from entry().
std::shared_ptr<Vault> secret_service_vault() {
    return std::make_shared<SecretServiceVault>();
}

}  // namespace quorvel::online
