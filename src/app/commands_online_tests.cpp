// The online rows of the command table: argument decoding, the answers' JSON, and the null backends
// of a platform without an HTTPS client or a credential store.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "online/online.hpp"
#include "online/tests/fixtures.hpp"

namespace quorvel::app {
namespace {

using command::Answer;
using command::Json;

// Takes the place of the window: opening an address only records it and succeeds, so a test can
// see exactly which addresses got past the commands' checks.
class RecordingApp : public command::NullApp {
  public:
    std::vector<std::string> opened;
    command::Result<void> open_url(const std::string& url) override {
        opened.push_back(url);
        return {};
    }
    command::Result<std::filesystem::path> local_data_dir() const override { return command::fail("none"); }
};

// Runs commands by name through a dispatcher built on the null backends. AuthState is managed
// before any call because the poll, session and sign-out handlers fetch it from the registry.
// Tests that need a network register a second dispatcher over the same states and app.
class OnlineCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        states.manage<online::AuthState>();
        register_online_commands(dispatcher, Platform{});  // no HTTPS client, no credential store
        // The environment outlives a test, so an address set by one would reach the next. Clearing
        // it after registration is early enough, as the address is read at each call.
        unsetenv("AUTH_URL");
    }

    // A call that never answers is reported here, then turned into an ordinary failure so that the
    // caller's comparison still has a value to work on.
    Answer invoke(const std::string& name, command::Payload args) {
        auto answer = command::invoke_and_wait(dispatcher, name, std::move(args));
        EXPECT_TRUE(answer.has_value()) << name << ": no answer";
        return answer.value_or(command::fail("no answer"));
    }

    // The order of these members matters: the dispatcher is built from the three above it, so they
    // must be constructed before it and are destroyed after it.
    command::StateRegistry states;
    RecordingApp app;
    command::Runtime runtime{2, 8};
    command::Dispatcher dispatcher{command::Context{states, app, runtime}};
};

TEST_F(OnlineCommands, AccountServiceAnswersTheAddressOrNullAndNeverRejects) {
    EXPECT_EQ(invoke("account_service", Json{{"ignored", 1}}), Answer(Json(online::kBuiltInAccountOrigin)));
    // The spaces and the final slash are dropped from the answer, while the port 8443 stays.
    setenv("AUTH_URL", " https://auth.example.com:8443/ ", 1);  // read at every call
    EXPECT_EQ(invoke("account_service", Json::object()), Answer(Json("https://auth.example.com:8443")));
    // A plain http address is refused even for localhost, and the answer is null, not the built-in
    // origin.
    setenv("AUTH_URL", "http://localhost:3000", 1);
    EXPECT_EQ(invoke("account_service", Json::object()), Answer(Json(nullptr)));
    setenv("AUTH_URL", "", 1);
    EXPECT_EQ(invoke("account_service", command::RawBytes{}), Answer(Json(nullptr)));
}

// The first row has two faults, no deviceCode and a retry of -1, and the message names deviceCode
// because arguments are decoded in the order the handler lists them. With deviceCode present, the
// second row gets as far as the -1.
TEST_F(OnlineCommands, ArgumentsAreDecodedInOrderBeforeAnyBodyRuns) {
    const struct {
        const char* name;
        Json args;
        std::string message;
    } cases[] = {
        {"poll_device_authorization", Json{{"retryAfterSeconds", -1}},
         "invalid args `deviceCode` for command `poll_device_authorization`: command "
         "poll_device_authorization "
         "missing required key deviceCode"},
        {"poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", -1}},
         "invalid args `retryAfterSeconds` for command `poll_device_authorization`: invalid value: integer "
         "`-1`, "
         "expected u64"},
        {"poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", 1.5}},
         "invalid args `retryAfterSeconds` for command `poll_device_authorization`: invalid type: floating "
         "point "
         "`1.5`, expected u64"},
        {"fetch_update_manifest", Json{{"url", nullptr}},
         "invalid args `url` for command `fetch_update_manifest`: invalid type: null, expected a string"},
        {"open_download_page", Json::object(),
         "invalid args `url` for command `open_download_page`: command open_download_page missing required "
         "key url"},
        {"open_account_page", Json{{"url", 5}},
         "invalid args `url` for command `open_account_page`: invalid type: integer `5`, expected a string"},
    };
    // Several rows share a command name, so a mismatch prints the arguments to tell them apart.
    for (const auto& c : cases) EXPECT_EQ(invoke(c.name, c.args), command::fail(c.message)) << c.args.dump();
    // The two page commands failed while decoding, so neither may have reached the opener.
    EXPECT_TRUE(app.opened.empty());
}

