// The account commands against a local HTTPS server and the Secret Service of gnome-keyring; run by
// with_keyring.sh, which gives every test process a fresh, unlocked keyring of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "fixtures.hpp"
#include "online/online.hpp"

namespace quorvel::online {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::header_of;
using testing::HttpsServer;
using ::testing::StartsWith;

// Compact, in declared key order and with an explicit null image, so that it equals the dump of
// serialize_desktop_user character for character.
constexpr const char* kUserJson = R"({"id":"u1","name":"Ada","email":"ada@example.com","image":null})";
// The session member is not part of SessionEnvelope, so decoding this body also shows that unknown
// keys are skipped.
const Json kUserBody = Json::parse(std::string(R"({"session":{"expires":"x"},"user":)") + kUserJson + "}");

// A session check that answered JSON null.
bool no_user(const Result<std::optional<DesktopUser>>& answer) {
    // There are two layers: the command must have succeeded and the optional inside must be empty.
    // A failed command gives false, so an error cannot pass for a signed-out answer.
    return answer && !*answer;
}

Json reply(int status, std::string body = "") {
    return Json{{"status", status}, {"body", std::move(body)}};
}

// An answer with a header line longer than the client takes.
Json oversized_headers(int status, std::string body = "") {
    Json answer = reply(status, std::move(body));
    // A single value of 101 * 1024 = 103424 bytes, just above the 100 KiB that libcurl accepts for
    // one header line.
    answer["headers"] = {{"X-Large", std::string(101 * 1024, 'a')}};
    return answer;
}
const std::string kHeadersTooLarge =
    "error reading the response headers: they are larger than the client accepts";

// Runs the commands with a real client and a real vault. GoogleTest builds a new fixture object
// for each test, so auth_url and the in-memory token start empty; the keyring is shared by the
// tests of one process.
class Account : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test touches a keyring that
        // was not set up for it.
        if (!testing::keyring_available()) GTEST_SKIP() << "runs under with_keyring.sh";
    }

    // The account service at `origin`, as AUTH_URL names it.
    AccountService service(const std::string& origin, std::chrono::milliseconds timeout = kAccountTimeout) {
        // The lookup below reads this member on each call instead of copying it. A test can
        // therefore change auth_url later and move an existing AccountService to another address,
        // and a second call of service() redirects the earlier ones too. The service must not
        // outlive the fixture.
        auth_url = origin;
        return AccountService{curl_https(testing::test_trust()), secret_service_vault(),
                              [this](const char* name) -> std::optional<std::string> {
                                  if (std::string_view(name) == "AUTH_URL") return auth_url;
                                  return std::nullopt;
                              },
                              std::string(kBuiltInAccountOrigin), timeout};
    }

    // Copies the token out while with() has hold of the state. The result is dereferenced
    // unchecked, so the tests that poison the state do not call this.
    std::optional<std::string> held() {
        return *state.with([](std::optional<std::string>& token) { return token; });
    }
    // Replaces the in-memory token without touching the vault; nullopt empties the memory, while
    // an empty string is still a token.
    void hold(std::optional<std::string> token) {
        (void)state.with([&](std::optional<std::string>& value) { value = token; });
    }
    // An exception that leaves the callback of with() reaches the caller and makes the state
    // unusable from then on: the commands answer kAuthStateUnavailable afterwards.
    void poison() {
        EXPECT_THROW(
            state.with([](std::optional<std::string>&) { throw std::runtime_error("holder failed"); }),
            std::runtime_error);
    }
    // Reads the keyring by prefix and address instead of through load_session, so a test sees what
    // is really stored even where load_session would answer nothing. The origin must be spelled as
    // it was when saved.
    std::vector<std::string> stored(const std::string& origin) {
        return testing::stored_secrets(std::string(kVaultAccountPrefix) + origin);
    }

    std::optional<std::string> auth_url;
    AuthState state;
};

// ---- Vault entry ------------------------------------------------------------------------------

