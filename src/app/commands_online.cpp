#include "app/commands.hpp"
#include "online/online.hpp"

namespace quorvel::app {

namespace {

using command::Answer;
using command::Call;
using command::Json;
using command::Kind;
using command::Outcome;
using online::AuthState;

// A platform without an HTTPS client: no client can be built.
class NoHttps final : public online::Https {
  public:
    online::Result<std::unique_ptr<online::Client>> build(const online::ClientSettings&) override {
        return command::fail("no HTTPS client on this platform");
    }
};

// A platform without a credential store: the vault cannot be reached.
class NoVault final : public online::Vault {
  public:
    std::expected<std::unique_ptr<online::VaultEntry>, std::string> entry(const std::string&,
                                                                          const std::string&) override {
        return command::fail("no credential store on this platform");
    }
};

online::Opener opener_of(const Call& call) {
    return [&app = call.app()](const std::string& url) { return app.open_url(url); };
}

// How a request that got no answer fails, given why.
using Unanswered = Outcome::Recover;

// An online request on the network lane. Its time-out counts from the page's call: a request still
// queued when that time is up is never sent and answers as unanswered for that time-out; so does one
// whose work fails or that the lane cannot take.
Outcome request(const Call& call, std::chrono::milliseconds timeout, Unanswered unanswered,
                Outcome::Work work) {
    Answer timed_out = unanswered(std::string(online::kTimedOut));
    return Outcome::blocking(command::Lane::network, std::move(work), std::move(unanswered))
        .until(call.received() + timeout, std::move(timed_out));
}

// The failure text that carries its cause, as the account requests give it.
Unanswered failing_with(std::string_view prefix) {
    return [prefix](const command::Message& cause) -> Answer {
        return command::fail(std::string(prefix) + cause);
    };
}

}  // namespace

void register_online_commands(command::Dispatcher& dispatcher, const Platform& platform) {
    online::AccountService account{
        platform.https ? platform.https : std::make_shared<NoHttps>(),
        platform.vault ? platform.vault : std::make_shared<NoVault>(),
        platform::process_environment(),
    };
    std::shared_ptr<online::Https> https = account.https;

    // The network and vault waits run on the network lane; the work owns copies of what it needs, and
    // AuthState lives as long as the process.
    dispatcher.add("fetch_update_manifest", Kind::async, [https](const Call& call) -> Outcome {
        auto url = call.arg<std::string>("url");
        if (!url) return command::fail(url.error());
        // The update check's text for a missing answer names no cause.
        return request(
            call, online::kManifestTimeout,
            [](const command::Message&) -> Answer {
                return command::fail(std::string(online::kUpdateUnreachable));
            },
            [https, url = *url, asked = call.received()] {
                return command::to_answer(
                    online::fetch_update_manifest(*https, url, online::kManifestTimeout, asked));
            });
    });
    dispatcher.add("open_download_page", Kind::sync, [](const Call& call) -> Outcome {
        auto url = call.arg<std::string>("url");
        if (!url) return command::fail(url.error());
        return command::to_answer(online::open_download_page(*url, opener_of(call)));
    });
    // Never rejected: an address that does not pass answers null.
    dispatcher.add("account_service", Kind::sync, [account](const Call&) -> Outcome {
        auto base = online::account_base_url(account.env, account.built_in_origin);
        return Answer(base ? Json(*base) : Json(nullptr));
    });
    dispatcher.add("open_account_page", Kind::sync, [account](const Call& call) -> Outcome {
        auto url = call.arg<std::string>("url");
        if (!url) return command::fail(url.error());
        return command::to_answer(online::open_account_page(account, *url, opener_of(call)));
    });
    const auto unreachable = failing_with(online::kUnreachable);
    dispatcher.add("begin_device_authorization", Kind::async,
                   [account, unreachable](const Call& call) -> Outcome {
                       return request(call, account.timeout, unreachable,
                                      [account, asked = call.received()]() -> Answer {
                                          auto record = online::begin_device_authorization(account, asked);
                                          if (!record) return command::fail(record.error());
                                          return online::serialize_device_authorization(*record);
                                      });
                   });
    dispatcher.add("poll_device_authorization", Kind::async,
                   [account, unreachable](const Call& call) -> Outcome {
                       auto args = call.args<std::string, std::uint64_t>("deviceCode", "retryAfterSeconds");
                       if (!args) return command::fail(args.error());
                       auto& [device_code, retry] = *args;
                       return request(call, account.timeout, unreachable,
                                      [account, &state = call.state<AuthState>(), device_code, retry,
                                       asked = call.received()]() -> Answer {
                                          auto result = online::poll_device_authorization(
                                              account, state, device_code, retry, asked);
                                          if (!result) return command::fail(result.error());
                                          return online::serialize_device_poll_result(*result);
                                      });
                   });
    // The token stays where it was when the check runs out of time.
    const auto unverified = failing_with(online::kSessionUnverified);
    dispatcher.add("current_auth_session", Kind::async, [account, unverified](const Call& call) -> Outcome {
        return request(call, account.timeout, unverified,
                       [account, &state = call.state<AuthState>(), asked = call.received()]() -> Answer {
                           auto user = online::current_auth_session(account, state, asked);
                           if (!user) return command::fail(user.error());
                           return *user ? online::serialize_desktop_user(**user) : Json(nullptr);
                       });
    });
    // Signing out always runs, late or not: the token and its vault entry go whatever the service does.
    // Only a lane that cannot take it answers otherwise, with why: then nothing ran and the token stays.
    dispatcher.add("sign_out_desktop", Kind::async, [account](const Call& call) -> Outcome {
        return Outcome::blocking(
            command::Lane::network, [account, &state = call.state<AuthState>(), asked = call.received()] {
                return command::to_answer(online::sign_out_desktop(account, state, asked));
            });
    });
}

}  // namespace quorvel::app