TEST_F(OnlineCommands, PagesOpenThroughTheAppHandle) {
    // The scheme is matched whatever its case, but the opener receives the address as the page
    // wrote it, capitals included.
    EXPECT_EQ(invoke("open_download_page", Json{{"url", "HTTPS://example.com/setup.msi"}}),
              Answer(Json(nullptr)));
    // A trailing newline is refused here, whereas whitespace around AUTH_URL is trimmed.
    EXPECT_EQ(invoke("open_download_page", Json{{"url", "https://example.com/setup.msi\n"}}),
              command::fail("Invalid download address"));
    setenv("AUTH_URL", "https://auth.example.com", 1);
    EXPECT_EQ(invoke("open_account_page", Json{{"url", "https://auth.example.com/device?user_code=X"}}),
              Answer(Json(nullptr)));
    // The origin is the configured one, so it is the path that fails: /devices merely begins with
    // the accepted /device.
    EXPECT_EQ(invoke("open_account_page", Json{{"url", "https://auth.example.com/devices"}}),
              command::fail("The authorization page must belong to the configured Quorvel service."));
    // Comparing the whole list also shows that neither refused address was opened.
    EXPECT_EQ(app.opened, (std::vector<std::string>{"HTTPS://example.com/setup.msi",
                                                    "https://auth.example.com/device?user_code=X"}));
}

TEST_F(OnlineCommands, WithoutAnHttpsClientEveryRequestAnswers) {
    // The work itself returns this failure, so it reaches the page with its cause and is not
    // replaced by the text for an unreachable service.
    EXPECT_EQ(invoke("fetch_update_manifest", Json{{"url", "https://example.com/m"}}),
              command::fail("Could not start the update check: no HTTPS client on this platform"));
    const std::string init_failed = "Could not initialize HTTPS client: no HTTPS client on this platform";
    EXPECT_EQ(invoke("begin_device_authorization", Json::object()), command::fail(init_failed));
    EXPECT_EQ(invoke("poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", 5}}),
              command::fail(init_failed));
    // No token in memory, none readable from a vault that is not there: null, and nothing is built.
    EXPECT_EQ(invoke("current_auth_session", Json::object()), Answer(Json(nullptr)));
    // Signing out succeeds with neither a client nor a vault; a result without a value becomes
    // null.
    EXPECT_EQ(invoke("sign_out_desktop", Json::object()), Answer(Json(nullptr)));
}

TEST_F(OnlineCommands, UpdateChecksAgainstAPeerThatNeverAnswersSettleByTheirDeadline) {
    // More checks than the network lane has threads: the last ones wait in its queue, and their time
    // counts from the call all the same.
    online::testing::HttpsServer peer({{"/api/releases/desktop", {Json{{"hang", true}}}}});
    Platform platform;
    platform.https = online::curl_https(online::testing::test_trust());
    command::Dispatcher with_network{command::Context{states, app, runtime}};
    // Registration copies the backend pointers into the handlers, so the client has to be set on
    // the platform before this call.
    register_online_commands(with_network, platform);

    struct Settled {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::pair<Answer, std::chrono::steady_clock::duration>> calls;
    };
    // Each callback shares ownership, so an answer arriving after a failed assertion has ended the
    // test still finds the mutex and the list alive.
    auto settled = std::make_shared<Settled>();
    constexpr std::size_t kChecks = 12;
    // Taken once, before the first call, so that each measured time includes the wait in the
    // queue.
    const auto asked = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kChecks; ++i) {
        command::Invocation check{
            "fetch_update_manifest", Json{{"url", peer.origin() + "/api/releases/desktop"}},
            [settled, asked](Answer answer) {
                std::lock_guard lock(settled->mutex);
                settled->calls.emplace_back(std::move(answer), std::chrono::steady_clock::now() - asked);
                settled->changed.notify_all();
            }};
        ASSERT_TRUE(with_network.invoke_handler(check));
    }
    std::unique_lock lock(settled->mutex);
    // The predicate counts answers that came before the wait began, and the limit of 60 seconds
    // turns a lost answer into a failure instead of a hang.
    ASSERT_TRUE(settled->changed.wait_for(lock, std::chrono::seconds(60),
                                          [&] { return settled->calls.size() == kChecks; }));
    for (const auto& [answer, took] : settled->calls) {
        // A check that was sent and one that expired in the queue must read the same.
        EXPECT_EQ(answer, command::fail(std::string(online::kUpdateUnreachable)));
        // If the time-out began only when a thread picked the check up, the queued ones would need
        // about two time-outs and miss this bound.
        EXPECT_LE(took, online::kManifestTimeout + std::chrono::seconds(1));
    }
}

