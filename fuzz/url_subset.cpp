// The URL subset of the online commands on any text, as a page or AUTH_URL hands it over: it never
// fails unexpectedly, and what it serialises parses again to the same address.
#include "input.hpp"
#include "online/url.hpp"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    const bool as_written = online::parses_as_written(text);
    auto url = online::parse_url(text);
    if (!url) return 0;
    const std::string href = url->href();
    auto again = online::parse_url(href);
    FUZZ_CHECK(again && again->href() == href);
    FUZZ_CHECK(online::parses_as_written(href));
    if (url->special()) FUZZ_CHECK(url->host && !url->opaque_path);
    (void)as_written;
    (void)url->effective_port();
    return 0;
}
