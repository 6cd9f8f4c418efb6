// The URL subset on arbitrary text: no crash, and what it serialises parses again to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "online/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)quorvel::online::parses_as_written(text);
    auto url = quorvel::online::parse_url(text);
    if (!url) return 0;
    const std::string href = url->href();
    auto again = quorvel::online::parse_url(href);
    if (!again || again->href() != href) __builtin_trap();
    (void)url->effective_port();
    return 0;
}