TEST_F(OnlineCommands, AccountRequestsStillQueuedAtTheirDeadlineAreNeverSent) {
    online::testing::HttpsServer peer({{"/api/auth/device/code", {Json{{"hang", true}}}},
                                       {"/api/auth/device/token", {Json{{"hang", true}}}},
                                       {"/api/auth/get-session", {Json{{"hang", true}}}},
                                       {"/api/auth/sign-out", {Json{{"hang", true}}}}});
    // Without this the account requests would go to the built-in origin instead of the peer.
    setenv("AUTH_URL", peer.origin().c_str(), 1);
    (void)states.get<online::AuthState>().with([](std::optional<std::string>& token) { token = "held"; });
    Platform platform;
    platform.https = online::curl_https(online::testing::test_trust());
    command::Runtime one_thread_each{1, 1};  // the first request holds the network lane
    command::Dispatcher with_network{command::Context{states, app, one_thread_each}};
    register_online_commands(with_network, platform);

    // The request that was sent and the two that expire in the queue all answer with their
    // command's prefix followed by this cause.
    const std::string timed_out(online::kTimedOut);
    const struct {
        const char* name;
        Json args;
        Answer expected;
    } calls[] = {
        {"begin_device_authorization", Json::object(),
         command::fail(std::string(online::kUnreachable) + timed_out)},
        {"poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", 5}},
         command::fail(std::string(online::kUnreachable) + timed_out)},
        {"current_auth_session", Json::object(),
         command::fail(std::string(online::kSessionUnverified) + timed_out)},
        // Runs once the lane is free, late: the token goes, and nothing is sent.
        {"sign_out_desktop", Json::object(), Answer(Json(nullptr))},
    };
    std::vector<std::future<Answer>> answers;
    const auto asked = std::chrono::steady_clock::now();
    for (const auto& call : calls) {
        // The callback's share keeps the promise alive after this iteration ends; the future is
        // taken first, before the answer can arrive.
        auto answer = std::make_shared<std::promise<Answer>>();
        answers.push_back(answer->get_future());
        command::Invocation invocation{call.name, call.args,
                                       [answer](Answer a) { answer->set_value(std::move(a)); }};
        ASSERT_TRUE(with_network.invoke_handler(invocation));
    }
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // Checked before get(), which would block for good on a call that is never answered.
        ASSERT_EQ(answers[i].wait_for(std::chrono::seconds(60)), std::future_status::ready) << calls[i].name;
        EXPECT_EQ(answers[i].get(), calls[i].expected) << calls[i].name;
    }
    // One time-out covers all four calls: run one after another at full length, they would take up
    // to four.
    EXPECT_LE(std::chrono::steady_clock::now() - asked, online::kAccountTimeout + std::chrono::seconds(1));
    // Only the first call reached the peer: two expired in the queue, and the late sign-out sent
    // nothing.
    EXPECT_EQ(peer.requests().size(), 1u);
    // The star unwraps what with() returns; the optional inside is the token, which is gone
    // although the service was never told.
    EXPECT_EQ(*states.get<online::AuthState>().with([](std::optional<std::string>& token) { return token; }),
              std::nullopt);
}

}  // namespace
}  // namespace quorvel::app
