/*
 * Checks the address and request-body rules of the account commands without a network, a vault or
 * the process's real environment. An injected lookup supplies AUTH_URL; account_base_url turns it
 * into the base address, and open_account_page compares a page with that base before handing it to
 * an opener callback. The callback here records its argument or fails, so a test can see both
 * whether a page was opened and with which text. The last test pins the JSON request bodies
 * character for character.
 */
#include <gtest/gtest.h>

#include <map>

#include "online/online.hpp"

namespace quorvel::online {
namespace {

// Passed in as the fallback, so the table does not depend on the value of kBuiltInAccountOrigin,
// which has its own test below.
constexpr std::string_view kBuiltIn = "https://accounts.quorvel.app";

// The lambda captures the value by copy, so the returned lookup stays valid after this function's
// argument is gone. Names other than AUTH_URL read as unset.
platform::Environment with_auth_url(std::optional<std::string> value) {
    return [value](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "AUTH_URL") return value;
        return std::nullopt;
    };
}

TEST(AccountBaseUrl, Table) {
    const struct {
        std::optional<std::string> auth_url;
        Result<std::string> expected;
    } cases[] = {
        {std::nullopt, std::string(kBuiltIn)},
        {std::string("https://auth.example.com"), std::string("https://auth.example.com")},
        {std::string(" \t https://auth.example.com:8443/// \n"),
         std::string("https://auth.example.com:8443")},
        {std::string("\u3000https://auth.example.com\u00a0\u2028"), std::string("https://auth.example.com")},
        {std::string("HTTPS://Auth.Example.com:443/"), std::string("HTTPS://Auth.Example.com:443")},
        {std::string("https://127.0.0.1:9"), std::string("https://127.0.0.1:9")},
        {std::string("\xff\xfe"), std::string(kBuiltIn)},  // not valid UTF-8: as if unset
        {std::string(""), command::fail(std::string(kInvalidAccountUrl))},
        {std::string("   "), command::fail(std::string(kInvalidAccountUrl))},
        {std::string("auth.example.com"), command::fail(std::string(kInvalidAccountUrl))},
        {std::string("https://exa mple.com"), command::fail(std::string(kInvalidAccountUrl))},
        {std::string("https://auth.example.com/api"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("https://auth.example.com/?"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("https://auth.example.com#"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("https://user@auth.example.com"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("https://:pw@auth.example.com"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("http://auth.example.com"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("http://localhost:3000"), command::fail(std::string(kInsecureAccountUrl))},
        {std::string("mailto:a@b"), command::fail(std::string(kInsecureAccountUrl))},
    };
    // The row with bytes ff fe is not UTF-8, and nlohmann's default dump would throw on it while
    // printing a failure; the replace handler substitutes those bytes.
    for (const auto& c : cases)
        EXPECT_EQ(account_base_url(with_auth_url(c.auth_url), kBuiltIn), c.expected)
            << (c.auth_url ? Json(*c.auth_url).dump(-1, ' ', false, Json::error_handler_t::replace)
                           : "unset");
}

TEST(AccountBaseUrl, TheBuiltInOriginPasses) {
    EXPECT_EQ(account_base_url(with_auth_url(std::nullopt), kBuiltInAccountOrigin),
              std::string(kBuiltInAccountOrigin));
}

// Scheme, host and effective port must match the base after parsing, so case and an explicit :443
// make no difference and "/./device" counts as "/device". The path must then be exactly "/device";
// a query or fragment is ignored. The base is checked before the page, which is why the last row,
// bad in both, answers kInvalidAccountUrl.
TEST(AccountPage, Table) {
    const std::string_view opened = "";  // marks "opened"
    const struct {
        std::optional<std::string> auth_url;
        const char* page;
        std::string_view answer;
    } cases[] = {
        {"https://Auth.Example.com", "https://auth.example.com/device?user_code=AB-CD#x", opened},
        {"https://auth.example.com", "HTTPS://AUTH.EXAMPLE.COM:443/device", opened},
        {"https://auth.example.com:443", "https://auth.example.com/device", opened},
        {"https://auth.example.com:8443", "https://auth.example.com:8443/device", opened},
        {"https://auth.example.com", "https://auth.example.com/./device", opened},
        {"https://auth.example.com", "https://auth.example.com/device/", kForeignAccountPage},
        {"https://auth.example.com", "https://auth.example.com/Device", kForeignAccountPage},
        {"https://auth.example.com", "https://auth.example.com:8443/device", kForeignAccountPage},
        {"https://auth.example.com:8443", "https://auth.example.com/device", kForeignAccountPage},
        {"https://auth.example.com", "https://other.example.com/device", kForeignAccountPage},
        {"https://auth.example.com", "http://auth.example.com/device", kForeignAccountPage},
        {"https://auth.example.com", "https://user@auth.example.com/device", kForeignAccountPage},
        {"https://auth.example.com", "https://:pw@auth.example.com/device", kForeignAccountPage},
        {"https://auth.example.com", "not an address", kInvalidAccountPage},
        // Text the parser would forgive is refused: it is not what would be opened.
        {"https://auth.example.com", " https://auth.example.com/device", kInvalidAccountPage},
        {"https://auth.example.com", "https://auth.example.com/dev\nice", kInvalidAccountPage},
        {"https://auth.example.com", "https://auth.example.com/device\t", kInvalidAccountPage},
        {"http://auth.example.com", "https://auth.example.com/device", kInsecureAccountUrl},
        {"", "not an address", kInvalidAccountUrl},
    };
    for (const auto& c : cases) {
        // Client and vault are null because judging a page takes nothing but the environment
        // lookup.
        AccountService account{nullptr, nullptr, with_auth_url(c.auth_url)};
        std::vector<std::string> opened_urls;
        auto answer = open_account_page(account, c.page, [&](const std::string& url) -> Result<void> {
            opened_urls.push_back(url);
            return {};
        });
        if (c.answer.empty()) {
            EXPECT_TRUE(answer) << c.page << ": " << answer.error();
            EXPECT_EQ(opened_urls, std::vector<std::string>{c.page});
        } else {
            EXPECT_EQ(answer, command::fail(std::string(c.answer))) << c.page;
            // A refused page must not reach the opener at all.
            EXPECT_TRUE(opened_urls.empty()) << c.page;
        }
    }
}

TEST(AccountPage, TheOpenersErrorIsTheAnswer) {
    AccountService account{nullptr, nullptr, with_auth_url("https://a.example")};
    auto answer =
        open_account_page(account, "https://a.example/device",
                          [](const std::string&) -> Result<void> { return command::fail("no browser"); });
    EXPECT_EQ(answer, command::fail("no browser"));
}

TEST(AccountRequests, BodiesAreCompactWithKeysInByteOrder) {
    EXPECT_EQ(device_code_request_body(),
              R"({"client_id":"quorvel-desktop","scope":"profile devices presets firmware"})");
    // The quotes inside the device code must come out escaped, or the body would stop being valid
    // JSON.
    EXPECT_EQ(
        token_request_body("dev \"1\""),
        R"({"client_id":"quorvel-desktop","device_code":"dev \"1\"","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
    EXPECT_EQ(
        token_request_body(""),
        R"({"client_id":"quorvel-desktop","device_code":"","grant_type":"urn:ietf:params:oauth:grant-type:device_code"})");
}

}  // namespace
}  // namespace quorvel::online