TEST_F(Account, TheVaultEntryIsKeyedByTheBaseAddressAsWritten) {
    auto account = service("https://auth.example.com:443/");
    EXPECT_EQ(load_session(account), std::nullopt);
    delete_session(account);  // nothing stored: no failure
    ASSERT_TRUE(save_session(account, "first"));
    ASSERT_TRUE(save_session(account, "second"));  // replaces
    // One element shows that the second save overwrote the entry instead of adding another beside
    // it.
    EXPECT_EQ(stored("https://auth.example.com:443"), std::vector<std::string>{"second"});
    EXPECT_EQ(load_session(account), "second");

    auth_url = "https://AUTH.example.com";  // the same origin written otherwise: an entry of its own
    EXPECT_EQ(load_session(account), std::nullopt);
    ASSERT_TRUE(save_session(account, "other"));
    auth_url = "https://auth.example.com:443";
    EXPECT_EQ(load_session(account), "second");

    auth_url = "http://auth.example.com";  // an address that does not pass names no entry
    EXPECT_EQ(load_session(account), std::nullopt);
    // Loading treats a refused address as no session and deleting has nothing to report, but
    // saving must fail, or the caller would believe the token was kept.
    EXPECT_EQ(save_session(account, "x"), command::fail(std::string(kInsecureAccountUrl)));
    delete_session(account);

    auth_url = "https://auth.example.com:443";
    delete_session(account);
    EXPECT_EQ(load_session(account), std::nullopt);
    // Deleting under one spelling leaves the entry of the other spelling alone.
    EXPECT_EQ(stored("https://AUTH.example.com"), std::vector<std::string>{"other"});
}

TEST_F(Account, SecretsAreStoredByteForByte) {
    auto account = service("https://auth.example.com");
    // The length is given because construction from a plain literal would stop at the NUL. The
    // seven bytes are a, NUL, b, newline, the two UTF-8 bytes of U+00E9 and a space; the trailing
    // space must survive as well.
    const std::string token = std::string("a\0b\n\u00e9 ", 7);
    ASSERT_TRUE(save_session(account, token));
    EXPECT_EQ(load_session(account), token);
}

TEST_F(Account, ALockedKeyringIsNeverUnlockedByAPrompt) {
    auto account = service("https://auth.example.com");
    ASSERT_TRUE(save_session(account, "kept"));
    ASSERT_TRUE(testing::lock_default_keyring());
    // The entry still exists, but a locked keyring reads as no session. Saving, in contrast, has
    // to report the failure.
    EXPECT_EQ(load_session(account), std::nullopt);
    auto saved = save_session(account, "new");
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), StartsWith(std::string(kSaveFailed)));
}

// ---- Device authorization start ---------------------------------------------------------------

const char* kGrantBody =
    R"({"device_code":"dev-1","user_code":"WDJB-MJHT","verification_uri":"https://a/device",)"
    R"("verification_uri_complete":"https://a/device?user_code=WDJB-MJHT","expires_in":900,"interval":5,"extra":{"x":1}})";

