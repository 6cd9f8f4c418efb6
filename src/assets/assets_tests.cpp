/*
 * Exercises lookup, decompression, MIME types and the page's policy against a small embedded
 * fixture table. Most tests go through serve and compare its answer with the fixture files on disk
 * or with literal strings. Damaged tables are built by hand, borrowing the fixture page's real
 * stream where a valid one is needed. One test reads the front end's source to keep its artwork
 * origin and the policy in step.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "assets/assets.hpp"

namespace quorvel::assets {

// Declared outside the unnamed namespace: inside it, this would name a separate function private
// to this file, and the link would fail.
const AssetTable& fixture_assets();

namespace {

// Reads in binary mode so that the bytes compare exactly with the served body. A file that cannot
// be opened reads as an empty string, which then shows up as a body mismatch.
std::string fixture_file(const std::string& relative) {
    std::ifstream in(std::string(QUORVEL_FIXTURE_DIST) + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// SHA-256 of testdata/dist/assets/index-fixture.js, from `openssl dgst -sha256 -binary | base64`.
constexpr const char* kFixtureScriptHash = "sha256-jbDwkZldD/8xkH05liNO3eHDuBTwkHHTfUrYPLcdsjk=";

TEST(AssetTable, FallbackChain) {
    struct Case {
        const char* request;
        const char* answered_by;
        const char* mime_type;
    };
    // The empty request reaches the page at its third candidate, "" + "/index.html", while "/"
    // passes all three and needs the final fallback. "/../index.html" is not resolved; it matches
    // no entry and also ends at the page.
    const Case cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/about", "/about.html", "text/html"},
        {"/about.html", "/about.html", "text/html"},
        {"/guide", "/guide/index.html", "text/html"},
        {"/guide/", "/index.html", "text/html"},  // "/guide/" + "/index.html" is not an entry
        {"/assets/index-fixture.js", "/assets/index-fixture.js", "text/javascript"},
        {"/assets/index-fixture.css", "/assets/index-fixture.css", "text/css"},
        {"/assets/unit-fixture.bin", "/assets/unit-fixture.bin", "application/octet-stream"},
        {"/assets/missing-B974mQjs.js", "/index.html", "text/html"},  // the page, not an error
        {"/ABOUT", "/index.html", "text/html"},                       // paths are case-sensitive
        {"/assets", "/index.html", "text/html"},
        {"/../index.html", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve(fixture_assets(), c.request);
        // Must stop the test on failure, since the lines below dereference the result.
        ASSERT_TRUE(served) << c.request << ": " << served.error();
        EXPECT_EQ(served->path, c.answered_by) << c.request;
        EXPECT_EQ(served->mime_type, c.mime_type) << c.request;
        EXPECT_EQ(served->body, fixture_file(c.answered_by)) << c.request;
    }
}

TEST(AssetTable, PolicyOnEveryHtmlAnswerOnly) {
    // The last request asks for a stylesheet that is not in the table; the page answers it, so the
    // policy must be there too.
    for (const char* request : {"/index.html", "/about", "/guide", "/assets/nothing.css"}) {
        auto served = serve(fixture_assets(), request);
        ASSERT_TRUE(served);
        ASSERT_TRUE(served->content_security_policy) << request;
        // The closing quote is part of the searched text, so a longer hash that merely starts the
        // same way would not match.
        EXPECT_NE(served->content_security_policy->find(std::string("script-src 'self' '") +
                                                        kFixtureScriptHash + "'"),
                  std::string::npos)
            << *served->content_security_policy;
    }
    for (const char* request :
         {"/assets/index-fixture.js", "/assets/index-fixture.css", "/assets/unit-fixture.bin"}) {
        auto served = serve(fixture_assets(), request);
        ASSERT_TRUE(served);
        EXPECT_FALSE(served->content_security_policy) << request;
    }
}

TEST(AssetTable, RecordsOneHashPerScript) {
    const auto& table = fixture_assets();
    ASSERT_EQ(table.script_hashes.size(), 1u);
    EXPECT_EQ(table.script_hashes[0], kFixtureScriptHash);
    ASSERT_EQ(table.files.size(), 6u);
    // Compression can make a very small file slightly larger, hence the 16 bytes of slack.
    for (const auto& asset : table.files) EXPECT_LT(asset.brotli_size, asset.size + 16) << asset.path;
}

TEST(ContentSecurityPolicy, Directives) {
    struct Case {
        std::vector<std::string_view> hashes;
        std::vector<std::string> nonces;
        const char* script_src;
    };
    // Hashes come before nonces, each in the order given, and 'self' stays even when both lists
    // are empty.
    const Case cases[] = {
        {{}, {}, "script-src 'self'"},
        {{"sha256-AAA="}, {}, "script-src 'self' 'sha256-AAA='"},
        {{"sha256-AAA=", "sha256-BBB="}, {"n1"}, "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'nonce-n1'"},
    };
    for (const auto& c : cases) {
        // Compares the whole policy, so a changed, added or reordered directive fails here.
        // script-src comes last and has no closing semicolon, which lets each case simply append
        // its own.
        EXPECT_EQ(content_security_policy(c.hashes, c.nonces),
                  std::string("default-src 'self'; "
                              "img-src 'self' quorvel: data: https://cdn.gamestore.example; "
                              "style-src 'self' 'unsafe-inline'; "
                              "connect-src 'self' https://quorvel.example https://*.quorvel.example "
                              "https://eu.i.posthog.com https://us.i.posthog.com; ") +
                      c.script_src);
    }
}

// The front end builds its game artwork addresses from one setting; the page's policy must allow pictures
// from exactly that origin, or every banner and thumbnail falls back to its monogram.
TEST(ContentSecurityPolicy, PicturesComeFromTheFrontEndsArtworkOriginOnly) {
    // Resolved from this source file's own path, so the test needs the source tree present when it
    // runs.
    const auto catalogue = std::filesystem::path(__FILE__).parent_path() / "../../ui/src/games/catalogue.ts";
    std::ifstream in(catalogue);
    const std::string source(std::istreambuf_iterator<char>(in), {});
    std::smatch setting;
    ASSERT_TRUE(
        std::regex_search(source, setting, std::regex(R"(gameArtBaseUrl = '(https://[^/']+)/[^']*')")))
        << "no artwork base address in " << catalogue;
    const std::string origin = setting[1];

    const std::string policy = content_security_policy({}, {});
    const auto start = policy.find("img-src ");
    ASSERT_NE(start, std::string::npos);
    // "img-src " is 8 characters long, so the list starts at start + 8, and the same 8 is taken
    // off the length to stop just before the semicolon.
    std::istringstream sources(policy.substr(start + 8, policy.find(';', start) - start - 8));
    std::vector<std::string> remote;
    // Only full origins contain "://"; 'self', "data:" and the application's own scheme are passed
    // over.
    for (std::string entry; sources >> entry;)
        if (entry.find("://") != std::string::npos) remote.push_back(entry);
    // Comparing the whole list also catches a second remote origin, not just a wrong one.
    EXPECT_EQ(remote, std::vector<std::string>{origin});
}

TEST(AssetTable, DamagedOrMissingEntries) {
    const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
    const Asset& page = *find(fixture_assets(), "/index.html");
    const std::array<Asset, 1> damaged = {Asset{"/index.html", garbage, sizeof garbage, 10}};
    // A valid stream with its size recorded one too low. The spare byte makes the buffer exactly
    // page.size, so decoding succeeds and only the length comparison rejects it.
    const std::array<Asset, 1> wrong_size = {
        Asset{"/index.html", page.brotli, page.brotli_size, page.size - 1}};
    // The real page stored under another name, so the last fallback has nothing to find.
    const std::array<Asset, 1> no_page = {Asset{"/about.html", page.brotli, page.brotli_size, page.size}};

    // The table only borrows the array through a span, so the arrays above must stay alive during
    // the call.
    auto answer = serve(AssetTable{damaged, {}}, "/");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "embedded file /index.html is damaged");
    EXPECT_FALSE(serve(AssetTable{wrong_size, {}}, "/"));
    answer = serve(AssetTable{no_page, {}}, "/missing");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "no embedded file answers /missing");
    // Without a page, a path that matches an earlier candidate is still served: "/about" finds
    // "/about.html".
    EXPECT_TRUE(serve(AssetTable{no_page, {}}, "/about"));
}

TEST(AssetTable, MimeTypes) {
    // Only the end of the path counts: "/a.js.map" contains ".js" but does not end in it, so it
    // gets the default type. "/a.HTML" shows that extensions ignore case, unlike the lookup of
    // paths.
    const std::pair<const char*, const char*> cases[] = {
        {"/a.html", "text/html"},
        {"/a.HTML", "text/html"},
        {"/a.js", "text/javascript"},
        {"/a.css", "text/css"},
        {"/a.svg", "image/svg+xml"},
        {"/a.woff2", "font/woff2"},
        {"/a.json", "application/json"},
        {"/a.bin", "application/octet-stream"},
        {"/noextension", "application/octet-stream"},
        {"/a.js.map", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace quorvel::assets
