// The account service: its base address, the account page, the vault entry of the session, and the
// device sign-in (begin, poll), the session check and sign-out.
#include <fmt/format.h>

#include <limits>

#include "online/online.hpp"
#include "platform/text.hpp"

namespace quorvel::online {

using command::fail;

namespace {

// ---- Requests ---------------------------------------------------------------------------------

Result<std::unique_ptr<Client>> build_account_client(const AccountService& account,
                                                     Clock::time_point requested_at) {
    // The time-out counts from requested_at, the moment the caller asked, so time spent before
    // this call is taken off what the exchange has left.
    auto client = account.https->build({account.timeout, {}, requested_at});  // no redirection is followed
    if (!client) return fail(std::string(kClientInitFailed) + client.error());
    return client;
}

// The last member marks the value as sensitive: the token stays out of diagnostic output and is
// dropped from a request that follows a redirection.
Header bearer(const std::string& token) {
    return {"Authorization", "Bearer " + token, true};
}

// Both ends are included. A 3xx falls outside and is handled as a refusal, since the account
// client follows no redirection.
bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// Reads a reply body, bounded, and decodes it as a record. The failure is the client's text: its
// reading error, or its fixed text for a body that does not decode (too large included).
template <class Decode>
auto read_record(Response& response, Decode decode) -> Result<typename decltype(decode(""))::value_type> {
    // The decoder sees only a body that was read to its end; one that breaks off or runs out of
    // time leaves on the next line with the client's own text.
    auto body = response.read_body(kAccountReplyLimit);
    if (!body) return fail(body.error().too_large ? std::string(kUndecodableBody) : body.error().text);
    auto record = decode(*body);
    if (!record) return fail(std::string(kUndecodableBody));
    return std::move(*record);
}

// A rejection's body, read as AuthErrorResponse; anything unreadable counts as all members absent.
AuthErrorResponse read_rejection(Response& response) {
    // A time-out or an oversized body is swallowed here as well. The caller already has the
    // status, so it falls back to its fixed text instead of failing a second time.
    auto record = read_record(response, deserialize_auth_error_response);
    return record ? std::move(*record) : AuthErrorResponse{};
}

// Turns the service's error code into the status that a poll reports. Codes outside the list end
// as "error", and so does "server_error", which the poll puts in when the rejection named no code.
std::string poll_status_for(const std::string& code) {
    if (code == "authorization_pending") return "pending";
    if (code == "slow_down") return "slow_down";
    if (code == "expired_token") return "expired";
    if (code == "access_denied") return "denied";
    return "error";
}

// Empties AuthState, then deletes the vault entry; JSON null unless the lock is unusable.
Result<std::optional<DesktopUser>> forget_session(const AccountService& account, AuthState& state) {
    // Memory goes first: if the lock cannot be used, the vault entry is left as it was and the
    // caller gets the lock's error.
    auto cleared = state.with([](std::optional<std::string>& token) { token.reset(); });
    if (!cleared) return fail(cleared.error());
    delete_session(account);
    // An empty optional inside a successful result means "signed out", which callers must keep
    // apart from a failure.
    return std::nullopt;
}

}  // namespace

// ---- Address and page -------------------------------------------------------------------------

Result<std::string> account_base_url(const platform::Environment& env, std::string_view built_in_origin) {
    // AUTH_URL wins over the built-in origin unless it is not valid UTF-8. The view below points
    // into this variable, so it must live until the text is copied at the end.
    auto configured = env("AUTH_URL");
    std::string_view text =
        configured && platform::is_valid_utf8(*configured) ? *configured : built_in_origin;
    text = platform::trim_white_space(text);
    while (text.ends_with('/')) text.remove_suffix(1);
    auto url = parse_url(text);
    if (!url) return fail(std::string(kInvalidAccountUrl));
    if (url->scheme != "https" || !url->username.empty() || !url->password.empty() || url->opaque_path ||
        url->pathname() != "/" || url->query || url->fragment)
        return fail(std::string(kInsecureAccountUrl));
    // Returns the trimmed text, not a form rebuilt from the parsed address.
    return std::string(text);
}

// Hands an address to the opener only if it is the /device page of the configured account service;
// each failed test returns before anything is opened. Query and fragment are not part of the test.
Result<void> open_account_page(const AccountService& account, const std::string& url, const Opener& open) {
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    // Only a text that the parser takes as written, so that what is opened is what was tested.
    if (!parses_as_written(url)) return fail(std::string(kInvalidAccountPage));
    auto page = parse_url(url);
    if (!page) return fail(std::string(kInvalidAccountPage));
    auto service = parse_url(*base);
    if (!service) return fail(std::string(kInvalidAccountService));
    // Comparing effective ports makes an address with an explicit :443 equal to one without a
    // port. A subdomain is a different host and fails.
    bool same_origin = page->scheme == service->scheme && page->host == service->host &&
                       page->effective_port() == service->effective_port();
    if (!same_origin || page->opaque_path || page->pathname() != "/device" || !page->username.empty() ||
        !page->password.empty())
        return fail(std::string(kForeignAccountPage));
    return open(url);
}

// ---- Vault entry ------------------------------------------------------------------------------

Result<std::unique_ptr<VaultEntry>> session_entry(const AccountService& account) {
    // The base address is part of the entry's name, so a token saved for one service is not found,
    // and not sent, after AUTH_URL points to another.
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    auto entry = account.vault->entry(std::string(kVaultService), std::string(kVaultAccountPrefix) + *base);
    if (!entry) return fail(std::string(kVaultUnavailable) + entry.error());
    return std::move(*entry);
}

// Unlike loading and deleting, saving reports its failure, because the sign-in must not count as
// done without it.
Result<void> save_session(const AccountService& account, const std::string& token) {
    auto entry = session_entry(account);
    if (!entry) return fail(entry.error());
    if (auto saved = (*entry)->set_secret(token); !saved)
        return fail(std::string(kSaveFailed) + saved.error());
    return {};
}

// Every failure reads as "no session": a bad address, an unavailable vault and an unreadable entry
// all give an empty result.
std::optional<std::string> load_session(const AccountService& account) {
    auto entry = session_entry(account);
    if (!entry) return std::nullopt;
    auto secret = (*entry)->secret();
    if (!secret) return std::nullopt;
    return std::move(*secret);
}

void delete_session(const AccountService& account) {
    if (auto entry = session_entry(account)) (void)(*entry)->remove();
}

// ---- Sign-in ----------------------------------------------------------------------------------

std::string device_code_request_body() {
    Json body = Json::object();
    body["client_id"] = kClientId;
    body["scope"] = kScope;
    return body.dump();
}

// The device code comes from the caller and may hold invalid UTF-8, on which a plain dump()
// throws. The replace handler writes U+FFFD instead; -1 keeps the JSON on one line.
std::string token_request_body(const std::string& device_code) {
    Json body = Json::object();
    body["client_id"] = kClientId;
    body["device_code"] = device_code;
    body["grant_type"] = kDeviceCodeGrant;
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<DeviceAuthorization> begin_device_authorization(const AccountService& account,
                                                       Clock::time_point requested_at) {
    auto client = build_account_client(account, requested_at);
    if (!client) return fail(client.error());
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    auto response =
        (*client)->send({"POST", *base + std::string(kDeviceCodePath), {}, device_code_request_body()});
    if (!response) return fail(std::string(kUnreachable) + response.error());
    // From here a 2xx whose body does not decode is an error of its own and is not read as a
    // rejection.
    if (is_success((*response)->status())) {
        auto record = read_record(**response, deserialize_device_authorization);
        if (!record) return fail(std::string(kInvalidAuthorization) + record.error());
        return std::move(*record);
    }
    // The service's own words come first: error_description, then message, then the fixed text.
    auto rejection = read_rejection(**response);
    if (rejection.error_description) return fail(std::move(*rejection.error_description));
    if (rejection.message) return fail(std::move(*rejection.message));
    return fail(std::string(kAuthorizationRejected));
}

// Makes one poll; repeating it is up to the caller, who passes the returned interval back in. An
// error result means the poll itself failed, while a refusal by the service is a successful result
// with a status.
Result<DevicePollResult> poll_device_authorization(const AccountService& account, AuthState& state,
                                                   const std::string& device_code,
                                                   std::uint64_t retry_after_seconds,
                                                   Clock::time_point requested_at) {
    auto client = build_account_client(account, requested_at);
    if (!client) return fail(client.error());
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    auto response =
        (*client)->send({"POST", *base + std::string(kTokenPath), {}, token_request_body(device_code)});
    if (!response) return fail(std::string(kUnreachable) + response.error());

    if (is_success((*response)->status())) {
        auto token = read_record(**response, deserialize_auth_token_response);
        if (!token) return fail(std::string(kInvalidSignIn) + token.error());
        // The vault is written before memory, so a failed save leaves AuthState without the new
        // token.
        if (auto saved = save_session(account, token->access_token); !saved) return fail(saved.error());
        auto held = state.with([&](std::optional<std::string>& value) { value = token->access_token; });
        if (!held) return fail(held.error());
        return DevicePollResult{"authorized", retry_after_seconds, std::nullopt};
    }

    auto rejection = read_rejection(**response);
    std::string status = poll_status_for(rejection.error.value_or("server_error"));
    std::uint64_t retry = retry_after_seconds;
    // The device flow asks for five more seconds after "slow_down": 5 becomes 10. Near the top of
    // the type the sum would wrap to a tiny interval, so it stops at the maximum.
    if (status == "slow_down")
        retry = retry > std::numeric_limits<std::uint64_t>::max() - 5
                    ? std::numeric_limits<std::uint64_t>::max()
                    : retry + 5;
    auto message =
        rejection.error_description ? std::move(rejection.error_description) : std::move(rejection.message);
    return DevicePollResult{std::move(status), retry, std::move(message)};
}

Result<std::optional<DesktopUser>> current_auth_session(const AccountService& account, AuthState& state,
                                                        Clock::time_point requested_at) {
    // The vault is read under the lock only when memory holds no token.
    auto held =
        state.with([&](std::optional<std::string>& token) { return token ? token : load_session(account); });
    if (!held) return fail(held.error());
    if (!*held) return std::nullopt;
    // The lambda returned a copy, so moving it out leaves AuthState intact. The request below runs
    // outside the lock.
    const std::string token = std::move(**held);

    auto client = build_account_client(account, requested_at);
    if (!client) return fail(client.error());
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    // A token that a header cannot carry is refused by the client before anything is sent.
    auto response =
        (*client)->send({"GET", *base + std::string(kSessionPath), {bearer(token)}, std::nullopt});
    if (!response) return fail(std::string(kSessionUnverified) + response.error());

    int status = (*response)->status();
    // Only a clear refusal forgets the session. A 500 or a lost connection returns an error and
    // keeps the token, so an outage does not sign the user out.
    if (status == 401 || status == 403) return forget_session(account, state);
    if (!is_success(status)) return fail(std::string(kServiceUnavailable));
    auto envelope = read_record(**response, deserialize_optional_session);
    if (!envelope) return fail(std::string(kInvalidSession) + envelope.error());
    // The outer level says whether the body decoded, the inner one whether it held a session. A
    // valid reply without one counts as signed out.
    if (!*envelope) return forget_session(account, state);
    // A token from the vault enters memory only once the service has confirmed it; the next check
    // then needs no vault read.
    auto kept = state.with([&](std::optional<std::string>& value) { value = token; });
    if (!kept) return fail(kept.error());
    return std::optional<DesktopUser>(std::move((*envelope)->user));
}

Result<void> sign_out_desktop(const AccountService& account, AuthState& state,
                              Clock::time_point requested_at) {
    // Takes the token and empties memory in one step under the lock, so no other user of AuthState
    // can pick it up in between.
    auto taken = state.with([&](std::optional<std::string>& value) {
        auto token = std::exchange(value, std::nullopt);
        return token ? token : load_session(account);
    });
    if (!taken) return fail(taken.error());
    if (!*taken) {
        // An entry that could not be read also looks like no token, so removal is tried even here.
        delete_session(account);
        return {};
    }
    auto client = build_account_client(account, requested_at);
    if (!client) return fail(client.error());
    auto base = account_base_url(account.env, account.built_in_origin);
    if (!base) return fail(base.error());
    // Best effort: neither a failure nor the answer changes anything, and its body is never read.
    (void)(*client)->send({"POST", *base + std::string(kSignOutPath), {bearer(**taken)}, std::nullopt});
    delete_session(account);
    return {};
}

}  // namespace quorvel::online