TEST_F(Account, BeginAnswersTheSixMembersAndSendsTheTwoInOrder) {
    HttpsServer server({{"/api/auth/device/code", {reply(200, kGrantBody)}}});
    auto record = begin_device_authorization(service(server.origin()));
    ASSERT_TRUE(record) << record.error();
    // The unknown member "extra" is accepted in the reply and does not reappear in the command's
    // answer.
    EXPECT_EQ(
        serialize_device_authorization(*record).dump(),
        R"({"device_code":"dev-1","user_code":"WDJB-MJHT","verification_uri":"https://a/device",)"
        R"("verification_uri_complete":"https://a/device?user_code=WDJB-MJHT","expires_in":900,"interval":5})");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "POST");
    EXPECT_EQ(requests[0]["body"],
              R"({"client_id":"quorvel-desktop","scope":"profile devices presets firmware"})");
    EXPECT_EQ(header_of(requests[0], "Content-Type"), "application/json");
    // Starting a sign-in carries no token, and it leaves both vault and memory empty, since the
    // grant is not a token yet.
    EXPECT_EQ(header_of(requests[0], "Authorization"), "");
    EXPECT_TRUE(stored(server.origin()).empty());
    EXPECT_EQ(held(), std::nullopt);
}

// For a rejection the text comes from error_description, then from message, then from the fixed
// kAuthorizationRejected. A null description falls through to message, but an empty one is present
// and wins. A field of the wrong type fails the whole record, so
// {"error_description":5,"message":"m"} loses "m" as well. The error code itself is not shown to
// the user.
TEST_F(Account, BeginAnswers) {
    const std::string undecodable = std::string(kInvalidAuthorization) + std::string(kUndecodableBody);
    const struct {
        const char* name;
        Json reply;
        std::string message;
    } cases[] = {
        {"a member missing", reply(200, R"({"device_code":"d","user_code":"u"})"), undecodable},
        {"204 empty", reply(204), undecodable},
        {"error and description",
         reply(400, R"({"error":"invalid_client","error_description":"Unknown client"})"), "Unknown client"},
        {"only error", reply(400, R"({"error":"invalid_client"})"), std::string(kAuthorizationRejected)},
        {"description null, message", reply(400, R"({"error_description":null,"message":"Try later"})"),
         "Try later"},
        {"empty description wins", reply(400, R"({"error_description":"","message":"Try later"})"), ""},
        {"HTML", reply(502, "<html><body>Bad gateway</body></html>"), std::string(kAuthorizationRejected)},
        {"empty rejection", reply(500), std::string(kAuthorizationRejected)},
        {"description of the wrong type", reply(400, R"({"error_description":5,"message":"m"})"),
         std::string(kAuthorizationRejected)},
        {"redirect", Json{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}},
         std::string(kAuthorizationRejected)},
        {"more than 1 MiB",
         Json{{"status", 200}, {"body_repeat", {{"text", " "}, {"count", 1024 * 1024 + 1}}}}, undecodable},
        {"headers too large", oversized_headers(200, kGrantBody),
         std::string(kInvalidAuthorization) + kHeadersTooLarge},
        {"rejection with headers too large", oversized_headers(400, R"({"error_description":"d"})"),
         std::string(kAuthorizationRejected)},
    };
    for (const auto& c : cases) {
        // The redirect target would answer with a valid grant, so following the 302 would turn the
        // expected failure into a success; the request count of one confirms that it is not
        // followed.
        HttpsServer server({{"/api/auth/device/code", {c.reply}}, {"/elsewhere", {reply(200, kGrantBody)}}});
        EXPECT_EQ(begin_device_authorization(service(server.origin())), command::fail(c.message)) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
}

TEST_F(Account, BeginRefusesABadAddressAndReportsNoAnswer) {
    auto account = service("https://auth.example.com/path");
    EXPECT_EQ(begin_device_authorization(account), command::fail(std::string(kInsecureAccountUrl)));
    std::string origin;
    {
        // The server is destroyed at the end of the block, which leaves an origin with nothing
        // listening on it.
        HttpsServer gone({});
        origin = gone.origin();
    }
    auto answer = begin_device_authorization(service(origin));
    ASSERT_FALSE(answer);
    EXPECT_THAT(answer.error(), StartsWith(std::string(kUnreachable)));
    // The prefix alone is not enough: the cause must follow it. Its wording belongs to the client
    // library and is not pinned.
    EXPECT_GT(answer.error().size(), kUnreachable.size());
}

TEST_F(Account, SlowBeginAgainstAPeerThatNeverAnswersEndsAfterTwentySeconds) {
    HttpsServer server({{"/api/auth/device/code", {Json{{"hang", true}}}}});
    auto started = std::chrono::steady_clock::now();
    auto answer = begin_device_authorization(service(server.origin()));
    // The bound sits a second under the twenty of the test's name, so small timer differences do
    // not fail it.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 19s);
    // The deadline passed before any answer arrived, so this counts as unreachable. A stall after
    // the headers is reported differently, as the session test with a stalled body shows.
    EXPECT_EQ(answer, command::fail(std::string(kUnreachable) + "operation timed out"));
}

// ---- Device authorization poll ----------------------------------------------------------------

TEST_F(Account, PollOutcomes) {
    constexpr std::uint64_t kMax = UINT64_MAX;
    // Only slow_down changes the interval: it adds 5, so 5 becomes 10 and 0 becomes 5. The sum
    // stops at the largest value; kMax - 2 plus 5 would otherwise wrap round to 2 and make the
    // client poll faster. Codes are matched exactly, so "Slow_Down" and "slow_down " are plain
    // errors. A body that fails to decode loses its code too and leaves the interval at 5.
    const struct {
        const char* name;
        Json reply;
        std::uint64_t retry;
        DevicePollResult expected;
    } cases[] = {
        {"pending", reply(400, R"({"error":"authorization_pending"})"), 5, {"pending", 5, std::nullopt}},
        {"slow down",
         reply(400, R"({"error":"slow_down","error_description":"Slow down"})"),
         5,
         {"slow_down", 10, "Slow down"}},
        {"slow down near the top",
         reply(400, R"({"error":"slow_down"})"),
         kMax - 2,
         {"slow_down", kMax, std::nullopt}},
        {"slow down from zero", reply(429, R"({"error":"slow_down"})"), 0, {"slow_down", 5, std::nullopt}},
        {"expired", reply(400, R"({"error":"expired_token","message":"Gone"})"), 7, {"expired", 7, "Gone"}},
        {"denied", reply(403, R"({"error":"access_denied"})"), 7, {"denied", 7, std::nullopt}},
        {"letter case", reply(400, R"({"error":"Slow_Down"})"), 5, {"error", 5, std::nullopt}},
        {"trailing space", reply(400, R"({"error":"slow_down "})"), 5, {"error", 5, std::nullopt}},
        {"other code",
         reply(400, R"({"error":"invalid_grant","error_description":"No"})"),
         5,
         {"error", 5, "No"}},
        {"empty object", reply(400, "{}"), 5, {"error", 5, std::nullopt}},
        {"HTML", reply(500, "<html></html>"), 5, {"error", 5, std::nullopt}},
        {"undecodable slow down",
         reply(400, R"({"error":"slow_down","error_description":5})"),
         5,
         {"error", 5, std::nullopt}},
        {"empty description",
         reply(400, R"({"error":"authorization_pending","error_description":"","message":"m"})"),
         5,
         {"pending", 5, ""}},
        {"null description",
         reply(400, R"({"error":"authorization_pending","error_description":null,"message":"m"})"),
         5,
         {"pending", 5, "m"}},
        {"message only", reply(503, R"({"message":"Maintenance"})"), 5, {"error", 5, "Maintenance"}},
        {"redirect", Json{{"status", 307}, {"headers", {{"Location", "/x"}}}}, 5, {"error", 5, std::nullopt}},
    };
    for (const auto& c : cases) {
        HttpsServer server({{"/api/auth/device/token", {c.reply}}});
        auto answer = poll_device_authorization(service(server.origin()), state, "dev-1", c.retry);
        // A rejection by the service is a successful command whose status tells the outcome.
        // Errors are kept for cases where there is no usable answer.
        ASSERT_TRUE(answer) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.expected) << c.name;
        EXPECT_EQ(held(), std::nullopt) << c.name;
        EXPECT_TRUE(stored(server.origin()).empty()) << c.name;
    }
}

