/*
 * Runs parse_url over a shared table of inputs and expected components, then checks default ports,
 * bytes that are not UTF-8, and which texts lose nothing to stripping. components turns a Url into
 * JSON shaped like the table's rows, so one text comparison covers the whole result, and a refused
 * input compares as null.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "online/records.hpp"
#include "online/url.hpp"

namespace quorvel::online {
namespace {

Json components(const Url& url) {
    auto or_null = [](const auto& value) { return value ? Json(*value) : Json(nullptr); };
    return Json{
        {"href", url.href()},         {"scheme", url.scheme},        {"username", url.username},
        {"password", url.password},   {"host", or_null(url.host)},   {"port", or_null(url.port)},
        {"pathname", url.pathname()}, {"query", or_null(url.query)}, {"fragment", or_null(url.fragment)}};
}

// The same table that check_url_cases.mjs holds node's URL to.
TEST(UrlTable, EveryCaseAnswersAsNodeDoes) {
    std::ifstream file(QUORVEL_ONLINE_TESTS "/url_cases.json");
    auto cases = Json::parse(file);
    // With a truncated table the loop would pass while testing little.
    ASSERT_GT(cases.size(), 100u);
    for (const auto& row : cases) {
        std::string input = row["input"];
        auto url = parse_url(input);
        Json actual = url ? components(*url) : Json(nullptr);
        EXPECT_EQ(actual.dump(), row["expected"].dump()) << "input: " << Json(input).dump();
    }
}

TEST(UrlTable, EffectivePortIsTheSchemesDefaultWhenNoneIsWritten) {
    const struct {
        const char* input;
        std::optional<std::uint16_t> port;
    } cases[] = {
        {"https://h/", 443}, {"https://h:443/", 443},    {"https://h:8443/", 8443},
        {"http://h/", 80},   {"foo://h/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_url(c.input)->effective_port(), c.port) << c.input;
}

TEST(UrlTable, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    // 0xff and 0xfe become one U+FFFD each, the cut-off 0xc3 another; in a host U+FFFD is refused.
    auto url = parse_url("https://h/\xff\xfe?\xc3");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathname(), "/%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(url->query, "%EF%BF%BD");
    EXPECT_FALSE(parse_url("https://\xff/"));
}

TEST(ParsesAsWritten, OnlyTextsThatNeedNoStripping) {
    const struct {
        const char* text;
        bool as_written;
    } cases[] = {
        {"https://h/device", true},
        {"https://h/device?x=a b", true},  // an inner space is encoded, not removed
        {" https://h/device", false},
        {"https://h/device ", false},
        {"\x01https://h/", false},
        {"https://h/\x1f", false},
        {"https://h/de\tvice", false},
        {"https://h/de\nvice", false},
        {"https://h/de\rvice", false},
        {"https://h/\u00a0", true},  // not a C0 control: kept and encoded by the parser
        {"", true},
    };
    for (const auto& c : cases) EXPECT_EQ(parses_as_written(c.text), c.as_written) << Json(c.text).dump();
}

}  // namespace
}  // namespace quorvel::online
