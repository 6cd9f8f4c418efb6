// Online services: the release manifest and the download page of the update check, and the account
// service (its address, the account page, the device sign-in, the session check and sign-out) with
// the access token in the credential vault and in AuthState.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command/basics.hpp"
#include "online/https.hpp"
#include "online/records.hpp"
#include "online/url.hpp"
#include "online/vault.hpp"
#include "platform/desktop.hpp"

namespace quorvel::online {

// ---- Messages ---------------------------------------------------------------------------------

inline constexpr std::string_view kUpdateAddressNotHttps = "The update address must be HTTPS.";
inline constexpr std::string_view kUpdateClientFailed = "Could not start the update check: ";
inline constexpr std::string_view kUpdateUnreachable = "Could not reach the update service.";
inline constexpr std::string_view kUpdateUnreadable = "Could not read the update service's answer.";
inline constexpr std::string_view kUpdateUnexpected = "Update service returned an unexpected response.";
std::string update_status_message(int status);  // "Update service returned 404."
inline constexpr std::string_view kInvalidDownloadAddress = "Invalid download address";
inline constexpr std::string_view kDownloadNotHttps = "The installer must be downloaded over HTTPS.";

inline constexpr std::string_view kInvalidAccountUrl = "Invalid Quorvel account URL";
inline constexpr std::string_view kInsecureAccountUrl =
    "Quorvel accounts require a secure origin, or localhost in development.";
inline constexpr std::string_view kInvalidAccountPage = "Invalid account page";
inline constexpr std::string_view kInvalidAccountService = "Invalid account service";
inline constexpr std::string_view kForeignAccountPage =
    "The authorization page must belong to the configured Quorvel service.";
inline constexpr std::string_view kVaultUnavailable = "Credential vault is unavailable: ";
inline constexpr std::string_view kSaveFailed = "Could not save the session securely: ";

inline constexpr std::string_view kClientInitFailed = "Could not initialize HTTPS client: ";
inline constexpr std::string_view kUnreachable = "Could not reach Quorvel: ";
inline constexpr std::string_view kInvalidAuthorization = "Invalid authorization response: ";
inline constexpr std::string_view kAuthorizationRejected = "Quorvel rejected the authorization request";
inline constexpr std::string_view kInvalidSignIn = "Invalid sign-in response: ";
inline constexpr std::string_view kAuthStateUnavailable = "Authentication state is unavailable";
inline constexpr std::string_view kSessionUnverified = "Could not verify the Quorvel session: ";
inline constexpr std::string_view kInvalidSession = "Invalid session response: ";
inline constexpr std::string_view kServiceUnavailable =
    "Quorvel is temporarily unavailable. Please try signing in again.";

// ---- Settings ---------------------------------------------------------------------------------

inline constexpr std::chrono::milliseconds kManifestTimeout{15000};  // the whole exchange, every hop
inline constexpr std::chrono::milliseconds kAccountTimeout{20000};   // each account request
inline constexpr std::size_t kManifestLimit = 65536;
inline constexpr std::size_t kAccountReplyLimit = 1024 * 1024;

// The account service when AUTH_URL does not name another.
inline constexpr std::string_view kBuiltInAccountOrigin = "https://accounts.quorvel.app";

inline constexpr std::string_view kVaultService = "quorvel.control-center";
inline constexpr std::string_view kVaultAccountPrefix = "desktop-session:";
inline constexpr std::string_view kClientId = "quorvel-desktop";
inline constexpr std::string_view kScope = "profile devices presets firmware";
inline constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

inline constexpr std::string_view kDeviceCodePath = "/api/auth/device/code";
inline constexpr std::string_view kTokenPath = "/api/auth/device/token";
inline constexpr std::string_view kSessionPath = "/api/auth/get-session";
inline constexpr std::string_view kSignOutPath = "/api/auth/sign-out";

// Hands an address to the desktop's default handler; an error is the opener's text.
using Opener = std::function<Result<void>(const std::string& url)>;

// ---- Update check and download page -----------------------------------------------------------

// Accepts an absolute https address without user name or password, or answers why not.
Result<void> parse_download_url(std::string_view text);
// The first request and at most two redirections, each to an https address.
Redirect update_redirect_policy(const RedirectAttempt& attempt);

using Clock = std::chrono::steady_clock;

// The JSON value of the manifest body, handed on unchanged. The time-out counts from `requested_at`.
Result<Json> fetch_update_manifest(Https& https, const std::string& url,
                                   std::chrono::milliseconds timeout = kManifestTimeout,
                                   Clock::time_point requested_at = Clock::now());
Result<void> open_download_page(const std::string& url, const Opener& open);

// The manifest body as the front end gets it: one JSON text of at most kManifestLimit bytes.
Result<Json> read_manifest_body(std::string_view body);

// ---- Account service --------------------------------------------------------------------------

// The access token of the signed-in user, exactly as the service issued it.
struct AuthState : command::Guarded<std::optional<std::string>> {
    AuthState() : Guarded(std::string(kAuthStateUnavailable)) {}
};

// What the account commands reach the account service and the vault with.
struct AccountService {
    std::shared_ptr<Https> https;
    std::shared_ptr<Vault> vault;
    platform::Environment env;  // AUTH_URL is read at every use
    std::string built_in_origin = std::string(kBuiltInAccountOrigin);
    std::chrono::milliseconds timeout = kAccountTimeout;
};

// The base address: AUTH_URL (when set and valid UTF-8) or the built-in origin, trimmed of white
// space and trailing slashes, which must be a bare https origin. The text is answered as trimmed.
Result<std::string> account_base_url(const platform::Environment& env, std::string_view built_in_origin);

Result<void> open_account_page(const AccountService& account, const std::string& url, const Opener& open);

// The vault entry of the base address ("desktop-session:" + base under "quorvel.control-center").
Result<std::unique_ptr<VaultEntry>> session_entry(const AccountService& account);
Result<void> save_session(const AccountService& account, const std::string& token);
std::optional<std::string> load_session(const AccountService& account);  // any failure: none
void delete_session(const AccountService& account);                      // failures ignored

// Each request's time-out counts from `requested_at`, when the caller asked.
Result<DeviceAuthorization> begin_device_authorization(const AccountService& account,
                                                       Clock::time_point requested_at = Clock::now());
Result<DevicePollResult> poll_device_authorization(const AccountService& account, AuthState& state,
                                                   const std::string& device_code,
                                                   std::uint64_t retry_after_seconds,
                                                   Clock::time_point requested_at = Clock::now());
Result<std::optional<DesktopUser>> current_auth_session(const AccountService& account, AuthState& state,
                                                        Clock::time_point requested_at = Clock::now());
Result<void> sign_out_desktop(const AccountService& account, AuthState& state,
                              Clock::time_point requested_at = Clock::now());

// The compact request bodies, members in ascending byte order of their keys.
std::string device_code_request_body();
std::string token_request_body(const std::string& device_code);

}  // namespace quorvel::online