TEST_F(Account, PollStoresTheIssuedTokenInTheVaultAndInMemory) {
    HttpsServer server(
        {{"/api/auth/device/token",
          {reply(200, R"({"access_token":"tok-1","token_type":"Bearer","expires_in":3600})")}}});
    auto answer = poll_device_authorization(service(server.origin()), state, "dev \"1\"", 9);
    ASSERT_TRUE(answer) << answer.error();
    // The interval passed in comes back unchanged on success, and the answer's key is
    // retryAfterSeconds although the member is retry_after_seconds.
    EXPECT_EQ(serialize_device_poll_result(*answer).dump(),
              R"({"status":"authorized","retryAfterSeconds":9,"message":null})");
    EXPECT_EQ(held(), "tok-1");
    EXPECT_EQ(stored(server.origin()), std::vector<std::string>{"tok-1"});
    auto request = server.requests().at(0);
    EXPECT_EQ(
        request["body"],
        R"({"client_id":"quorvel-desktop","device_code":"dev \"1\"","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
    EXPECT_EQ(header_of(request, "Content-Type"), "application/json");
}

TEST_F(Account, PollFailuresStoreNothing) {
    const std::string undecodable = std::string(kInvalidSignIn) + std::string(kUndecodableBody);
    const struct {
        const char* name;
        Json reply;
        std::string message;
    } cases[] = {
        {"an error record on 200", reply(200, R"({"error":"authorization_pending"})"), undecodable},
        {"a null token", reply(200, R"({"access_token":null})"), undecodable},
        {"more than 1 MiB",
         Json{{"status", 200}, {"body_repeat", {{"text", " "}, {"count", 1024 * 1024 + 1}}}}, undecodable},
        {"a truncated body", Json{{"status", 200}, {"body", "{\"access_token\""}, {"declare", 500}}, ""},
        {"headers too large", oversized_headers(200, R"({"access_token":"tok"})"),
         std::string(kInvalidSignIn) + kHeadersTooLarge},
    };
    for (const auto& c : cases) {
        HttpsServer server({{"/api/auth/device/token", {c.reply}}});
        // A token from before must survive each of these failures, so memory is filled first and
        // compared afterwards.
        hold("earlier");
        auto answer = poll_device_authorization(service(server.origin()), state, "", 5);
        ASSERT_FALSE(answer) << c.name;
        // An empty message marks the truncated body, which declares 500 bytes but carries 15. The
        // end of that error text comes from the client library, so just its beginning is compared.
        if (c.message.empty())
            EXPECT_THAT(answer.error(),
                        StartsWith(std::string(kInvalidSignIn) + "error reading a response body: "));
        else
            EXPECT_EQ(answer.error(), c.message) << c.name;
        EXPECT_EQ(held(), "earlier") << c.name;
        EXPECT_TRUE(stored(server.origin()).empty()) << c.name;
        // An empty device code is sent as it is; the command leaves it to the service to refuse
        // it.
        EXPECT_EQ(
            server.requests().at(0)["body"],
            R"({"client_id":"quorvel-desktop","device_code":"","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
    }
}

TEST_F(Account, PollWhenTheVaultRefusesTheTokenKeepsWhatMemoryHeld) {
    HttpsServer server({{"/api/auth/device/token", {reply(200, R"({"access_token":"tok-2"})")}}});
    hold("earlier");
    ASSERT_TRUE(testing::lock_default_keyring());
    auto answer = poll_device_authorization(service(server.origin()), state, "d", 5);
    ASSERT_FALSE(answer);
    // The token goes to the vault before it goes to memory. When the vault refuses it, memory is
    // not updated, so the two cannot disagree about a token that was never stored.
    EXPECT_EQ(answer.error(), std::string(kSaveFailed) + "the default keyring is locked");
    EXPECT_EQ(held(), "earlier");
}

TEST_F(Account, PollWithAnUnusableStateKeepsTheTokenInTheVault) {
    HttpsServer server({{"/api/auth/device/token", {reply(200, R"({"access_token":"tok-3"})")}}});
    poison();
    EXPECT_EQ(poll_device_authorization(service(server.origin()), state, "d", 5),
              command::fail(std::string(kAuthStateUnavailable)));
    // The other side of that order: the vault write has already happened when the state turns out
    // to be unusable, and it is not undone. A later session check with a usable state can still
    // find the token.
    EXPECT_EQ(stored(server.origin()), std::vector<std::string>{"tok-3"});
}

TEST_F(Account, PollRefusesABadAddressAndSendsNothing) {
    // A bare "?" is an empty query and is enough to disqualify the address.
    EXPECT_EQ(poll_device_authorization(service("https://a.example/?"), state, "d", 5),
              command::fail(std::string(kInsecureAccountUrl)));
}

// ---- Session check ----------------------------------------------------------------------------

TEST_F(Account, SessionWithNoTokenAnywhereAsksNobody) {
    // The route would answer with a valid user, so an empty answer together with an empty request
    // list proves that nobody was asked.
    HttpsServer server({{"/api/auth/get-session", {reply(200, Json(kUserBody).dump())}}});
    EXPECT_TRUE(no_user(current_auth_session(service(server.origin()), state)));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Account, SessionTakesAVaultTokenIntoMemory) {
    HttpsServer server({{"/api/auth/get-session", {reply(200, kUserBody.dump())}}});
    auto account = service(server.origin());
    ASSERT_TRUE(save_session(account, "vault-token"));
    auto user = current_auth_session(account, state);
    ASSERT_TRUE(user && *user) << (user ? "null" : user.error());
    EXPECT_EQ(serialize_desktop_user(**user).dump(), kUserJson);
    // The token found in the vault is now held in memory, which is what lets the second check
    // below work after the entry is deleted.
    EXPECT_EQ(held(), "vault-token");
    delete_session(account);  // the next call does not need the vault
    ASSERT_TRUE(current_auth_session(account, state));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request["method"], "GET");
        EXPECT_EQ(header_of(request, "Authorization"), "Bearer vault-token");
    }
}

