/*
 * Covers fetching an update manifest and opening the download page. The first tests call the
 * address, redirection, body and page-opening rules directly, without a network. The ManifestFetch
 * tests then send real requests through curl_https to a scripted HttpsServer, compare the value or
 * error text, and often count the logged requests to show what was or was not sent. The last two
 * build their own client to vary the trust store. No server is shared between tests, so a request
 * count belongs to one test alone.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "fixtures.hpp"
#include "online/online.hpp"

namespace quorvel::online {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

TEST(DownloadAddress, Table) {
    // The scheme matches without regard to case. A user name or password in the address gets the
    // same answer as a wrong scheme, while text that is not an absolute address with a host has
    // its own message.
    const struct {
        const char* text;
        std::optional<std::string_view> message;  // none: accepted
    } cases[] = {
        {"https://example.com/installer.msi", std::nullopt},
        {"HTTPS://Example.com/x", std::nullopt},
        {"https://example.com:8443/x?y#z", std::nullopt},
        {"http://example.com/x", kDownloadNotHttps},
        {"ftp://example.com/x", kDownloadNotHttps},
        {"mailto:a@example.com", kDownloadNotHttps},
        {"https://user@example.com/x", kDownloadNotHttps},
        {"https://:pw@example.com/x", kDownloadNotHttps},
        {"https://user:pw@example.com/x", kDownloadNotHttps},
        {"not an address", kInvalidDownloadAddress},
        {"", kInvalidDownloadAddress},
        {"https://", kInvalidDownloadAddress},
        {"/relative/path", kInvalidDownloadAddress},
    };
    for (const auto& c : cases) {
        auto answer = parse_download_url(c.text);
        if (!c.message)
            EXPECT_TRUE(answer) << c.text;
        else
            EXPECT_EQ(answer.error(), *c.message) << c.text;
    }
}

TEST(UpdateRedirectPolicy, TwoRedirectionsToHttpsAtMost) {
    const std::string a = "https://a/", b = "https://b/", c = "https://c/";
    const struct {
        // Starts with the original address, so {a, b} means one redirection was followed already
        // and a second is allowed; {a, b, c} means two were, and the next one stops.
        std::vector<std::string> previous;
        const char* target;
        Redirect expected;
    } cases[] = {
        {{a}, "https://b/", Redirect::follow},     {{a, b}, "https://c/", Redirect::follow},
        {{a, b, c}, "https://d/", Redirect::stop}, {{a}, "http://b/", Redirect::stop},
        {{a}, "HTTPS://b/", Redirect::follow},     {{a}, "wss://b/", Redirect::stop},
    };
    for (const auto& row : cases) {
        auto target = parse_url(row.target);
        EXPECT_EQ(update_redirect_policy({302, *target, row.previous}), row.expected)
            << row.target << " after " << row.previous.size();
    }
}

TEST(ManifestBody, Table) {
    // 65534 letters and two quotes make 65536 bytes, the largest body accepted. One more space,
    // though harmless as JSON, brings it to 65537 and must be refused.
    const std::string largest = "\"" + std::string(65534, 'a') + "\"";
    // Any JSON value counts as a manifest at this stage, null and bare strings included; its shape
    // is not checked.
    const struct {
        std::string body;
        std::optional<Json> expected;  // none: "unexpected response"
    } cases[] = {
        {largest, Json(std::string(65534, 'a'))},
        {largest + " ", std::nullopt},
        {R"({"version":"0.4.0","url":"https://x/i.msi","extra":[1,2]})",
         Json{{"version", "0.4.0"}, {"url", "https://x/i.msi"}, {"extra", {1, 2}}}},
        {"null", Json(nullptr)},
        {" \"just a string\"\n", Json("just a string")},
        {"42", Json(42)},
        {"", std::nullopt},
        {"{} trailing", std::nullopt},
        {"{\"v\":\"\xff\"}", std::nullopt},
        {"\xef\xbb\xbf{}", std::nullopt},
        {"<html></html>", std::nullopt},
    };
    for (const auto& c : cases) {
        auto value = read_manifest_body(c.body);
        if (c.expected) {
            ASSERT_TRUE(value) << c.body.substr(0, 80);
            EXPECT_EQ(*value, *c.expected);
        } else {
            ASSERT_FALSE(value) << c.body.substr(0, 80);
            EXPECT_EQ(value.error(), kUpdateUnexpected);
        }
    }
}

TEST(OpenDownloadPage, OpensTheTextAsWrittenOrNothing) {
    const struct {
        const char* text;
        std::optional<std::string_view> message;
    } cases[] = {
        {"https://example.com/setup.msi", std::nullopt},
        {"HTTPS://EXAMPLE.com/Setup.msi?x=1#y", std::nullopt},
        {"http://example.com/setup.msi", kDownloadNotHttps},
        {"https://user:pw@example.com/setup.msi", kDownloadNotHttps},
        {"no address", kInvalidDownloadAddress},
        // The parser would forgive these; what would be opened is not what was tested.
        {" https://example.com/setup.msi", kInvalidDownloadAddress},
        {"https://example.com/setup.msi\n", kInvalidDownloadAddress},
        {"https://exa\tmple.com/setup.msi", kInvalidDownloadAddress},
        {"\x01https://example.com/", kInvalidDownloadAddress},
    };
    for (const auto& c : cases) {
        std::vector<std::string> opened;
        // Takes the place of a real opener and records what it is given: the exact input, upper
        // case included, on success, and nothing at all after a refusal.
        auto answer = open_download_page(c.text, [&](const std::string& url) -> Result<void> {
            opened.push_back(url);
            return {};
        });
        if (!c.message) {
            EXPECT_TRUE(answer) << c.text;
            EXPECT_EQ(opened, std::vector<std::string>{c.text});
        } else {
            EXPECT_EQ(answer.error(), *c.message) << c.text;
            EXPECT_TRUE(opened.empty()) << c.text;
        }
    }
}

TEST(OpenDownloadPage, TheOpenersErrorIsTheAnswer) {
    auto answer = open_download_page("https://example.com/x", [](const std::string&) -> Result<void> {
        return command::fail("Operation not supported");
    });
    EXPECT_EQ(answer.error(), "Operation not supported");
}

// ---- Against a local HTTPS server -----------------------------------------------------------

class ManifestFetch : public ::testing::Test {
  protected:
    std::shared_ptr<Https> https = curl_https(testing::test_trust());

    Result<Json> fetch(const std::string& url, std::chrono::milliseconds timeout = kManifestTimeout) {
        return fetch_update_manifest(*https, url, timeout);
    }
};

// Describes one scripted reply, which HttpsServer writes to routes.json for the Python script.
// Tests that need further keys, such as delay, add them to the result.
Json answer(int status, std::string body, Json headers = Json::object()) {
    return Json{{"status", status}, {"body", std::move(body)}, {"headers", std::move(headers)}};
}

Json redirect_to(const std::string& location, int status = 302) {
    return Json{{"status", status}, {"headers", {{"Location", location}}}};
}

TEST_F(ManifestFetch, AnswersTheBodysValueAndSendsOneGetWithNoCache) {
    HttpsServer server(
        {{"/api/releases/desktop", {answer(200, R"({"version":"0.4.0","url":"https://x/i.msi"})")}}});
    auto value = fetch(server.origin() + "/api/releases/desktop");
    ASSERT_TRUE(value) << value.error();
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(*value, (Json{{"version", "0.4.0"}, {"url", "https://x/i.msi"}}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(testing::header_of(requests[0], "Cache-Control"), "no-cache");
    EXPECT_EQ(testing::header_of(requests[0], "Authorization"), "");
    EXPECT_EQ(testing::header_of(requests[0], "User-Agent"), "");
}

TEST_F(ManifestFetch, AnUpperCaseSchemeIsRequestedAsWritten) {
    HttpsServer server({{"/Api/X", {answer(200, "1")}}});
    std::string url = "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/Api/X?q=A";
    auto value = fetch(url);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(server.requests().at(0)["path"], "/Api/X?q=A");
}

TEST_F(ManifestFetch, StatusesAndBodies) {
    const std::string largest = "\"" + std::string(65534, 'a') + "\"";
    // The status decides before the body: the 404 carries a usable manifest and is still an error.
    // 204 passes the status check but has no value to read. The content type plays no part.
    // Chunked replies give no length ahead of the data, so the limit has to hold while reading:
    // 30000 times [1] is 90000 bytes against 65536 allowed. A body cut short is unreadable, which
    // differs from one that arrives whole and is not valid.
    const struct {
        const char* name;
        Json reply;
        // In the rows below, Json{1} with braces is an array of one number, matching the body [1];
        // Json(1) would be the number.
        Result<Json> expected;
    } cases[] = {
        {"404", answer(404, R"({"version":"1.0.0"})"), command::fail("Update service returned 404.")},
        {"500", answer(500, "oops"), command::fail("Update service returned 500.")},
        {"304", Json{{"status", 304}}, command::fail("Update service returned 304.")},
        {"204", Json{{"status", 204}}, command::fail(std::string(kUpdateUnexpected))},
        {"html content type", answer(200, "[1]", {{"Content-Type", "text/html"}}), Json{1}},
        {"null", answer(200, "null"), Json(nullptr)},
        {"65536 bytes", answer(200, largest), Json(std::string(65534, 'a'))},
        {"65537 bytes", answer(200, largest + " "), command::fail(std::string(kUpdateUnexpected))},
        {"chunked", {{"status", 200}, {"chunked", true}, {"body", largest}}, Json(std::string(65534, 'a'))},
        {"chunked too long",
         {{"status", 200}, {"chunked", true}, {"body_repeat", {{"text", "[1]"}, {"count", 30000}}}},
         command::fail(std::string(kUpdateUnexpected))},
        {"not UTF-8",
         {{"status", 200}, {"body_hex", "22ff22"}},
         command::fail(std::string(kUpdateUnexpected))},
        {"empty", answer(200, ""), command::fail(std::string(kUpdateUnexpected))},
        {"text after the value", answer(200, "{} {}"), command::fail(std::string(kUpdateUnexpected))},
        {"truncated",
         {{"status", 200}, {"body", "{\"a\":"}, {"declare", 100}},
         command::fail(std::string(kUpdateUnreadable))},
    };
    for (const auto& c : cases) {
        HttpsServer server({{"/m", {c.reply}}});
        EXPECT_EQ(fetch(server.origin() + "/m"), c.expected) << c.name;
    }
}

TEST_F(ManifestFetch, FollowsTwoHttpsRedirectionsAndReportsAThirdAsItsStatus) {
    // The port is unknown while the routes are written, so {port} marks its place in the address
    // and is filled in on the server's side. The second hop is relative and resolves against the
    // address that sent it.
    HttpsServer two({{"/a", {redirect_to("https://127.0.0.1:{port}/b", 301)}},
                     {"/b", {redirect_to("/c", 307)}},
                     {"/c", {answer(200, "\"third answer\"")}}});
    EXPECT_EQ(fetch(two.origin() + "/a"), Json("third answer"));
    EXPECT_EQ(two.requests().size(), 3u);

    // Here /c redirects a third time. Its 302, the default of redirect_to, becomes the error, and
    // the count of three shows that /d was not asked for.
    HttpsServer three({{"/a", {redirect_to("/b")}},
                       {"/b", {redirect_to("/c")}},
                       {"/c", {redirect_to("/d")}},
                       {"/d", {answer(200, "1")}}});
    EXPECT_EQ(fetch(three.origin() + "/a"), command::fail("Update service returned 302."));
    EXPECT_EQ(three.requests().size(), 3u);
}

TEST_F(ManifestFetch, ARedirectionToHttpIsNotFollowed) {
    HttpsServer server({{"/a", {redirect_to("http://127.0.0.1:{port}/b", 308)}}, {"/b", {answer(200, "1")}}});
    EXPECT_EQ(fetch(server.origin() + "/a"), command::fail("Update service returned 308."));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ManifestFetch, RefusedAddressesSendNothing) {
    HttpsServer server({{"/m", {answer(200, "1")}}});
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    // Plain http, both forms of user information and unparsable text share one error. The server
    // is running, so an HTTPS request sent in spite of the refusal would show in its log.
    for (std::string url : {"http://" + host + "/m", "https://user@" + host + "/m",
                            "https://u:p@" + host + "/m", std::string("not an address"), std::string("")})
        EXPECT_EQ(fetch(url), command::fail(std::string(kUpdateAddressNotHttps))) << url;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ManifestFetch, NoServerIsUnreachable) {
    std::string url;
    {
        // Its destructor at the closing brace kills the child, leaving a port that was valid a
        // moment ago and has no listener now.
        HttpsServer gone({});
        url = gone.origin() + "/m";
    }
    EXPECT_EQ(fetch(url), command::fail(std::string(kUpdateUnreachable)));
}

TEST_F(ManifestFetch, OneDeadlineCoversEveryRedirection) {
    // Each hop alone fits the deadline; the three together do not.
    Json slow_redirect = redirect_to("/next");
    // 1.2 + 1.2 seconds is 2.4, over the 2000 ms limit and well within 5000 ms. A limit restarted
    // at each hop would let the first fetch through.
    slow_redirect["delay"] = 1.2;
    Json last = answer(200, "1");
    last["delay"] = 1.2;
    HttpsServer chain({{"/a", {slow_redirect}}, {"/next", {redirect_to("/last")}}, {"/last", {last}}});
    EXPECT_EQ(fetch(chain.origin() + "/a", 2000ms), command::fail(std::string(kUpdateUnreachable)));
    // The single answer of /a was already used by the fetch above, so this depends on the server
    // giving a route's last answer again.
    EXPECT_EQ(fetch(chain.origin() + "/a", 5000ms), Json(1));
}

// Headers beyond what the client takes: one line over its bound, or too many lines in all.
Json oversized_headers(bool one_line) {
    Json headers = Json::object();
    if (one_line) {
        // One value of 103424 bytes; the other branch instead makes 4000 short lines, whose values
        // add up to 400000 bytes.
        headers["X-Large"] = std::string(101 * 1024, 'a');
    } else {
        for (int i = 0; i < 4000; ++i) headers["X-Line-" + std::to_string(i)] = std::string(100, 'b');
    }
    return headers;
}

TEST_F(ManifestFetch, AnAnswerWhoseHeadersAreTooLargeIsAnAnswerThatCannotBeRead) {
    for (bool one_line : {true, false}) {
        Json headers = oversized_headers(one_line);
        // The status line comes before the headers, so it is known even when they cannot be read:
        // a failed status is still reported by number, and 200 turns into the unreadable error.
        const struct {
            int status;
            std::string expected;
        } cases[] = {
            {200, std::string(kUpdateUnreadable)},
            {404, "Update service returned 404."},
            {302, "Update service returned 302."},  // its Location is not followed
        };
        for (const auto& c : cases) {
            Json with_location = {{"Location", "/next"}};  // before the headers that cannot be read
            with_location.update(headers);
            HttpsServer server({{"/m", {{{"status", c.status}, {"headers", with_location}, {"body", "1"}}}},
                                {"/next", {answer(200, "2")}}});
            EXPECT_EQ(fetch(server.origin() + "/m"), command::fail(c.expected)) << c.status << one_line;
            EXPECT_EQ(server.requests().size(), 1u);
        }
    }
}

TEST_F(ManifestFetch, ABodyThatStallsIsUnreadableAtTheDeadline) {
    // The headers arrive, so the server was reached; running out of time after that makes the
    // answer unreadable, not unreachable.
    HttpsServer server({{"/m", {{{"status", 200}, {"body", "[1,2,3,4]"}, {"stall_body", true}}}}});
    EXPECT_EQ(fetch(server.origin() + "/m", 1500ms), command::fail(std::string(kUpdateUnreadable)));
}

TEST_F(ManifestFetch, SlowPeerThatNeverAnswersEndsAfterFifteenSeconds) {
    HttpsServer server({{"/m", {{{"hang", true}}}}});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.origin() + "/m"), command::fail(std::string(kUpdateUnreachable)));
    auto took = std::chrono::steady_clock::now() - started;
    // The default timeout applies, and nothing much shorter may end the wait. The upper bound is
    // wide, so a slow machine still passes.
    EXPECT_GE(took, 14s);
    EXPECT_LT(took, 60s);
}

TEST_F(ManifestFetch, TheBodyOfAFailedStatusIsNeverRead) {
    // The body never ends: reading it would last until the deadline.
    HttpsServer server({{"/m", {{{"status", 404}, {"body", "[1,2,3,4]"}, {"stall_body", true}}}}});
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fetch(server.origin() + "/m"), command::fail("Update service returned 404."));
    // 10 s lies below the default limit of fifteen seconds, so waiting for the stalled body would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(ManifestTrust, OnlyTheGivenAuthoritiesAreTrustedWhateverTheEnvironmentSays) {
    HttpsServer server({{"/m", {answer(200, "1")}}});
    const auto& ca = testing::TestAuthority::get().ca_pem.string();
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"}) setenv(name, ca.c_str(), 1);
    // Replaces the file path set by the loop, since SSL_CERT_DIR names a folder.
    setenv("SSL_CERT_DIR", testing::TestAuthority::get().ca_pem.parent_path().c_str(), 1);
    // Built and used while the variables are set, so a client that honoured them would accept the
    // server's certificate. The system store does not know the test authority, and the handshake
    // has to fail before a request is sent.
    auto system_only = curl_https(system_trust_store());
    EXPECT_EQ(fetch_update_manifest(*system_only, server.origin() + "/m"),
              command::fail(std::string(kUpdateUnreachable)));
    // The environment belongs to the whole process, so later tests would see these values.
    for (const char* name : {"SSL_CERT_FILE", "CURL_CA_BUNDLE", "SSL_CERT_DIR"}) unsetenv(name);
    EXPECT_TRUE(server.requests().empty());
}

TEST(ManifestClient, AClientThatCannotBeBuiltSaysWhy) {
    // curl_https returns a client even though the file cannot be read, and the failure comes out
    // in the fetch. The message names the file, which sets it apart from a failed connection to
    // port 1.
    auto broken = curl_https(TrustStore{{"/nonexistent/ca.pem"}});
    auto answer = fetch_update_manifest(*broken, "https://127.0.0.1:1/m");
    EXPECT_EQ(answer, command::fail("Could not start the update check: could not read the trust store "
                                    "/nonexistent/ca.pem"));
}

}  // namespace
}  // namespace quorvel::online