TEST_F(Account, SessionRejectedOrNullForgetsTheTokenEverywhere) {
    // These are the answers that mean signed out: 401, 403 and a 200 whose body is the literal
    // null, with or without whitespace around it.
    for (Json answer : {reply(401), reply(403), reply(200, "null"), reply(200, " \n null \t")}) {
        HttpsServer server({{"/api/auth/get-session", {answer}}});
        auto account = service(server.origin());
        // Vault and memory get different tokens on purpose. The header shows that memory is
        // preferred, and the empty vault shows that the entry goes even though its token was not
        // the one rejected.
        ASSERT_TRUE(save_session(account, "stored"));
        hold("in-memory");
        EXPECT_TRUE(no_user(current_auth_session(account, state))) << answer.dump();
        EXPECT_EQ(held(), std::nullopt);
        EXPECT_TRUE(stored(server.origin()).empty());
        EXPECT_EQ(header_of(server.requests().at(0), "Authorization"), "Bearer in-memory");
    }
}

// Trouble with the service says nothing about the token, so it must stay in both places or a short
// outage would sign the user out. Statuses outside 2xx other than 401 and 403 give
// kServiceUnavailable without regard to the body. A 204 is a 2xx, so its empty body is decoded and
// fails as an invalid session.
TEST_F(Account, SessionFailuresKeepTheToken) {
    const std::string undecodable = std::string(kInvalidSession) + std::string(kUndecodableBody);
    const std::string unavailable(kServiceUnavailable);
    const struct {
        const char* name;
        Json reply;
        std::string message;
    } cases[] = {
        {"400", reply(400), unavailable},
        {"404", reply(404), unavailable},
        {"429", reply(429), unavailable},
        {"500", reply(500), unavailable},
        {"503", reply(503), unavailable},
        {"302", Json{{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}}, unavailable},
        {"204 empty", reply(204), undecodable},
        {"not JSON", reply(200, "<html></html>"), undecodable},
        {"text after", reply(200, kUserBody.dump() + " x"), undecodable},
        {"no user", reply(200, R"({"session":{}})"), undecodable},
        {"null user", reply(200, R"({"user":null})"), undecodable},
        {"more than 1 MiB",
         Json{{"status", 200}, {"body_repeat", {{"text", " "}, {"count", 1024 * 1024 + 1}}}}, undecodable},
        {"headers too large", oversized_headers(200, kUserBody.dump()),
         std::string(kInvalidSession) + kHeadersTooLarge},
    };
    for (const auto& c : cases) {
        // Following the 302 would reach a valid user and succeed, so this route makes a followed
        // redirect visible.
        HttpsServer server(
            {{"/api/auth/get-session", {c.reply}}, {"/elsewhere", {reply(200, kUserBody.dump())}}});
        auto account = service(server.origin());
        ASSERT_TRUE(save_session(account, "stored"));
        hold("in-memory");
        EXPECT_EQ(current_auth_session(account, state), command::fail(c.message)) << c.name;
        EXPECT_EQ(held(), "in-memory") << c.name;
        EXPECT_EQ(stored(server.origin()), std::vector<std::string>{"stored"}) << c.name;
        EXPECT_EQ(server.requests().size(), 1u) << c.name;
    }
}

TEST_F(Account, ATokenThatCouldInjectHeadersIsNeverSent) {
    HttpsServer server(
        {{"/api/auth/get-session", {reply(200, kUserBody.dump())}}, {"/api/auth/sign-out", {reply(200)}}});
    auto account = service(server.origin());
    // CR, LF, DEL and NUL cannot stand in a header value; the first token would add a header line
    // of its own. The last one needs its explicit length of 3, or it would shrink to "t".
    for (std::string token : {std::string("tok\r\nX-Injected: 1"), std::string("tok\nx"),
                              std::string("tok\x7f"), std::string("t\0k", 3)}) {
        hold(token);
        auto answer = current_auth_session(account, state);
        ASSERT_FALSE(answer);
        EXPECT_THAT(answer.error(), StartsWith(std::string(kSessionUnverified)));
        EXPECT_THAT(answer.error(), HasSubstr("Authorization"));
        // Refusing to send the token is not a verdict on it, so the session check leaves it in
        // memory.
        EXPECT_EQ(held(), token);

        // Now the same token comes from the vault with memory empty. Sign-out cannot send it
        // either, but still succeeds and deletes the entry; otherwise such a token could never be
        // removed.
        ASSERT_TRUE(save_session(account, token));
        hold(std::nullopt);
        EXPECT_TRUE(sign_out_desktop(account, state));
        EXPECT_TRUE(stored(server.origin()).empty());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Account, AnEmptyTokenIsStillSent) {
    HttpsServer server(
        {{"/api/auth/get-session", {reply(200, kUserBody.dump())}}, {"/api/auth/sign-out", {reply(200)}}});
    auto account = service(server.origin());
    // An empty string is a present token, unlike nullopt, so the request must go out instead of
    // being skipped. The second half repeats this for a token that comes from the vault.
    hold("");
    ASSERT_TRUE(current_auth_session(account, state));
    hold(std::nullopt);
    ASSERT_TRUE(save_session(account, ""));
    ASSERT_TRUE(sign_out_desktop(account, state));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) EXPECT_EQ(header_of(request, "Authorization"), "Bearer ");
}

TEST_F(Account, BodiesThatAreNotToBeReadAreNotWaitedFor) {
    // Each body never ends: reading one would last until the deadline.
    auto stalling = [](int status) {
        return Json{{"status", status}, {"body", "{\"a\":1}"}, {"stall_body", true}};
    };
    // The two session answers are used in order, 500 for the first check and 401 for the second.
    HttpsServer server(
        {{"/api/auth/get-session", {stalling(500), stalling(401)}}, {"/api/auth/sign-out", {stalling(200)}}});
    auto account = service(server.origin());
    auto started = std::chrono::steady_clock::now();
    hold("t");
    EXPECT_EQ(current_auth_session(account, state), command::fail(std::string(kServiceUnavailable)));
    // The 500 left "t" in memory, so this check has a token to send. The 401 then clears it, which
    // is why it is held again before the sign-out.
    EXPECT_TRUE(no_user(current_auth_session(account, state)));
    hold("t");
    EXPECT_TRUE(sign_out_desktop(account, state));
    // Waiting for even one of the three bodies would last until the default deadline of about
    // twenty seconds, well past this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(Account, SessionWithABadAddress) {
    auto account = service("https://a.example/path");
    EXPECT_TRUE(no_user(current_auth_session(account, state)));  // no entry to name
    hold("tok");
    // With a token in memory the address is needed for the request, so the refusal surfaces here
    // instead of reading as signed out.
    EXPECT_EQ(current_auth_session(account, state), command::fail(std::string(kInsecureAccountUrl)));
    EXPECT_EQ(held(), "tok");
}

TEST_F(Account, SessionWithAnUnusableState) {
    HttpsServer server({{"/api/auth/get-session", {reply(200, kUserBody.dump())}}});
    poison();
    // An unusable state is an error, not a missing token: answering no user would look like a
    // sign-out.
    EXPECT_EQ(current_auth_session(service(server.origin()), state),
              command::fail(std::string(kAuthStateUnavailable)));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Account, SessionBodyThatStallsIsAnInvalidResponseAtTheDeadline) {
    HttpsServer server({{"/api/auth/get-session",
                         {Json{{"status", 200}, {"body", kUserBody.dump()}, {"stall_body", true}}}}});
    hold("tok");
    // The shortened deadline keeps the test quick. Status and headers have arrived by then, so the
    // timeout is an invalid session response and not kUnreachable, and the token stays.
    auto answer = current_auth_session(service(server.origin(), 1500ms), state);
    EXPECT_EQ(answer, command::fail(std::string(kInvalidSession) +
                                    "error reading a response body: operation timed out"));
    EXPECT_EQ(held(), "tok");
}

// ---- Sign-out ---------------------------------------------------------------------------------

TEST_F(Account, SignOutSendsTheTokenFromMemoryOrVaultThenDeletesTheEntry) {
    for (bool in_memory : {true, false}) {
        // The status does not matter: even a 401 or a 500 with HTML ends in a local sign-out.
        for (Json answer : {reply(200), reply(401), reply(500, "<html>")}) {
            HttpsServer server({{"/api/auth/sign-out", {answer}}});
            auto account = service(server.origin());
            ASSERT_TRUE(save_session(account, "vault-token"));
            // In the second round memory is already empty, because each sign-out before it cleared
            // the token. The vault entry is then the one sent; in the first round memory takes
            // precedence.
            if (in_memory) hold("memory-token");
            EXPECT_TRUE(sign_out_desktop(account, state));
            EXPECT_EQ(held(), std::nullopt);
            EXPECT_TRUE(stored(server.origin()).empty());
            auto requests = server.requests();
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0]["method"], "POST");
            EXPECT_EQ(requests[0]["body"], "");
            // A POST without a body must not announce a content type.
            EXPECT_EQ(header_of(requests[0], "Content-Type"), "");
            EXPECT_EQ(header_of(requests[0], "Authorization"),
                      in_memory ? "Bearer memory-token" : "Bearer vault-token");
        }
    }
}

TEST_F(Account, SignOutWithNoTokenSendsNothing) {
    HttpsServer server({{"/api/auth/sign-out", {reply(200)}}});
    // Having nothing to sign out from is a success, not an error.
    EXPECT_TRUE(sign_out_desktop(service(server.origin()), state));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Account, SignOutAgainstNoServerStillForgets) {
    std::string origin;
    {
        HttpsServer gone({});
        origin = gone.origin();
    }
    auto account = service(origin);
    ASSERT_TRUE(save_session(account, "t"));
    hold("t");
    // The request is a courtesy to the service; failing to reach it neither fails the command nor
    // keeps the token.
    EXPECT_TRUE(sign_out_desktop(account, state));
    EXPECT_EQ(held(), std::nullopt);
    EXPECT_TRUE(stored(origin).empty());
}

TEST_F(Account, SignOutWithABadAddressDropsTheTokenButKeepsTheEntry) {
    auto account = service("https://a.example");
    ASSERT_TRUE(save_session(account, "t"));
    // The entry was saved under the good address; the lookup now yields one that is refused, so
    // the entry can no longer be named.
    auth_url = "https://a.example/#";
    hold("t");
    EXPECT_EQ(sign_out_desktop(account, state), command::fail(std::string(kInsecureAccountUrl)));
    // The token leaves memory before the address is checked, so the user is signed out for this
    // run although the command fails and the stored entry remains.
    EXPECT_EQ(held(), std::nullopt);
    EXPECT_EQ(stored("https://a.example"), std::vector<std::string>{"t"});
    EXPECT_TRUE(sign_out_desktop(account, state));  // memory empty, no entry under this address: null
}

TEST_F(Account, SignOutWithAnUnusableStateTouchesNothing) {
    auto account = service("https://a.example");
    ASSERT_TRUE(save_session(account, "t"));
    poison();
    EXPECT_EQ(sign_out_desktop(account, state), command::fail(std::string(kAuthStateUnavailable)));
    // The state is consulted before the vault, so a failure there leaves the entry for a later
    // attempt.
    EXPECT_EQ(stored("https://a.example"), std::vector<std::string>{"t"});
}

TEST_F(Account, SlowSignOutAgainstAPeerThatNeverAnswersStillDeletesTheEntry) {
    HttpsServer server({{"/api/auth/sign-out", {Json{{"hang", true}}}}});
    auto account = service(server.origin());
    ASSERT_TRUE(save_session(account, "t"));
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(sign_out_desktop(account, state));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 19s);
    // Deletion comes after the request has run into its deadline and does not depend on an answer.
    EXPECT_TRUE(stored(server.origin()).empty());
}

// ---- A client that cannot be built ------------------------------------------------------------

TEST_F(Account, EveryCommandAnswersWhenTheClientCannotBeBuilt) {
    HttpsServer server({});
    AccountService account = service(server.origin());
    // The missing file is not noticed here but when a command uses the client, so the error is
    // part of each command's answer.
    account.https = curl_https(TrustStore{{"/nonexistent/ca.pem"}});
    const std::string message =
        std::string(kClientInitFailed) + "could not read the trust store /nonexistent/ca.pem";
    EXPECT_EQ(begin_device_authorization(account), command::fail(message));
    EXPECT_EQ(poll_device_authorization(account, state, "d", 5), command::fail(message));
    // Saving needs no client and works. It gives the next two commands a token to send; without
    // one they would have no request to make.
    ASSERT_TRUE(save_session(account, "t"));
    EXPECT_EQ(current_auth_session(account, state), command::fail(message));
    EXPECT_EQ(sign_out_desktop(account, state), command::fail(message));
    EXPECT_EQ(held(), std::nullopt);
    // Unlike a failed request, a client that cannot be built makes sign-out fail and keeps the
    // vault entry, while memory is cleared all the same.
    EXPECT_EQ(stored(server.origin()), std::vector<std::string>{"t"});
    EXPECT_TRUE(server.requests().empty());
}

// ---- Without any Secret Service (run on its own, without with_keyring.sh) ----------------------

class NoSecretService : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set the variable to opt in. These conditions are the opposite of the Account fixture's,
        // so the two groups need separate runs.
        if (!std::getenv("QUORVEL_TEST_NO_SECRET_SERVICE")) GTEST_SKIP() << "runs without a D-Bus session";
    }
};

TEST_F(NoSecretService, TheVaultFailuresCarryThePlatformsText) {
    HttpsServer server({{"/api/auth/device/token", {reply(200, R"({"access_token":"t"})")}},
                        {"/api/auth/get-session", {reply(200, kUserBody.dump())}}});
    std::string origin = server.origin();
    // The lookup answers the origin for whatever name it is asked and captures it by copy, as this
    // test has no fixture member to refer to.
    AccountService account{curl_https(testing::test_trust()), secret_service_vault(),
                           [origin](const char*) -> std::optional<std::string> { return origin; }};
    AuthState state;
    auto saved = save_session(account, "t");
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), StartsWith(std::string(kVaultUnavailable)));
    EXPECT_GT(saved.error().size(), kVaultUnavailable.size());

    // The poll passes the vault's error on unchanged, so it equals the text of the direct save.
    // The issued token does not reach memory either.
    EXPECT_EQ(poll_device_authorization(account, state, "d", 5), command::fail(saved.error()));
    EXPECT_EQ(*state.with([](std::optional<std::string>& token) { return token; }), std::nullopt);
    EXPECT_TRUE(no_user(current_auth_session(account, state)));  // unreadable vault: no token
    // With no token in memory and none readable, sign-out has nothing to send and succeeds.
    EXPECT_TRUE(sign_out_desktop(account, state));
    EXPECT_EQ(server.requests().size(), 1u);  // the token poll only
}

}  // namespace
}  // namespace quorvel::online
